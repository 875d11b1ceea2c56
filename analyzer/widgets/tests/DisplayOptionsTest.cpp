// The display options sheet's pages and their Apply, Cancel and OK: what each page writes, in
// which order, what Cancel puts back, which pages are left alone, and the remembered page.
#include "analyzer/widgets/DisplayOptions.h"

#include <gtest/gtest.h>

#include "analyzer/widgets/ListBoxModel.h"
#include "analyzer/widgets/tests/WidgetsTestSupport.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

struct DisplayOptionsFixture : test::PrefsFixture {
  std::vector<std::string> hostCalls;
  DisplayOptionsHost Host() {
    DisplayOptionsHost host;
    host.showToolBar = [this](bool on) { hostCalls.push_back(on ? "tool bar on" : "tool bar off"); };
    host.showStatusBar = [this](bool on) { hostCalls.push_back(on ? "status bar on" : "status bar off"); };
    host.setRecentFilesLimit = [this](int n) { hostCalls.push_back("recent " + std::to_string(n)); };
    return host;
  }
  void SetUp() override {
    test::PrefsFixture::SetUp();
    ResetPacketColumnTable(Medium::Ethernet);
    DisplayOptionsLastPage() = 0;
  }
  void TearDown() override {
    ResetPacketColumnTable(Medium::Ethernet);
    DisplayOptionsLastPage() = 0;
    test::PrefsFixture::TearDown();
  }
  std::uint32_t Stored(std::string_view section, std::string_view name) {
    return PrefsStore()->GetDword(PrefsRootKey() + "\\" + std::string(section), name).value_or(0xDEADu);
  }
};

TEST_F(DisplayOptionsFixture, FormatPageKeepsOtherNodeFormatBitsAndSkipsADropDownWithoutSelection) {
  struct Case {
    int stored;
    bool names, logical;
    int written;
  };
  for (const Case& c :
       {Case{7, false, false, 4}, Case{0x13, true, true, 0x13}, Case{0, true, false, 2}, Case{3, false, true, 1}}) {
    PutPrefInt("Display", "NodeFormat", c.stored);
    TDisplayFormatPropertyPage page;
    page.Setup();
    page.SetNameTable(c.names);
    page.SetLogicalAddress(c.logical);
    page.Apply();
    EXPECT_EQ(GetPrefInt("Display", "NodeFormat", 3), c.written) << c.stored;
  }

  PutPrefInt("Display", "ColorFormat", 9);
  PutPrefInt("Display", "TimeStampFormat", 2);
  TDisplayFormatPropertyPage page;
  page.Setup();
  EXPECT_EQ(page.ColorFormat(), -1);
  EXPECT_EQ(page.TimeStampFormat(), 2);
  notices.names.clear();
  page.Apply();
  EXPECT_EQ(notices.names, (std::vector<std::string>{"NodeFormat", "TimeStampFormat", "TimeStampPrecision"}));
  EXPECT_EQ(GetPrefInt("Display", "ColorFormat", 0), 9);
  page.SetColorFormat(6);
  page.Apply();
  EXPECT_EQ(GetPrefInt("Display", "ColorFormat", 0), 6);
  page.Reset();
  EXPECT_EQ(GetPrefInt("Display", "ColorFormat", 0), 9);
}

TEST_F(DisplayOptionsFixture, PacketFlagsTakeOneCharacterPerFieldAndCancelKeepsWhatWasStored) {
  struct Case {
    int field;
    std::string typed;
    std::string stored;
  };
  for (const Case& c : {Case{0, "AB", "ACFRT"}, Case{2, "", "*C"}, Case{4, "é!", "*CFRé"}, Case{1, "C", "*CFRT"}}) {
    PutPrefString("Display", "PacketFlags", "*CFRT");
    TPacketFlagsPropertyPage page(Medium::Ethernet);
    page.Setup();
    page.SetField(c.field, c.typed);
    page.Apply();
    EXPECT_EQ(GetPrefString("Display", "PacketFlags", ""), c.stored) << c.field << " " << c.typed;
  }

  // A stored text too short to show: the page shows the defaults, and Cancel leaves the
  // stored text as it was.
  PutPrefString("Display", "PacketFlags", "*C");
  TPacketFlagsPropertyPage page(Medium::Ethernet);
  page.Setup();
  EXPECT_EQ(page.Composed(), "*CFRT");
  page.Reset();
  EXPECT_EQ(GetPrefString("Display", "PacketFlags", ""), "*C");

  TPacketFlagsPropertyPage ring(Medium::TokenRing);
  ring.Setup();
  EXPECT_EQ(ring.FieldCount(), 3);
  EXPECT_EQ(ring.Composed(), "*ST");  // "*C" is too short for three fields too
}

TEST_F(DisplayOptionsFixture, SheetAppliesShownPagesOnlyInTheirOrderAndCancelUndoesApply) {
  PutPrefInt("Display", "ShowStripes", 0);
  PutPrefInt("Workspace", "SaveMRU", 5);
  TMyListBoxModel openList;
  int repaints = 0;
  openList.Display().repaint = [&] { ++repaints; };
  openList.Display().Setup();

  TDisplayOptionsSheetModel sheet(Medium::Ethernet, Host());
  EXPECT_EQ(sheet.StartPage(), 0);
  sheet.ShowPage(3);                   // List Views
  EXPECT_FALSE(sheet.ApplyEnabled());  // reading a page changes nothing
  sheet.ListViews().SetShowStripes(true);
  sheet.ListViews().SetStripeWidth(0);  // kept within 1-10
  EXPECT_TRUE(sheet.ApplyEnabled());
  sheet.ShowPage(2);
  sheet.Columns().List().Toggle(2);
  sheet.ShowPage(4);
  // Never set, "Ask before discarding packets" is on, as the capture window then acts.
  EXPECT_TRUE(sheet.Workspace().AskSave());
  EXPECT_EQ(AskBeforeDiscardingPackets(), sheet.Workspace().AskSave());
  sheet.Workspace().SetSaveMru(3);

  notices.names.clear();
  sheet.Apply();
  EXPECT_FALSE(sheet.ApplyEnabled());
  EXPECT_EQ(notices.names, (std::vector<std::string>{"PacketListColumns", "ShowStripes", "StripeWidth", "StripedColor",
                                                     "UnstripedColor", "ShowGridLines", "GridColor", "ShowToolBar",
                                                     "ShowStatusBar", "RestoreWindows", "AskSave", "SaveMRU"}));
  EXPECT_TRUE(openList.DisplaySettings().showStripes);
  EXPECT_EQ(openList.DisplaySettings().stripeWidth, 1);
  EXPECT_EQ(PacketColumnTable()[2].visible, 1);
  EXPECT_EQ(hostCalls, (std::vector<std::string>{"tool bar on", "status bar on", "recent 3"}));
  EXPECT_GT(repaints, 0);

  // Cancel: stripes and columns back everywhere; the recent-files length stays 3.
  hostCalls.clear();
  notices.names.clear();
  sheet.ShowPage(3);
  sheet.Cancel();
  EXPECT_FALSE(openList.DisplaySettings().showStripes);
  EXPECT_EQ(PacketColumnTable(), DefaultPacketColumns(Medium::Ethernet));
  EXPECT_EQ(Stored("Workspace", "SaveMRU"), 3u);
  EXPECT_EQ(hostCalls, (std::vector<std::string>{"tool bar on", "status bar on"}));
  // The Format and Packet Flags pages were never shown: nothing of theirs was written.
  for (const std::string& name : notices.names) {
    EXPECT_NE(name, "NodeFormat");
    EXPECT_NE(name, "PacketFlags");
  }
  EXPECT_EQ(DisplayOptionsLastPage(), 3);
  EXPECT_EQ(TDisplayOptionsSheetModel(Medium::Ethernet, {}).StartPage(), 3);
}

TEST_F(DisplayOptionsFixture, OkWritesShownPagesAndLeavesTheOthersAlone) {
  PutPrefString("Display", "PacketFlags", "*C");
  PutPrefInt("Display", "NodeFormat", 7);
  TDisplayOptionsSheetModel sheet(Medium::Ethernet, Host());
  sheet.ShowPage(sheet.StartPage());
  sheet.Format().SetNameTable(false);
  notices.names.clear();
  sheet.Ok();
  EXPECT_EQ(notices.names,
            (std::vector<std::string>{"NodeFormat", "TimeStampFormat", "TimeStampPrecision", "ColorFormat"}));
  EXPECT_EQ(GetPrefInt("Display", "NodeFormat", 3), 5);
  EXPECT_EQ(GetPrefString("Display", "PacketFlags", ""), "*C");
  EXPECT_TRUE(hostCalls.empty());
  EXPECT_EQ(DisplayOptionsLastPage(), 0);
}

}  // namespace
}  // namespace zx
