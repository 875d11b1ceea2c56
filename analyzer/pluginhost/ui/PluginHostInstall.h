#pragma once
// The plug-in host as the program's: the Special menu's Apply Plug-In pop-up follows the loaded
// plug-ins, the capture window applies them, the log window opens in a child frame of the main
// window, and Options > Plug-Ins... opens the Plug-Ins dialog. The registration undoes it.
#include <functional>
#include <vector>

#include "analyzer/base/Registration.h"
#include "analyzer/shell/MenuTables.h"

class QWidget;

namespace zx {

struct PluginHostWindowsHost {
  // Replaces the items of the main window's pop-up whose first item is command `first`.
  std::function<void(int first, const std::vector<MenuItemDef>& items)> replacePopup;
  // Puts a window into a child frame of the main window and returns the frame.
  std::function<QWidget*(QWidget* window, int iconId, const char* placement)> addChild;
  // The main window (the dialogs' parent) and the help contents.
  std::function<QWidget*()> mainWindow;
  std::function<void()> help;
};

// The Apply Plug-In pop-up's items from the loaded plug-ins (a plug-in's name is shown as it is:
// an ampersand is not a mnemonic).
std::vector<MenuItemDef> ApplyPluginMenuItems();

[[nodiscard]] Registration InstallPluginHost(PluginHostWindowsHost host);

}  // namespace zx
