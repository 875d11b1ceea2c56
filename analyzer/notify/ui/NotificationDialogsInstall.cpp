#include "analyzer/notify/ui/NotificationDialogsInstall.h"

#include <memory>

#include "analyzer/base/Prefs.h"
#include "analyzer/notify/Action.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/Paging.h"
#include "analyzer/notify/SmtpManager.h"
#include "analyzer/shell/AppHooks.h"

#include "platform/ui/QtMessageSink.h"
#include "analyzer/notify/ui/BusPaging.h"
#include "analyzer/notify/ui/NotificationOptionsSheet.h"

namespace zx {

Registration InstallNotificationDialogs(NotificationDialogsHost host) {
  Registration registration;
  AppNotifications().notificationOptionsSheet = [mainWindow = host.mainWindow, help = host.help] {
    RunNotificationOptionsSheet(mainWindow ? mainWindow() : nullptr, help);
  };
  registration.OnUndo([] { AppNotifications().notificationOptionsSheet = nullptr; });

  auto pagingMessages = std::make_shared<zw::QtMessageSink>(host.mainWindow ? host.mainWindow() : nullptr);
  SetPagingMessageSink(pagingMessages.get());
  registration.OnUndo([pagingMessages]() mutable {
    SetPagingMessageSink(nullptr);
    pagingMessages.reset();
  });
  return registration;
}

Registration InstallNotificationServices(zw::MessageSink& actionMessages) {
  // The triggers' message action; their sound and program actions use the shipped player and
  // launcher unless a test replaced them.
  SetActionMessageSink(&actionMessages);
  AppNotificationHooks& app = AppNotifications();
  // Pages go to the paging service on the session bus; it is asked for when first used.
  auto paging = std::make_shared<BusPagingConversation>(PagingSessionBusAddress());
  SetPagingConversation(paging.get());
  app.loadPagingSettings = [] { return LoadPagingSettings(); };
  app.startSmtpManager = [] {
    SmtpManagerConfig config;
    config.log = [](std::string_view line) {
      if (const auto& log = AppPluginHost().writeLogStamped) log(line);
    };
    // Read on the user-interface thread, with each queued message.
    config.server = [] {
      return SmtpServerSetting{GetPrefString(kNotificationsSection, "SmtpServer", ""),
                               GetPrefInt(kNotificationsSection, "SmtpServerPort", kDefaultSmtpPort)};
    };
    StartSmtpManager(std::move(config));
  };
  app.stopSmtpManager = [] { StopSmtpManager(); };
  Registration registration;
  registration.OnUndo([paging]() mutable {
    AppNotificationHooks& hooks = AppNotifications();
    hooks.loadPagingSettings = nullptr;
    hooks.startSmtpManager = nullptr;
    hooks.stopSmtpManager = nullptr;
    SetPagingConversation(nullptr);
    paging.reset();
    SetActionMessageSink(nullptr);
  });
  return registration;
}

}  // namespace zx
