#pragma once
// A recording stand-in for the windows, the capture subsystem and the neighbouring services of
// the application object: every call lands in one list of events, in order.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/shell/App.h"
#include "analyzer/shell/AppHooks.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {

class Recorder {
 public:
  void Add(std::string event) { events.push_back(std::move(event)); }
  std::vector<std::string> events;
  // The events from `first` on (empty when it never happened).
  std::vector<std::string> From(const std::string& first) const {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i] == first) return {events.begin() + static_cast<std::ptrdiff_t>(i), events.end()};
    }
    return {};
  }
  bool Has(const std::string& event) const {
    for (const auto& e : events)
      if (e == event) return true;
    return false;
  }
};

class RecordingAppUi : public AppUi {
 public:
  explicit RecordingAppUi(Recorder& r) : r_(r) {}
  void ShowMessageNoOwner(std::string_view text, unsigned flags) override {
    messages.push_back({std::string(text), flags});
    r_.Add("message");
  }
  bool InitContextHelp() override { r_.Add("context help"); return contextHelp; }
  void Beep() override { r_.Add("beep"); }
  void ShowSplash() override { r_.Add("splash"); }
  bool CreateMainFrame() override { r_.Add("main frame"); return true; }
  ToolBarPlace GetToolBarPlace() override { return place; }
  void DockToolBar(const ToolBarPlace& p) override {
    r_.Add("dock tool bar " + std::to_string(p.side) + " " + std::to_string(p.left) + "," + std::to_string(p.top));
    place = p;
    toolBarVisible = true;
  }
  void UndockToolBar() override { r_.Add("undock tool bar"); toolBarVisible = false; }
  bool ToolBarVisible() override { return toolBarVisible; }
  bool StatusBarVisible() override { return statusBarVisible; }
  void ToggleStatusBar() override { r_.Add("toggle status bar"); statusBarVisible = !statusBarVisible; }
  bool RestoreMainPlacement() override { r_.Add("restore main placement"); return placementRestored; }
  void ShowMainDefault() override { r_.Add("show main default"); }
  void PostCommand(int id) override { r_.Add("post " + std::to_string(id)); }
  std::vector<int> ChildControlIds() override { return children; }
  void WrapView(TView& view) override { r_.Add("wrap " + std::string(view.GetViewName())); }
  bool WindowsCanClose() override { r_.Add("windows can close"); return windowsAgree; }
  bool OpenHelp(int contextId) override {
    r_.Add("help " + std::to_string(contextId));
    return helpInstalled;
  }
  void CloseHelp() override { r_.Add("close help"); }
  void FileTypesChanged(const std::filesystem::path&) override { r_.Add("file types changed"); }

  struct Message {
    std::string text;
    unsigned flags;
  };
  std::vector<Message> messages;
  bool contextHelp = true;
  bool helpInstalled = true;
  bool placementRestored = false;
  bool toolBarVisible = false;
  bool statusBarVisible = false;
  bool windowsAgree = true;
  ToolBarPlace place{1, 30, 40};
  std::vector<int> children;

 private:
  Recorder& r_;
};

// Empties every hook the application calls (no service there).
inline void ClearAppHooks() {
  AppPluginHost() = {};
  AppDecoding() = {};
  AppNotifications() = {};
  AppStatistics() = {};
  AppDialogs() = {};
}

// Every service the application's start-up and shut-down call records its name.
inline void InstallRecordingNeighbours(Recorder& r) {
  ClearAppHooks();
  auto rec = [&r](const char* name) { return [&r, name] { r.Add(name); }; };
  AppDecoding().deleteDecoderIndexes = rec("deleteDecoderIndexes");
  AppPluginHostHooks& host = AppPluginHost();
  host.openLogFile = [&r] {
    r.Add("openLogFile");
    return true;
  };
  host.writeLogStamped = [&r](std::string_view text) {
    r.Add("log " + std::string(text));
    return 0;
  };
  host.closeLogFile = rec("closeLogFile");
  host.createPluginManager = [&r](const std::filesystem::path& folder, PluginHostDocument&) {
    r.Add("createPluginManager " + folder.filename().string());
  };
  host.destroyPluginManager = rec("destroyPluginManager");
  AppNotificationHooks& notifications = AppNotifications();
  notifications.loadPagingSettings = [&r] {
    r.Add("loadPagingSettings");
    return true;
  };
  notifications.startSmtpManager = rec("startSmtpManager");
  notifications.stopSmtpManager = rec("stopSmtpManager");
  AppStatsHooks& stats = AppStatistics();
  stats.startSummaryStats = [&r](zxCapDoc&) { r.Add("startSummaryStats"); };
  stats.stopSummaryStats = rec("stopSummaryStats");
  stats.startHtmlOutput = rec("startHtmlOutput");
  stats.stopHtmlOutput = rec("stopHtmlOutput");
}

}  // namespace zx::test
