#include "linkbench/TextQueryTests.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <vector>

#include "linkbench/NetPrimitives.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolViews.h"

namespace zwl {

void AppendReplyText(std::string_view piece, std::string& result) {
  std::string text;
  text.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '\0') continue;
    if (c == '\t') text.push_back(' ');
    else if (c == '\r') text.push_back(i + 1 < piece.size() && piece[i + 1] == '\n' ? ' ' : '\n');
    else text.push_back(c);
  }
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) {
      result.append(text, from, std::string::npos);
      result.append("\r\n");
      break;
    }
    result.append(text, from, lf - from);
    result.append("\r\n");
    from = lf + 1;
  }
}

// ---- CTextQueryTest ----

CTextQueryTest::CTextQueryTest(std::uint32_t toolNumber)
    : CToolTest(toolNumber), timeout(static_cast<std::uint16_t>(std::clamp(Prefs().tcpTimeout, 0, 65535))) {}

void CTextQueryTest::ClearResults() { SetResult({}); }

std::string CTextQueryTest::Result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

void CTextQueryTest::SetResult(std::string text) {
  std::lock_guard lock(mutex_);
  result_ = std::move(text);
}

int CTextQueryTest::Connect(std::uint32_t address, int& error, bool& noSocket) const {
  noSocket = false;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = SocketErrorFromErrno(errno);
    noSocket = true;
    return -1;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  peer.sin_port = htons(port);
  if (ConnectWithTimeout(fd, &peer, sizeof peer, timeout, &error, Cancelled()) != 0) {
    CloseSocketHard(fd);
    return -1;
  }
  return fd;
}

CTextQueryTest::ReadEnd CTextQueryTest::ReadAnswer(int fd, std::size_t pieceSize, int& error) {
  std::vector<char> buffer(pieceSize);
  std::string result = Result();
  std::string carry;
  std::size_t total = 0;
  auto idleSince = std::chrono::steady_clock::now();
  const auto deadline = idleSince + timeLimit_;
  ReadEnd end = ReadEnd::Closed;
  for (;;) {
    if (IsCancelRequested()) {
      end = ReadEnd::Cancelled;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      end = ReadEnd::TimeLimit;
      break;
    }
    if (total >= byteLimit_) {
      end = ReadEnd::Limit;
      break;
    }
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = SocketErrorFromErrno(errno);
      end = ReadEnd::Failed;
      break;
    }
    if (ready == 0) {
      if (std::chrono::steady_clock::now() - idleSince >= idleLimit_) {
        end = ReadEnd::Idle;
        break;
      }
      continue;
    }
    const std::size_t room = std::min(pieceSize, byteLimit_ - total);
    const ssize_t got = recv(fd, buffer.data(), room, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      error = SocketErrorFromErrno(errno);
      end = ReadEnd::Failed;
      break;
    }
    if (got == 0) {
      end = ReadEnd::Closed;
      break;
    }
    total += static_cast<std::size_t>(got);
    // Lines are cleaned whole: what follows the last line end waits for the next piece, so a
    // line (or a CR LF) split between two reads is never shown as two lines.
    carry.append(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t lineEnd = carry.find_last_of('\n');
    if (lineEnd != std::string::npos) {
      AppendReplyText(std::string_view(carry).substr(0, lineEnd + 1), result);
      carry.erase(0, lineEnd + 1);
    }
    idleSince = std::chrono::steady_clock::now();
  }
  AppendReplyText(carry, result);
  SetResult(std::move(result));
  return end;
}

namespace {

std::string DurationText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

std::string CTextQueryTest::BoundText(ReadEnd end) const {
  if (end == ReadEnd::TimeLimit) return "The answer took longer than " + DurationText(timeLimit_);
  return "No answer from the server for " + DurationText(idleLimit_);
}

namespace {

bool SendAll(int fd, std::string_view data, int& error) {
  while (!data.empty()) {
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      error = SocketErrorFromErrno(errno);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// ---- CFingerTest ----

CFingerTest::CFingerTest() : CTextQueryTest(8) { port = 79; }

void CFingerTest::Execute() { RunExecuteSteps(false); }

std::string CFingerTest::GetToolName() const { return "Finger"; }

bool CFingerTest::SplitEmailId(std::string_view id, std::string& user, std::string& host) {
  const std::size_t at = id.rfind('@');
  if (at == std::string_view::npos) return false;
  user.assign(id.substr(0, at));
  host.assign(id.substr(at + 1));
  return true;
}

std::string CFingerTest::Query(std::string_view user, bool longQuery) {
  std::string query = longQuery ? "/W " : "";
  query.append(user);
  query.append("\r\n");
  return query;
}

int CFingerTest::Run(CommandTarget*, TextControl* status, TextControl* resultControl) {
  ReportStatus(status, "Verifying E-mail Id...");
  std::string user;
  std::string host;
  if (!SplitEmailId(emailId, user, host)) {
    ReportStatus(status, "Operation aborted: '" + emailId + "' is an invalid email address - Ready");
    return 1;
  }
  if (user.size() > kFingerUserLimit) {
    ReportStatus(status, "Operation aborted: the user name is longer than " + std::to_string(kFingerUserLimit) +
                             " characters - Ready");
    return 1;
  }
  ReportStatus(status, "Looking up address...");
  std::uint32_t address = 0;
  int error = 0;
  if (!names_.ResolveHost(host, address, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, "Operation aborted: '" + host + "' is an invalid host - Ready");
    return 1;
  }
  ReportStatus(status, "Trying to connect to host: " + host);
  bool noSocket = false;
  const int fd = Connect(address, error, noSocket);
  if (fd < 0 && !noSocket && IsCancelRequested()) return kRunCancelled;  // the cancel ended the connect
  if (fd < 0) {
    ReportStatus(status, noSocket ? std::string(kNoSocket) : "Operation aborted: Could not connect to host - Ready");
    return 1;
  }
  ReportStatus(status, "Getting answer...");
  if (!SendAll(fd, Query(user, longResponse.load() != 0), error)) {
    // Whatever the server said before it went away is still shown.
  }
  // Read until the server closes: an answer that arrives in pieces is kept whole.
  const ReadEnd end = ReadAnswer(fd, 1024, error);
  CloseSocketHard(fd);
  // What arrived is shown however the answer ended.
  if (resultControl) resultControl->SetText(Result());
  switch (end) {
    case ReadEnd::Cancelled: return kRunCancelled;
    case ReadEnd::Idle:
    case ReadEnd::TimeLimit:
      ReportStatus(status, "Operation aborted: " + BoundText(end) + " - Ready");
      return 1;
    case ReadEnd::Failed:
    case ReadEnd::Closed:
    case ReadEnd::Limit: break;
  }
  return kRunCompleted;
}

void CFingerTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "E-mail ID: " << emailId << " \n";
}

void CFingerTest::WriteResults(std::ostream& file) const {
  file << "Results \n"
       << "******** \n"
       << Result();
}

// ---- CWhoisTest ----

CWhoisTest::CWhoisTest() : CTextQueryTest(9), server(Prefs().whoisServer) { port = 43; }

void CWhoisTest::Execute() { RunExecuteSteps(false); }

std::string CWhoisTest::GetToolName() const { return "Who Is"; }

int CWhoisTest::Run(CommandTarget*, TextControl* status, TextControl* resultControl) {
  const auto failWith = [&](int error, std::string_view statusText) {
    SetResult("TCP - Error: " + WsaErrorText(error));
    if (resultControl) resultControl->SetText(Result());
    ReportStatus(status, statusText);
    return 1;
  };
  ReportStatus(status, "Looking up: " + server);
  std::uint32_t address = 0;
  int error = 0;
  if (!names_.ResolveHost(server, address, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, "Operation aborted: '" + server + "' is an invalid host - Ready");
    return 1;
  }
  ReportStatus(status, "Connecting to WHOIS server: " + server);
  bool noSocket = false;
  const int fd = Connect(address, error, noSocket);
  if (fd < 0 && !noSocket && IsCancelRequested()) return kRunCancelled;  // the cancel ended the connect
  if (fd < 0) {
    if (noSocket) {
      ReportStatus(status, kNoSocket);
      return 1;
    }
    return failWith(error, "Operation aborted: Could not connect - Ready");
  }
  if (IsCancelRequested()) {
    CloseSocketHard(fd);
    return kRunCancelled;
  }
  ReportStatus(status, "Connected to server. Sending query...");
  if (!SendAll(fd, query, error) || !SendAll(fd, "\r\n", error)) {
    CloseSocketHard(fd);
    return failWith(error, "Operation aborted: Could not send query - Ready");
  }
  if (IsCancelRequested()) {
    CloseSocketHard(fd);
    return kRunCancelled;
  }
  ReportStatus(status, "Receiving results...");
  const ReadEnd end = ReadAnswer(fd, 1022, error);
  CloseSocketHard(fd);
  // A read that fails or times out keeps what came before it, followed by the error line.
  const auto failKeeping = [&](const std::string& reason) {
    std::string text = Result();
    text += "TCP - Error: " + reason;
    SetResult(std::move(text));
    if (resultControl) resultControl->SetText(Result());
    ReportStatus(status, "Operation aborted: Could receive results - Ready");
    return 1;
  };
  switch (end) {
    case ReadEnd::Cancelled:
      if (resultControl) resultControl->SetText(Result());
      return kRunCancelled;
    case ReadEnd::Failed: return failKeeping(WsaErrorText(error));
    case ReadEnd::Idle:
    case ReadEnd::TimeLimit: return failKeeping(BoundText(end));
    case ReadEnd::Closed:
    case ReadEnd::Limit: break;
  }
  if (resultControl) resultControl->SetText(Result());
  return kRunCompleted;
}

void CWhoisTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Server: " << server << ":" << port << " \n"
       << "Query: " << query << " \n";
}

void CWhoisTest::WriteResults(std::ostream& file) const {
  file << "Results \n"
       << "******* \n"
       << Result();
}

}  // namespace zwl
