#pragma once
// The tables behind the main window's menu bar, shortcuts, tool bar and status-bar hints. The
// window layer builds its widgets from them; tests check them without a display. A module adds
// its own commands at run time (AddMenuEntries), before the main window builds its menus.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Registration.h"

namespace zx {

struct Edition;

// One item of a menu: a command (id > 0), a separator, or a pop-up with its items. `grey` items
// start disabled (their enablers may enable them). Texts keep the mnemonic '&' and, after a tab,
// the key text.
struct MenuItemDef {
  int id = 0;
  std::string text;
  bool grey = false;
  bool separator = false;
  std::vector<MenuItemDef> popup;
};

// The main window's menu bar, top-level pop-ups in order.
std::vector<MenuItemDef> MainMenu(const Edition& edition);

// One shortcut of the main window: the keys as a QKeySequence text ("Ctrl+Shift+H") and the
// command they send.
struct AcceleratorDef {
  std::string_view keys;
  int command;
};
std::span<const AcceleratorDef> MainAccelerators();

// One gadget of the "Standard" tool bar: glyph 0 is a separator.
struct ToolButtonDef {
  int glyph;
  int command;
};
std::span<const ToolButtonDef> ToolBarButtons();

// The status-bar mode gadgets in order (filter, capture, send) with their image strips.
struct StatusGadgetDef {
  int id;
  int strip;
};
std::span<const StatusGadgetDef> StatusGadgets();

// A command a module adds: an item at the front of the top-level pop-up `popup` (after a
// separator when `separatorBefore`), its shortcut (`keys` empty: none), its tool-bar button
// (`glyph` 0: none; the modules' buttons follow the filter buttons, then a separator) and its
// status-bar hint (empty: none).
struct MenuEntryDef {
  std::string_view popup;
  int command = 0;
  std::string_view text;
  std::string_view keys;
  int glyph = 0;
  std::string_view hint;
  bool separatorBefore = false;
};

// Adds `entries` after those added before, in their order; the registration takes them out
// again. Windows built afterwards show them.
Registration AddMenuEntries(std::span<const MenuEntryDef> entries);

// The status-bar hint of a command; empty for commands without one.
std::optional<std::string> CommandHint(int id);

// The item text without the mnemonic marks and the key text ("&Load Packets...\tCtrl+L" →
// "Load Packets..."); "&&" stays one '&'.
std::string PlainMenuText(std::string_view text);

// Every command id that the menu holds, depth first.
std::vector<int> MenuCommandIds(const std::vector<MenuItemDef>& menu);

}  // namespace zx
