#include "linkbench/NetPrimitives.h"

#include <arpa/inet.h>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace zwl {

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kWsaTexts[] = {
    {0, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No Route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network SubSystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Successful WSASTARTUP not yet performed"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable errors:  return FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
};

constexpr CodeText kIcmpTexts[] = {
    {11001, "Buf too small"},
    {11002, "Net unreachable"},
    {11003, "Host unreachable"},
    {11004, "Port Unreachable"},
    {11006, "No resources"},
    {11007, "Bad option"},
    {11008, "HW error"},
    {11009, "Packet Too big"},
    {11010, "Request timed out"},
    {11011, "Bad request"},
    {11012, "Bad route"},
    {11013, "TTL expired trasit"},
    {11014, "TTL expired reassem"},
    {11015, "Parameter problem"},
    {11016, "Source quench"},
    {11017, "Option too big"},
    {11018, "Bad destination"},
};

struct ErrnoCode {
  int error;
  int code;
};

constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},          {EBADF, 10009},           {EACCES, 10013},          {EPERM, 10013},
    {EFAULT, 10014},         {EINVAL, 10022},          {EMFILE, 10024},          {ENFILE, 10024},
    {EWOULDBLOCK, 10035},    {EINPROGRESS, 10036},     {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},   {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},      {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},    {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},        {ENOMEM, 10055},          {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},      {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {ELOOP, 10062},          {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},      {EUSERS, 10068},          {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

const char* Find(const CodeText* begin, const CodeText* end, int code) {
  for (const CodeText* it = begin; it != end; ++it)
    if (it->code == code) return it->text;
  return nullptr;
}

// Runs one reentrant lookup of the gethostby*_r family with a growing work buffer.
template <typename Lookup>
bool RunHostLookup(Lookup lookup, hostent& entry, std::vector<char>& buffer, int& error) {
  buffer.resize(1024);
  for (;;) {
    hostent* result = nullptr;
    int herr = 0;
    const int rc = lookup(&entry, buffer.data(), buffer.size(), &result, &herr);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && result) return true;
    error = rc != 0 && rc != ERANGE && herr == NETDB_INTERNAL ? SocketErrorFromErrno(rc) : SocketErrorFromHerrno(herr);
    return false;
  }
}

}  // namespace

std::string WsaErrorText(int code) {
  if (const char* text = Find(std::begin(kWsaTexts), std::end(kWsaTexts), code)) return text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Unknown WSA error : %d", code);
  return buffer;
}

std::string IcmpStatusText(int code) {
  const char* text = Find(std::begin(kIcmpTexts), std::end(kIcmpTexts), code);
  return text ? text : "";
}

int SocketErrorFromErrno(int error) {
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.error == error) return row.code;
  return error;
}

int SocketErrorFromEai(int eai, int savedErrno) {
  switch (eai) {
    case 0:
      return 0;
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return kWsaNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return kWsaNoData;
#endif
    case EAI_MEMORY:
      return 10055;
    case EAI_FAMILY:
      return 10047;
    case EAI_SOCKTYPE:
      return 10044;
    case EAI_SYSTEM:
      return SocketErrorFromErrno(savedErrno);
    default:
      return kWsaNoRecovery;
  }
}

int SocketErrorFromHerrno(int herr) {
  switch (herr) {
    case HOST_NOT_FOUND:
      return kWsaHostNotFound;
    case TRY_AGAIN:
      return kWsaTryAgain;
    case NO_RECOVERY:
      return kWsaNoRecovery;
    case NO_DATA:
      return kWsaNoData;
    default:
      return kWsaNoRecovery;
  }
}

namespace {
std::uint64_t MonotonicNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
std::atomic<ClockSource> clockSource{&MonotonicNanoseconds};
}  // namespace

void ReadClock(std::uint64_t& counter) { counter = clockSource.load(std::memory_order_relaxed)(); }

ClockSource SetClockSource(ClockSource source) {
  return clockSource.exchange(source != nullptr ? source : &MonotonicNanoseconds);
}

std::uint32_t ElapsedMilliseconds(std::uint64_t start, std::uint64_t end) {
  if (end <= start) return 0;
  const std::uint64_t ms = (end - start) / 1000000u;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

bool ParseDottedAddress(std::string_view text, std::uint32_t& address) {
  if (text.empty() || text.size() > 255) return false;
  const std::string copy(text);
  if (copy.find('\0') != std::string::npos) return false;
  in_addr parsed{};
  if (inet_aton(copy.c_str(), &parsed) == 0) return false;
  address = parsed.s_addr;
  return true;
}

std::string DottedAddress(std::uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char buffer[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, buffer, sizeof buffer);
  return buffer;
}

std::uint32_t ToHostOrder(std::uint32_t networkAddress) { return ntohl(networkAddress); }
std::uint32_t ToNetworkOrder(std::uint32_t hostAddress) { return htonl(hostAddress); }

bool LookupHostAddresses(std::string_view name, std::vector<std::uint32_t>& addresses, int& error) {
  if (name.empty() || name.size() > 1024 || name.find('\0') != std::string_view::npos) {
    error = kWsaHostNotFound;
    return false;
  }
  const std::string host(name);
  hostent entry{};
  std::vector<char> buffer;
  const bool found = RunHostLookup(
      [&](hostent* out, char* work, std::size_t size, hostent** result, int* herr) {
        return gethostbyname2_r(host.c_str(), AF_INET, out, work, size, result, herr);
      },
      entry, buffer, error);
  if (!found) return false;
  if (entry.h_addrtype != AF_INET || entry.h_length != 4 || !entry.h_addr_list || !entry.h_addr_list[0]) {
    error = kWsaNoData;
    return false;
  }
  addresses.clear();
  for (char** next = entry.h_addr_list; *next != nullptr; ++next) {
    std::uint32_t address = 0;
    std::memcpy(&address, *next, 4);
    addresses.push_back(address);
  }
  return true;
}

bool LookupHostAddressesInConnectOrder(std::string_view name, std::vector<std::uint32_t>& addresses, int& error) {
  if (name.empty() || name.size() > 1024 || name.find('\0') != std::string_view::npos) {
    error = kWsaHostNotFound;
    return false;
  }
  const std::string host(name);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    error = SocketErrorFromEai(rc, errno);
    return false;
  }
  std::vector<std::uint32_t> ordered;
  for (const addrinfo* next = found; next != nullptr; next = next->ai_next) {
    if (next->ai_family != AF_INET || next->ai_addrlen < sizeof(sockaddr_in)) continue;
    const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(next->ai_addr)->sin_addr.s_addr;
    if (std::find(ordered.begin(), ordered.end(), address) == ordered.end()) ordered.push_back(address);
  }
  freeaddrinfo(found);
  if (ordered.empty()) {
    error = kWsaNoData;
    return false;
  }
  addresses = std::move(ordered);
  return true;
}

bool LookupHostAddress(std::string_view name, std::uint32_t& address, int& error) {
  std::vector<std::uint32_t> addresses;
  if (!LookupHostAddresses(name, addresses, error)) return false;
  address = addresses.front();
  return true;
}

bool LookupAddressName(std::uint32_t address, std::string& name, int& error) {
  hostent entry{};
  std::vector<char> buffer;
  const bool found = RunHostLookup(
      [&](hostent* out, char* work, std::size_t size, hostent** result, int* herr) {
        return gethostbyaddr_r(&address, 4, AF_INET, out, work, size, result, herr);
      },
      entry, buffer, error);
  if (!found) return false;
  if (!entry.h_name || !*entry.h_name) {
    error = kWsaNoData;
    return false;
  }
  name = entry.h_name;
  return true;
}

bool ResolveHost(std::string_view host, std::uint32_t& address, int& error) {
  error = 0;
  if (ParseDottedAddress(host, address)) return true;
  return LookupHostAddress(host, address, error);
}

bool ResolveHost(std::string_view host, std::uint32_t& address) {
  int error = 0;
  if (ResolveHost(host, address, error)) return true;
  address = static_cast<std::uint32_t>(error);
  return false;
}

void CloseSocketHard(int fd, bool hard) {
  if (fd < 0) return;
  if (hard) {
    linger value{};
    value.l_onoff = 1;
    value.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
  }
  close(fd);
}

int ConnectWithTimeout(int fd, const void* address, unsigned addressLength, std::uint32_t timeoutMs, int* error,
                       const std::function<bool()>& cancelled) {
  int failure = 0;
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    if (error) *error = SocketErrorFromErrno(errno);
    return -1;
  }
  bool connected = false;
  if (connect(fd, static_cast<const sockaddr*>(address), addressLength) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd watch{fd, POLLOUT, 0};
      const std::int64_t step = cancelled ? 100 : 1000;
      const int ready = poll(&watch, 1, left > 0 ? static_cast<int>(std::min<std::int64_t>(left, step)) : 0);
      if (ready == 0 && cancelled && cancelled()) {
        failure = 10060;
        break;
      }
      if (ready == 0 && Clock::now() < deadline) continue;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        failure = ready == 0 ? 10060 : SocketErrorFromErrno(errno);
        break;
      }
      // Writable: the connect has ended, one way or the other.
      int pending = 0;
      socklen_t length = sizeof pending;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) pending = errno;
      if (pending == 0) connected = true;
      else failure = SocketErrorFromErrno(pending);
      break;
    }
  } else {
    failure = SocketErrorFromErrno(errno);
  }
  fcntl(fd, F_SETFL, flags);
  if (error) *error = connected ? 0 : failure;
  return connected ? 0 : -1;
}

int TimedTcpConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs, int* error,
                    const std::function<bool()>& cancelled) {
  TcpConnectBatch batch(address, timeoutMs);
  if (!batch.Start(port, error)) return kTcpNoSocket;
  int result = kTcpNotConnected;
  while (batch.Pending() > 0) {
    batch.Wait(cancelled ? 100 : 1000, [&](std::uint16_t, int ended, int failure) {
      result = ended;
      if (error) *error = failure;
    });
    if (batch.Pending() > 0 && cancelled && cancelled()) {
      if (error) *error = 10060;
      return kTcpNotConnected;  // the batch resets the connect still under way
    }
  }
  return result;
}

namespace {

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ElapsedSince(std::uint64_t started) {
  std::uint64_t now = 0;
  ReadClock(now);
  const std::uint32_t ms = ElapsedMilliseconds(started, now);
  return ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

TcpConnectBatch::TcpConnectBatch(std::uint32_t address, std::uint32_t timeoutMs)
    : address_(address), timeoutMs_(timeoutMs) {}

TcpConnectBatch::~TcpConnectBatch() {
  for (const Flight& flight : flight_) CloseSocketHard(flight.fd, true);
}

bool TcpConnectBatch::Start(std::uint16_t port, int* error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = SocketErrorFromErrno(errno);
    return false;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = address_;
  remote.sin_port = htons(port);
  std::uint64_t started = 0;
  ReadClock(started);
  const std::int64_t deadline = SteadyMilliseconds() + timeoutMs_;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    ended_.push_back({port, ElapsedSince(started), 0});
    CloseSocketHard(fd, true);
  } else if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
    flight_.push_back({fd, port, started, deadline});
  } else {
    // Refused or unreachable on the spot.
    ended_.push_back({port, kTcpNotConnected, SocketErrorFromErrno(errno)});
    CloseSocketHard(fd, true);
  }
  return true;
}

void TcpConnectBatch::Wait(int waitMs, const Done& done) {
  if (ended_.empty() && !flight_.empty()) {
    std::vector<pollfd> watch(flight_.size());
    std::int64_t nearest = flight_.front().deadline;
    for (std::size_t i = 0; i < flight_.size(); ++i) {
      watch[i] = {flight_[i].fd, POLLOUT, 0};
      nearest = std::min(nearest, flight_[i].deadline);
    }
    const std::int64_t untilDeadline = std::max<std::int64_t>(0, nearest - SteadyMilliseconds());
    const int timeout = static_cast<int>(std::min<std::int64_t>(std::max(waitMs, 0), untilDeadline));
    const int ready = poll(watch.data(), watch.size(), timeout);
    const std::int64_t now = SteadyMilliseconds();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < flight_.size(); ++i) {
      const Flight flight = flight_[i];
      if (ready > 0 && watch[i].revents != 0) {
        // Writable: the connect has ended, one way or the other.
        int pending = 0;
        socklen_t length = sizeof pending;
        if (getsockopt(flight.fd, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) pending = errno;
        if (pending == 0) ended_.push_back({flight.port, ElapsedSince(flight.started), 0});
        else ended_.push_back({flight.port, kTcpNotConnected, SocketErrorFromErrno(pending)});
        CloseSocketHard(flight.fd, true);
      } else if (now >= flight.deadline) {
        ended_.push_back({flight.port, kTcpNotConnected, 10060});
        CloseSocketHard(flight.fd, true);
      } else {
        flight_[kept++] = flight;
      }
    }
    flight_.resize(kept);
  }
  std::vector<Ended> ended;
  ended.swap(ended_);
  for (const Ended& one : ended) done(one.port, one.result, one.error);
}

std::size_t TcpConnectsInFlightLimit(std::size_t descriptorLimit, std::size_t openDescriptors) {
  // The reserve for the program's other windows, files and sockets grows with the limit: an
  // eighth of it, from 4 up to 64. A fixed reserve of 64 left a limit of 64 one connect at a time.
  const std::size_t reserve = std::clamp<std::size_t>(descriptorLimit / 8, 4, 64);
  const std::size_t used = openDescriptors + reserve;
  const std::size_t room = descriptorLimit > used ? descriptorLimit - used : 0;
  return std::clamp<std::size_t>(room, 1, kMaxTcpConnectsInFlight);
}

std::size_t TcpConnectsInFlightLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  std::size_t open = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
  const std::size_t soft = limit.rlim_cur == RLIM_INFINITY ? kMaxTcpConnectsInFlight * 4 + open + 64
                                                           : static_cast<std::size_t>(limit.rlim_cur);
  return TcpConnectsInFlightLimit(soft, open);
}

}  // namespace zwl
