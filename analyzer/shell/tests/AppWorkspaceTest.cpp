// The workspace: the list of open windows kept at exit and reopened at the next start, and
// the tool bar's place.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/shell/Workspace.h"
#include "analyzer/shell/tests/AppTestSupport.h"
#include "platform/SettingsStore.h"

namespace zx::test {
namespace {

using ::testing::ElementsAre;

std::vector<std::uint8_t> Blob(std::initializer_list<int> ids) {
  return WorkspaceBlob(std::vector<int>(ids));
}

TEST(AppWorkspace, StoredListsBecomeCommandsLastFirst) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> blob;
    std::vector<int> commands;
  };
  std::vector<std::uint8_t> ten = Blob({1005, 2600, 2100});
  ten.resize(10);  // two whole entries and two stray bytes
  const Case cases[] = {
      {"capture, protocol, names", Blob({2100, 1005, 2600}), {1082, 1503, 10004}},
      {"every window", Blob({1002, 1003, 1004, 1005, 1008, 1009, 1010, 1013, 1017, 2100, 2104, 2600, 24000}),
       {1202, 1082, 1006, 10004, 1508, 1506, 1507, 1505, 1504, 1503, 1502, 1501, 1500}},
      {"10 bytes", ten, {1082, 1503}},
      {"unknown ids skipped", Blob({7, 2100, 1006, -1}), {10004}},
      {"empty", {}, {}},
      {"shorter than one entry", {0x34, 0x08}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommandsToPost(c.blob), c.commands);
  }
  EXPECT_THAT(Blob({2100}), ElementsAre(0x34, 0x08, 0, 0));  // little-endian 32-bit words
}

class AppWorkspaceSave : public ::testing::Test {
 protected:
  AppWorkspaceSave() : ui(rec), app(EthernetEdition(), ui, AppServices{}) {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
  }
  ~AppWorkspaceSave() override { SetPrefsStores(nullptr); }

  std::optional<std::vector<std::uint8_t>> Stored() {
    return PrefsStore()->GetBinary(PrefsRootKey() + "\\Workspace", "RestoreWindowsData");
  }

  Recorder rec;
  RecordingAppUi ui;
  zxApp app;
};

TEST_F(AppWorkspaceSave, ListAndToolBarPlaceRoundTrip) {
  ui.children = {2100, 1005, 2600};
  ui.place = {2, 11, 22};
  app.SaveWorkspace();
  EXPECT_EQ(Stored(), Blob({2100, 1005, 2600}));
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarAbsLoc", 0), 2);
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarPosLeft", 0), 11);
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarPosTop", 0), 22);
  app.RestoreWindows();
  EXPECT_THAT(rec.events, ElementsAre("post 1082", "post 1503", "post 10004"));
}

TEST_F(AppWorkspaceSave, NoChildrenKeepsTheOldListAndAFloatingBarKeepsItsSide) {
  ui.children = {24000};
  ui.place = {4, 1, 1};
  app.SaveWorkspace();
  ui.children.clear();
  ui.place = {0, 300, 400};  // floating: no docking side
  app.SaveWorkspace();
  EXPECT_EQ(Stored(), Blob({24000}));
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarAbsLoc", 0), 4);
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarPosLeft", 0), 300);
}

TEST_F(AppWorkspaceSave, RestoreWindowsOffStoresThePlaceButNotTheList) {
  ui.children = {24000};
  app.SaveWorkspace();
  PutPrefInt("Workspace", "RestoreWindows", 0);
  ui.children = {2100, 1005};
  ui.place = {3, 7, 8};
  app.SaveWorkspace();
  EXPECT_EQ(Stored(), Blob({24000}));  // neither written nor cleared
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarAbsLoc", 0), 3);
  app.RestoreWindows();
  EXPECT_TRUE(rec.events.empty());
}

}  // namespace
}  // namespace zx::test
