// Apply Plug-In and select by plug-in with a real plug-in library, and the Apply Plug-In menu
// with its enablers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/PluginMenu.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/pluginhost/tests/PluginTestSupport.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

using test::FakePluginDocument;
using test::PluginFolder;
using test::PointerText;
using test::TestLog;

class PluginApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    SetMessageOwner(&sink, "CableVane");
    doc.AddPackets(6);
  }
  void TearDown() override {
    DestroyPluginManager();
    SetMessageOwner(nullptr, {});
    SetPrefsStores(nullptr);
  }
  void CreateWithEcho(bool refuseBegin = false) {
    if (refuseBegin) PrefsStore()->SetDword(PrefsRootKey() + "\\Plugins\\Echo", "RefuseApply", 1);
    folder.Add("zxtest_echo", "a.so");
    CreatePluginManager(folder.Path(), doc);
    doc.CatchUpAll();
    ASSERT_EQ(GetPluginCount(), 1);
    log.Clear();
  }
  // The line the test plug-in writes for a message-5 or 6 call.
  std::string Line(int message, int phase, std::int32_t number, int actions, bool withRecord) {
    const PacketRecord* record = withRecord ? doc.buffer.GetRecord(static_cast<std::uint32_t>(number)) : nullptr;
    return "Echo " + std::to_string(message) + " phase=" + std::to_string(phase) + " n=" + std::to_string(number) +
           " a=" + std::to_string(actions) + " rec=" + PointerText(record) +
           " b59=" + std::to_string(withRecord ? number : -1) + " zero=0/0";
  }

  FakePluginDocument doc;
  PluginFolder folder;
  TestLog log;
  zw::RecordingMessageSink sink;
};

// --- Apply ---------------------------------------------------------------------------------------

TEST_F(PluginApplyTest, AppliesInPhasesAndCountsPacketsThatShowText) {
  struct Case {
    const char* name;
    bool refuseBegin;
    std::uint8_t enabled;
    std::uint16_t actions;
    std::uint32_t applied;
  };
  const Case cases[] = {
      {"accepts the even packets", false, 1, 0x03, 3},
      {"refused begin", true, 1, 0x03, 0},
      {"no display action", false, 1, 0x02, 0},
      {"disabled", false, 0, 0x03, 0},
  };
  const std::vector<std::int32_t> selection = {4, 1, 0, 3, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPrefsStores(zw::SettingsStore::InMemory());
    doc.buffer.ClearSummaryCache();
    CreateWithEcho(c.refuseBegin);
    GetPlugin(0)->enabled = c.enabled;
    GetPlugin(0)->actions = c.actions;
    sink.Clear();

    const PluginApplyResult result = ApplyPlugin(0, selection);
    EXPECT_EQ(result.applied, c.applied);
    EXPECT_EQ(result.selected, 5u);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, std::to_string(c.applied) + " of 5 packets applied.");
    EXPECT_EQ(sink.shown()[0].flags, zw::mb::IconInformation);

    std::vector<std::string> expected = {Line(5, 1, 0, 0, false)};
    if (!c.refuseBegin) {
      for (const std::int32_t n : selection) expected.push_back(Line(5, 3, n, c.actions, true));
      expected.push_back(Line(5, 2, 0, c.actions, false));  // the actions are left in place
    }
    EXPECT_EQ(log.LinesOf("Echo "), expected);
    for (std::uint32_t n = 0; n < doc.buffer.PacketCount(); ++n) {
      const bool named = c.applied > 0 && n < 5 && n % 2 == 0;
      EXPECT_EQ(doc.buffer.SummaryWord(n), named ? 0 : kSummaryNotAsked) << "packet " << n;
    }
    DestroyPluginManager();
  }
}

TEST_F(PluginApplyTest, NothingToApplyWithoutThePlugin) {
  EXPECT_EQ(ApplyPlugin(0, std::vector<std::int32_t>{0}).selected, 0u);
  CreateWithEcho();
  EXPECT_EQ(ApplyPlugin(1, std::vector<std::int32_t>{0}).selected, 0u);
  EXPECT_TRUE(sink.shown().empty());
  EXPECT_TRUE(log.Lines().empty());
}

// --- Select --------------------------------------------------------------------------------------

TEST_F(PluginApplyTest, SelectsMatchingOrNonMatchingRows) {
  struct Case {
    const char* name;
    bool refuseBegin;
    bool nonMatching;
    std::vector<std::uint8_t> selected;
  };
  const Case cases[] = {
      {"matching", false, false, {1, 0, 1, 0, 1, 0, 0}},
      {"not matching", false, true, {0, 1, 0, 1, 0, 1, 0}},
      {"refused begin", true, false, {0, 0, 0, 0, 0, 0, 0}},
      {"refused begin, not matching", true, true, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPrefsStores(zw::SettingsStore::InMemory());
    CreateWithEcho(c.refuseBegin);
    // Six rows with records and a last row without one; a row's number is its position.
    std::vector<const PacketRecord*> rows;
    for (std::uint32_t n = 0; n < 6; ++n) rows.push_back(doc.buffer.GetRecord(n));
    rows.push_back(nullptr);

    EXPECT_EQ(SelectByPlugin(0, rows, c.nonMatching), c.selected);
    std::vector<std::string> expected = {Line(6, 1, 0, 0, false)};
    if (!c.refuseBegin) {
      for (std::int32_t n = 0; n < 6; ++n) expected.push_back(Line(6, 3, n, 0, true));
      expected.push_back(Line(6, 2, 0, 0, false));
    }
    EXPECT_EQ(log.LinesOf("Echo "), expected);
    DestroyPluginManager();
  }
}

// --- Menu ----------------------------------------------------------------------------------------

int g_menuChanges = 0;
void CountMenuChange() { ++g_menuChanges; }

TEST_F(PluginApplyTest, MenuListsPluginsInLoadOrderAndOnlyTwentyCanBeApplied) {
  const PluginMenuChangedHook previous = SetPluginMenuChangedHook(&CountMenuChange);
  g_menuChanges = 0;
  // 21 copies of the same library under different names, all loaded.
  for (int i = 0; i < 21; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.so", i);
    folder.Add("zxtest_echo", name);
  }
  CreatePluginManager(folder.Path(), doc);
  SetPluginMenuChangedHook(previous);
  ASSERT_EQ(GetPluginCount(), 21);
  EXPECT_EQ(g_menuChanges, 1);
  EXPECT_TRUE(IsPluginOptionsEnabled());

  const std::vector<PluginMenuItem> items = PluginMenuItems();
  ASSERT_EQ(items.size(), 21u);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(items[static_cast<std::size_t>(i)].text, "Echo");
    EXPECT_EQ(items[static_cast<std::size_t>(i)].command, 1700 + i);
    EXPECT_TRUE(items[static_cast<std::size_t>(i)].grayed);
  }

  GetPlugin(5)->enabled = 0;
  struct Case {
    int command;
    bool onTop;
    bool selection;
    bool enabled;
  };
  const Case cases[] = {
      {1700, true, true, true},    {1719, true, true, true},   {1720, true, true, false},
      {1705, true, true, false},   {1700, false, true, false}, {1700, true, false, false},
      {1699, true, true, false},   {1605, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " " << c.onTop << " " << c.selection);
    EXPECT_EQ(IsApplyPluginEnabled(c.command, c.onTop, c.selection), c.enabled);
  }
}

TEST_F(PluginApplyTest, WithoutPluginsTheMenuHoldsAGreyedNone) {
  EXPECT_FALSE(IsApplyPluginEnabled(1700, true, true));
  const std::vector<PluginMenuItem> items = PluginMenuItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "(None)");
  EXPECT_EQ(items[0].command, 1700);
  EXPECT_TRUE(items[0].grayed);
  EXPECT_FALSE(IsPluginOptionsEnabled());
}

}  // namespace
}  // namespace zx
