#include "linkbench/ThroughputTest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "linkbench/NetPrimitives.h"
#include "linkbench/ToolViews.h"

namespace zwl {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// Where the user part of a URL sits: [userBegin, at) before the host, or nothing.
struct UserPart {
  std::size_t begin = 0;
  std::size_t at = std::string_view::npos;  // the "@" that ends it
};

UserPart FindUserPart(std::string_view url) {
  UserPart part;
  if (StartsWithNoCase(url, "http://")) part.begin = 7;
  else if (StartsWithNoCase(url, "ftp://")) part.begin = 6;
  else return part;
  const std::size_t slash = url.find('/', part.begin);
  const std::string_view authority = url.substr(part.begin, slash == std::string_view::npos ? url.npos : slash - part.begin);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) part.at = part.begin + at;
  return part;
}

constexpr std::size_t kListingLimit = std::size_t{8} << 20;
constexpr long kTimeoutMs = 5000;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One libcurl transfer that only counts, keeps at most `keepLimit` bytes of the body, checks the
// cancel request and calls `tick` about ten times a second. With `keepHtmlOnly` the body is kept
// only when it is an HTML page (the reference scan's input): copying other bodies inside the timed
// transfer would cost more than the transfer itself on a fast link.
struct Transfer {
  const CToolTest* test = nullptr;
  CURL* curl = nullptr;
  std::uint64_t bytes = 0;
  std::string kept;
  std::size_t keepLimit = 0;
  bool keepHtmlOnly = false;
  int keeping = -1;  // -1 not decided yet (the headers are known at the first piece of the body)
  // Called once when the server has answered and the file is open for reading: with the end of an
  // HTTP success's headers, with the first piece of a body that is no error page, or when the
  // transfer ended well without either (an empty file).
  std::function<void()> opened;
  bool isOpen = false;
  // The server let the session begin: the FTP login was accepted, or the file is open. A time-out
  // before that is a connect or an open that failed, not a read.
  bool sessionBegun = false;
  std::function<void()> tick;
  std::chrono::steady_clock::time_point lastTick = std::chrono::steady_clock::now();
  // The verb of the last FTP command sent ("CWD", "RETR" ...): the step a server that stops
  // answering stopped at.
  std::string lastFtpCommand;
  // When the body's first and last bytes came.
  std::chrono::steady_clock::time_point firstByte;
  std::chrono::steady_clock::time_point lastByte;
  // The FTP data connection (active mode: the server connects to the tester): awaited since the
  // "150" or "125" to the retrieval or the listing; watched when the control connection is ours
  // (ControlConnection), which sees the data connection accepted.
  std::chrono::steady_clock::time_point dataAwaitedSince;
  bool dataWatched = false;
  bool dataConnected = false;

  // The server said it sends and made no data connection within kTimeoutMs. libcurl's own wait
  // for it ends the same, but then awaits the server's final reply to the command for another
  // kTimeoutMs, which a server that never connects does not send either: ended here instead.
  bool DataConnectionOverdue() const {
    return dataWatched && !dataConnected && dataAwaitedSince != std::chrono::steady_clock::time_point() &&
           std::chrono::steady_clock::now() - dataAwaitedSince >= std::chrono::milliseconds(kTimeoutMs);
  }

  // Milliseconds from the body's first byte to its last so far: what an FTP server does after the
  // data connection closed (its "226", however late) is no part of the download.
  double BodyMilliseconds() const {
    return bytes == 0 ? 0.0 : std::chrono::duration<double, std::milli>(lastByte - firstByte).count();
  }
};

bool IsHtmlContentType(const char* type) { return type != nullptr && std::string_view(type) == "text/html"; }

void MarkOpen(Transfer& t) {
  if (t.isOpen) return;
  t.isOpen = true;
  t.sessionBegun = true;
  if (t.opened) t.opened();
}

long ResponseCode(CURL* curl) {
  long code = 0;
  if (curl) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t SeeHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The blank line that ends a response's headers: a success opens the file (a redirection that
  // is followed, an interim or an error answer does not).
  const bool end = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (end && !t.isOpen) {
    const long code = ResponseCode(t.curl);
    if (code >= 200 && code < 300) MarkOpen(t);
  }
  return n;
}

// The FTP server's replies, one line each: "230" accepts the login (after the greeting, "USER"
// and "PASS"), which is where the session has begun. Needs SeeFtpTraffic.
size_t SeeFtpReply(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n >= 4 && std::string_view(data, 4) == "230 ") t.sessionBegun = true;
  // "150" or "125" to the retrieval does not open the file yet: a server may say so and never
  // open the data connection. The file is open with its first byte (CountBody), or when the
  // transfer of an empty file ends well.
  const bool sending = n >= 4 && (std::string_view(data, 4) == "150 " || std::string_view(data, 4) == "125 ");
  if (sending && (t.lastFtpCommand == "RETR" || t.lastFtpCommand == "LIST"))
    t.dataAwaitedSince = std::chrono::steady_clock::now();
  return n;
}

// What libcurl sends and receives; only the FTP commands sent are looked at.
int SeeFtpTraffic(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size);
  const std::size_t end = line.find_first_of(" \r\n");
  t.lastFtpCommand.assign(line.substr(0, end));
  return 0;
}

size_t CountBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.isOpen && ResponseCode(t.curl) < 400) MarkOpen(t);
  t.lastByte = std::chrono::steady_clock::now();
  if (t.bytes == 0) t.firstByte = t.lastByte;
  t.bytes += n;
  if (t.keeping < 0) {
    t.keeping = 1;
    if (t.keepHtmlOnly) {
      char* type = nullptr;
      if (t.curl) curl_easy_getinfo(t.curl, CURLINFO_CONTENT_TYPE, &type);
      t.keeping = IsHtmlContentType(type) ? 1 : 0;
    }
  }
  if (t.keeping == 1 && t.kept.size() < t.keepLimit) t.kept.append(data, std::min(n, t.keepLimit - t.kept.size()));
  return n;
}

int TransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.test && t.test->IsCancelRequested()) return 1;
  const auto now = std::chrono::steady_clock::now();
  if (t.tick && now - t.lastTick >= std::chrono::milliseconds(100)) {
    t.lastTick = now;
    t.tick();
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle NewTransfer(const std::string& url, Transfer& transfer, const char* protocols) {
  GlobalInit();
  CurlHandle curl(curl_easy_init());
  if (!curl) return curl;
  CURL* c = curl.get();
  transfer.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
  // Every answer the server owes is awaited 5 s, as the connect: an FTP reply after the login
  // (libcurl's own default is 120 s) and, in active mode, the server's data connection (60 s).
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTimeoutMs / 1000);
  curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CountBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, TransferProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
#if LIBCURL_VERSION_NUM >= 0x075700
  // A cancel during libcurl's own lookup (a redirection to another host) leaves its resolver
  // thread to end alone instead of waiting for it.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
#endif
  return curl;
}

// Runs the transfer, asking `test` for a cancel every 50 ms (libcurl's own progress calls come
// only once a second while a connect or a silent server waits); a cancel ends it at once as
// CURLE_ABORTED_BY_CALLBACK, an FTP data connection that is overdue as CURLE_FTP_ACCEPT_TIMEOUT.
CURLcode PerformUnlessCancelled(CURL* c, const CToolTest& test, const Transfer& transfer) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, c) != CURLM_OK) result = CURLE_OUT_OF_MEMORY;
  for (bool done = result != CURLE_OK; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (test.IsCancelRequested()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (transfer.DataConnectionOverdue()) {
      result = CURLE_FTP_ACCEPT_TIMEOUT;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  curl_multi_remove_handle(multi, c);
  curl_multi_cleanup(multi);
  return result;
}

// True when the environment names a proxy for `scheme` ("http" or "ftp"), as libcurl reads it:
// the transfer then goes through the proxy, which looks the server up itself.
bool ProxyNamedFor(const std::string& scheme) {
  const std::string lower = scheme + "_proxy";
  std::string upper = lower;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // libcurl reads only the lower-case name for http (the other one may be set by a web server).
  const std::vector<std::string> names =
      scheme == "http" ? std::vector<std::string>{lower, "all_proxy", "ALL_PROXY"}
                       : std::vector<std::string>{lower, upper, "all_proxy", "ALL_PROXY"};
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The connection to the server, made here instead of by libcurl, which counts an FTP server's
// greeting and the login as part of its connect: its connect time-out would have to hold the TCP
// connect and three replies together, and a server slow to answer each would be one that could
// not be reached. Here the TCP connect alone gets kTimeoutMs: the addresses in turn, each but the
// last half of the time left, as libcurl shares it. The socket then goes to libcurl already
// connected (the first socket libcurl opens for that address), and each reply gets kTimeoutMs of
// its own (CURLOPT_SERVER_RESPONSE_TIMEOUT).
class ControlConnection {
 public:
  explicit ControlConnection(Transfer& transfer) : transfer_(transfer) {}
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;
  ~ControlConnection() {
    if (fd_ >= 0 && !handedOver_) close(fd_);
  }

  // Connects to `port` at the first of `peers` that answers. CURLE_OK, CURLE_COULDNT_CONNECT
  // (every address refused or unreachable), CURLE_OPERATION_TIMEDOUT (no answer within the
  // time-out) or CURLE_ABORTED_BY_CALLBACK (cancelled).
  CURLcode Connect(const std::vector<sockaddr_storage>& peers, const CToolTest& test) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    bool waitedOut = false;  // the last connect tried got no answer within its time
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return CURLE_OPERATION_TIMEDOUT;
      const auto wait = static_cast<std::uint32_t>(i + 1 < peers.size() ? left / 2 : left);
      const sockaddr_storage& peer = peers[i];
      const socklen_t length = peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      const int fd = socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
      if (fd < 0) return CURLE_COULDNT_CONNECT;
      const auto began = Clock::now();
      if (ConnectWithTimeout(fd, &peer, length, wait, nullptr, test.Cancelled()) == 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        fd_ = fd;
        peer_ = peer;
        return CURLE_OK;
      }
      close(fd);
      if (test.IsCancelRequested()) return CURLE_ABORTED_BY_CALLBACK;
      waitedOut = Clock::now() - began >= std::chrono::milliseconds(wait);
    }
    return waitedOut ? CURLE_OPERATION_TIMEDOUT : CURLE_COULDNT_CONNECT;
  }

  // The address connected to, as a CURLOPT_RESOLVE address.
  std::string PeerText() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer_.ss_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer_).sin6_addr, text, sizeof text);
    else
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer_).sin_addr, text, sizeof text);
    return peer_.ss_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
  }

  void HandTo(CURL* c) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, SocketOptions);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, this);
    // What is left of libcurl's connect is the login, whose replies are awaited one by one;
    // libcurl's own limit (300 s) stays above them.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 0L);
    // The data connection is awaited here (Transfer::DataConnectionOverdue); libcurl's own wait
    // stays as a bound behind it.
    transfer_.dataWatched = true;
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, 2 * kTimeoutMs);
  }
  static void TakeBack(CURL* c) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, nullptr);
  }

 private:
  bool IsPeer(const curl_sockaddr& address) const {
    if (address.family != peer_.ss_family) return false;
    if (address.family == AF_INET) {
      const auto& a = reinterpret_cast<const sockaddr_in&>(address.addr);
      const auto& b = reinterpret_cast<const sockaddr_in&>(peer_);
      return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address.addr);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(peer_);
    return a.sin6_port == b.sin6_port && std::equal(std::begin(a.sin6_addr.s6_addr), std::end(a.sin6_addr.s6_addr),
                                                     std::begin(b.sin6_addr.s6_addr));
  }
  // Every other socket (an active FTP data connection's listener) is made as libcurl makes it.
  static curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto& self = *static_cast<ControlConnection*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && self.fd_ >= 0 && !self.handedOver_ && self.IsPeer(*address)) {
      self.handedOver_ = true;  // libcurl closes it from now on
      return self.fd_;
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
  static int SocketOptions(void* user, curl_socket_t fd, curlsocktype purpose) {
    auto& self = *static_cast<ControlConnection*>(user);
    if (purpose == CURLSOCKTYPE_ACCEPT) self.transfer_.dataConnected = true;
    const bool ours = purpose == CURLSOCKTYPE_IPCXN && self.handedOver_ && fd == self.fd_;
    return ours ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
  }

  Transfer& transfer_;
  int fd_ = -1;
  sockaddr_storage peer_{};
  bool handedOver_ = false;
};

sockaddr_storage SocketAddress(std::uint32_t address, long port) {
  sockaddr_storage storage{};
  auto& in = reinterpret_cast<sockaddr_in&>(storage);
  in.sin_family = AF_INET;
  in.sin_port = htons(static_cast<std::uint16_t>(port));
  in.sin_addr.s_addr = address;
  return storage;
}

// One transfer of `url` on `c`: the server's name looked up first (a failure is
// CURLE_COULDNT_RESOLVE_HOST), then the transfer; a cancel ends either at once with
// CURLE_ABORTED_BY_CALLBACK. With `connectHere` the connection to the server is made here
// (ControlConnection) unless a proxy is named, and a failure to make it ends the transfer before
// libcurl begins it.
CURLcode Perform(CURL* c, const std::string& url, const NameService& names, const CToolTest& test,
                 Transfer& transfer, bool connectHere = false) {
  // The host's name is looked up here, with the tools' own lookup that a cancel ends at once, and
  // handed to libcurl with its port and every address found, in the order getaddrinfo sorted them:
  // libcurl keeps its URL (the Host header, the FTP login) and tries those addresses in turn as
  // after its own lookup, each address but the last getting half of the connect time-out that is
  // left. The hosts of redirections, and every host when a proxy is named, are left to libcurl's
  // own lookup, which a cancel leaves behind (CURLOPT_QUICK_EXIT).
  std::string scheme;
  std::string host;
  long port = 0;
  if (CURLU* parts = curl_url()) {
    char* schemePart = nullptr;
    char* hostPart = nullptr;
    char* portPart = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_SCHEME, &schemePart, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &hostPart, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &portPart, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      scheme = schemePart;
      host = hostPart;
      port = std::strtol(portPart, nullptr, 10);
    }
    curl_free(schemePart);
    curl_free(hostPart);
    curl_free(portPart);
    curl_url_cleanup(parts);
  }
  std::uint32_t address = 0;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolved(nullptr, curl_slist_free_all);
  const bool proxied = ProxyNamedFor(scheme);
  const bool literal6 = !host.empty() && host.front() == '[';
  const bool dotted = ParseDottedAddress(host, address);
  std::vector<sockaddr_storage> peers;  // in the order a connect tries them
  if (!host.empty() && !literal6 && !dotted && !proxied) {
    int error = 0;
    std::vector<std::uint32_t> addresses;
    if (!names.ResolveHostAll(host, addresses, error, test.Cancelled()))
      return test.IsCancelRequested() ? CURLE_ABORTED_BY_CALLBACK : CURLE_COULDNT_RESOLVE_HOST;
    std::string entry = host + ":" + std::to_string(port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      entry += (i ? "," : "") + DottedAddress(addresses[i]);
      peers.push_back(SocketAddress(addresses[i], port));
    }
    resolved.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolved.get());
  } else if (dotted) {
    peers.push_back(SocketAddress(address, port));
  } else if (literal6 && host.back() == ']') {
    sockaddr_storage storage{};
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6.sin6_addr) == 1) peers.push_back(storage);
  }
  ControlConnection connection(transfer);
  if (connectHere && !proxied && !peers.empty()) {
    const CURLcode connected = connection.Connect(peers, test);
    if (connected != CURLE_OK) return connected;
    if (resolved) {  // libcurl goes to the address connected to, not the first of the name's
      resolved.reset(curl_slist_append(nullptr, (host + ":" + std::to_string(port) + ":" + connection.PeerText()).c_str()));
      curl_easy_setopt(c, CURLOPT_RESOLVE, resolved.get());
    }
    connection.HandTo(c);
  }
  const CURLcode code = PerformUnlessCancelled(c, test, transfer);
  curl_easy_setopt(c, CURLOPT_RESOLVE, nullptr);
  ControlConnection::TakeBack(c);
  return code;
}

// True when the transfer ended before a connection to the server was made: refused, unreachable,
// or no answer within the connect time-out, which libcurl reports as a time-out like a transfer
// that stalls once connected. Such a time-out is a connection that could not be made, not a read
// that failed.
bool NoConnectionMade(CURL* curl, CURLcode code) {
  if (code == CURLE_COULDNT_CONNECT) return true;
  if (code != CURLE_OPERATION_TIMEDOUT) return false;
  curl_off_t connected = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
  return connected == 0;
}

// True when the server was reached but never let the session begin before the time-out: an FTP
// server that sent no greeting or never answered the login, an HTTP server (or the target of a
// redirection) that never answered the request. Like a connection that could not be made, that
// is a connect or an open that failed; a transfer that began and then stalled is a read that
// failed.
bool SessionNeverBegan(const Transfer& transfer, CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT && !transfer.sessionBegun;
}

// Milliseconds of the body's transfer: from its first byte to its end, in microseconds.
double BodyMilliseconds(CURL* curl) {
  curl_off_t total = 0;
  curl_off_t first = 0;
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
  curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &first);
  return total > first ? static_cast<double>(total - first) / 1000.0 : 0.0;
}

std::string TimeText(double milliseconds) {
  const auto whole = static_cast<long>(milliseconds);
  return whole == 0 ? std::string("< 1") : std::to_string(whole);
}

// Percent-encodes what a URL path may not hold as it stands (blanks, quotes, non-ASCII).
std::string EncodePath(std::string_view text) {
  static constexpr std::string_view kPlain = "-._~/!$&'()*+,;=:@%";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
        kPlain.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    }
  }
  return out;
}

void SetText(TextControl* control, std::string_view text) {
  if (control) control->SetText(text);
}

std::string Format(const char* format, long code, const std::string& text) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", code);
  std::string out(format);
  const std::size_t d = out.find("%d");
  if (d != std::string::npos) out.replace(d, 2, buffer);
  const std::size_t s = out.find("%s");
  if (s != std::string::npos) out.replace(s, 2, text);
  return out;
}

}  // namespace

ThroughputUrl ParseThroughputUrl(std::string_view url) {
  ThroughputUrl parsed;
  std::string_view rest;
  if (StartsWithNoCase(url, "http://")) {
    parsed.scheme = ThroughputUrl::Scheme::Http;
    rest = url.substr(7);
  } else if (StartsWithNoCase(url, "ftp://")) {
    parsed.scheme = ThroughputUrl::Scheme::Ftp;
    rest = url.substr(6);
  } else {
    return parsed;
  }
  const UserPart userPart = FindUserPart(url);
  if (userPart.at != std::string_view::npos) {
    const std::string_view credentials = url.substr(userPart.begin, userPart.at - userPart.begin);
    parsed.hasUser = true;
    const std::size_t colon = credentials.find(':');
    if (colon != std::string_view::npos) {
      parsed.user.assign(credentials.substr(0, colon));
      parsed.password.assign(credentials.substr(colon + 1));
      parsed.hasPassword = true;
    } else {
      parsed.user.assign(credentials);
    }
    rest = url.substr(userPart.at + 1);
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    parsed.host.assign(rest);
    parsed.path = "/";
    return parsed;
  }
  parsed.host.assign(rest.substr(0, slash));
  const std::string_view after = rest.substr(slash + 1);
  const std::size_t last = after.rfind('/');
  if (last == std::string_view::npos) {
    // "ftp://h/readme.txt" names a file of the root folder (a folder is written with its "/").
    parsed.path = "/";
    parsed.file.assign(after);
  } else {
    parsed.file.assign(after.substr(last + 1));
    parsed.path = "/" + std::string(after.substr(0, last));
  }
  return parsed;
}

std::string UrlWithoutPassword(std::string_view url) {
  const UserPart part = FindUserPart(url);
  std::string out(url);
  if (part.at == std::string_view::npos) return out;
  const std::size_t colon = url.substr(part.begin, part.at - part.begin).find(':');
  if (colon == std::string_view::npos) return out;
  out.erase(part.begin + colon, part.at - (part.begin + colon));
  return out;
}

std::string UrlWithMaskedPassword(std::string_view url) {
  const UserPart part = FindUserPart(url);
  std::string out(url);
  if (part.at == std::string_view::npos) return out;
  const std::size_t colon = url.substr(part.begin, part.at - part.begin).find(':');
  if (colon == std::string_view::npos) return out;
  for (std::size_t i = part.begin + colon + 1; i < part.at; ++i) out[i] = '*';
  return out;
}

bool ParseFtpListLine(std::string_view line, FtpListEntry& entry) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  if (line.empty()) return false;
  // Splits off the next blank-separated field; `line` keeps what follows it.
  const auto next = [](std::string_view& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    const std::string_view field = text.substr(i, j - i);
    text.remove_prefix(j);
    return field;
  };
  const auto skipBlanks = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
  };
  std::string_view rest = line;
  const char first = line.front();
  if (first >= '0' && first <= '9') {
    // DOS form: "01-02-20  10:11AM       <DIR>          name" or "... 12345 name".
    next(rest);  // date
    next(rest);  // time
    const std::string_view sizeOrDir = next(rest);
    entry.directory = sizeOrDir == "<DIR>";
    rest = skipBlanks(rest);
  } else if (std::string_view("-dlbcps").find(first) != std::string_view::npos && line.size() > 10) {
    // Unix form: mode, links, owner, group, size, month, day, time or year, name.
    for (int i = 0; i < 8; ++i) next(rest);
    rest = skipBlanks(rest);
    entry.directory = first == 'd';
    if (first == 'l') {
      const std::size_t arrow = rest.find(" -> ");
      if (arrow != std::string_view::npos) rest = rest.substr(0, arrow);
    }
  } else {
    return false;
  }
  if (rest.empty() || rest == "." || rest == "..") return false;
  entry.name.assign(rest);
  return true;
}

std::vector<std::string> PageReferences(std::string_view page) {
  std::vector<std::string> references;
  if (page.find("<HTML>") == std::string_view::npos && page.find("<html>") == std::string_view::npos)
    return references;
  std::size_t end = page.find("</HTML>");
  if (end == std::string_view::npos) end = page.find("</html>");
  if (end != std::string_view::npos) page = page.substr(0, end);
  for (const std::string_view keyword : {"src=", "SRC=", "background=", "BACKGROUND="}) {
    std::size_t at = page.find(keyword);
    while (at != std::string_view::npos) {
      std::string_view reference = page.substr(at + keyword.size());
      while (!reference.empty() && reference.front() == ' ') reference.remove_prefix(1);
      if (!reference.empty() && reference.front() == '"') reference.remove_prefix(1);
      const std::size_t stop = reference.find_first_of(" \">\r\n\t");
      if (stop != std::string_view::npos) reference = reference.substr(0, stop);
      if (!reference.empty()) references.emplace_back(reference);
      at = page.find(keyword, at + std::max<std::size_t>(1, reference.size()));
    }
  }
  return references;
}

std::string ThreeDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

std::string SpeedText(double bytes, double milliseconds) { return SpeedText(bytes, milliseconds, milliseconds < 1.0); }

std::string SpeedText(double bytes, double milliseconds, bool timeShownAsZero) {
  if (timeShownAsZero || milliseconds <= 0.0) return "Very Fast!";
  return ThreeDecimals(bytes * 1000.0 / milliseconds / 1024.0) + " KBytes/sec";
}

void ClearThroughputFigures(ListView* list, const ThroughputDisplay& display) {
  SetText(display.speed, "");
  SetText(display.totalSize, "0");
  SetText(display.count, "0");
  SetText(display.totalTime, "0");
  if (list) list->Clear();
}

// ---- CThroughputTest ----

CThroughputTest::CThroughputTest() : CToolTest(10) {
  // The server's addresses are tried in the system resolver's order, as curl tries them: where a
  // name has several, the one it sorts first (in the client's own subnet, ...) is the one reached.
  names_.forward = ConnectOrderForwardLookup();
}

void CThroughputTest::Execute() { RunExecuteSteps(false); }

std::string CThroughputTest::GetToolName() const { return "Throughput"; }

void CThroughputTest::ClearResults() {
  std::lock_guard lock(mutex_);
  results_.clear();
  fetched_.clear();
}

std::vector<std::string> CThroughputTest::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

std::vector<std::string> CThroughputTest::Fetched() const {
  std::lock_guard lock(mutex_);
  return fetched_;
}

void CThroughputTest::AddResult(std::string line) {
  std::lock_guard lock(mutex_);
  results_.push_back(std::move(line));
}

int CThroughputTest::Run(CommandTarget*, TextControl* status, ListView* list, const ThroughputDisplay& display) {
  // No figure of the last run stays: a listing after a download shows no size, time or speed.
  ClearResults();
  ClearThroughputFigures(list, display);
  ReportStatus(status, "Testing...");
  switch (ParseThroughputUrl(url).scheme) {
    case ThroughputUrl::Scheme::Ftp: return RunFtp(status, list, display);
    case ThroughputUrl::Scheme::Http: return RunHttp(status, list, display);
    case ThroughputUrl::Scheme::None: break;
  }
  ReportStatus(status, "Operation aborted: " + url + " is invalid - Ready");
  return 1;
}

int CThroughputTest::RunFtp(TextControl* status, ListView* list, const ThroughputDisplay& display) {
  ReportStatus(status, "Parsing information");
  parsed_ = ParseThroughputUrl(url);
  const std::string loginUser = parsed_.hasUser ? parsed_.user : user;
  const std::string loginPassword = parsed_.hasPassword ? parsed_.password : password;
  // The folder is changed to as given, from the root ("%2F"), then the file is fetched.
  std::string folder = parsed_.path.size() > 1 ? "%2F" + EncodePath(parsed_.path.substr(1)) + "/" : "";
  const std::string target = "ftp://" + parsed_.host + "/" + folder + EncodePath(parsed_.file);
  ReportStatus(status, "Connecting to host: " + parsed_.host);
  if (IsCancelRequested()) return kRunCancelled;

  Transfer transfer;
  transfer.test = this;
  const bool listing = parsed_.file.empty();
  if (listing) transfer.keepLimit = kListingLimit;
  CurlHandle curl = NewTransfer(target, transfer, "ftp");
  if (!curl) {
    ReportStatus(status, "Operation aborted: Failed to connect (" + loginUser + "@" + parsed_.host + ") - Ready ");
    return 1;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_USERNAME, loginUser.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, loginPassword.c_str());
  curl_easy_setopt(c, CURLOPT_FTPPORT, "-");  // active mode
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, SeeFtpReply);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, SeeFtpTraffic);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // hands the commands sent to SeeFtpTraffic

  const auto showDownload = [&](double milliseconds) {
    const double bytes = static_cast<double>(transfer.bytes);
    const std::string time = TimeText(milliseconds);
    const std::string size = ThreeDecimals(bytes / 1024.0);
    if (list) {
      list->SetText(0, 1, time);
      list->SetText(0, 2, size);
    }
    SetText(display.totalTime, time + " msec");  // the HTTP test shows seconds in the same field
    SetText(display.totalSize, size + " KBytes");
    SetText(display.speed, SpeedText(bytes, milliseconds));
  };
  if (listing) {
    ReportStatus(status, "Downloading dir contents: " + parsed_.path);
  } else {
    // The file's row and Count come once the server has opened the file, not while connecting.
    transfer.opened = [&] {
      ReportStatus(status, "Downloading file " + parsed_.file);
      if (list) list->AppendRow({parsed_.file});
      SetText(display.count, "1");
    };
    transfer.tick = [&] {
      if (transfer.isOpen) showDownload(transfer.BodyMilliseconds());
    };
  }
  const CURLcode code = Perform(c, target, names_, *this, transfer, true);
  if (code == CURLE_ABORTED_BY_CALLBACK || IsCancelRequested()) return kRunCancelled;
  if (code == CURLE_OK && !listing) MarkOpen(transfer);  // an empty file
  if (code != CURLE_OK) {
    // Connecting, changing to the folder or opening the file failed: no file was downloaded, so
    // its row and Count go again (a read that fails midway keeps what it had read).
    const auto notOpened = [&] { ClearThroughputFigures(list, display); };
    // A server that stops answering after the login is reported at the step it stopped at: the
    // folder change, or the file's open (the data connection, its type, size and retrieval).
    const bool timedOut = code == CURLE_OPERATION_TIMEDOUT || code == CURLE_FTP_ACCEPT_TIMEOUT;
    const std::string_view step = transfer.lastFtpCommand;
    if (timedOut && transfer.sessionBegun && !transfer.isOpen) {
      const std::string silence = ": no answer from the server for " + std::to_string(kTimeoutMs / 1000) + " seconds";
      if (step == "CWD") {
        notOpened();
        ReportStatus(status, "Operation aborted: Invalid ftp directory " + parsed_.path + silence + " - Ready");
        return static_cast<int>(code);
      }
      if (!listing && step != "PWD") {
        notOpened();
        ReportStatus(status, "Operation aborted: Failed to open file '" + parsed_.file + "'" + silence + " - Ready");
        return static_cast<int>(code);
      }
    }
    const bool setUpFailed = NoConnectionMade(c, code) || SessionNeverBegan(transfer, code) ||
                             (timedOut && step == "PWD");  // libcurl's own question after the login
    switch (setUpFailed ? CURLE_COULDNT_CONNECT : code) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_LOGIN_DENIED:
      case CURLE_URL_MALFORMAT:
        notOpened();
        ReportStatus(status, "Operation aborted: Failed to connect (" + loginUser + "@" + parsed_.host + ") - Ready ");
        return static_cast<int>(code);
      case CURLE_REMOTE_ACCESS_DENIED:
        notOpened();
        ReportStatus(status, "Operation aborted: Invalid ftp directory " + parsed_.path + "- Ready");
        return 1;
      case CURLE_REMOTE_FILE_NOT_FOUND:
      case CURLE_FTP_COULDNT_RETR_FILE:
        notOpened();
        ReportStatus(status, "Operation aborted: Failed to open file '" + parsed_.file + "' - Ready");
        return static_cast<int>(code);
      default:
        ReportStatus(status, Format("Operation aborted: Internet excpetion (code %d) while reading %s - Ready", code,
                                    UrlWithMaskedPassword(url)));
        return static_cast<int>(code);
    }
  }
  if (listing) {
    if (list) list->Clear();
    int entries = 0;
    std::string_view text = transfer.kept;
    while (!text.empty()) {
      const std::size_t lf = text.find('\n');
      const std::string_view line = text.substr(0, lf);
      text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
      FtpListEntry entry;
      if (!ParseFtpListLine(line, entry)) continue;
      const std::string name = entry.name + (entry.directory ? "/" : "");
      if (list) list->AppendRow({name});
      AddResult(name);
      ++entries;
    }
    SetText(display.count, std::to_string(entries));
    return kRunCompleted;
  }
  const double milliseconds = transfer.BodyMilliseconds();
  showDownload(milliseconds);
  const double bytes = static_cast<double>(transfer.bytes);
  AddResult(parsed_.file + " - " + ThreeDecimals(bytes / 1024.0) + " KBytes - " + SpeedText(bytes, milliseconds));
  return kRunCompleted;
}

int CThroughputTest::RunHttp(TextControl* status, ListView* list, const ThroughputDisplay& display) {
  ReportStatus(status, "Parsing information");
  parsed_ = ParseThroughputUrl(url);
  totalBytes_ = 0;
  totalMs_ = 0;
  count_ = 0;
  visited_.clear();
  return FetchHttp(url, {}, 0, status, list, display);
}

int CThroughputTest::FetchHttp(const std::string& reference, const std::string& base, int depth,
                               TextControl* status, ListView* list, const ThroughputDisplay& display) {
  if (reference.empty()) return kRunCompleted;
  if (IsCancelRequested()) return kRunCancelled;
  // Made absolute against the page that named it (the typed URL stands alone).
  CURLU* handle = curl_url();
  if (!handle) return kRunCompleted;
  std::unique_ptr<CURLU, void (*)(CURLU*)> guard(handle, curl_url_cleanup);
  if (!base.empty() && curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return kRunCompleted;
  if (curl_url_set(handle, CURLUPART_URL, reference.c_str(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return kRunCompleted;
  char* scheme = nullptr;
  char* full = nullptr;
  char* object = nullptr;
  std::string absolute;
  std::string objectPart;
  bool http = false;
  if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) http = std::string_view(scheme) == "http";
  if (curl_url_get(handle, CURLUPART_URL, &full, 0) == CURLUE_OK) absolute = full;
  if (curl_url_get(handle, CURLUPART_PATH, &object, 0) == CURLUE_OK) objectPart = object;
  curl_free(scheme);
  curl_free(full);
  curl_free(object);
  // Other schemes (https, ftp, mailto ...) are not this test's; a resource is fetched once.
  if (!http || absolute.empty()) return kRunCompleted;
  if (!visited_.insert(absolute).second) return kRunCompleted;
  {
    std::lock_guard lock(mutex_);
    fetched_.push_back(absolute);
  }

  ReportStatus(status, "Downloading URL " + absolute);
  Transfer transfer;
  transfer.test = this;
  transfer.keepLimit = kPageScanLimit;
  transfer.keepHtmlOnly = true;
  CurlHandle curl = NewTransfer(absolute, transfer, "http");
  if (!curl) return kRunCompleted;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, SeeHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // The status says "Downloading URL" while the server is reached; the file's row and "Getting
  // File" come once it has answered and the file is open. A URL that is never opened (no answer,
  // an error page, a cancel while connecting) leaves no row.
  int row = -1;
  transfer.opened = [&] {
    if (list) row = list->AppendRow({objectPart});
    ReportStatus(status, "Getting File " + absolute);
  };
  transfer.tick = [&] {
    if (!transfer.isOpen) return;
    SetText(display.totalSize, ThreeDecimals((totalBytes_ + static_cast<double>(transfer.bytes)) / 1024.0) + " KBytes");
    if (list) list->SetText(row, 2, ThreeDecimals(static_cast<double>(transfer.bytes) / 1024.0));
  };
  const CURLcode code = Perform(c, absolute, names_, *this, transfer);
  if (code == CURLE_ABORTED_BY_CALLBACK || IsCancelRequested()) return kRunCancelled;
  long httpStatus = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &httpStatus);
  // Whatever ended the fetch before the file was open (no answer, a redirection loop, a refused
  // redirection) is an open that failed: nothing was read.
  if (code != CURLE_OK && !transfer.isOpen) {
    ReportStatus(status, Format("Operation aborted: Failed (error code: %d) to open URL %s - Ready", code, absolute));
    return static_cast<int>(code);
  }
  if (code != CURLE_OK) {
    ReportStatus(status, Format("Operation aborted: Internet excpetion (code %d) while reading %s - Ready", code,
                                reference));
    return static_cast<int>(code);
  }
  // An error page is not a download: its time and size would falsify the figures.
  if (httpStatus >= 400) {
    ReportStatus(status,
                 Format("Operation aborted: Failed (error code: %d) to open URL %s - Ready", httpStatus, absolute));
    return static_cast<int>(httpStatus);
  }
  MarkOpen(transfer);  // an answer without a body, or a final redirection that was not followed
  const double milliseconds = BodyMilliseconds(c);
  const auto bytes = static_cast<double>(transfer.bytes);
  totalBytes_ += bytes;
  totalMs_ += milliseconds;
  ++count_;
  const std::string time = TimeText(milliseconds);
  SetText(display.totalSize, ThreeDecimals(totalBytes_ / 1024.0) + " KBytes");
  const std::string seconds = ThreeDecimals(totalMs_ * 0.001);
  SetText(display.totalTime, seconds + " sec");
  // "Very Fast!" only beside a time shown as zero; any time above it gives a rate.
  SetText(display.speed, SpeedText(totalBytes_, totalMs_, seconds == ThreeDecimals(0.0)));
  SetText(display.count, std::to_string(count_));
  if (list) {
    list->SetText(row, 1, time);
    list->SetText(row, 2, ThreeDecimals(bytes / 1024.0));
  }
  AddResult(absolute + "\t - " + time);

  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  const bool html = IsHtmlContentType(type);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string pageUrl = effective ? effective : absolute;
  curl.reset();
  if (!html || depth >= kReferenceDepthLimit) return kRunCompleted;
  for (const std::string& next : PageReferences(transfer.kept)) {
    const int result = FetchHttp(next, pageUrl, depth + 1, status, list, display);
    if (result != kRunCompleted) return result;
  }
  return kRunCompleted;
}

std::string CThroughputTest::RowUrl(std::string_view rowName) const {
  if (parsed_.scheme == ThroughputUrl::Scheme::Http) {
    if (StartsWithNoCase(rowName, "http://")) return std::string(rowName);
    return "http://" + parsed_.host + (rowName.starts_with("/") ? "" : "/") + std::string(rowName);
  }
  std::string out = "ftp://";
  if (parsed_.hasUser) out += parsed_.user + "@";
  out += parsed_.host;
  const auto join = [&out](std::string_view part) {
    if (part.empty()) return;
    const bool leftSlash = !out.empty() && out.back() == '/';
    const bool rightSlash = part.front() == '/';
    if (leftSlash && rightSlash) part.remove_prefix(1);
    else if (!leftSlash && !rightSlash) out += '/';
    out.append(part);
  };
  join(parsed_.path);
  join(rowName);
  return out;
}

void CThroughputTest::WriteParameters(std::ostream& file) const {
  const std::string shownPassword(password.size(), '*');
  file << "Parameters \n"
       << "*********** \n"
       << "URL: " << UrlWithMaskedPassword(url) << " \n"
       << "User: " << user << " \n"
       << "Password: " << shownPassword << " \n";
}

void CThroughputTest::WriteResults(std::ostream& file) const {
  const auto lines = Results();
  if (lines.empty()) return;
  file << "Results \n"
       << (ParseThroughputUrl(url).scheme == ThroughputUrl::Scheme::Ftp ? "File/Dir - Size - KiloBytes/Sec\n"
                                                                         : "File - Download Time (msec) \n")
       << std::string(47, '*') << "\n";
  for (const auto& line : lines) file << line << "\n";
}

}  // namespace zwl
