#pragma once
// The statistics windows as the program's: the commands of the statistics window table
// (StatsWindowTable) open the statistics windows of the capture document, Size and History its
// chart windows (printing on the printer the host gives); each is on while there is a capture
// document. Statistics > HTML Output... opens its options dialog, and the summary statistics and
// the HTML output are refreshed once a second.
#include <functional>

#include "analyzer/base/Registration.h"

class QPrinter;
class QWidget;

namespace zx {

class CommandTable;
class TView;

struct StatsWindowsHost {
  // Puts a window into a child frame of the main window (with its model as the view when it has
  // one) and returns the frame.
  std::function<QWidget*(QWidget* window, TView* view, int iconId, const char* placement)> frame;
  // The main window (the dialogs' parent).
  std::function<QWidget*()> mainWindow;
  std::function<bool()> appClosing;
  // The help contents, and the printer of the chart windows (null: none usable).
  std::function<void()> help;
  std::function<QPrinter*()> printer;
};

// Adds the statistics windows' menu items, shortcuts, tool-bar buttons and hints to the main
// window's (before it is built).
[[nodiscard]] Registration AddStatsMenuEntries();

// The summary statistics and the HTML output as the application starts, stops and captures
// with them (before the application object exists: its shut-down stops them).
[[nodiscard]] Registration InstallStatsServices();

// Registers the statistics commands in `commands` (the application's own table), HTML
// Output...'s dialog and the windows it covers.
[[nodiscard]] Registration InstallStatsWindows(CommandTable& commands, StatsWindowsHost host);

}  // namespace zx
