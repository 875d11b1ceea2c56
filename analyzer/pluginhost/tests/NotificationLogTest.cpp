#include "analyzer/pluginhost/NotificationLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/base/Edition.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using zw::test::ReadFile;
using zw::test::ScopedEnv;
using zw::test::TestFolder;
using zw::test::WriteFile;

// Whether `line` starts with a stamp, "MM/DD/YYYY hh:mm:ss" and three blanks.
bool HasStamp(std::string_view line) {
  constexpr std::string_view layout = "99/99/9999 99:99:99   ";
  if (line.size() < layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (layout[i] == '9' ? !digit : line[i] != layout[i]) return false;
  }
  return true;
}
constexpr std::size_t kStampSize = 22;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<unterminated>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class RecordingEcho : public LogEcho {
 public:
  void LineWritten(std::string_view line) override { events.push_back("line:" + std::string(line)); }
  void LogCleared() override { events.push_back("cleared"); }
  std::vector<std::string> events;
};

class NotificationLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisconnectLogWindow(&echo);
    CloseLogFile();
  }
  std::filesystem::path File() const { return folder / "LOG.LOG"; }

  TestFolder folder;
  RecordingEcho echo;
};

TEST(NotificationLogLineTest, StampAndText) {
  std::tm when{};
  when.tm_year = 1999 - 1900;
  when.tm_mon = 6;
  when.tm_mday = 4;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 9;
  struct Case {
    std::uint32_t flags;
    const char* text;
    const char* line;
  };
  for (const Case c : {
           Case{1, "Start Capture", "07/04/1999 14:03:09   Start Capture\r\n"},
           Case{0, "Start Capture", "Start Capture\r\n"},
           Case{3, "x", "07/04/1999 14:03:09   x\r\n"},  // only bit 0 asks for the stamp
           Case{2, "x", "x\r\n"},
           Case{0, "", "\r\n"},
       }) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(NotificationLogLine(c.flags, c.text, when), c.line);
  }
}

TEST(NotificationLogLineTest, TextFromOutsideCannotForgeLines) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"a\r\nb", "a  b"},
           {"\n", " "},
           {"\r\n07/04/1999 14:03:09   forged", "  07/04/1999 14:03:09   forged"},
           {"\x1b[31mred\x1b[0m", " [31mred [0m"},
           {"a\tb", "a b"},
           {"x\x7fy", "x y"},
           {std::string("nul\0byte", 8), "nul byte"},
           {"\x01\x1f", "  "},
           {"caf\xe9", "caf\xc3\xa9"},              // Windows-1252 read as such
           {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // UTF-8 kept
           {"\x85\n", "\xe2\x80\xa6 "},             // a 1252 ellipsis beside a control
           {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d", "a b c d"},  // NEL, line and paragraph separators
           {"\xc2\xa0\xe2\x80\xa6", "\xc2\xa0\xe2\x80\xa6"},      // other characters kept
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SanitizeLogText(c.in), c.out);
    const std::string line = NotificationLogLine(0, c.in, std::tm{});
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2);
  }
}

TEST_F(NotificationLogTest, NotOpenAnswersMinusOneAndWritesNothing) {
  EXPECT_FALSE(IsLogOpen());
  EXPECT_EQ(WriteLog(0, "x"), -1);
  EXPECT_EQ(WriteLogStamped("x"), -1);
  ClearLog();  // harmless without a file
  // A folder that does not exist: the log stays closed.
  EXPECT_FALSE(OpenLogFile(folder / "missing" / "LOG.LOG"));
  EXPECT_EQ(WriteLog(1, "x"), -1);
}

TEST_F(NotificationLogTest, LinesAreAppendedToWhatTheFileHeld) {
  WriteFile(File(), "old line\r\n");
  ASSERT_TRUE(OpenLogFile(File()));
  EXPECT_EQ(WriteLog(0, "plug-in line"), 0);
  EXPECT_EQ(WriteLogStamped("CableVane Launched"), 0);
  EXPECT_EQ(WriteLog(0, static_cast<const char*>(nullptr)), 0);
  const std::vector<std::string> lines = SplitLines(ReadFile(File()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "old line");
  EXPECT_EQ(lines[1], "plug-in line");
  EXPECT_TRUE(HasStamp(lines[2])) << lines[2];
  EXPECT_EQ(lines[2].substr(22), "CableVane Launched");
  EXPECT_EQ(lines[3], "");
}

TEST_F(NotificationLogTest, ClearLogWithTheWindowClosedStartsTheFileAgain) {
  ASSERT_TRUE(OpenLogFile(File()));
  WriteLog(0, "first");
  WriteLog(0, "second");
  ClearLog();
  EXPECT_EQ(std::filesystem::file_size(File()), 0u);
  WriteLog(0, "after");
  EXPECT_EQ(ReadFile(File()), "after\r\n");
}

TEST_F(NotificationLogTest, FileIsPrivateAndSymlinksAreRefused) {
  ASSERT_TRUE(OpenLogFile(File()));
  struct stat info {};
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  CloseLogFile();

  const auto target = folder / "elsewhere";
  WriteFile(target, "keep\r\n");
  std::filesystem::create_symlink(target, folder / "link.log");
  EXPECT_FALSE(OpenLogFile(folder / "link.log"));
  EXPECT_EQ(WriteLog(0, "x"), -1);
  EXPECT_EQ(ReadFile(target), "keep\r\n");

  // Reopening closes the earlier file first; lines go to the new one.
  ASSERT_TRUE(OpenLogFile(File()));
  ASSERT_TRUE(OpenLogFile(folder / "second.log"));
  WriteLog(0, "to second");
  EXPECT_EQ(ReadFile(folder / "second.log"), "to second\r\n");
  EXPECT_EQ(ReadFile(File()), "");
}

TEST_F(NotificationLogTest, DefaultFileIsInThePrivateDataFolderOfTheEdition) {
  const ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
  struct Case {
    const Edition* edition;
    const char* name;
  };
  const Edition& before = CurrentEdition();
  for (const Case c : {Case{&EthernetEdition(), "ZXLOG.LOG"}, Case{&TokenRingEdition(), "ZQLOG.LOG"}}) {
    SCOPED_TRACE(c.name);
    SelectEdition(*c.edition);
    EXPECT_EQ(LogFilePath(), c.edition->UserDataFolder() / c.name);
    ASSERT_TRUE(OpenLogFile());
    WriteLog(0, "hello");
    CloseLogFile();
    EXPECT_EQ(ReadFile(LogFilePath()), "hello\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(LogFilePath().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  SelectEdition(before);
}

TEST_F(NotificationLogTest, TwoThreadsNeverInterleaveLines) {
  ASSERT_TRUE(OpenLogFile(File()));
  constexpr int kLines = 10000;
  auto writer = [](char id) {
    for (int i = 0; i < kLines; ++i) {
      const std::string text = std::string("thread ") + id + " line " + std::to_string(i);
      WriteLog(i % 2, text);
    }
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  a.join();
  b.join();
  const std::vector<std::string> lines = SplitLines(ReadFile(File()));
  ASSERT_EQ(lines.size(), 2u * kLines);
  int next[2] = {0, 0};
  for (const std::string& line : lines) {
    const bool stamped = HasStamp(line);
    const std::string text = stamped ? line.substr(kStampSize) : line;
    ASSERT_EQ(text.rfind("thread ", 0), 0u) << line;
    ASSERT_GT(text.size(), 14u) << line;
    const int who = text[7] == 'A' ? 0 : 1;
    ASSERT_EQ(text.substr(8, 6), " line ") << line;
    const int number = std::stoi(text.substr(14));
    ASSERT_EQ(text, std::string("thread ") + "AB"[who] + " line " + std::to_string(number)) << line;
    ASSERT_EQ(number, next[who]) << line;  // each thread's lines in its own order
    EXPECT_EQ(stamped, number % 2 == 1) << line;
    ++next[who];
  }
}

TEST_F(NotificationLogTest, WindowStartsWithTheTailAndThenEchoesEveryLine) {
  WriteFile(File(), "earlier\r\n");
  ASSERT_TRUE(OpenLogFile(File()));
  EXPECT_EQ(ConnectLogWindow(&echo), "earlier\r\n");
  WriteLog(0, "new\tline");
  ClearLog();
  DisconnectLogWindow(&echo);
  WriteLog(0, "unseen");
  EXPECT_EQ(echo.events, (std::vector<std::string>{"line:new line\r\n", "cleared"}));

  // Disconnecting another echo leaves the installed one in place.
  RecordingEcho other;
  ConnectLogWindow(&echo);
  DisconnectLogWindow(&other);
  WriteLog(0, "seen");
  EXPECT_EQ(echo.events.back(), "line:seen\r\n");

  CloseLogFile();
  EXPECT_EQ(ConnectLogWindow(&echo), "");  // no file: an empty window
}

// The text of a file of `size` bytes made of 40-byte numbered lines (the last one may be cut).
std::string LinesOfSize(std::size_t size) {
  std::string text;
  char line[48];
  for (int n = 0; text.size() < size; ++n) {
    std::snprintf(line, sizeof line, "%038d\r\n", n);
    text += line;
  }
  text.resize(size);
  return text;
}

TEST_F(NotificationLogTest, TailOfTheFile) {
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"23999 bytes", LinesOfSize(23999)},
      {"24000 bytes", LinesOfSize(24000)},
      {"24001 bytes", LinesOfSize(24001)},
      {"100000 bytes", LinesOfSize(100000)},
      {"window starts on a line start", LinesOfSize(24040)},
      {"no line feed at all", std::string(30000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), c.content);
    const int fd = ::open(File().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string tail = ReadLogTail(fd);
    ::close(fd);
    if (c.content.size() <= kLogTailBytes) {
      EXPECT_EQ(tail, c.content);
      continue;
    }
    ASSERT_EQ(tail.rfind(kLogBanner, 0), 0u);
    const std::string shown = tail.substr(kLogBanner.size());
    // What is shown is the end of the file, starting right after a line feed (or the last
    // 24000 bytes whole when there is none), and only the cut first line is missing.
    ASSERT_LE(shown.size(), kLogTailBytes);
    EXPECT_EQ(c.content.compare(c.content.size() - shown.size(), shown.size(), shown), 0);
    const char before = c.content[c.content.size() - shown.size() - 1];
    if (c.content.find('\n') == std::string::npos) {
      EXPECT_EQ(shown.size(), kLogTailBytes);
    } else {
      EXPECT_EQ(before, '\n');
      EXPECT_GE(shown.size(), kLogTailBytes - 40);
    }
  }
}

}  // namespace
}  // namespace zx
