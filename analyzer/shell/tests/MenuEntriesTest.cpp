// Commands a module adds at run time: they appear in their pop-up, shortcuts, tool bar and hints
// in the order added, and leave all of them again when their registration goes.
#include "analyzer/shell/MenuTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"

namespace zx {
namespace {

constexpr int kFirst = 9001, kSecond = 9002, kThird = 9003;

std::vector<MenuItemDef> ToolsPopup() {
  for (const MenuItemDef& top : MainMenu(EthernetEdition())) {
    if (top.text == "&Tools") return top.popup;
  }
  return {};
}

std::vector<int> ButtonCommands() {
  std::vector<int> ids;
  for (const ToolButtonDef& b : ToolBarButtons()) ids.push_back(b.command);
  return ids;
}

bool HasKeys(std::string_view keys) {
  return std::any_of(MainAccelerators().begin(), MainAccelerators().end(),
                     [keys](const AcceleratorDef& a) { return a.keys == keys; });
}

TEST(MenuEntriesTest, AddedEntriesShowInOrderAndLeaveWithTheirRegistration) {
  const std::vector<MenuItemDef> toolsBefore = ToolsPopup();
  const std::vector<int> buttonsBefore = ButtonCommands();
  const std::size_t keysBefore = MainAccelerators().size();
  {
    const MenuEntryDef first[] = {{"&Tools", kFirst, "&First\tCtrl+Alt+1", "Ctrl+Alt+1", 0, "Runs the first"},
                                  {"&Tools", kSecond, "&Second", "", 417, "", true}};
    const MenuEntryDef second[] = {{"&Tools", kThird, "&Third", "Ctrl+Alt+3", 421, "Runs the third"}};
    Registration a = AddMenuEntries(first);
    Registration b = AddMenuEntries(second);

    // Added items come first in their pop-up, a separator where an entry asks for one.
    const std::vector<MenuItemDef> tools = ToolsPopup();
    ASSERT_EQ(tools.size(), toolsBefore.size() + 4);
    EXPECT_EQ(tools[0].id, kFirst);
    EXPECT_EQ(tools[0].text, "&First\tCtrl+Alt+1");
    EXPECT_TRUE(tools[1].separator);
    EXPECT_EQ(tools[2].id, kSecond);
    EXPECT_EQ(tools[3].id, kThird);
    EXPECT_EQ(tools[4].id, cmd::CustomizeTools);

    EXPECT_TRUE(HasKeys("Ctrl+Alt+1"));
    EXPECT_TRUE(HasKeys("Ctrl+Alt+3"));
    EXPECT_EQ(MainAccelerators().size(), keysBefore + 2);  // the second entry has no keys

    // The buttons follow the modules' buttons added before, in order.
    const std::vector<int> buttons = ButtonCommands();
    auto secondAt = std::find(buttons.begin(), buttons.end(), kSecond);
    ASSERT_NE(secondAt, buttons.end());
    ASSERT_NE(secondAt + 1, buttons.end());
    EXPECT_EQ(*(secondAt + 1), kThird);
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), kFirst), 0);  // glyph 0: no button

    EXPECT_EQ(CommandHint(kFirst), "Runs the first");
    EXPECT_FALSE(CommandHint(kSecond).has_value());

    // One registration going takes out its own entries only.
    a.Undo();
    EXPECT_FALSE(HasKeys("Ctrl+Alt+1"));
    EXPECT_TRUE(HasKeys("Ctrl+Alt+3"));
    EXPECT_EQ(ToolsPopup().front().id, kThird);
    EXPECT_FALSE(CommandHint(kFirst).has_value());
  }
  // Everything as before.
  EXPECT_EQ(ToolsPopup().size(), toolsBefore.size());
  EXPECT_EQ(ButtonCommands(), buttonsBefore);
  EXPECT_EQ(MainAccelerators().size(), keysBefore);
  EXPECT_FALSE(CommandHint(kThird).has_value());
}

}  // namespace
}  // namespace zx
