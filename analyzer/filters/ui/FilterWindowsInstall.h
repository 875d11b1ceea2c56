#pragma once
// The filter windows as the program's: the packet list's and the statistics' Make Filter opens
// the filter editor (the filter file is saved once a filter is added), their protocol
// descriptions open the protocol descriptions dialog, and Edit > Select opens the one select
// window in a child frame of the main window; the trigger dialog's Set Notification opens the
// notification dialog over the trigger's actions.
#include <functional>

#include "analyzer/base/Registration.h"

class QWidget;

namespace zx {

struct FilterWindowsHost {
  // The main window (the dialogs' parent).
  std::function<QWidget*()> mainWindow;
  // Puts a window into a child frame of the main window.
  std::function<void(QWidget* window, int iconId, const char* placement)> addChild;
  // Opens the help file at its contents (the notification dialog's Help button).
  std::function<void()> help;
};

[[nodiscard]] Registration InstallFilterWindows(FilterWindowsHost host);

}  // namespace zx
