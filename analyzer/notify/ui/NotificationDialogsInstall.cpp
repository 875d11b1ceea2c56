#include "analyzer/notify/ui/NotificationDialogsInstall.h"

#include <memory>

#include "analyzer/base/NeighbourServices.h"
#include "analyzer/notify/Paging.h"

#include "analyzer/base/ui/QtMessageSink.h"
#include "analyzer/notify/ui/NotificationOptionsSheet.h"

namespace zx {

Registration InstallNotificationDialogs(NotificationDialogsHost host) {
  Registration registration;
  Neighbours().notificationOptionsSheet = [mainWindow = host.mainWindow, help = host.help] {
    RunNotificationOptionsSheet(mainWindow ? mainWindow() : nullptr, help);
  };
  registration.OnUndo([] { Neighbours().notificationOptionsSheet = nullptr; });

  auto pagingMessages = std::make_shared<QtMessageSink>(host.mainWindow ? host.mainWindow() : nullptr);
  SetPagingMessageSink(pagingMessages.get());
  registration.OnUndo([pagingMessages]() mutable {
    SetPagingMessageSink(nullptr);
    pagingMessages.reset();
  });
  return registration;
}

}  // namespace zx
