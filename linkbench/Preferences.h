#pragma once
// The tools program's preferences and its five lists of recently entered addresses. They live in
// one program-wide object, are read from the settings store once at start and written back once
// at exit (only when the reading succeeded). The tools copy the defaults into a new test when its
// window opens and put every address the user enters at the head of the matching recent list.
//
// All access is on the GUI thread; worker threads only read the copies held by their tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zw {
class SettingsStore;
class MessageSink;
}  // namespace zw

namespace zwl {

inline constexpr std::string_view kCompanyName = "ZW Group";
inline constexpr std::string_view kProductName = "ZWLinkbench";

// Settings root of the program: "Software\ZW Group\<application name>"; sections are subkeys.
std::string SettingsRootFor(std::string_view applicationName = kProductName);

// Section names (subkeys of the root).
inline constexpr std::string_view kPrefsSection = "2.0\\Prefs";
inline constexpr std::string_view kWindowPositionsSection = "2.0\\Window Positions";
inline constexpr std::string_view kAddressesSection = "2.0\\Addresses";
inline constexpr std::string_view kEmailAddressesSection = "2.0\\EmailAddresses";
inline constexpr std::string_view kQueryAddressesSection = "2.0\\QueryAddresses";
inline constexpr std::string_view kWebAddressesSection = "2.0\\WebAddresses";
inline constexpr std::string_view kFtpAddressesSection = "2.0\\FtpAddresses";

// Built-in defaults of the two text preferences (settings of this implementation; only the path
// of the port list is fixed).
inline constexpr std::string_view kDefaultWhoisServer = "whois.internic.net";
inline constexpr std::string_view kDefaultPortDescServer =
    "http://www.iana.org/in-notes/iana/assignments/port-numbers";

// Most recent first.
using RecentList = std::vector<std::string>;

// AddRecentItem: the first entry equal to the text (case counts) is removed, the text goes to the
// head, and when the list then holds more than maxEntries entries the last one is dropped (one
// entry per addition, so a lowered limit shortens a long list gradually).
void AddRecentItem(std::string_view text, RecentList& list, int maxEntries);

// LoadRecentList / SaveRecentList against one section of a store (the section path is complete,
// root included). Count missing or below 0: the list is left alone; 0 or above 50 reads as 10;
// entries "1".."Count" are read until the first empty one. Saving writes "Count" and the entries;
// higher-numbered values from an earlier, longer list stay. SaveRecentList returns false when
// the store could not save.
void LoadRecentList(const zw::SettingsStore& store, std::string_view section, RecentList& list);
bool SaveRecentList(zw::SettingsStore& store, std::string_view section, const RecentList& list);

class Preferences {
 public:
  // Value names of section "2.0\Prefs" (spelling as stored).
  static constexpr std::string_view kStartupTool = "Startup Tool";
  static constexpr std::string_view kShowTrayIcon = "Show Tray Icon";
  static constexpr std::string_view kPacketSize = "Pacekt Size";
  static constexpr std::string_view kIcmpTimeout = "ICMP Timeout";
  static constexpr std::string_view kTcpTimeout = "TCP Timeout";
  static constexpr std::string_view kUdpTimeout = "UDP Timeout";
  static constexpr std::string_view kWhoisServer = "WHOIS Server";
  static constexpr std::string_view kPortDescServer = "PortDesc Server";
  static constexpr std::string_view kMaxRlu = "Max RLU";

  // The preferences (defaults until loaded).
  int startupTool = 1;           // accepted on reading: 1..15 (11..15 name no tool)
  int showTrayIcon = 1;          // any value; 0 = no tray icon
  int packetSize = 64;           // 1..65535
  int icmpTimeout = 1000;        // 10..65535 ms
  int tcpTimeout = 500;          // 10..65535 ms
  int udpTimeout = 2000;         // 10..65535 ms
  std::string whoisServer{kDefaultWhoisServer};        // at least 2 characters
  std::string portDescServer{kDefaultPortDescServer};  // at least 2 characters
  int maxRlu = 10;               // 1..50

  RecentList addresses;       // Ping .. Service Scan hosts
  RecentList emailAddresses;  // Finger
  RecentList queryAddresses;  // Who Is
  RecentList webAddresses;    // kept under "2.0\WebAddresses"
  RecentList ftpAddresses;    // kept under "2.0\FtpAddresses"

  // The store and settings root the preferences are read from and written to. Without a store
  // the preferences cannot be loaded (the stand-in for "no application object").
  void Bind(zw::SettingsStore* store, std::string root = SettingsRootFor());
  zw::SettingsStore* Store() const { return store_; }
  const std::string& Root() const { return root_; }
  std::string SectionPath(std::string_view section) const;  // root + "\" + section

  bool IsLoaded() const { return loaded_; }

  // Reads every value (applying the accepted ranges) and the five lists. False only without a
  // store.
  bool LoadPreferences();
  // LoadPreferences unless already loaded; on failure the message box "Failed to initialize
  // application preferences" (caption "ZWLinkbench - System/Program Error", error icon) through
  // `messages` when given.
  bool LoadPreferencesOnce(zw::MessageSink* messages);
  // Writes the nine values in table order and the five lists, only while loaded. False when not
  // loaded or when the store could not save.
  bool SavePreferences();
  // From now on every save of the bound store that fails (the preferences at exit, a window's
  // position) is shown in `messages` with the file and the reason, once per new reason; the file
  // keeps its previous contents. Null stops that.
  void ReportFailedSaves(zw::MessageSink* messages);
  // The last save, at Exit: the preferences and whatever the store still holds unsaved (window
  // places) are written; when that fails, one message in `messages` says that the changes since
  // the last save are lost, with the reason (the running message, which promises a later save,
  // would be wrong now). True when the file holds every change; false also when never loaded.
  bool SavePreferencesAtExit(zw::MessageSink& messages);
  bool SavePreferencesAndForget();

  // Every value back to its built-in default and the lists emptied (the loaded flag is kept).
  void ResetToDefaults();

  // AddRecentItem with the "Max RLU" limit, one shortcut per list.
  void AddRecentItem(std::string_view text, RecentList& list) const;
  void AddAddress(std::string_view text) { AddRecentItem(text, addresses); }
  void AddEmailAddress(std::string_view text) { AddRecentItem(text, emailAddresses); }
  void AddQueryAddress(std::string_view text) { AddRecentItem(text, queryAddresses); }
  void AddWebAddress(std::string_view text) { AddRecentItem(text, webAddresses); }
  void AddFtpAddress(std::string_view text) { AddRecentItem(text, ftpAddresses); }

 private:
  zw::SettingsStore* store_ = nullptr;
  zw::MessageSink* saveMessages_ = nullptr;
  void WatchSaves();
  std::string root_ = SettingsRootFor();
  bool loaded_ = false;
};

// The program's one preferences object.
Preferences& Prefs();

// Help topic of the options sheet.
inline constexpr int kOptionsHelpTopic = 11;

}  // namespace zwl
