#include "analyzer/pluginhost/NotificationLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "analyzer/base/Edition.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

// One lock for the whole append: building the line, writing it and echoing it.
std::mutex g_logMutex;
int g_logFd = -1;
LogEcho* g_echo = nullptr;
// Touched on the user-interface thread only.
LogWindowHost* g_windowHost = nullptr;

// Makes every missing folder of `folder` with mode 0700; folders that exist are left alone.
void MakePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // write errors are ignored
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Reads `length` bytes at `offset`; false on a read error or a file shorter than expected.
bool ReadAt(int fd, off_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out.data() + done, length - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::filesystem::path LogFilePath() {
  const Edition& edition = CurrentEdition();
  return edition.UserDataFolder() / (std::string(edition.deliverable) + "LOG.LOG");
}

bool OpenLogFile() {
  const std::filesystem::path file = LogFilePath();
  MakePrivateFolders(file.parent_path());
  return OpenLogFile(file);
}

bool OpenLogFile(const std::filesystem::path& file) {
  // The stamps follow the time zone in force when the log is opened.
  tzset();
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return false;
  }
  std::lock_guard lock(g_logMutex);
  if (g_logFd >= 0) ::close(g_logFd);
  g_logFd = fd;
  return fd >= 0;
}

void CloseLogFile() {
  CloseLogWindow();
  std::lock_guard lock(g_logMutex);
  if (g_logFd >= 0) ::close(g_logFd);
  g_logFd = -1;
}

bool IsLogOpen() {
  std::lock_guard lock(g_logMutex);
  return g_logFd >= 0;
}

std::string SanitizeLogText(std::string_view text) {
  const std::string utf8 = zw::TextToUtf8(text);
  std::string safe;
  safe.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) {
      safe += ' ';
      continue;
    }
    // The C1 controls (NEL among them) and the Unicode line and paragraph separators break lines
    // in viewers too: each becomes one blank.
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      safe += ' ';
      i += 1;
      continue;
    }
    if (byte == 0xE2 && next == 0x80 && i + 2 < utf8.size() &&
        (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
      safe += ' ';
      i += 2;
      continue;
    }
    safe += utf8[i];
  }
  return safe;
}

std::string NotificationLogLine(std::uint32_t flags, std::string_view text, const std::tm& local) {
  std::string line;
  if ((flags & kLogStamped) != 0) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%2.2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d   ", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    line = stamp;
  }
  line += SanitizeLogText(text);
  line += "\r\n";
  return line;
}

int WriteLog(std::uint32_t flags, std::string_view text) {
  std::lock_guard lock(g_logMutex);
  if (g_logFd < 0) return -1;
  std::tm local{};
  if ((flags & kLogStamped) != 0) {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
  }
  const std::string line = NotificationLogLine(flags, text, local);
  WriteAll(g_logFd, line);
  if (g_echo != nullptr) g_echo->LineWritten(line);
  return 0;
}

int WriteLog(std::uint32_t flags, const char* text) {
  return WriteLog(flags, text == nullptr ? std::string_view() : std::string_view(text));
}

int WriteLogStamped(std::string_view text) { return WriteLog(kLogStamped, text); }
int WriteLogStamped(const char* text) { return WriteLog(kLogStamped, text); }

void ClearLog() {
  std::lock_guard lock(g_logMutex);
  if (g_logFd >= 0 && ::ftruncate(g_logFd, 0) != 0) {
    // The file keeps its lines; the window is emptied all the same.
  }
  if (g_echo != nullptr) g_echo->LogCleared();
}

std::string ReadLogTail(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < 0) return {};
  const auto size = static_cast<std::size_t>(info.st_size);
  std::string text;
  if (size <= kLogTailBytes) {
    if (!ReadAt(fd, 0, size, text)) return {};
    return text;
  }
  if (!ReadAt(fd, static_cast<off_t>(size - kLogTailBytes), kLogTailBytes, text)) return {};
  // The first line was cut: it goes up to and including its line feed.
  const std::size_t feed = text.find('\n');
  if (feed != std::string::npos) text.erase(0, feed + 1);
  return std::string(kLogBanner) + text;
}

std::string ConnectLogWindow(LogEcho* echo) {
  std::lock_guard lock(g_logMutex);
  g_echo = echo;
  return g_logFd >= 0 ? ReadLogTail(g_logFd) : std::string();
}

void DisconnectLogWindow(LogEcho* echo) {
  std::lock_guard lock(g_logMutex);
  if (g_echo == echo) g_echo = nullptr;
}

void SetLogWindowHost(LogWindowHost* host) { g_windowHost = host; }
LogWindowHost* CurrentLogWindowHost() { return g_windowHost; }

void ShowLogWindow() {
  if (g_windowHost != nullptr) g_windowHost->Show();
}

void CloseLogWindow() {
  if (g_windowHost != nullptr && g_windowHost->Exists()) g_windowHost->Close();
}

bool LogWindowVisible() {
  return g_windowHost != nullptr && g_windowHost->Exists() && g_windowHost->IsVisible();
}

}  // namespace zx
