#include "analyzer/pluginhost/ui/PluginHostInstall.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/decode/PacketListHooks.h"
#include "analyzer/filters/SelectPluginHooks.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PluginHostServices.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/PluginMenu.h"
#include "analyzer/shell/AppHooks.h"
#include "analyzer/stats/StatsHooks.h"

#include <QWidget>

#include "analyzer/pluginhost/ui/LogView.h"
#include "analyzer/pluginhost/ui/PluginOptionsDialog.h"

namespace zx {
namespace {

// The menu hook is a plain function: it reaches the host of the run through this.
std::function<void(int, const std::vector<MenuItemDef>&)>& ReplacePopup() {
  static std::function<void(int, const std::vector<MenuItemDef>&)> replace;
  return replace;
}

void RebuildApplyPluginMenu() {
  if (ReplacePopup()) ReplacePopup()(kCmdApplyPluginFirst, ApplyPluginMenuItems());
}

}  // namespace

std::vector<MenuItemDef> ApplyPluginMenuItems() {
  std::vector<MenuItemDef> items;
  for (const PluginMenuItem& item : PluginMenuItems()) {
    MenuItemDef def;
    def.id = item.command;
    def.text = item.text;
    for (std::size_t at = def.text.find('&'); at != std::string::npos; at = def.text.find('&', at + 2)) {
      def.text.insert(at, 1, '&');
    }
    def.grey = item.grayed;
    items.push_back(std::move(def));
  }
  return items;
}

Registration InstallPluginHost(PluginHostWindowsHost host) {
  Registration registration;
  // The application's log and plug-in manager.
  AppPluginHostHooks& app = AppPluginHost();
  app.openLogFile = [] { return OpenLogFile(); };
  app.writeLogStamped = [](std::string_view text) { return WriteLogStamped(text); };
  app.closeLogFile = [] { CloseLogFile(); };
  app.showLogWindow = [] { ShowLogWindow(); };
  app.closeLogWindow = [] { CloseLogWindow(); };
  app.logWindowVisible = [] { return LogWindowVisible(); };
  app.createPluginManager = [](const std::filesystem::path& folder, PluginHostDocument& doc) {
    CreatePluginManager(folder, doc);
  };
  app.destroyPluginManager = [] { DestroyPluginManager(); };
  registration.OnUndo([] { AppPluginHost() = {}; });

  // The capture document's and the statistics' log lines and plug-in messages.
  CaptureNotify().writeLogStamped = [](std::string_view text) { return WriteLogStamped(text); };
  CaptureNotify().broadcastPluginMessage = [](int message) {
    BroadcastPluginMessage(static_cast<std::uint16_t>(message), nullptr);
  };
  registration.OnUndo([] { CaptureNotify() = {}; });

  // The plug-ins' summary values: they read and write snapshot 0 of the running summary, and
  // write theirs into it when the summary asks.
  static SummaryStatsPluginSource summarySource;
  SetPluginSummarySource(&summarySource);
  StatsPlugins().refreshPluginSummaries = [] { RefreshPluginSummaries(); };
  registration.OnUndo([] {
    StatsPlugins() = {};
    SetPluginSummarySource(nullptr);
  });

  // The packet list's plug-in columns.
  PacketListPlugins().pluginPacketText = [](Packet& packet, std::string& text) {
    return GetPluginPacketText(packet, text);
  };
  PacketListPlugins().pluginNameForPacket = [](Packet& packet, std::string& text) {
    return GetPluginNameForPacket(packet, text);
  };
  registration.OnUndo([] { PacketListPlugins() = {}; });

  // The select window's plug-in criterion.
  SelectPlugins().selectingPlugins = [] {
    std::vector<SelectingPlugin> list;
    const std::uint16_t count = GetPluginCount();
    for (std::uint16_t i = 0; i < count; ++i) {
      const TVanePlugin* plugin = GetPlugin(i);
      if (plugin != nullptr && (plugin->caps & PlugInCaps::kSelect) != 0)
        list.push_back({i, std::string(plugin->name, strnlen(plugin->name, sizeof plugin->name))});
    }
    return list;
  };
  SelectPlugins().pluginSelect = [](int index, int phase, const PacketRecord* record, std::uint32_t row) -> int {
    if (index < 0 || index > 0xFFFF) return -1;
    PlugInApplyParams block{};
    block.record = record;
    block.number = static_cast<std::int32_t>(row);
    block.phase = phase;
    return SendPluginMessage(static_cast<std::uint16_t>(index), PlugInMsgSelect, &block);
  };
  registration.OnUndo([] { SelectPlugins() = {}; });

  // The Apply Plug-In pop-up is rebuilt once the plug-ins are loaded (during start-up).
  ReplacePopup() = host.replacePopup;
  const PluginMenuChangedHook previousMenuHook = SetPluginMenuChangedHook(&RebuildApplyPluginMenu);
  registration.OnUndo([previousMenuHook] {
    SetPluginMenuChangedHook(previousMenuHook);
    ReplacePopup() = nullptr;
  });

  // The capture window applies them (and counts them for Options > Plug-Ins..., below).
  CapturePlugins().usable = [](int n) { return IsApplyPluginEnabled(kCmdApplyPluginFirst + n, true, true); };
  CapturePlugins().apply = [](int n, std::span<const std::int32_t> numbers) {
    if (n >= 0 && n < kCmdApplyPluginCount) ApplyPlugin(static_cast<std::uint16_t>(n), numbers);
  };
  registration.OnUndo([] { CapturePlugins() = {}; });

  // The log window, in a child frame of the main window (control id 2104 for the workspace).
  auto logWindow = std::make_shared<LogWindowController>([addChild = host.addChild](TLogView* view) -> QWidget* {
    view->setProperty("controlId", kLogViewResource);
    return addChild ? addChild(view, 2301, view->GetPlacementName()) : view;
  });
  SetLogWindowHost(logWindow.get());
  registration.OnUndo([logWindow]() mutable {
    SetLogWindowHost(nullptr);
    logWindow.reset();
  });

  // Options > Plug-Ins...
  CapturePlugins().getPluginCount = [] { return static_cast<int>(GetPluginCount()); };
  CapturePlugins().showPluginOptionsDialog = [mainWindow = host.mainWindow, help = host.help] {
    ShowPluginOptionsDialog(mainWindow ? mainWindow() : nullptr, help);
  };
  return registration;
}

}  // namespace zx
