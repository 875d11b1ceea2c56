#include "analyzer/pluginhost/PluginMenu.h"

#include "analyzer/pluginhost/PluginManager.h"

namespace zx {
namespace {

PluginMenuChangedHook g_menuChangedHook = nullptr;

}  // namespace

std::vector<PluginMenuItem> PluginMenuItems() {
  std::vector<PluginMenuItem> items;
  const std::uint16_t count = GetPluginCount();
  if (count == 0) {
    items.push_back({"(None)", kCmdApplyPluginFirst, true});
    return items;
  }
  for (std::uint16_t i = 0; i < count; ++i) items.push_back({GetPlugin(i)->name, kCmdApplyPluginFirst + i, true});
  return items;
}

bool IsApplyPluginEnabled(int command, bool captureWindowOnTop, bool hasSelection) {
  const int index = command - kCmdApplyPluginFirst;
  if (index < 0 || index >= kCmdApplyPluginCount) return false;
  const TVanePlugin* plugin = GetPlugin(static_cast<std::uint16_t>(index));
  return plugin != nullptr && plugin->enabled != 0 && captureWindowOnTop && hasSelection;
}

bool IsPluginOptionsEnabled() { return GetPluginCount() > 0; }

PluginMenuChangedHook SetPluginMenuChangedHook(PluginMenuChangedHook hook) {
  const PluginMenuChangedHook previous = g_menuChangedHook;
  g_menuChangedHook = hook;
  return previous;
}

void NotifyPluginMenuChanged() {
  if (g_menuChangedHook != nullptr) g_menuChangedHook();
}

}  // namespace zx
