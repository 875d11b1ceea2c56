#pragma once
// The notification dialogs as the program's: Options > Notifications... opens the "Notification
// Options" sheet, and the paging server's going away is told over the main window. The
// registration undoes it.
#include <functional>

#include "analyzer/base/Registration.h"

class QWidget;

namespace zw {
class MessageSink;
}

namespace zx {

struct NotificationDialogsHost {
  // The main window (the dialogs' parent; it exists when the dialogs are installed) and the help
  // contents.
  std::function<QWidget*()> mainWindow;
  std::function<void()> help;
};

[[nodiscard]] Registration InstallNotificationDialogs(NotificationDialogsHost host);

// Paging and the e-mail thread as the application starts and stops them (before the application
// object exists: its shut-down stops them); paging goes over the session bus (BusPaging.h), the
// e-mail thread writes the notification log. A fired trigger's message shows in
// `actionMessages` (boxes without an owner, which must outlast the registration), once the code
// that fired it has returned.
[[nodiscard]] Registration InstallNotificationServices(zw::MessageSink& actionMessages);

}  // namespace zx
