// The Tools menu's own programs: the stored list, the customize dialog's model, the menu
// rebuild, the macros, and a real tool that receives the packet file from a folder whose name
// is full of shell syntax.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/notify/ChildProcess.h"
#include "analyzer/notify/ProgramLauncher.h"
#include "analyzer/shell/UserTools.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

// Packets as the capture document would give them: the bytes say which were asked for.
class FakePackets : public ToolPacketSource {
 public:
  bool HasPackets() const override { return packets; }
  bool HasSelection() const override { return selection; }
  bool WritePackets(const std::filesystem::path& file, bool selectedOnly) override {
    writes.push_back(selectedOnly);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << (selectedOnly ? "selected" : "all");
    return writable;
  }
  bool packets = true, selection = true, writable = true;
  std::vector<bool> writes;
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The macro folder lives under a runtime folder whose name a shell would act on.
const std::filesystem::path& HostileRuntimeFolder() {
  static zw::test::TestFolder root;
  static const std::filesystem::path folder = [] {
    const auto path = root.path() / "run dir;$(touch PWNED) `id` 'q\" *";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

class UserToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetToolPacketSource(&packets_);
    SetProgramLauncher(&launcher_);
  }
  void TearDown() override {
    SetToolPacketSource(nullptr);
    SetProgramLauncher(nullptr);
  }
  FakePackets packets_;
  RecordingLauncher launcher_;
  zw::test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", HostileRuntimeFolder().string()};
};

TEST_F(UserToolsTest, MacroKindFollowsTheArguments) {
  struct Case {
    const char* arguments;
    int kind;
  } const cases[] = {{"", 0},
                     {"-r $(AllPackets)", 1},
                     {"$(SelectedPackets)", 2},
                     {"$(AllPackets) $(SelectedPackets)", 2},
                     {"$(allpackets)", 0},
                     {"$(AllPackets", 0}};
  for (const Case& c : cases) EXPECT_EQ(TUserTool("t", "cmd", c.arguments, "").macroKind, c.kind) << c.arguments;
}

TEST_F(UserToolsTest, SavedListReadsBackInOrderAndAnEmptyListLeavesNoKey) {
  const UserToolList tools = {{"&Wireshark", "wireshark", "-r $(AllPackets)", "/srv"},
                              {"Hex dump", "xxd", "$(SelectedPackets)", ""},
                              {"Notes", "/home/u/notes.txt", "", ""}};
  ASSERT_TRUE(SaveUserTools(tools));
  const UserToolList loaded = LoadUserTools();
  ASSERT_EQ(loaded.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded[i].menuText, tools[i].menuText);
    EXPECT_EQ(loaded[i].command, tools[i].command);
    EXPECT_EQ(loaded[i].arguments, tools[i].arguments);
    EXPECT_EQ(loaded[i].directory, tools[i].directory);
    EXPECT_EQ(loaded[i].macroKind, tools[i].macroKind);
  }
  // Fewer tools: the old Tool2 goes; none: the Tools key goes.
  ASSERT_TRUE(SaveUserTools({tools[1]}));
  ASSERT_EQ(LoadUserTools().size(), 1u);
  ASSERT_TRUE(SaveUserTools({}));
  EXPECT_TRUE(LoadUserTools().empty());
  EXPECT_FALSE(PrefsStore()->KeyExists(PrefsRootKey() + "\\Tools"));
}

TEST_F(UserToolsTest, LoadingStopsAtAGapAndDropsOverlongValues) {
  zw::SettingsStore& store = *PrefsStore();
  const std::string root = PrefsRootKey() + "\\Tools\\Tool";
  store.SetString(root + "0", "ToolMenuText", "first");
  store.SetString(root + "0", "ToolCommand", std::string(300, 'x'));
  store.SetString(root + "2", "ToolMenuText", "after a gap");
  const UserToolList loaded = LoadUserTools();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].menuText, "first");
  EXPECT_EQ(loaded[0].command, "");
}

TEST_F(UserToolsTest, CustomizeModelAddsRemovesAndReorders) {
  TCustomizeToolsModel model({});
  EXPECT_EQ(model.Selected(), -1);
  EXPECT_FALSE(model.CanEdit());
  for (int i = 0; i < kMaxUserTools; ++i) {
    model.Add();
    model.SetMenuText("tool " + std::to_string(i));
  }
  EXPECT_FALSE(model.CanAdd());
  model.Add();
  EXPECT_EQ(model.Tools().size(), 16u);

  model.Select(0);
  EXPECT_FALSE(model.CanMoveUp());
  EXPECT_TRUE(model.CanMoveDown());
  model.MoveDown();
  EXPECT_EQ(model.Selected(), 1);
  EXPECT_EQ(model.Tools()[1].menuText, "tool 0");
  EXPECT_EQ(model.Tools()[0].menuText, "tool 1");
  model.MoveUp();
  EXPECT_EQ(model.Tools()[0].menuText, "tool 0");

  model.Select(15);
  EXPECT_FALSE(model.CanMoveDown());
  model.Remove();  // the last row goes: the new last row is selected
  EXPECT_EQ(model.Selected(), 14);
  EXPECT_TRUE(model.CanAdd());
  model.Select(3);
  model.Remove();  // the row at the same position is selected
  EXPECT_EQ(model.Selected(), 3);
  EXPECT_EQ(model.Current()->menuText, "tool 4");

  model.SetMenuText("");
  EXPECT_TRUE(model.MenuTextBlank());
  model.SetArguments("$(AllPackets)");
  EXPECT_EQ(model.Current()->macroKind, 1);

  TCustomizeToolsModel single({{"only", "x", "", ""}});
  single.Remove();
  EXPECT_EQ(single.Selected(), -1);
  EXPECT_FALSE(single.CanEdit() || single.CanMoveUp() || single.CanMoveDown());
}

TEST_F(UserToolsTest, ToolsMenuRebuildsWithoutDuplicates) {
  std::vector<ToolMenuItem> menu = {{1801, "&Customize..."}};
  const UserToolList tools = {{"A", "a", "", ""}, {"", "hidden", "", ""}, {"C", "c", "", ""}};
  EXPECT_FALSE(BuildToolsMenu(menu, kFirstUserToolId, tools)) << "a tool without text gets no item";
  const std::vector<ToolMenuItem> expected = {{1801, "&Customize..."}, {0, ""}, {1802, "A"}, {1804, "C"}};
  EXPECT_EQ(menu, expected);
  BuildToolsMenu(menu, kFirstUserToolId, tools);
  EXPECT_EQ(menu, expected) << "opening the menu twice";
  EXPECT_TRUE(BuildToolsMenu(menu, kFirstUserToolId, {}));
  EXPECT_EQ(menu, (std::vector<ToolMenuItem>{{1801, "&Customize..."}}));
}

TEST_F(UserToolsTest, MacrosBecomeThePrivatePacketFile) {
  struct Case {
    const char* arguments;
    bool packets, selection;
    std::vector<std::string> tail;  // "@" stands for the packet file's path
    const char* content;            // what the file holds afterwards ("" when not written)
  } const cases[] = {
      {"-r $(AllPackets)", true, false, {"-r", "@"}, "all"},
      {"$(AllPackets) $(AllPackets)", true, false, {"@", "$(AllPackets)"}, "all"},
      {"--in=$(SelectedPackets) -x", true, true, {"--in=@", "-x"}, "selected"},
      {"$(AllPackets) $(SelectedPackets)", true, true, {"@", "@"}, "selected"},
      {"$(SelectedPackets) -v", true, false, {"-v"}, ""},
      {"-r $(AllPackets)", false, false, {"-r"}, ""},
      {"\"two words\" plain", true, true, {"two words", "plain"}, ""},
  };
  const auto file = MacroFilePath();
  ASSERT_TRUE(file);
  for (const Case& c : cases) {
    std::filesystem::remove(*file);
    packets_.packets = c.packets;
    packets_.selection = c.selection;
    const TUserTool tool("t", "prog", c.arguments, "");
    const auto argv = tool.ExpandMacros();
    ASSERT_TRUE(argv) << c.arguments;
    std::vector<std::string> expected{"prog"};
    for (std::string word : c.tail) {
      if (const auto at = word.find('@'); at != std::string::npos) word.replace(at, 1, file->string());
      expected.push_back(word);
    }
    EXPECT_EQ(*argv, expected) << c.arguments;
    EXPECT_EQ(std::filesystem::exists(*file) ? ReadAll(*file) : "", c.content) << c.arguments;
  }
  packets_.packets = true;
  ASSERT_TRUE(TUserTool("t", "prog", "$(AllPackets)", "").ExpandMacros());
  struct stat st {};
  ASSERT_EQ(::lstat(file->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(file->parent_path().parent_path(), HostileRuntimeFolder());
  ASSERT_EQ(::lstat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserToolsTest, AFileThatCannotBeWrittenStartsNothing) {
  packets_.writable = false;
  std::string error;
  EXPECT_FALSE(TUserTool("t", "true", "$(AllPackets)", "").Run(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(launcher_.launched.empty());
}

TEST_F(UserToolsTest, CanRunFollowsThePackets) {
  packets_.packets = true;
  packets_.selection = false;
  EXPECT_TRUE(TUserTool("t", "x", "", "").CanRun());
  EXPECT_TRUE(TUserTool("t", "x", "$(AllPackets)", "").CanRun());
  EXPECT_FALSE(TUserTool("t", "x", "$(SelectedPackets)", "").CanRun());
  packets_.packets = false;
  EXPECT_FALSE(TUserTool("t", "x", "$(AllPackets)", "").CanRun());
}

TEST_F(UserToolsTest, ProgramsStartDirectlyAndDocumentsThroughXdgOpen) {
  zw::test::TestFolder folder;
  const auto document = folder / "notes.txt";
  std::ofstream(document) << "x";
  ASSERT_TRUE(TUserTool("t", "sh", "-c \"echo hi\"", folder.path().string()).Run());
  ASSERT_TRUE(TUserTool("t", document.string(), "ignored", "").Run());
  ASSERT_EQ(launcher_.launched.size(), 2u);
  EXPECT_EQ(launcher_.launched[0], (std::vector<std::string>{"sh", "-c", "echo hi"}));
  EXPECT_EQ(launcher_.directories[0], folder.path().string());
  EXPECT_EQ(launcher_.launched[1], (std::vector<std::string>{"xdg-open", document.string()}));

  std::string error;
  EXPECT_FALSE(TUserTool("t", "/no/such/program", "", "").Run(&error));
  EXPECT_EQ(error, "No such file or directory");
}

// Starts programs as the shipped launcher does (posix_spawnp, no shell) and says when the last
// one it started has ended, so that a test reads what the program wrote only once it is done.
class EndingLauncher : public ProgramLauncher {
 public:
  bool Launch(const std::vector<std::string>& argv) override { return LaunchIn(argv, {}); }
  bool LaunchIn(const std::vector<std::string>& argv, const std::string& directory) override {
    auto ended = std::make_shared<std::promise<void>>();
    ended_ = ended->get_future();
    return SpawnDetachedIn(argv, directory, [ended] { ended->set_value(); });
  }
  // Waits (up to two minutes: a busy machine may be slow) for the program to end.
  bool WaitForEnd() {
    return ended_.valid() && ended_.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  }

 private:
  std::future<void> ended_;
};

TEST_F(UserToolsTest, ARealToolReceivesThePacketFileFromAHostileFolderName) {
  EndingLauncher launcher;
  SetProgramLauncher(&launcher);
  zw::test::TestFolder out;
  const auto copy = out / "received.pkt";
  // cp gets the path as one argument; a shell would have run the $(...) and `...` in it.
  const TUserTool tool("copy", "cp", "$(AllPackets) \"" + copy.string() + "\"", out.path().string());
  std::string error;
  ASSERT_TRUE(tool.Run(&error)) << error;
  ASSERT_TRUE(launcher.WaitForEnd()) << "cp did not end";
  EXPECT_EQ(ReadAll(copy), "all");
  EXPECT_FALSE(std::filesystem::exists(out / "PWNED"));
  EXPECT_FALSE(std::filesystem::exists(HostileRuntimeFolder() / "PWNED"));
}

}  // namespace
}  // namespace zx
