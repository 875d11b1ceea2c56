#pragma once
// The logic of the "ZWLinkbench Preferences" sheet (LBPropertySheet): its three pages start from
// the current preferences; the first two store their fields on OK after the range checks, the
// start-up page acts at once on every change (the start-up tool and the tray icon), even when the
// sheet is then cancelled. The changed values reach the settings file at program exit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkbench/DialogFields.h"

namespace zwl {

class Preferences;

inline constexpr std::string_view kOptionsSheetCaption = "ZWLinkbench Preferences";

// Page "General Options" (dialog 572).
struct COptionsDefaultServers {
  std::string recentCount;   // edit 1043, 1..50 "(maximum 50)"
  std::string whoisServer;   // edit 1041
  std::string portDescUrl;   // edit 1076

  static COptionsDefaultServers FromPreferences(const Preferences& prefs);
  // OK: nullopt and the values stored, or the refused field.
  std::optional<FieldProblem> Apply(Preferences& prefs) const;
};

// Page "Default Parameters" (dialog 571).
struct LBOptionsGeneral {
  std::string packetSize;   // edit 1043, 64..65535 bytes
  std::string icmpTimeout;  // edit 1042, 10..60000 ms
  std::string tcpTimeout;   // edit 1041
  std::string udpTimeout;   // edit 1040

  static LBOptionsGeneral FromPreferences(const Preferences& prefs);
  std::optional<FieldProblem> Apply(Preferences& prefs) const;
};

// The tray icon as the start-up page switches it.
class TrayIconSwitch {
 public:
  virtual ~TrayIconSwitch() = default;
  virtual void AddTrayIcon() = 0;
  virtual void DeleteTrayIcon() = 0;
};

// Page "Startup Options" (dialog 570).
class LBOptionsStartupPage {
 public:
  // The items of the drop-down list 1002.
  static const std::vector<std::string_view>& ToolItems();
  // The selection shown: "Startup Tool" - 1, or -1 when that names no item (11..15).
  static int SelectedItem(const Preferences& prefs);
  // A new selection: "Startup Tool" = index + 1 at once.
  static void OnSelect(Preferences& prefs, int index);
  // The check box 1004: "Show Tray Icon" = its state, and the icon added or deleted at once.
  static void OnTrayBox(Preferences& prefs, bool checked, TrayIconSwitch* tray);
};

}  // namespace zwl
