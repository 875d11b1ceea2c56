#include "linkbench/OptionsSheet.h"

#include "linkbench/Preferences.h"

namespace zwl {

COptionsDefaultServers COptionsDefaultServers::FromPreferences(const Preferences& prefs) {
  return {std::to_string(prefs.maxRlu), prefs.whoisServer, prefs.portDescServer};
}

std::optional<FieldProblem> COptionsDefaultServers::Apply(Preferences& prefs) const {
  const auto count = ParseRangedInteger(recentCount, 1, 50);
  if (!count) return FieldProblem{RangeMessage(1, 50), 1043};
  prefs.whoisServer = whoisServer;
  prefs.maxRlu = static_cast<int>(*count);
  prefs.portDescServer = portDescUrl;
  return std::nullopt;
}

LBOptionsGeneral LBOptionsGeneral::FromPreferences(const Preferences& prefs) {
  return {std::to_string(prefs.packetSize), std::to_string(prefs.icmpTimeout), std::to_string(prefs.tcpTimeout),
          std::to_string(prefs.udpTimeout)};
}

std::optional<FieldProblem> LBOptionsGeneral::Apply(Preferences& prefs) const {
  const auto size = ParseRangedInteger(packetSize, 64, 65535);
  if (!size) return FieldProblem{RangeMessage(64, 65535), 1043};
  const auto icmp = ParseRangedInteger(icmpTimeout, 10, 60000);
  if (!icmp) return FieldProblem{RangeMessage(10, 60000), 1042};
  const auto tcp = ParseRangedInteger(tcpTimeout, 10, 60000);
  if (!tcp) return FieldProblem{RangeMessage(10, 60000), 1041};
  const auto udp = ParseRangedInteger(udpTimeout, 10, 60000);
  if (!udp) return FieldProblem{RangeMessage(10, 60000), 1040};
  prefs.packetSize = static_cast<int>(*size);
  prefs.icmpTimeout = static_cast<int>(*icmp);
  prefs.tcpTimeout = static_cast<int>(*tcp);
  prefs.udpTimeout = static_cast<int>(*udp);
  return std::nullopt;
}

const std::vector<std::string_view>& LBOptionsStartupPage::ToolItems() {
  static const std::vector<std::string_view> items = {"Ping",         "Ping Scan",    "Trace Route", "Name Lookup",
                                                      "Name Scan",    "Port Scan",    "Service Scan", "Finger",
                                                      "Whois",        "Throughput"};
  return items;
}

int LBOptionsStartupPage::SelectedItem(const Preferences& prefs) {
  const int index = prefs.startupTool - 1;
  return (index >= 0 && index < static_cast<int>(ToolItems().size())) ? index : -1;
}

void LBOptionsStartupPage::OnSelect(Preferences& prefs, int index) {
  if (index < 0 || index >= static_cast<int>(ToolItems().size())) return;
  prefs.startupTool = index + 1;
}

void LBOptionsStartupPage::OnTrayBox(Preferences& prefs, bool checked, TrayIconSwitch* tray) {
  prefs.showTrayIcon = checked ? 1 : 0;
  if (!tray) return;
  if (checked) tray->AddTrayIcon();
  else tray->DeleteTrayIcon();
}

}  // namespace zwl
