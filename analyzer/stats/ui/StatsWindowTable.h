#pragma once
// The Statistics menu's windows, one row each: the command with its menu item, shortcut, tool-bar
// button and hint, how a new window of the row is opened, and whether HTML output covers it. The
// menus, the commands, HTML Output... and StatsWindows::Open all read this one table; a new
// statistics window is a new row.
#include <span>

#include "analyzer/shell/MenuTables.h"

class QWidget;

namespace zx {

class StatsWindows;
class TView;
class zxCapDoc;

// A new window of a row before it is framed: the window, its model as the view when it has one,
// and the name of its stored placement.
struct NewStatsWindow {
  QWidget* window = nullptr;
  TView* view = nullptr;
  const char* placement = nullptr;
};

struct StatsWindowRow {
  MenuEntryDef menu;
  // Makes the row's window on the capture document; null for the chart windows (Size, History),
  // which ChartWindows opens.
  NewStatsWindow (StatsWindows::*open)(int command, zxCapDoc& doc);
  // The window's control id when HTML output writes its figures (Statistics > HTML Output...
  // offers to open these windows); 0 when it does not.
  int htmlWindowId = 0;
};

std::span<const StatsWindowRow> StatsWindowTable();
// The row of `command`; null when it is not a statistics window's.
const StatsWindowRow* FindStatsWindow(int command);

}  // namespace zx
