#pragma once
// The statistics windows as the program's: Statistics > Source ... Error and Summary open the
// statistics windows of the capture document, Size and History its chart windows (printing on
// the printer the host gives). Each command is on while there is a capture document.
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

// Registers the statistics commands in `commands` (the application's own table).
Registration InstallStatsWindows(CommandTable& commands, StatsWindowsHost host);

}  // namespace zx
