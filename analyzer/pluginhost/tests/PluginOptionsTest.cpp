// The "Plug-Ins" dialog's model over real plug-in libraries: the rows and their toggling rules,
// the About and Options buttons, and what OK and Cancel leave behind (records, stored switches,
// the packet-text cache, the Apply Plug-In menu).

#include "analyzer/pluginhost/PluginOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/pluginhost/PluginMenu.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/pluginhost/tests/PluginTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

using test::FakePluginDocument;
using test::PluginFolder;
using test::TestLog;

class PluginOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    SetMessageOwner(&sink, "CableVane");
    folder.Add("zxtest_echo", "a_echo.so");
    folder.Add("zxtest_echo2", "b_echo2.so");
    doc.AddPackets(6);
    CreatePluginManager(folder.Path(), doc);
    ASSERT_EQ(GetPluginCount(), 2);
    // Echo2 supports only logging and paging and has no options dialog.
    GetPlugin(1)->supportedActions = PlugInActions::kLog | PlugInActions::kPage;
    GetPlugin(1)->actions = PlugInActions::kLog;
    GetPlugin(1)->caps &= static_cast<std::uint16_t>(~PlugInCaps::kOptions);
    model.SetupWindow();
  }
  void TearDown() override {
    DestroyPluginManager();
    SetMessageOwner(nullptr, {});
    SetPrefsStores(nullptr);
  }
  static std::optional<std::uint32_t> Stored(const std::string& plugin, const char* value) {
    return PrefsStore()->GetDword(PrefsRootKey() + "\\Plugins\\" + plugin, value);
  }

  FakePluginDocument doc;
  PluginFolder folder;
  TestLog log;
  zw::RecordingMessageSink sink;
  TPluginOptionsModel model;
};

TEST_F(PluginOptionsTest, RowsShowCopiesWithCheckBoxesOnlyForSupportedActions) {
  ASSERT_EQ(model.RowCount(), 2);
  EXPECT_EQ(model.Name(0), "Echo");
  EXPECT_EQ(model.Name(1), "Echo2");
  struct Case {
    int row, column;
    PluginOptionsCell cell;
  };
  const Case cases[] = {
      {0, kColumnEnabled, {true, true, true}}, {0, kColumnDisplay, {true, true, true}},
      {0, kColumnLog, {true, true, true}},     {0, kColumnPage, {true, false, true}},
      {0, kColumnMail, {true, false, true}},   {0, kColumnName, {false, false, false}},
      {1, kColumnDisplay, {}},                 {1, kColumnLog, {true, true, true}},
      {1, kColumnPage, {true, false, true}},   {1, kColumnMail, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    const PluginOptionsCell cell = model.Cell(c.row, c.column);
    EXPECT_EQ(cell.checkBox, c.cell.checkBox);
    EXPECT_EQ(cell.checked, c.cell.checked);
    EXPECT_EQ(cell.active, c.cell.active);
  }
}

TEST_F(PluginOptionsTest, DisabledRowsKeepTheirActionsAndRefuseToggling) {
  EXPECT_TRUE(model.Click(0, kColumnEnabled));  // off
  EXPECT_FALSE(model.Cell(0, kColumnLog).active);
  EXPECT_TRUE(model.NameGreyed(0));
  EXPECT_FALSE(model.Click(0, kColumnLog));  // an action of a disabled row does nothing
  EXPECT_TRUE(model.Cell(0, kColumnLog).checked);
  EXPECT_FALSE(model.Click(1, kColumnMail));  // not supported
  EXPECT_FALSE(model.Click(0, kColumnName));
  model.Select(0);
  EXPECT_FALSE(model.NameGreyed(0));  // the selected row is drawn in the selection's colours

  EXPECT_TRUE(model.Click(0, kColumnEnabled));  // on again: the earlier choices are still there
  EXPECT_EQ(model.Row(0).actions, PlugInActions::kDisplay | PlugInActions::kLog);
  EXPECT_TRUE(model.Click(0, kColumnPage));
  EXPECT_EQ(model.Row(0).actions, PlugInActions::kDisplay | PlugInActions::kLog | PlugInActions::kPage);
  // Nothing reached the record.
  EXPECT_EQ(GetPlugin(0)->actions, PlugInActions::kDisplay | PlugInActions::kLog);
}

TEST_F(PluginOptionsTest, ButtonsFollowTheSelectionCapsAndTheRowsSwitch) {
  struct Case {
    const char* what;
    int select;
    bool disableRow;
    bool about, optionsVisible, optionsEnabled;
  };
  const Case cases[] = {
      {"nothing selected", -1, false, false, false, false},
      {"a plug-in with options", 0, false, true, true, true},
      {"its row switched off", 0, true, true, true, false},
      {"a plug-in without options", 1, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model.SetupWindow();
    model.Select(c.select);
    if (c.disableRow) model.Click(c.select, kColumnEnabled);
    EXPECT_EQ(model.AboutEnabled(), c.about);
    EXPECT_EQ(model.OptionsVisible(), c.optionsVisible);
    EXPECT_EQ(model.OptionsEnabled(), c.optionsEnabled);
  }
}

TEST_F(PluginOptionsTest, AboutAndOptionsReachTheSelectedPlugin) {
  log.Clear();
  model.Select(0);
  model.About();
  model.Options();
  model.Select(1);
  model.About();
  model.Options();  // Echo2 has no options: nothing is sent
  model.Select(-1);
  model.About();
  EXPECT_EQ(log.MessagesOf("Echo"), (std::vector<int>{12, 13}));
  EXPECT_EQ(log.MessagesOf("Echo2"), (std::vector<int>{12}));
}

TEST_F(PluginOptionsTest, OkWithoutChangesTouchesNothing) {
  const int clears = doc.textCacheClears;
  EXPECT_FALSE(model.Ok());
  EXPECT_EQ(doc.textCacheClears, clears);
  EXPECT_FALSE(Stored("Echo", "PluginEnabled").has_value());
}

TEST_F(PluginOptionsTest, OkWithAChangedActionStoresTheSwitchesAndClearsTheTextCache) {
  // The packet list has asked: packet 0 is Echo's, packet 1 nobody's.
  std::string text;
  Packet p0(*doc.buffer.GetRecord(0), 0, kFilterMatchAny, doc.buffer.SummaryWord(0));
  ASSERT_TRUE(GetPluginPacketText(p0, text));
  Packet p1(*doc.buffer.GetRecord(1), 1, kFilterMatchAny, doc.buffer.SummaryWord(1));
  ASSERT_FALSE(GetPluginPacketText(p1, text));
  ASSERT_EQ(doc.buffer.SummaryWord(0), 0);
  ASSERT_EQ(doc.buffer.SummaryWord(1), kSummaryNoPlugin);

  log.Clear();
  model.Click(0, kColumnDisplay);  // "Display details in packet list" off for Echo
  EXPECT_TRUE(model.Ok());
  EXPECT_EQ(GetPlugin(0)->actions, PlugInActions::kLog);
  EXPECT_EQ(doc.textCacheClears, 1);
  EXPECT_EQ(doc.buffer.SummaryWord(0), kSummaryNotAsked);
  EXPECT_EQ(doc.buffer.SummaryWord(1), kSummaryNotAsked);
  // Kept at once, for every plug-in, without asking the plug-ins to save theirs.
  EXPECT_EQ(Stored("Echo", "ActionFlags"), PlugInActions::kLog);
  EXPECT_EQ(Stored("Echo", "PluginEnabled"), 1u);
  EXPECT_EQ(Stored("Echo2", "ActionFlags"), PlugInActions::kLog);
  EXPECT_TRUE(log.MessagesOf("Echo").empty());
}

TEST_F(PluginOptionsTest, CancelCopiesNothing) {
  model.Click(0, kColumnEnabled);
  model.Click(1, kColumnPage);
  // Cancel: the model goes without OK.
  EXPECT_EQ(GetPlugin(0)->enabled, 1);
  EXPECT_EQ(GetPlugin(1)->actions, PlugInActions::kLog);
  EXPECT_EQ(doc.textCacheClears, 0);
}

TEST_F(PluginOptionsTest, DisablingAndEnablingFollowsIntoTheApplyMenuAndTheStore) {
  const int first = kCmdApplyPluginFirst;
  EXPECT_TRUE(IsApplyPluginEnabled(first, true, true));
  model.Click(0, kColumnEnabled);
  model.Ok();
  EXPECT_FALSE(IsApplyPluginEnabled(first, true, true));
  EXPECT_TRUE(IsApplyPluginEnabled(first + 1, true, true));
  EXPECT_EQ(Stored("Echo", "PluginEnabled"), 0u);

  // The next run reads the switch back.
  DestroyPluginManager();
  CreatePluginManager(folder.Path(), doc);
  EXPECT_EQ(GetPlugin(0)->enabled, 0);
  TPluginOptionsModel again;
  again.SetupWindow();
  again.Click(0, kColumnEnabled);
  again.Ok();
  EXPECT_TRUE(IsApplyPluginEnabled(first, true, true));
  EXPECT_EQ(Stored("Echo", "PluginEnabled"), 1u);
}

TEST(PluginOptionsEmptyTest, WithoutPluginsTheListIsEmptyAndTheButtonsOff) {
  TPluginOptionsModel model;
  model.SetupWindow();
  model.Select(0);
  EXPECT_EQ(model.RowCount(), 0);
  EXPECT_FALSE(model.AboutEnabled());
  EXPECT_FALSE(model.OptionsVisible());
  EXPECT_FALSE(model.Ok());
}

}  // namespace
}  // namespace zx
