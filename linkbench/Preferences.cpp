#include "linkbench/Preferences.h"

#include <utility>

#include "platform/MessageBox.h"
#include "platform/SettingsSaveReport.h"
#include "platform/SettingsStore.h"

namespace zwl {

std::string SettingsRootFor(std::string_view applicationName) {
  std::string root = "Software\\";
  root += kCompanyName;
  root += '\\';
  root += applicationName;
  return root;
}

void AddRecentItem(std::string_view text, RecentList& list, int maxEntries) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == text) {
      list.erase(it);
      break;
    }
  }
  list.insert(list.begin(), std::string(text));
  if (static_cast<long>(list.size()) > maxEntries && !list.empty()) list.pop_back();
}

void LoadRecentList(const zw::SettingsStore& store, std::string_view section, RecentList& list) {
  const auto stored = store.GetDword(section, "Count");
  const int count = stored ? static_cast<std::int32_t>(*stored) : -1;
  if (count < 0) return;
  const int entries = (count == 0 || count > 50) ? 10 : count;
  for (int n = 1; n <= entries; ++n) {
    std::string text = store.GetString(section, std::to_string(n)).value_or(std::string());
    if (text.empty()) break;
    list.push_back(std::move(text));
  }
}

bool SaveRecentList(zw::SettingsStore& store, std::string_view section, const RecentList& list) {
  zw::SettingsStore::Batch batch(store);
  store.SetDword(section, "Count", static_cast<std::uint32_t>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) store.SetString(section, std::to_string(i + 1), list[i]);
  return batch.Commit();
}

void Preferences::Bind(zw::SettingsStore* store, std::string root) {
  if (store_ && store_ != store) store_->SetSaveFailureHandler(nullptr);
  store_ = store;
  root_ = std::move(root);
  WatchSaves();
}

std::string Preferences::SectionPath(std::string_view section) const {
  std::string path = root_;
  path += '\\';
  path += section;
  return path;
}

namespace {

constexpr const char* kErrorCaption = "ZWLinkbench - System/Program Error";

int ReadInt(const zw::SettingsStore& store, const std::string& section, std::string_view name, int fallback,
            long low, long high, bool anyValue = false) {
  const auto stored = store.GetDword(section, name);
  if (!stored) return fallback;
  const int value = static_cast<std::int32_t>(*stored);
  if (anyValue) return value;
  return (value >= low && value <= high) ? value : fallback;
}

std::string ReadText(const zw::SettingsStore& store, const std::string& section, std::string_view name,
                     std::string_view fallback) {
  auto stored = store.GetString(section, name);
  if (!stored || stored->size() < 2) return std::string(fallback);
  return *stored;
}

}  // namespace

void Preferences::ResetToDefaults() {
  const bool loaded = loaded_;
  zw::SettingsStore* store = store_;
  std::string root = std::move(root_);
  *this = Preferences();
  loaded_ = loaded;
  store_ = store;
  root_ = std::move(root);
}

bool Preferences::LoadPreferences() {
  if (!store_) return false;
  const zw::SettingsStore& store = *store_;
  const std::string prefs = SectionPath(kPrefsSection);
  startupTool = ReadInt(store, prefs, kStartupTool, 1, 1, 15);
  showTrayIcon = ReadInt(store, prefs, kShowTrayIcon, 1, 0, 0, true);
  packetSize = ReadInt(store, prefs, kPacketSize, 64, 1, 65535);
  icmpTimeout = ReadInt(store, prefs, kIcmpTimeout, 1000, 10, 65535);
  tcpTimeout = ReadInt(store, prefs, kTcpTimeout, 500, 10, 65535);
  udpTimeout = ReadInt(store, prefs, kUdpTimeout, 2000, 10, 65535);
  whoisServer = ReadText(store, prefs, kWhoisServer, kDefaultWhoisServer);
  portDescServer = ReadText(store, prefs, kPortDescServer, kDefaultPortDescServer);
  maxRlu = ReadInt(store, prefs, kMaxRlu, 10, 1, 50);
  LoadRecentList(store, SectionPath(kAddressesSection), addresses);
  LoadRecentList(store, SectionPath(kEmailAddressesSection), emailAddresses);
  LoadRecentList(store, SectionPath(kQueryAddressesSection), queryAddresses);
  LoadRecentList(store, SectionPath(kWebAddressesSection), webAddresses);
  LoadRecentList(store, SectionPath(kFtpAddressesSection), ftpAddresses);
  loaded_ = true;
  return true;
}

bool Preferences::LoadPreferencesOnce(zw::MessageSink* messages) {
  if (loaded_) return true;
  if (LoadPreferences()) return true;
  if (messages)
    messages->Show("Failed to initialize application preferences", kErrorCaption,
                   zw::mb::Ok | zw::mb::IconStop);
  return false;
}

bool Preferences::SavePreferences() {
  if (!loaded_ || !store_) return false;
  zw::SettingsStore& store = *store_;
  zw::SettingsStore::Batch batch(store);
  const std::string prefs = SectionPath(kPrefsSection);
  auto dword = [&](std::string_view name, int value) {
    store.SetDword(prefs, name, static_cast<std::uint32_t>(value));
  };
  dword(kStartupTool, startupTool);
  dword(kShowTrayIcon, showTrayIcon);
  dword(kPacketSize, packetSize);
  dword(kIcmpTimeout, icmpTimeout);
  dword(kTcpTimeout, tcpTimeout);
  dword(kUdpTimeout, udpTimeout);
  store.SetString(prefs, kWhoisServer, whoisServer);
  store.SetString(prefs, kPortDescServer, portDescServer);
  dword(kMaxRlu, maxRlu);
  SaveRecentList(store, SectionPath(kAddressesSection), addresses);
  SaveRecentList(store, SectionPath(kEmailAddressesSection), emailAddresses);
  SaveRecentList(store, SectionPath(kQueryAddressesSection), queryAddresses);
  SaveRecentList(store, SectionPath(kWebAddressesSection), webAddresses);
  SaveRecentList(store, SectionPath(kFtpAddressesSection), ftpAddresses);
  return batch.Commit();
}

void Preferences::ReportFailedSaves(zw::MessageSink* messages) {
  saveMessages_ = messages;
  WatchSaves();
}

void Preferences::WatchSaves() {
  if (!store_) return;
  if (!saveMessages_) {
    store_->SetSaveFailureHandler(nullptr);
    return;
  }
  store_->SetSaveFailureHandler([messages = saveMessages_](const std::string& reason) {
    messages->Show("The preferences could not be saved:\r\n" + reason +
                       "\r\nThe file keeps its previous contents; your changes are kept while the program runs and "
                       "saved with the next change once that works again.",
                   kErrorCaption, zw::mb::Ok | zw::mb::IconStop);
  });
}

bool Preferences::SavePreferencesAtExit(zw::MessageSink& messages) {
  if (!loaded_ || !store_) return false;
  const bool saved = zw::SaveSettingsAtExit(*store_, [this] { return SavePreferences(); }, [&messages](const std::string& text) {
    messages.Show(text, kErrorCaption, zw::mb::Ok | zw::mb::IconStop);
  });
  WatchSaves();  // the program's own report again, not the shared one the exit step leaves behind
  return saved;
}

bool Preferences::SavePreferencesAndForget() {
  const bool saved = SavePreferences();
  loaded_ = false;
  return saved;
}

void Preferences::AddRecentItem(std::string_view text, RecentList& list) const {
  zwl::AddRecentItem(text, list, maxRlu);
}

Preferences& Prefs() {
  static Preferences preferences;
  return preferences;
}

}  // namespace zwl
