#pragma once
// The Apply Plug-In submenu and the plug-in commands, without any window: the items the main
// frame shows, and the rules that enable them. Without plug-ins the submenu holds one greyed item
// "(None)"; otherwise one item per plug-in in load order, named after it, with command 1700 plus
// its index. The capture window answers only commands 1700-1719, so the first 20 plug-ins can be
// applied and the items of further plug-ins stay disabled.

#include <cstdint>
#include <string>
#include <vector>

namespace zx {

inline constexpr int kCmdApplyPluginFirst = 1700;
inline constexpr int kCmdApplyPluginCount = 20;
inline constexpr int kCmdPluginOptions = 1605;  // "&Plug-Ins..."

struct PluginMenuItem {
  std::string text;
  int command = 0;
  bool grayed = true;  // items start disabled; the enabler decides while the menu is open
};

// The items of the Apply Plug-In submenu for the plug-ins loaded now.
std::vector<PluginMenuItem> PluginMenuItems();

// Whether Apply Plug-In `command` is enabled: a command the capture window answers, for a loaded
// plug-in that is enabled, while the capture window is on top and its packet list has a selection.
bool IsApplyPluginEnabled(int command, bool captureWindowOnTop, bool hasSelection);
// Whether "&Plug-Ins..." is enabled: at least one plug-in is loaded.
bool IsPluginOptionsEnabled();

// The main frame's way to hear that the plug-in items changed (the manager calls it once the
// plug-ins are loaded); null: nobody listens. Returns the hook installed before.
using PluginMenuChangedHook = void (*)();
PluginMenuChangedHook SetPluginMenuChangedHook(PluginMenuChangedHook hook);
// Calls the installed hook.
void NotifyPluginMenuChanged();

}  // namespace zx
