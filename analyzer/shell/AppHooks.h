#pragma once
// What the application object and its commands ask of the subsystems above the shell: the
// notification log and the plug-in manager (InstallPluginHost fills them), the decoder indexes
// (InstallDecodeWindows), paging, e-mail and the notification options (InstallNotificationServices,
// InstallNotificationDialogs), the summary statistics and the HTML output (InstallStatsServices,
// InstallStatsWindows), and the option dialogs of other windows (InstallCaptureWindows,
// InstallDisplayOptions). Each installer empties its entries again when its registration ends.
// An empty entry is a service the program does not have: the caller does nothing and its command
// is off. The accessors are inline so that an installer includes this header alone.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace zx {

class PluginHostDocument;
class zxCapDoc;

struct AppPluginHostHooks {
  // The notification log (writeLogStamped answers -1 without a log).
  std::function<bool()> openLogFile;
  std::function<int(std::string_view text)> writeLogStamped;
  std::function<void()> closeLogFile, showLogWindow, closeLogWindow;
  std::function<bool()> logWindowVisible;
  // The plug-ins of `folder`, over the capture document.
  std::function<void(const std::filesystem::path& folder, PluginHostDocument& doc)> createPluginManager;
  std::function<void()> destroyPluginManager;
};
inline AppPluginHostHooks& AppPluginHost() {
  static AppPluginHostHooks hooks;
  return hooks;
}

struct AppDecodeHooks {
  std::function<void()> deleteDecoderIndexes;
};
inline AppDecodeHooks& AppDecoding() {
  static AppDecodeHooks hooks;
  return hooks;
}

struct AppNotificationHooks {
  std::function<bool()> loadPagingSettings;
  std::function<void()> startSmtpManager, stopSmtpManager;
  // Options > Notifications...
  std::function<void()> notificationOptionsSheet;
};
inline AppNotificationHooks& AppNotifications() {
  static AppNotificationHooks hooks;
  return hooks;
}

// A statistics window whose figures the HTML output writes: the command that opens it and its
// window's control id.
struct HtmlStatisticsWindow {
  int command = 0;
  int windowId = 0;
};

struct AppStatsHooks {
  std::function<void(zxCapDoc& doc)> startSummaryStats;
  std::function<void()> stopSummaryStats;
  std::function<void()> startHtmlOutput, stopHtmlOutput;
  // Statistics > HTML Output...
  std::function<void()> htmlOptionsDialog;
  // The windows HTML output covers, in the order they are opened.
  std::vector<HtmlStatisticsWindow> htmlWindows;
};
inline AppStatsHooks& AppStatistics() {
  static AppStatsHooks hooks;
  return hooks;
}

struct AppOptionDialogs {
  std::function<bool(int& kbits)> networkSpeedDialog;  // true on OK
  std::function<void()> captureOptionsDialog, displayOptionsSheet;
};
inline AppOptionDialogs& AppDialogs() {
  static AppOptionDialogs hooks;
  return hooks;
}

}  // namespace zx
