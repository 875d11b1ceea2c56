#pragma once
// The "Plug-Ins" dialog's model (Options > Plug-Ins...): one row per loaded plug-in, in load order,
// with its "Enabled" switch, one check box per action it supports and its name. The rows hold
// copies; only OK writes them into the plug-in records. When OK changed anything, the changed
// switches are stored at once (each plug-in's PluginEnabled and ActionFlags) and the capture
// document forgets which plug-in gives each packet's text, so the packet list asks again.
//
// The dialog is also the way to each plug-in's About box (message 12) and options (message 13,
// offered only by plug-ins that have options, and only while the row is enabled).
//
// Runs on the user-interface thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/pluginhost/PluginManager.h"

namespace zx {

struct TPluginOptionsListBoxRecord {
  TVanePlugin* plugin = nullptr;
  std::uint8_t enabled = 0;
  std::uint16_t actions = 0;
};

// The list's columns, left to right.
enum PluginOptionsColumn : int {
  kColumnEnabled = 0,
  kColumnDisplay = 1,  // the four action columns, bits 1, 2, 4, 8
  kColumnLog = 2,
  kColumnPage = 3,
  kColumnMail = 4,
  kColumnName = 5,
  kPluginOptionsColumns = 6,
};

struct PluginOptionsColumnSpec {
  const char* title;    // the header's text (empty for the action columns, which show a picture)
  const char* meaning;  // the key's text for the action columns
  int width;            // pixels; the name column takes what is left
  std::uint16_t action; // the action bit, 0 for the others
};
extern const std::array<PluginOptionsColumnSpec, kPluginOptionsColumns> kPluginOptionsColumnSpecs;

// What a cell shows.
struct PluginOptionsCell {
  bool checkBox = false;  // false: nothing (an action the plug-in does not support) or text
  bool checked = false;
  bool active = false;    // drawn active (an action of a disabled row is drawn inactive)
};

class TPluginOptionsModel {
 public:
  // One row per plug-in of the manager now; nothing selected.
  void SetupWindow();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const TPluginOptionsListBoxRecord& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  PluginOptionsCell Cell(int row, int column) const;
  std::string Name(int row) const;
  // The name is drawn grey when its row is disabled and not selected.
  bool NameGreyed(int row) const;

  // A click on a cell: the "Enabled" cell toggles the row; an action cell toggles the action when
  // the row is enabled and the plug-in supports it. True when something changed.
  bool Click(int row, int column);

  // The selection (-1: none).
  void Select(int row);
  int Selected() const { return selected_; }

  // The buttons.
  bool AboutEnabled() const { return selected_ >= 0; }
  bool OptionsVisible() const;
  bool OptionsEnabled() const;
  // Message 12 or 13 to the selected row's plug-in (nothing when the button is off).
  void About();
  void Options();

  // Whether a row differs from its plug-in's record.
  bool Changed() const;
  // OK: the rows go into the records; when anything changed the switches are stored and the
  // packet-text cache cleared. Returns whether anything changed.
  bool Ok();

 private:
  int IndexOf(const TVanePlugin* plugin) const;
  std::vector<TPluginOptionsListBoxRecord> rows_;
  int selected_ = -1;
};

}  // namespace zx
