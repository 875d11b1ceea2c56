#include "analyzer/notify/ui/NotificationDialogsInstall.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "analyzer/base/Prefs.h"
#include "analyzer/notify/Action.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/Paging.h"
#include "analyzer/notify/SmtpManager.h"
#include "analyzer/shell/AppHooks.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QTimer>

#include "platform/ui/QtMessageSink.h"
#include "analyzer/notify/ui/BusPaging.h"
#include "analyzer/notify/ui/NotificationOptionsSheet.h"

namespace zx {

namespace {

// A fired trigger's message box opens once the code that fired it has returned (the capture
// window's poll, which does not run again while it is busy): the capture goes on being polled,
// its window updated and the other trigger checked while the box waits for the user. While a
// box with the same text is open or about to open, another is not shown.
class LaterMessages : public zw::MessageSink {
 public:
  explicit LaterMessages(zw::MessageSink& boxes) : state_(std::make_shared<State>()) { state_->boxes = &boxes; }
  // Boxes still waiting to open are dropped.
  void Stop() { state_->boxes = nullptr; }

  int Show(std::string_view text, std::string_view caption, unsigned flags) override {
    std::string shown(text);
    if (state_->boxes == nullptr || !state_->open.insert(shown).second) return 0;
    QTimer::singleShot(0, qApp, [state = state_, shown, title = std::string(caption), flags] {
      if (state->boxes != nullptr) state->boxes->Show(shown, title, flags);
      state->open.erase(shown);
    });
    return zw::idb::Ok;
  }

 private:
  struct State {
    zw::MessageSink* boxes = nullptr;
    std::set<std::string> open;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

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
  auto later = std::make_shared<LaterMessages>(actionMessages);
  SetActionMessageSink(later.get());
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
  registration.OnUndo([paging, later]() mutable {
    AppNotificationHooks& hooks = AppNotifications();
    hooks.loadPagingSettings = nullptr;
    hooks.startSmtpManager = nullptr;
    hooks.stopSmtpManager = nullptr;
    SetPagingConversation(nullptr);
    paging.reset();
    SetActionMessageSink(nullptr);
    later->Stop();
    later.reset();
  });
  return registration;
}

}  // namespace zx
