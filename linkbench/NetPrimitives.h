#pragma once
// The plain network routines that the tools share: host-name resolution, a TCP connect with a
// time-out, the clock used for every reply time, and the texts of socket errors and ICMP echo
// status codes. All of them are blocking calls meant for worker threads.
//
// Addresses are IPv4 addresses in network byte order (as they sit in a sockaddr_in). Error codes
// are the tools' socket error codes (10004.. and 11001..11004); system errors are turned into them
// by SocketErrorFromErrno so that one text table serves every tool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zwl {

// Socket error codes with a text of their own.
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;
inline constexpr int kWsaNoData = 11004;

// ICMP echo status codes (IP_STATUS).
inline constexpr int kIpSuccess = 0;
inline constexpr int kIpBufTooSmall = 11001;
inline constexpr int kIpDestNetUnreachable = 11002;
inline constexpr int kIpDestHostUnreachable = 11003;
inline constexpr int kIpDestProtUnreachable = 11004;
inline constexpr int kIpDestPortUnreachable = 11005;
inline constexpr int kIpNoResources = 11006;
inline constexpr int kIpBadOption = 11007;
inline constexpr int kIpHwError = 11008;
inline constexpr int kIpPacketTooBig = 11009;
inline constexpr int kIpReqTimedOut = 11010;
inline constexpr int kIpBadReq = 11011;
inline constexpr int kIpBadRoute = 11012;
inline constexpr int kIpTtlExpiredTransit = 11013;
inline constexpr int kIpTtlExpiredReassem = 11014;
inline constexpr int kIpParamProblem = 11015;
inline constexpr int kIpSourceQuench = 11016;
inline constexpr int kIpOptionTooBig = 11017;
inline constexpr int kIpBadDestination = 11018;
inline constexpr int kIpGeneralFailure = 11050;

// The text of a socket error code; "Unknown WSA error : %d" for a code without one. Code 0 gives
// "No Error". Each call returns its own text, so any thread may ask.
std::string WsaErrorText(int code);
// The text of an ICMP echo status; empty for 0, 11005 and every code without one.
std::string IcmpStatusText(int code);

// errno values as socket error codes (ECONNREFUSED -> 10061, ...); an errno without a counterpart
// is returned unchanged.
int SocketErrorFromErrno(int error);
// getaddrinfo/getnameinfo failures (EAI_*) as socket error codes; EAI_SYSTEM uses `savedErrno`.
int SocketErrorFromEai(int eai, int savedErrno);
// Resolver failures (h_errno values HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA).
int SocketErrorFromHerrno(int herr);

// The clock of all reply and connection times: a monotonic counter in nanoseconds.
void ReadClock(std::uint64_t& counter);
// Where ReadClock reads (null restores the monotonic clock); returns the previous source. Tests
// with scripted answers freeze it so the reply times they check do not depend on the load.
using ClockSource = std::uint64_t (*)();
ClockSource SetClockSource(ClockSource source);
// Whole milliseconds between two readings, truncated (0 when end is before start).
std::uint32_t ElapsedMilliseconds(std::uint64_t start, std::uint64_t end);

// Parses a dotted address the way the tools always have: the short forms ("127.1", "10.1.2") and
// octal or hexadecimal parts are accepted. True and the address when the text is one.
bool ParseDottedAddress(std::string_view text, std::uint32_t& address);
// The dotted form of an address.
std::string DottedAddress(std::uint32_t address);
// Host byte order <-> network byte order.
std::uint32_t ToHostOrder(std::uint32_t networkAddress);
std::uint32_t ToNetworkOrder(std::uint32_t hostAddress);

// ResolveHost: a dotted address as it stands, else the first IPv4 address of a host-name lookup.
// On failure false, with the socket error code (11001 "Host not found", ...) in `address`.
bool ResolveHost(std::string_view host, std::uint32_t& address);
// The same with the error kept apart from the address.
bool ResolveHost(std::string_view host, std::uint32_t& address, int& error);

// Reverse lookup of one address (the host's name services: hosts file, DNS, ...). True and the
// host name, or false and the socket error code.
bool LookupAddressName(std::uint32_t address, std::string& name, int& error);
// Forward lookup of a name: its first IPv4 address, or false and the socket error code.
bool LookupHostAddress(std::string_view name, std::uint32_t& address, int& error);
// The same lookup giving every IPv4 address of the name, in the order the name services gave them.
bool LookupHostAddresses(std::string_view name, std::vector<std::uint32_t>& addresses, int& error);
// The same lookup through the system resolver's getaddrinfo: every IPv4 address of the name in the
// order a connect should try them (the destination address selection rules of RFC 6724 with
// /etc/gai.conf: an address in the host's own subnet before one that is not, ...), as curl and
// other programs try them. The name server's order can differ.
bool LookupHostAddressesInConnectOrder(std::string_view name, std::vector<std::uint32_t>& addresses, int& error);

// TimedTcpConnect results besides the milliseconds (>= 0) that a connection took.
inline constexpr int kTcpNotConnected = -1;  // refused, unreachable, or no answer within the time-out
inline constexpr int kTcpNoSocket = -2;      // no socket could be made (descriptors exhausted, ...)

// Connects a TCP socket to address:port (port in host order) within `timeoutMs` and closes it at
// once with a reset. Returns the milliseconds the connection took (which can be 0), or one of the
// codes above. `error` (when given) receives the socket error code of a failure. `cancelled`
// (when given) is asked at least every 100 ms while the connect waits; when it says so the
// connect ends at once as not connected.
int TimedTcpConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs, int* error = nullptr,
                    const std::function<bool()>& cancelled = {});

// Many TCP connects to one host in flight at once, each made as TimedTcpConnect makes it: a
// non-blocking connect with a time-out of its own, the pending error read once the socket is
// writable, the socket closed hard. The results come out of Wait as the connects end, so that
// ports that answer nothing wait out their time-outs side by side. Used by one thread.
class TcpConnectBatch {
 public:
  // A connect that ended: milliseconds it took (>= 0) or kTcpNotConnected, and the socket error
  // code (0 when connected).
  using Done = std::function<void(std::uint16_t port, int result, int error)>;

  TcpConnectBatch(std::uint32_t address, std::uint32_t timeoutMs);
  ~TcpConnectBatch();  // connects still in flight are ended with a reset
  TcpConnectBatch(const TcpConnectBatch&) = delete;
  TcpConnectBatch& operator=(const TcpConnectBatch&) = delete;

  // Starts a connect to `port` (host order). False when no socket could be made; `error` gets
  // the socket error code. When the descriptors ran out while others are in flight, the port can
  // be started again once Wait has ended some.
  bool Start(std::uint16_t port, int* error = nullptr);
  // Connects started whose result Wait has not given yet.
  std::size_t Pending() const { return flight_.size() + ended_.size(); }
  // Waits up to `waitMs` (0: only looks) for connects to end and gives each one that ended to
  // `done`, in the order they ended.
  void Wait(int waitMs, const Done& done);

 private:
  struct Flight {
    int fd;
    std::uint16_t port;
    std::uint64_t started;   // ReadClock
    std::int64_t deadline;   // steady clock, milliseconds
  };
  struct Ended {
    std::uint16_t port;
    int result;
    int error;
  };
  std::uint32_t address_;
  std::uint32_t timeoutMs_;
  std::vector<Flight> flight_;
  std::vector<Ended> ended_;
};

// The most connects a Port Scan keeps in flight.
inline constexpr std::size_t kMaxTcpConnectsInFlight = 256;
// How many connects may be in flight here: kMaxTcpConnectsInFlight, or the descriptors that the
// process's limit leaves free beside a reserve for everything else (an eighth of the limit, from
// 4 up to 64), at least 1.
std::size_t TcpConnectsInFlightLimit();
// The same rule for a given soft descriptor limit and number of open descriptors.
std::size_t TcpConnectsInFlightLimit(std::size_t descriptorLimit, std::size_t openDescriptors);

// Connects `fd` to the socket address within `timeoutMs`: 0 when connected, -1 otherwise. A
// connect that completes with an error (refused, unreachable) is not a connection: the socket's
// pending error is read once it becomes writable. `error` receives the socket error code.
// `cancelled` (when given) is asked at least every 100 ms while the connect waits; when it says so
// the connect ends at once as a time-out.
int ConnectWithTimeout(int fd, const void* address, unsigned addressLength, std::uint32_t timeoutMs,
                       int* error = nullptr, const std::function<bool()>& cancelled = {});

// Closes a socket; with `hard` the connection is reset (linger on, time 0) instead of closed
// gracefully. A negative descriptor is ignored.
void CloseSocketHard(int fd, bool hard = true);

}  // namespace zwl
