// The recent-files list: moving, limiting, the menu items and the settings round trip.

#include "analyzer/base/RecentFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class RecentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetRecentMenuBuilder([this](const std::vector<RecentMenuItem>& items) { built.push_back(items); });
    TheRecentFilesList().Clear();
    TheRecentFilesList().SetLimit(5);
  }
  void TearDown() override {
    SetRecentMenuBuilder({});
    TheRecentFilesList().Clear();
    SetPrefsStores(nullptr);
  }
  static std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (std::size_t i = 0; const std::string* p = GetRecentFile(i); ++i) out.push_back(*p);
    return out;
  }
  static std::string Key() { return PrefsRootKey() + "\\RecentFiles"; }

  std::vector<std::vector<RecentMenuItem>> built;
};

TEST_F(RecentFilesTest, AddMovesLimitsAndComparesExactly) {
  struct Case {
    const char* name;
    int limit;
    std::vector<std::string> adds;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"third moves to the top", 5, {"/a", "/b", "/c", "/a"}, {"/a", "/c", "/b"}},
      {"top again changes nothing", 5, {"/a", "/b", "/b"}, {"/b", "/a"}},
      {"sixth drops the oldest", 5, {"/1", "/2", "/3", "/4", "/5", "/6"}, {"/6", "/5", "/4", "/3", "/2"}},
      {"paths differing in case are two files", 5, {"/x/A.pkt", "/x/a.pkt"}, {"/x/a.pkt", "/x/A.pkt"}},
      {"limit 0 keeps nothing", 0, {"/a"}, {}},
      {"negative limit keeps nothing", -1, {"/a", "/b"}, {}},
      {"huge limit keeps ten", 100,
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10", "/11", "/12"},
       {"/12", "/11", "/10", "/9", "/8", "/7", "/6", "/5", "/4", "/3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheRecentFilesList().Clear();
    SetRecentFilesLimit(c.limit);
    for (const std::string& p : c.adds) AddRecentFile(p);
    EXPECT_EQ(Paths(), c.expected);
  }
}

TEST_F(RecentFilesTest, NullPathDoesNothingAndLoweringTheLimitTrimsAndRebuilds) {
  AddRecentFile("/a");
  AddRecentFile("/b");
  AddRecentFile("/c");
  built.clear();
  AddRecentFile(static_cast<const char*>(nullptr));
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(Paths().size(), 3u);

  SetRecentFilesLimit(2);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/c", "/b"}));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built.back().size(), 2u);
  EXPECT_EQ(GetRecentFile(2), nullptr);
}

TEST_F(RecentFilesTest, MenuItems) {
  EXPECT_EQ(RecentFilesMenuItems(), (std::vector<RecentMenuItem>{{2200, "(None)", false}}));

  SetRecentFilesLimit(10);
  for (int i = 10; i >= 1; --i) AddRecentFile("/f" + std::to_string(i));
  const std::vector<RecentMenuItem> items = RecentFilesMenuItems();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0], (RecentMenuItem{2200, "&1 /f1", false}));
  EXPECT_EQ(items[8], (RecentMenuItem{2208, "&9 /f9", false}));
  EXPECT_EQ(items[9], (RecentMenuItem{2209, "1&0 /f10", false}));
  EXPECT_EQ(built.back(), items);
}

TEST_F(RecentFilesTest, SaveWritesOldestFirstAndLoadRestoresTheOrder) {
  zw::SettingsStore& store = *PrefsStore();
  store.SetString(Key(), "7", "/stale");  // an earlier, longer list leaves nothing behind
  AddRecentFile("/c");
  AddRecentFile("/b");
  AddRecentFile("/a");
  SaveRecentFiles();
  EXPECT_EQ(store.GetString(Key(), "0"), "/c");
  EXPECT_EQ(store.GetString(Key(), "1"), "/b");
  EXPECT_EQ(store.GetString(Key(), "2"), "/a");
  EXPECT_FALSE(store.GetString(Key(), "7").has_value());

  TheRecentFilesList().Clear();
  built.clear();
  LoadRecentFiles();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(built.back(), RecentFilesMenuItems());
  // The first missing index was written back empty, and SaveMRU took its default.
  EXPECT_EQ(store.GetString(Key(), "3"), "");
  EXPECT_EQ(GetPrefInt("Workspace", "SaveMRU", -9), 5);
}

TEST_F(RecentFilesTest, LoadStopsAtAGapAndHonoursSaveMru) {
  zw::SettingsStore& store = *PrefsStore();
  store.SetString(Key(), "0", "/zero");
  store.SetString(Key(), "2", "/two");
  LoadRecentFiles();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/zero"}));
  EXPECT_EQ(store.GetString(Key(), "1"), "");

  TheRecentFilesList().Clear();
  store.DeleteKey(Key());
  for (int i = 0; i < 4; ++i) store.SetString(Key(), std::to_string(i), "/p" + std::to_string(i));
  PutPrefInt("Workspace", "SaveMRU", 2);
  LoadRecentFiles();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/p3", "/p2"}));
}

}  // namespace
}  // namespace zx
