#include "analyzer/notify/SmtpConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "analyzer/base/Edition.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

using Clock = std::chrono::steady_clock;

// The longest reply taken; a server that sends more is not an SMTP server.
constexpr std::size_t kMaxReply = 64 * 1024;
// The longest body line before it is broken (RFC 5321 allows 998 characters and CRLF).
constexpr std::size_t kMaxLine = 998;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

int ExpectedCode(SmtpReplyStep step) {
  switch (step) {
    case SmtpReplyStep::Greeting: return 220;
    case SmtpReplyStep::Helo:
    case SmtpReplyStep::Mail:
    case SmtpReplyStep::Rcpt:
    case SmtpReplyStep::EndOfData:
    case SmtpReplyStep::Reset: return 250;
    case SmtpReplyStep::Quit: return 221;
    case SmtpReplyStep::Data: return 354;
  }
  return 0;
}

// The whole milliseconds left until `deadline`, rounded up: a wait of that long ends at the
// deadline or after it, never before (rounded down, the last wait ended up to 1 ms early).
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Whether `line` (without its line end) is the last line of a reply: three digits, then a blank
// or nothing.
bool IsFinalLine(std::string_view line) {
  if (line.size() < 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return line.size() == 3 || line[3] == ' ';
}

}  // namespace

std::vector<std::string> SplitRecipients(std::string_view recipients) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= recipients.size()) {
    std::size_t end = recipients.find_first_of(",;", start);
    if (end == std::string_view::npos) end = recipients.size();
    std::string_view piece = recipients.substr(start, end - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

bool IsSafeHeaderText(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsSafeAddress(std::string_view address) {
  if (address.empty()) return false;
  for (char c : address) {
    if (IsControl(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == ' ') return false;
  }
  return true;
}

namespace {

// The body's lines: CR, LF and CRLF each end one; control characters other than tab dropped.
std::vector<std::string> BodyLines(std::string_view body) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '\t' || !IsControl(static_cast<unsigned char>(c))) {
      lines.back() += c;
    }
  }
  return lines;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string EncodeQuotedPrintable(std::string_view body) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Each encoded line holds at most 76 characters, a soft break's "=" included.
  constexpr std::size_t kMaxEncoded = 75;
  std::string out;
  bool firstLine = true;
  for (const std::string& line : BodyLines(body)) {
    if (!firstLine) out += "\r\n";
    firstLine = false;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      // Blanks stay as they are unless they end the line, where transport may drop them.
      const bool literal = (c > 32 && c < 127 && c != '=') || ((c == ' ' || c == '\t') && i + 1 < line.size());
      const std::size_t width = literal ? 1 : 3;
      if (column + width > kMaxEncoded) {
        out += "=\r\n";
        column = 0;
      }
      if (literal) {
        out += static_cast<char>(c);
      } else {
        out += '=';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      column += width;
    }
  }
  return out;
}

std::string EncodeHeaderWords(std::string_view text) {
  // 42 bytes make 56 base64 digits: "Subject: " and the first word stay within 78 characters.
  constexpr std::size_t kWordBytes = 42;
  std::string out;
  while (!text.empty()) {
    std::string_view piece = zw::Utf8PrefixBytes(text, kWordBytes);
    if (piece.empty()) piece = text.substr(0, 1);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(piece) + "?=";
    text.remove_prefix(piece.size());
  }
  return out;
}

std::string EncodeBody(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32 + 2);
  std::size_t lineLength = 0;
  auto endLine = [&] {
    out += "\r\n";
    lineLength = 0;
  };
  bool firstLine = true;
  for (const std::string& line : BodyLines(body)) {
    if (!firstLine) endLine();
    firstLine = false;
    for (const char c : line) {
      if (lineLength == kMaxLine) endLine();
      if (lineLength == 0 && c == '.') {
        out += '.';
        ++lineLength;
      }
      out += c;
      ++lineLength;
    }
  }
  return out;
}

CSmtpConnection::CSmtpConnection(SmtpTimeouts timeouts) : timeouts_(timeouts) {}

CSmtpConnection::~CSmtpConnection() { CloseSocket(); }

bool CSmtpConnection::Fail(std::string_view error) {
  lastError_ = error;
  return false;
}

void CSmtpConnection::CloseSocket() {
  std::lock_guard lock(socketMutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
  pending_.clear();
}

void CSmtpConnection::Abort() {
  aborted_ = true;
  std::lock_guard lock(socketMutex_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CSmtpConnection::Connect(std::string_view server, int port) {
  CloseSocket();
  if (server.empty()) return ConnectFailed(smtp_error::kInvalidHost);
  server_ = server;
  port_ = port;
  conversationEnd_ = timeouts_.conversation.count() > 0 ? Clock::now() + timeouts_.conversation : Clock::time_point::max();

  // A dotted address is taken as it is; anything else is looked up as a host name.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  in_addr dotted{};
  if (inet_pton(AF_INET, server_.c_str(), &dotted) == 1) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (port < 1 || port > 65535) return ConnectFailed(smtp_error::kCouldNotConnect);
  const std::string service = std::to_string(port);
  if (getaddrinfo(server_.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return ConnectFailed(smtp_error::kInvalidHost);
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    freeaddrinfo(found);
    return ConnectFailed(smtp_error::kInvalidHost);
  }
  {
    std::lock_guard lock(socketMutex_);
    fd_ = fd;
  }
  if (aborted_) {
    freeaddrinfo(found);
    CloseSocket();
    return ConnectFailed(smtp_error::kCouldNotConnect);
  }
  int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  if (rc != 0 && errno == EINPROGRESS) {
    // Waited for in slices, so that Abort ends the wait too (shutdown does not wake a socket
    // that is still connecting).
    const Clock::time_point deadline = Deadline(timeouts_.connect);
    pollfd p{fd, POLLOUT, 0};
    do {
      rc = ::poll(&p, 1, std::min(RemainingMs(deadline), 100));
    } while ((rc == 0 || (rc < 0 && errno == EINTR)) && !aborted_ && RemainingMs(deadline) > 0);
    int error = 0;
    socklen_t length = sizeof error;
    if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) rc = 0;
    else rc = -1;
  }
  if (rc != 0) {
    CloseSocket();
    return ConnectFailed(smtp_error::kCouldNotConnect);
  }

  if (!CheckReply(SmtpReplyStep::Greeting)) {
    CloseSocket();
    return ConnectFailed(smtp_error::kCouldNotConnect);
  }
  char host[261] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
    CloseSocket();
    return ConnectFailed(smtp_error::kNoLocalHostName);
  }
  if (!SendAll(std::string("HELO ") + host + "\r\n") || !CheckReply(SmtpReplyStep::Helo)) {
    CloseSocket();
    return ConnectFailed(smtp_error::kConnectionDenied);
  }
  connected_ = true;
  connectError_.clear();
  return true;
}

bool CSmtpConnection::ConnectFailed(std::string_view error) {
  connectError_ = error;
  return Fail(error);
}

Clock::time_point CSmtpConnection::Deadline(std::chrono::milliseconds step) const {
  const Clock::time_point now = Clock::now();
  // Computed without overflow when there is no overall deadline.
  if (conversationEnd_ - now <= step) return conversationEnd_;
  return now + step;
}

bool CSmtpConnection::SendAll(std::string_view data) {
  const Clock::time_point deadline = Deadline(timeouts_.send);
  while (!data.empty()) {
    if (aborted_ || fd_ < 0) return Broken();
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      const int ms = RemainingMs(deadline);
      if (ms == 0 || ::poll(&p, 1, ms) <= 0) return Broken();
      continue;
    }
    return Broken();
  }
  return true;
}

bool CSmtpConnection::Broken() {
  CloseSocket();
  return false;
}

int CSmtpConnection::ReadReply() {
  const int code = ReadReplyLines();
  if (code < 0) Broken();
  return code;
}

int CSmtpConnection::ReadReplyLines() {
  lastReply_.clear();
  const Clock::time_point deadline = Deadline(timeouts_.reply);
  for (;;) {
    // Take whole lines from what has arrived.
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string_view line(pending_.data(), end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const bool final = IsFinalLine(line);
      const int code = final ? std::stoi(std::string(line.substr(0, 3))) : -1;
      lastReply_.append(line);
      lastReply_ += '\n';
      pending_.erase(0, end + 1);
      if (final) return code;
      if (lastReply_.size() > kMaxReply) return -1;
    }
    if (pending_.size() > kMaxReply || aborted_ || fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    const int ms = RemainingMs(deadline);
    if (ms == 0) return -1;
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    char buffer[8192];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return -1;  // closed by the server, or broken
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool CSmtpConnection::CheckReply(SmtpReplyStep step) {
  const int code = ReadReply();
  if (code < 0) return false;
  if (step == SmtpReplyStep::Rcpt && code == 251) return true;
  return code == ExpectedCode(step);
}

bool CSmtpConnection::Command(std::string_view command, SmtpReplyStep step) {
  return SendAll(command) && CheckReply(step);
}

void CSmtpConnection::Reset() {
  // A broken conversation cannot be reset: the next message finds the connection closed.
  if (!SendAll("RSET\r\n") || !CheckReply(SmtpReplyStep::Reset)) CloseSocket();
}

bool CSmtpConnection::SendMessage(const CMailMessage& message) {
  const std::vector<std::string> recipients = SplitRecipients(message.recipients);
  if (recipients.empty()) return Fail(smtp_error::kInvalidRecipient);
  if (message.sender.empty()) return Fail(smtp_error::kInvalidSender);
  for (const std::string& recipient : recipients) {
    if (!IsSafeAddress(recipient)) return Fail(smtp_error::kInvalidRecipient);
  }
  if (!IsSafeAddress(message.sender)) return Fail(smtp_error::kInvalidSender);
  if (!IsSafeHeaderText(message.subject)) return Fail(smtp_error::kInvalidSubject);
  if (!connected_) return Fail(connectError_.empty() ? smtp_error::kNotConnected : connectError_);

  // Once a step fails the transaction is reset (or, when the server is gone, the socket closed).
  auto refuse = [this](std::string_view error) {
    lastError_ = error;
    if (connected_) Reset();
    return false;
  };
  if (!Command("MAIL From:<" + message.sender + ">\r\n", SmtpReplyStep::Mail)) {
    return refuse(smtp_error::kSendDenied);
  }
  for (const std::string& recipient : recipients) {
    if (!Command("RCPT TO:<" + recipient + ">\r\n", SmtpReplyStep::Rcpt)) {
      return refuse(smtp_error::kRecipientDenied);
    }
  }
  if (!Command("DATA\r\n", SmtpReplyStep::Data)) return refuse(smtp_error::kDataDenied);

  // The To line names the addresses as they were sent, so nothing else reaches the header.
  std::string to;
  for (const std::string& recipient : recipients) {
    if (!to.empty()) to += ", ";
    to += recipient;
  }
  // Texts in ASCII go as they are, declared US-ASCII and 7bit. Others are sent as what they are,
  // UTF-8 (bytes that are no UTF-8 read as Windows-1252), in forms a 7-bit server takes: the
  // subject as encoded words, the body quoted-printable.
  const std::string subject = zw::TextToUtf8(message.subject);
  const std::string body = zw::TextToUtf8(message.body);
  const bool asciiBody = IsAscii(body);
  std::string data = "Subject: " + (IsAscii(subject) ? subject : EncodeHeaderWords(subject)) +
                     "\r\nFrom: " + message.sender + "\r\nTo: " + to +
                     "\r\nMime-version: 1.0\r\nX-Priority: 3\r\nX-Mailer: ";
  data += CurrentEdition().productTitle;
  data += asciiBody
              ? "\r\nContent-type: text/plain; charset=\"US-ASCII\"\r\nContent-transfer-encoding: 7bit\r\n"
              : "\r\nContent-type: text/plain; charset=\"UTF-8\"\r\nContent-transfer-encoding: quoted-printable\r\n";
  data += "\r\n" + EncodeBody(asciiBody ? body : EncodeQuotedPrintable(body)) + "\r\n\r\n.\r\n";
  // A refusal of the data leaves the server ready for the next message; a server that did not
  // answer has had its connection closed.
  if (!SendAll(data) || !CheckReply(SmtpReplyStep::EndOfData)) return Fail(smtp_error::kBodyFailed);
  return true;
}

bool CSmtpConnection::Disconnect() {
  if (!connected_) {
    CloseSocket();
    return Fail(smtp_error::kNotConnected);
  }
  const bool answered = SendAll("QUIT\r\n") && CheckReply(SmtpReplyStep::Quit);
  CloseSocket();
  if (!answered) return Fail(smtp_error::kNoResponse);
  return true;
}

}  // namespace zx
