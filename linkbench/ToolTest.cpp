#include "linkbench/ToolTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "linkbench/Preferences.h"
#include "linkbench/ToolViews.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/ByteView.h"

namespace zwl {

const std::vector<ToolInfo>& Tools() {
  static const std::vector<ToolInfo> tools = {
      {1, "Ping", "Ping", 501, "ping", "&Ping..."},
      {2, "Ping Scan", "Ping Scan", 502, "pingscan", "Ping S&can..."},
      {3, "Trace Route", "Trace Route", 503, "traceroute", "Trace &Route..."},
      {4, "Name Lookup", "Name Lookup", 504, "namelookup", "&Name Lookup..."},
      {5, "Name Lookup Scan", "Name Scan", 505, "namescan", "N&ame Scan..."},
      {6, "Port Scan", "Port Scanner", 506, "portscan", "P&ort Scanner..."},
      {7, "Service Scan", "Service Scanner", 507, "servicescan", "&Service Scanner..."},
      {8, "Finger", "Finger", 508, "finger", "&Finger..."},
      {9, "Who Is", "Who Is", 509, "whois", "&Who Is..."},
      {10, "Throughput", "Throughput Tester", 510, "throughput", "&Throughput..."},
  };
  return tools;
}

const ToolInfo* FindTool(int number) {
  if (number < 1 || number > kToolCount) return nullptr;
  return &Tools()[static_cast<std::size_t>(number - 1)];
}

// ---- archive ----

CArchive::CArchive(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), storing_(false) {}

void CArchive::WriteString(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 0xFF) {
    bytes_.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0xFFFF) {
    bytes_.push_back(0xFF);
    bytes_.push_back(static_cast<std::uint8_t>(n & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(n >> 8));
  } else {
    bytes_.insert(bytes_.end(), {0xFF, 0xFF, 0xFF});
    WriteU32(static_cast<std::uint32_t>(n));
  }
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

std::string CArchive::ReadString() {
  const zw::ByteView view(bytes_.data(), bytes_.size());
  auto fail = [] { return CArchiveException(CArchiveException::kEndOfFile, "archive ends inside a string"); };
  std::uint8_t b = 0;
  if (!view.TryU8(position_, b)) throw fail();
  ++position_;
  std::size_t length = b;
  if (b == 0xFF) {
    std::uint16_t w = 0;
    if (!view.TryLE16(position_, w)) throw fail();
    position_ += 2;
    length = w;
    if (w == 0xFFFF) {
      std::uint32_t d = 0;
      if (!view.TryLE32(position_, d)) throw fail();
      position_ += 4;
      length = d;
    }
  }
  if (!view.Has(position_, length)) throw fail();
  std::string text(reinterpret_cast<const char*>(bytes_.data() + position_), length);
  position_ += length;
  return text;
}

void CArchive::WriteU32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t CArchive::ReadU32() {
  const zw::ByteView view(bytes_.data(), bytes_.size());
  std::uint32_t value = 0;
  if (!view.TryLE32(position_, value))
    throw CArchiveException(CArchiveException::kEndOfFile, "archive ends inside a number");
  position_ += 4;
  return value;
}

// ---- CToolTest ----

CToolTest::CToolTest(std::uint32_t toolNumber) : toolNumber_(toolNumber) {}
CToolTest::~CToolTest() = default;

void CToolTest::Execute() {}
void CToolTest::ClearResults() {}
std::string CToolTest::GetToolName() const { return {}; }
std::string CToolTest::GetExtraText() const { return {}; }
void CToolTest::WriteParameters(std::ostream&) const {}
void CToolTest::WriteResults(std::ostream&) const {}
void CToolTest::WriteStatistics(std::ostream&) const {}

void CToolTest::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteString(kTestArchiveSignature);
    archive.WriteU32(toolNumber_);
    return;
  }
  const std::string signature = archive.ReadString();
  if (signature != kTestArchiveSignature)
    throw CArchiveException(CArchiveException::kBadClass, "archive holds another class: " + signature);
  toolNumber_ = archive.ReadU32();
}

void CToolTest::NotifyStarted() {
  if (observer_) observer_->OnRunStarted(*this);
}
void CToolTest::NotifyCancelled() {
  if (observer_) observer_->OnRunCancelled(*this);
}
void CToolTest::NotifyEnded() {
  if (observer_) observer_->OnRunEnded(*this);
}

void CToolTest::RunExecuteSteps(bool cancelStep) {
  SetState(kTestRunning);
  NotifyStarted();
  if (cancelStep && State() == kTestCancelRequested) {
    SetState(kTestCancelled);
    NotifyCancelled();
  }
  SetState(kTestFinished);
  NotifyEnded();
}

void CToolTest::ReportStatus(TextControl* status, std::string_view text) const {
  if (status && ReportFlag()) status->SetText(text);
}

void CToolTest::PostToWindow(CommandTarget* window, int command) {
  if (window) window->PostCommand(command);
}

void ListViewToLines(const ListView& list, int columnCount, std::vector<std::string>& lines) {
  const auto rows = list.Rows();
  for (const auto& row : rows) {
    std::string line;
    for (int c = 0; c < columnCount; ++c) {
      if (static_cast<std::size_t>(c) < row.size()) line += row[static_cast<std::size_t>(c)];
      line += '\t';
    }
    lines.push_back(std::move(line));
  }
}

// ---- report files ----

namespace {
std::string FormatLocalTime(const char* format, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[256];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}
}  // namespace

void WriteReport(std::ostream& file, const CToolTest& test, ReportHeading heading, std::time_t now) {
  file << (heading == ReportHeading::Print ? "Tool/Test: " : "Test: ") << test.GetToolName() << "\n";
  file << "Date: " << FormatLocalTime("%c", now) << "\n";
  file << "\n";
  test.WriteParameters(file);
  file << "\n";
  test.WriteResults(file);
  file << "\n";
  test.WriteStatistics(file);
}

std::string ReportFileName(std::string_view toolName, std::time_t now) {
  std::string name(toolName);
  name += FormatLocalTime("_%Y-%m-%d_%H-%M-%S", now);
  name += ".txt";
  return name;
}

std::filesystem::path ReportFolder() {
  return zw::DataHome() / std::string(kCompanyName) / std::string(kProductName);
}

ReportFileResult WritePrintReport(const CToolTest& test, const std::filesystem::path& folder, std::time_t now) {
  ReportFileResult result;
  std::ostringstream text;
  WriteReport(text, test, ReportHeading::Print, now);
  const std::string contents = text.str();

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string base = ReportFileName(test.GetToolName(), now);
  const std::string stem = base.substr(0, base.size() - 4);
  for (int attempt = 1; attempt < 1000; ++attempt) {
    std::filesystem::path file = folder / (attempt == 1 ? base : stem + "_" + std::to_string(attempt) + ".txt");
    result.file = file;
    // O_EXCL: an earlier report of the same second is never replaced.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.error = std::string(std::strerror(errno));
      return result;
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < contents.size()) {
      const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        result.error = std::string(std::strerror(errno));
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && ok) {
      ok = false;
      result.error = std::string(std::strerror(errno));
    }
    if (!ok) {
      std::filesystem::remove(file, ec);
      return result;
    }
    result.ok = true;
    return result;
  }
  result.error = "too many reports with this name";
  return result;
}

ReportFileResult WriteSavedReport(const CToolTest& test, const std::filesystem::path& file, std::time_t now) {
  ReportFileResult result;
  result.file = file;
  std::ostringstream text;
  WriteReport(text, test, ReportHeading::Save, now);
  result.ok = zw::WriteFileAtomically(file, text.str(), {}, &result.error);
  return result;
}

// ---- helpers ----

std::string PadRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string LongToString(long value) { return std::to_string(value); }

std::optional<std::string_view> SkipSpaces(std::optional<std::string_view> text) {
  if (!text) return text;
  std::string_view t = *text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return t;
}

std::string ShellExecuteErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out of memory or resources. ";
    case 2: return "The specified file was not found. ";
    case 3: return "The specified path was not found. ";
    case 5: return "The operating system denied access to the specified file. ";
    case 8: return "There was not enough memory to complete the operation. ";
    case 11: return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image). ";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is incomplete or invalid. ";
    case 28: return "The DDE transaction could not be completed because the request timed out. ";
    case 29: return "The DDE transaction failed. ";
    case 30:
      return "The DDE transaction could not be completed because other DDE transactions were being processed. ";
    case 31: return "There is no application associated with the given filename extension. ";
    case 32: return "The specified dynamic-link library was not found. ";
    default: return "Unknown Error code";
  }
}

std::string OpenFailureText(const std::filesystem::path& file, int code) {
  return "Failed to open text file " + file.string() + "\r\nError: " + ShellExecuteErrorText(code);
}

}  // namespace zwl
