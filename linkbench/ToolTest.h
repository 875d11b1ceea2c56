#pragma once
// The test half of every tool: CToolTest holds a tool's number, its run state, the resolve and
// report flags and an optional observer; each tool derives its test from it and adds its
// parameters, results, Run and report writers. Also the table of the ten tools, the archive form
// of a test, the report file of Print and Save, and the small shared text helpers.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zwl {

class CAddressResolver;
class CommandTarget;
class ListView;
class TextControl;

// The ten tools. The number is the test's number, the help topic of its window and the offset of
// its command from 40650.
struct ToolInfo {
  int number;
  std::string_view toolName;  // from the test; result file names use it
  std::string_view caption;   // the window's caption; window positions use it
  int dialogResource;
  std::string_view keyword;   // command-line keyword
  std::string_view menuText;  // the Tools menu's entry, its access key unique in that menu
};
inline constexpr int kToolCount = 10;
const std::vector<ToolInfo>& Tools();
const ToolInfo* FindTool(int number);  // null outside 1..10

// Commands.
inline constexpr int kToolCommandBase = 40650;  // + tool number opens a tool window
inline constexpr int kCmdStartupTool = 50000;
inline constexpr int kCmdDestroyWindow = 50001;
inline constexpr int kCmdBeginRun = 50002;
inline constexpr int kCmdEndCancelled = 50003;
inline constexpr int kCmdRestoreStart = 50004;
inline constexpr int kCmdEndCompleted = 50005;
inline constexpr int kCmdProgress = 50006;
// The status a test reports when the system gives it no socket.
inline constexpr std::string_view kNoSocket = "Operation aborted: couldn't allocate socket!";
inline constexpr int kCmdCancelRequest = 50007;
inline constexpr int kCmdServiceScanChoice = 50008;
inline constexpr int kCmdPrint = 40001;
inline constexpr int kCmdSave = 57603;
inline constexpr int kCmdExit = 57665;

// Test states.
inline constexpr int kTestIdle = 0;
inline constexpr int kTestStarting = 1;
inline constexpr int kTestRunning = 2;
inline constexpr int kTestCancelRequested = 3;
inline constexpr int kTestCancelled = 4;
inline constexpr int kTestFinished = 6;

// Results of a test's Run: 0 completed, a positive value when failed (its status text is already
// shown), -1 cancelled.
inline constexpr int kRunCompleted = 0;
inline constexpr int kRunCancelled = -1;

class CToolTest;

// Told when a run starts, is cancelled and ends. Called on the worker thread.
class ToolTestObserver {
 public:
  virtual ~ToolTestObserver() = default;
  virtual void OnRunStarted(CToolTest& test) = 0;
  virtual void OnRunCancelled(CToolTest& test) = 0;
  virtual void OnRunEnded(CToolTest& test) = 0;
};

// An archive in the class library's byte form, kept in memory: storing appends, loading reads
// from the current position. Loading past the end or a wrong class signature throws.
class CArchiveException : public std::runtime_error {
 public:
  enum Kind { kGeneric = 1, kBadClass = 5, kEndOfFile = 8 };
  CArchiveException(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class CArchive {
 public:
  CArchive() = default;                                        // storing
  explicit CArchive(std::vector<std::uint8_t> bytes);          // loading
  bool IsStoring() const { return storing_; }
  bool IsLoading() const { return !storing_; }

  void WriteString(std::string_view text);  // length prefix (one byte below 255, else 0xFF + u16
                                            // or 0xFF 0xFFFF + u32), then the characters
  std::string ReadString();
  void WriteU32(std::uint32_t value);        // little-endian
  std::uint32_t ReadU32();

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool storing_ = true;
};

inline constexpr std::string_view kTestArchiveSignature = "ZWLB0001";

class CToolTest {
 public:
  explicit CToolTest(std::uint32_t toolNumber);
  virtual ~CToolTest();
  CToolTest(const CToolTest&) = delete;
  CToolTest& operator=(const CToolTest&) = delete;

  // Virtual operations in slot order.
  // Execute: the base does nothing; see RunExecuteSteps.
  virtual void Execute();
  virtual void ClearResults();
  virtual std::string GetToolName() const;
  virtual std::string GetExtraText() const;  // every test answers an empty text
  virtual void WriteParameters(std::ostream& file) const;
  virtual void WriteResults(std::ostream& file) const;
  virtual void WriteStatistics(std::ostream& file) const;
  // The signature "ZWLB0001" and the tool number. Loading a different signature throws
  // CArchiveException(kBadClass) and keeps the number.
  virtual void Serialize(CArchive& archive);

  std::uint32_t ToolNumber() const { return toolNumber_; }

  // The run state, written by the GUI thread (1, 3) and the worker (2, endings) alike.
  int State() const { return state_.load(); }
  void SetState(int state) { state_.store(state); }
  bool CompareAndSetState(int expected, int desired) { return state_.compare_exchange_strong(expected, desired); }
  bool IsCancelRequested() const { return State() == kTestCancelRequested; }
  // IsCancelRequested as a check for the waits of a run (lookups, connects, echoes) to ask.
  std::function<bool()> Cancelled() const {
    return [this] { return IsCancelRequested(); };
  }

  bool ResolveFlag() const { return resolve_.load(); }
  void SetResolveFlag(bool on) { resolve_.store(on); }
  bool ReportFlag() const { return report_.load(); }
  void SetReportFlag(bool on) { report_.store(on); }

  CAddressResolver* Resolver() const { return resolver_; }
  void SetResolver(CAddressResolver* resolver) { resolver_ = resolver; }

  ToolTestObserver* Observer() const { return observer_; }
  void SetObserver(ToolTestObserver* observer) { observer_ = observer; }

  // The observer's notifications; nothing without an observer.
  void NotifyStarted();
  void NotifyCancelled();
  void NotifyEnded();

  // A status text from a running test: written only when the control is given and the report
  // flag is on.
  void ReportStatus(TextControl* status, std::string_view text) const;
  // Posts a command to the tool window when there is one.
  static void PostToWindow(CommandTarget* window, int command);

 protected:
  // The body that the tests' Execute shares: state 2 and the start notification; with
  // `cancelStep`, when the state is then 3, state 4 and the cancel notification; finally state 6
  // and the end notification.
  void RunExecuteSteps(bool cancelStep);

 private:
  std::uint32_t toolNumber_;
  std::atomic<int> state_{kTestIdle};
  CAddressResolver* resolver_ = nullptr;
  std::atomic<bool> resolve_{true};
  std::atomic<bool> report_{false};
  ToolTestObserver* observer_ = nullptr;
};

// ListViewToLines: for each row a line of the texts of columns 0..columnCount-1, each followed by
// "\t", appended to `lines`.
void ListViewToLines(const ListView& list, int columnCount, std::vector<std::string>& lines);

// The result file.
// Heading of Print ("Tool/Test: %s\n") or Save ("Test: %s\n").
enum class ReportHeading { Print, Save };
// Writes the report: heading with the tool name, "Date: %s\n" with `now` formatted with "%c",
// "\n", parameters, "\n", results, "\n", statistics.
void WriteReport(std::ostream& file, const CToolTest& test, ReportHeading heading, std::time_t now);
// The name of a Print report: tool name + local time formatted "_%Y-%m-%d_%H-%M-%S" + ".txt".
std::string ReportFileName(std::string_view toolName, std::time_t now);
// The folder that holds the Print reports: the user's data folder of the program
// (DataHome()/ZW Group/ZWLinkbench), since the program folder is not writable.
std::filesystem::path ReportFolder();

struct ReportFileResult {
  bool ok = false;
  std::filesystem::path file;  // the file written, or the one that could not be made
  std::string error;           // why it failed
};
// Print: writes the report into a new file in `folder` named by ReportFileName. When that name is
// taken (two Prints within one second), "_2", "_3", ... go before ".txt" so that no earlier report
// is overwritten.
ReportFileResult WritePrintReport(const CToolTest& test, const std::filesystem::path& folder, std::time_t now);
// Save: writes the report with the "Test:" heading into the chosen file (replacing it).
ReportFileResult WriteSavedReport(const CToolTest& test, const std::filesystem::path& file, std::time_t now);

// Shared helpers.
std::string LongToString(long value);                 // "%ld"
// The text filled up with blanks to at least `width` characters (the reports' padded columns).
std::string PadRight(const std::string& text, std::size_t width);
std::optional<std::string_view> SkipSpaces(std::optional<std::string_view> text);  // leading blanks only
std::string ShellExecuteErrorText(int code);
// "Failed to open text file <file>\r\nError: " and the code's text: what the user is told when no
// viewer took a file.
std::string OpenFailureText(const std::filesystem::path& file, int code);

}  // namespace zwl
