// Cutting the run action's command line into arguments, and starting a program directly with
// them: no shell ever sees the text.

#include "analyzer/notify/ProgramLauncher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SplitCommandLineTest, Table) {
  struct Case {
    const char* line;
    Args expected;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t  ", {}},
      {"notify-send", {"notify-send"}},
      {"  a   b\tc  ", {"a", "b", "c"}},
      {"\"/opt/my tools/alert\" --level 3", {"/opt/my tools/alert", "--level", "3"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"\"", {""}},
      {"a \"unclosed quote  runs on", {"a", "unclosed quote  runs on"}},
      {"C:\\Tools\\x.exe \\\"q", {"C:\\Tools\\x.exe", "\\q"}},
      {"echo $HOME *.wav ; rm -rf x | y > z `w` $(v)",
       {"echo", "$HOME", "*.wav", ";", "rm", "-rf", "x", "|", "y", ">", "z", "`w`", "$(v)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.expected);
  }
}

bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SpawnLauncherTest, ArgumentsReachTheProgramExactlyWithoutAShell) {
  zw::test::TestFolder folder;
  // Names that a shell would split, expand or run.
  const fs::path spaced = folder / "two words.txt";
  const fs::path hostile = folder / "x; touch pwned $(id) `id` *";
  SpawnLauncher launcher;
  ASSERT_TRUE(launcher.Launch(SplitCommandLine("touch \"" + spaced.string() + "\" \"" + hostile.string() + "\"")));

  ASSERT_TRUE(WaitForFile(hostile));
  EXPECT_TRUE(fs::exists(spaced));
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists(fs::path("pwned")));
  EXPECT_EQ(folder.Names(), (Args{"two words.txt", "x; touch pwned $(id) `id` *"}));
}

TEST(SpawnLauncherTest, NothingToStartOrUnknownProgramFails) {
  SpawnLauncher launcher;
  EXPECT_FALSE(launcher.Launch({}));
  EXPECT_FALSE(launcher.Launch({""}));
  EXPECT_FALSE(launcher.Launch({"zw-no-such-program-anywhere", "x"}));
}

}  // namespace
}  // namespace zx
