#pragma once
// The "Recent &Files" pop-up of the main window's menu: the pop-up that holds command 2200 is
// emptied and refilled from the recent-files list whenever the list changes. Each item carries
// its command id in its data(), like every other menu item.

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace zx {

struct RecentMenuItem;

// Replaces the items of `popup` with `items` (a "&" in a path shows as itself).
void FillRecentFilesMenu(QMenu* popup, const std::vector<RecentMenuItem>& items);

// Makes the recent-files list rebuild the pop-up holding command 2200 in `menuBar` (nothing
// happens while it has none); `onNewAction` is called for each item made (to connect it to the
// command routing). A null menu bar removes the builder.
void InstallRecentFilesMenu(QMenuBar* menuBar, std::function<void(QAction*)> onNewAction = {});

}  // namespace zx
