#include "analyzer/shell/MenuTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"

namespace zx {
namespace {

const MenuItemDef* FindItem(const std::vector<MenuItemDef>& menu, int id) {
  for (const MenuItemDef& item : menu) {
    if (item.id == id && item.popup.empty()) return &item;
    if (const MenuItemDef* hit = FindItem(item.popup, id)) return hit;
  }
  return nullptr;
}

TEST(MenuTablesTest, EveryAcceleratorReachesAMenuCommandOrAKnownWindowCommand) {
  std::vector<int> ids = MenuCommandIds(MainMenu(EthernetEdition()));
  const std::set<int> withoutItem{cmd::CloseAllWindows, cmd::PacketViewCommand, cmd::Add};
  std::set<std::string_view> keys;
  for (const AcceleratorDef& a : MainAccelerators()) {
    SCOPED_TRACE(std::string(a.keys));
    EXPECT_TRUE(std::count(ids.begin(), ids.end(), a.command) == 1 || withoutItem.count(a.command) == 1);
    EXPECT_TRUE(keys.insert(a.keys).second) << "key bound twice";
  }
}

TEST(MenuTablesTest, CtrlDigitsOpenTheNineStatisticsWindows) {
  for (int digit = 1; digit <= 9; ++digit) {
    std::string keys = "Ctrl+" + std::to_string(digit);
    auto it = std::find_if(MainAccelerators().begin(), MainAccelerators().end(),
                           [&](const AcceleratorDef& a) { return a.keys == keys; });
    ASSERT_NE(it, MainAccelerators().end()) << keys;
    EXPECT_EQ(it->command, cmd::StatsSource + digit - 1) << keys;
  }
}

TEST(MenuTablesTest, MenuItemsKeepTheirExactTextsAndGreyState) {
  struct Row {
    int id;
    const char* text;
    bool grey;
  };
  const Row rows[] = {
      {cmd::LoadPackets, "&Load Packets...\tCtrl+L", false},
      {cmd::Send, "Sen&d...", true},
      {cmd::RecentFileFirst, "(None)", true},
      {cmd::Delete, "&Delete\tDel", true},
      {cmd::HideUnselected, "Hid&e Unselected\tCtrl+Shift+H", false},
      {cmd::TriggerStop, "T&rigger Sto&p...", false},
      {cmd::ColorTriggerError, "&Trigger && Error", false},
      {cmd::Notifications, "&Notifications...", true},
      {cmd::HtmlOutput, "HTML Output...", false},
      {cmd::MakeThreads, "Make &Threads", true},
      {cmd::NextWindow, "&Next\tCtrl+Tab", false},
      {cmd::About, "&About CableVane", false},
      {cmd::HomePage, "ZW Group &Home Page", false},
  };
  std::vector<MenuItemDef> menu = MainMenu(EthernetEdition());
  for (const Row& row : rows) {
    const MenuItemDef* item = FindItem(menu, row.id);
    ASSERT_NE(item, nullptr) << row.id;
    EXPECT_EQ(item->text, row.text);
    EXPECT_EQ(item->grey, row.grey) << row.id;
  }
  EXPECT_EQ(FindItem(MainMenu(TokenRingEdition()), cmd::About)->text, "&About RingVane");
}

TEST(MenuTablesTest, TopLevelOrderPutsToolsAtPositionSeven) {
  std::vector<MenuItemDef> menu = MainMenu(EthernetEdition());
  std::vector<std::string> titles;
  for (const MenuItemDef& p : menu) titles.push_back(p.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Capture", "Se&nd", "&Options", "&Statistics",
                                               "S&pecial", "&Tools", "&Window", "&Help"}));
  ASSERT_EQ(menu[7].popup.size(), 1u);
  EXPECT_EQ(menu[7].popup[0].id, cmd::CustomizeTools);
}

TEST(MenuTablesTest, ToolBarHasTwentyButtonsAndSixSeparators) {
  int buttons = 0, separators = 0;
  for (const ToolButtonDef& b : ToolBarButtons()) (b.glyph == 0 ? separators : buttons)++;
  EXPECT_EQ(buttons, 20);
  EXPECT_EQ(separators, 6);
  // The filters button sends its own id, not the menu's.
  EXPECT_TRUE(std::any_of(ToolBarButtons().begin(), ToolBarButtons().end(),
                          [](const ToolButtonDef& b) { return b.glyph == 406 && b.command == cmd::FiltersButton; }));
}

TEST(MenuTablesTest, StatusGadgetsInFrameOrder) {
  ASSERT_EQ(StatusGadgets().size(), 3u);
  EXPECT_EQ(StatusGadgets()[0].id, cmd::FilterModeGadget);
  EXPECT_EQ(StatusGadgets()[1].id, cmd::CaptureModeGadget);
  EXPECT_EQ(StatusGadgets()[2].id, cmd::SendModeGadget);
}

TEST(MenuTablesTest, HintsAndPlainTexts) {
  EXPECT_EQ(CommandHint(cmd::StartCapture), "Starts or stops capture");
  EXPECT_EQ(CommandHint(cmd::Print), "Prints the current view");
  EXPECT_EQ(CommandHint(cmd::DecodeSelected), "Decodes the selected packets");
  EXPECT_EQ(CommandHint(cmd::NameLookupOptions), "Changes options for automatic name resolution");
  EXPECT_FALSE(CommandHint(cmd::RecentFileFirst).has_value());
  EXPECT_EQ(PlainMenuText("&Load Packets...\tCtrl+L"), "Load Packets...");
  EXPECT_EQ(PlainMenuText("&Trigger && Error"), "Trigger & Error");
  EXPECT_EQ(PlainMenuText("T&rigger Sto&p..."), "Trigger Stop...");
}

}  // namespace
}  // namespace zx
