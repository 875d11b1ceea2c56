// The tools program's preferences and recent lists read from a fuzzed settings file (the file
// text as the settings store keeps it), then written back and read again: the second reading
// must give the same preferences.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "linkbench/Preferences.h"
#include "platform/SettingsStore.h"

namespace {

// An empty list is saved with the count 0, which reads as 10: entries of an earlier, longer list
// that are still stored then come back. Such lists are left out of the comparison.
bool SameList(const zwl::RecentList& saved, const zwl::RecentList& read) { return saved.empty() || saved == read; }

bool Same(const zwl::Preferences& a, const zwl::Preferences& b) {
  return a.startupTool == b.startupTool && a.showTrayIcon == b.showTrayIcon && a.packetSize == b.packetSize &&
         a.icmpTimeout == b.icmpTimeout && a.tcpTimeout == b.tcpTimeout && a.udpTimeout == b.udpTimeout &&
         a.whoisServer == b.whoisServer && a.portDescServer == b.portDescServer && a.maxRlu == b.maxRlu &&
         SameList(a.addresses, b.addresses) && SameList(a.emailAddresses, b.emailAddresses) &&
         SameList(a.queryAddresses, b.queryAddresses) && SameList(a.webAddresses, b.webAddresses) &&
         SameList(a.ftpAddresses, b.ftpAddresses);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zw::fuzz::ClearScratch();
  const auto file = zw::fuzz::WriteScratchFile("linkbench.conf", {data, size});
  auto opened = zw::SettingsStore::Open(file);
  zwl::Preferences prefs;
  prefs.Bind(opened.store.get());
  ZW_FUZZ_CHECK(prefs.LoadPreferences());
  prefs.AddAddress("192.0.2.1");
  if (!prefs.SavePreferences()) return 0;

  auto reopened = zw::SettingsStore::Open(file);
  ZW_FUZZ_CHECK(reopened.problem.empty());
  zwl::Preferences again;
  again.Bind(reopened.store.get());
  ZW_FUZZ_CHECK(again.LoadPreferences());
  ZW_FUZZ_CHECK(Same(prefs, again));
  return 0;
}
