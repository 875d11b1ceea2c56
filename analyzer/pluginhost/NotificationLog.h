#pragma once
// The notification log: a plain-text file of notable events, <deliverable>LOG.LOG (ZXLOG.LOG in
// the Ethernet edition) in the user's data folder, appended with CRLF-ended lines and never
// rotated. Lines come from the analyzer itself (launch and quit, capture start and stop, HTML
// output), from plug-ins, from a failed plug-in page and from the e-mail thread.
//
// A stamped line starts with the local date and time, "MM/DD/YYYY hh:mm:ss", and three blanks.
// The text is made safe before it is written: it is stored as UTF-8 (bytes that are not UTF-8 are
// read as Windows-1252) and every control character (TAB, CR and LF included) and DEL becomes a
// blank, so text taken from packets can never start a line of its own.
//
// The file is private to the user (created with mode 0600; a symlink in its place is refused).
// One lock serialises each whole append (building the line, writing it, echoing it to the log
// window), so lines from the user-interface thread and the e-mail thread never interleave.
//
// The log window shows the file's tail. It is a Qt window (analyzer/pluginhost/ui); the main frame
// installs a LogWindowHost that creates, shows and closes it. The window takes new lines through
// a LogEcho.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

// Shown first when older entries are not displayed.
inline constexpr std::string_view kLogBanner = "<More entries exist in the log file than can be displayed>\r\n";
// A new window loads at most this many bytes of the file's end.
inline constexpr std::size_t kLogTailBytes = 24000;
// The window's text is trimmed when it holds more than kLogTailBytes characters: everything
// before the line holding character kLogTrimAt goes.
inline constexpr std::size_t kLogTrimAt = 8000;
// The most characters the window's edit holds.
inline constexpr std::size_t kLogEditLimit = 32000;
// Bit 0 of WriteLog's flags: put the date and time in front.
inline constexpr std::uint32_t kLogStamped = 1;

// CurrentEdition().UserDataFolder() / "<deliverable>LOG.LOG".
std::filesystem::path LogFilePath();

// Opens (creating it when missing, mode 0600; missing folders are made with mode 0700) the log
// file for appending. False when it cannot be opened; the log then stays closed. An open log is
// closed first.
bool OpenLogFile();
bool OpenLogFile(const std::filesystem::path& file);
// Closes the log window when it is open, then the file.
void CloseLogFile();
bool IsLogOpen();

// Appends one line: stamped when bit 0 of flags is set. -1 when the log is not open, else 0 (write
// errors are ignored). A null text counts as empty.
int WriteLog(std::uint32_t flags, const char* text);
int WriteLog(std::uint32_t flags, std::string_view text);
// WriteLog with the stamp: the analyzer's own lines.
int WriteLogStamped(const char* text);
int WriteLogStamped(std::string_view text);
// Truncates the file to 0 bytes (when open) and empties the log window's text.
void ClearLog();

// The line exactly as written: "MM/DD/YYYY hh:mm:ss   " from `local` when bit 0 of flags is set,
// then the safe text, then "\r\n".
std::string NotificationLogLine(std::uint32_t flags, std::string_view text, const std::tm& local);
// The text in UTF-8 with every control character and DEL replaced by a blank.
std::string SanitizeLogText(std::string_view text);

// The text a new log window starts with, read from the open file `fd`: the whole file when it holds
// kLogTailBytes bytes or less; else the banner and the whole lines of its last kLogTailBytes bytes
// (the cut first line is dropped up to and including its line feed, when it has one). Empty on a
// read error.
std::string ReadLogTail(int fd);

// Receives what the log window must show. Called with the log lock held, on the writing thread
// (the e-mail thread too): an implementation passes the text on to its own thread and never calls
// back into the log from here.
class LogEcho {
 public:
  virtual ~LogEcho() = default;
  // One line as written (with its "\r\n").
  virtual void LineWritten(std::string_view line) = 0;
  // The log was cleared.
  virtual void LogCleared() = 0;
};

// Atomically installs `echo` and returns the text the window starts with (ReadLogTail of the open
// file; empty when the log is not open), so that no line is lost or shown twice.
std::string ConnectLogWindow(LogEcho* echo);
// Removes `echo` when it is the one installed.
void DisconnectLogWindow(LogEcho* echo);

// The main frame's side of the log window (the window lives in an MDI child there).
class LogWindowHost {
 public:
  virtual ~LogWindowHost() = default;
  // Shows and raises the window when it exists; else creates it (it connects itself with
  // ConnectLogWindow and fills itself from the answer).
  virtual void Show() = 0;
  virtual void Close() = 0;
  virtual bool Exists() const = 0;
  virtual bool IsVisible() const = 0;
};

// Installed by the main frame; null (the start): there is no window to show.
void SetLogWindowHost(LogWindowHost* host);
LogWindowHost* CurrentLogWindowHost();
// Shows the window (creating and filling it when it does not exist).
void ShowLogWindow();
// Closes the window when it exists.
void CloseLogWindow();
// Whether the window exists and is visible (command "Show Log Window" closes it then).
bool LogWindowVisible();

}  // namespace zx
