#include "analyzer/pluginhost/ui/PluginHostInstall.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analyzer/base/NeighbourServices.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/PluginMenu.h"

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
  // The Apply Plug-In pop-up is rebuilt once the plug-ins are loaded (during start-up).
  ReplacePopup() = host.replacePopup;
  const PluginMenuChangedHook previousMenuHook = SetPluginMenuChangedHook(&RebuildApplyPluginMenu);
  registration.OnUndo([previousMenuHook] {
    SetPluginMenuChangedHook(previousMenuHook);
    ReplacePopup() = nullptr;
  });

  // The capture window applies them.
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
  Neighbours().showPluginOptionsDialog = [mainWindow = host.mainWindow, help = host.help] {
    ShowPluginOptionsDialog(mainWindow ? mainWindow() : nullptr, help);
  };
  registration.OnUndo([] { Neighbours().showPluginOptionsDialog = nullptr; });
  return registration;
}

}  // namespace zx
