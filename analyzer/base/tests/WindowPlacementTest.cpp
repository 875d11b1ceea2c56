// Placement records: the ten values written and read back, and which stored rectangles apply.

#include "analyzer/base/WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

struct NameRecorder : TListener {
  std::vector<std::string> names;
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code == PrefChangedCode) names.emplace_back(PrefNameFromParam(param));
  }
};

class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    AddPrefsListener(&recorder);
  }
  void TearDown() override {
    RemovePrefsListener(&recorder);
    SetPrefsStores(nullptr);
  }
  NameRecorder recorder;
};

TEST_F(WindowPlacementTest, WritesTheTenValuesWithBroadcastAndReadsThemBack) {
  const WindowPlacementRec wp{kShowMaximized, kPlacementRestoreToMaximized, -1, -2, 3, 4, {10, 20, 630, 460}};
  WritePlacement("Packet View Placement", wp);
  EXPECT_EQ(recorder.names, (std::vector<std::string>{"wp.showCmd", "wp.flags", "wp.ptMinPosition.x",
                                                      "wp.ptMinPosition.y", "wp.ptMaxPosition.x", "wp.ptMaxPosition.y",
                                                      "wp.left", "wp.right", "wp.top", "wp.bottom"}));
  EXPECT_EQ(GetPrefInt("Packet View Placement", "wp.right", 0), 630);
  EXPECT_EQ(GetPrefInt("Packet View Placement", "wp.top", 0), 20);

  WindowPlacementRec back{9, 9, 9, 9, 9, 9, {9, 9, 9, 9}};
  ReadPlacement("Packet View Placement", back);
  EXPECT_EQ(back, wp);
}

TEST_F(WindowPlacementTest, MissingSectionReadsZerosAndIsWrittenBack) {
  WindowPlacementRec wp{5, 5, 5, 5, 5, 5, {5, 5, 5, 5}};
  ReadPlacement("Log Window Placement", wp);
  EXPECT_EQ(wp, WindowPlacementRec{});
  const std::string key = PrefsRootKey() + "\\Log Window Placement";
  EXPECT_EQ(PrefsStore()->ValueNames(key).size(), 10u);
  EXPECT_EQ(PrefsStore()->GetDword(key, "wp.bottom"), 0u);
}

TEST_F(WindowPlacementTest, OnlyANonEmptyRectangleOnTheScreenIsUsable) {
  const PlacementRect screen{0, 0, 1024, 768};
  struct Case {
    const char* name;
    PlacementRect r;
    bool usable;
  };
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0}, false},
      {"left not below right", {100, 10, 100, 200}, false},
      {"top below bottom", {10, 300, 200, 200}, false},
      {"entirely right of the screen", {1024, 10, 1400, 200}, false},
      {"entirely below the screen", {10, 768, 200, 900}, false},
      {"entirely left of the screen", {-500, 10, 0, 200}, false},
      {"partly on the screen", {-100, -100, 1, 1}, true},
      {"on the screen", {10, 10, 640, 480}, true},
      {"larger than the screen", {-10, -10, 5000, 5000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPlacementRec wp;
    wp.normal = c.r;
    EXPECT_EQ(PlacementUsable(wp, screen), c.usable);
  }
}

TEST_F(WindowPlacementTest, PlacementToApplyReplacesTheShowCommandOnlyWhenGiven) {
  const PlacementRect screen{0, 0, 1024, 768};
  WritePlacement("Main Frame Placement", {kShowMaximized, 0, 0, 0, 0, 0, {10, 10, 500, 400}});
  WindowPlacementRec out;
  ASSERT_TRUE(PlacementToApply("Main Frame Placement", screen, -1, out));
  EXPECT_EQ(out.showCmd, kShowMaximized);
  ASSERT_TRUE(PlacementToApply("Main Frame Placement", screen, kShowMinimized, out));
  EXPECT_EQ(out.showCmd, kShowMinimized);
  EXPECT_EQ(out.normal, (PlacementRect{10, 10, 500, 400}));

  EXPECT_FALSE(PlacementToApply("", screen, -1, out));
  EXPECT_FALSE(PlacementToApply("Never Stored Placement", screen, -1, out));
  WritePlacement("Off Screen Placement", {kShowNormal, 0, 0, 0, 0, 0, {2000, 10, 2400, 300}});
  EXPECT_FALSE(PlacementToApply("Off Screen Placement", screen, -1, out));
}

}  // namespace
}  // namespace zx
