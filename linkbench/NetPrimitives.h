#pragma once
// The plain network routines that the tools share: host-name resolution, a TCP connect with a
// time-out, the clock used for every reply time, and the texts of socket errors and ICMP echo
// status codes. All of them are blocking calls meant for worker threads.
//
// Addresses are IPv4 addresses in network byte order (as they sit in a sockaddr_in). Error codes
// are the tools' socket error codes (10004.. and 11001..11004); system errors are turned into them
// by SocketErrorFromErrno so that one text table serves every tool.

#include <cstdint>
#include <string>
#include <string_view>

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

// TimedTcpConnect results besides the milliseconds (>= 0) that a connection took.
inline constexpr int kTcpNotConnected = -1;  // refused, unreachable, or no answer within the time-out
inline constexpr int kTcpNoSocket = -2;      // no socket could be made (descriptors exhausted, ...)

// Connects a TCP socket to address:port (port in host order) within `timeoutMs` and closes it at
// once with a reset. Returns the milliseconds the connection took (which can be 0), or one of the
// codes above. `error` (when given) receives the socket error code of a failure.
int TimedTcpConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs, int* error = nullptr);

// Connects `fd` to the socket address within `timeoutMs`: 0 when connected, -1 otherwise. A
// connect that completes with an error (refused, unreachable) is not a connection: the socket's
// pending error is read once it becomes writable. `error` receives the socket error code.
int ConnectWithTimeout(int fd, const void* address, unsigned addressLength, std::uint32_t timeoutMs,
                       int* error = nullptr);

// Closes a socket; with `hard` the connection is reset (linger on, time 0) instead of closed
// gracefully. A negative descriptor is ignored.
void CloseSocketHard(int fd, bool hard = true);

}  // namespace zwl
