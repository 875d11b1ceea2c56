#include "plugins/telnet/TelnetWatch.h"

#include <array>

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "Telnet"},
    {kStringAboutCaption, "About Telnet Plug-In"},
    {kStringAboutText, "Displays text from active Telnet sessions."},
}};
constexpr std::uint16_t kIds[] = {kTelnetTaxonEthernet, kTelnetTaxonSnap};
constexpr unsigned char kInterpretAsCommand = 255;

}  // namespace

std::string TelnetText(std::string_view payload) {
  payload = payload.substr(0, zx::kPlugInTextSize - 1);
  std::string text;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const auto byte = static_cast<unsigned char>(payload[i]);
    if (byte == kInterpretAsCommand) {
      i += 2;
      continue;
    }
    text.push_back(byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.');
  }
  return text;
}

TelnetWatch::TelnetWatch() : WatchPlugIn({kStrings, zx::PlugInCaps::kPacketText, 1, 1, {}}) {}

std::int32_t TelnetWatch::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || params->record == nullptr) return zx::kPlugInNotHandled;
  const int which = ProtocolIndex(params->record->protocol, kIds);
  if (which < 0) return zx::kPlugInNotHandled;
  const auto payload =
      FindPayload(*params->record, which == 0 ? IpFraming::kEthernet : IpFraming::kSnap, Transport::kTcp);
  if (!payload) return zx::kPlugInNotHandled;
  const std::string text = TelnetText(payload->bytes);
  if (text.empty()) return zx::kPlugInNotHandled;
  PutPacketText(params->text, text);
  return zx::kPlugInHandled;
}

std::int32_t TelnetWatch::OnApply(zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  return ProtocolIndex(params->record->protocol, kIds) >= 0 ? zx::kPlugInHandled : zx::kPlugInNotHandled;
}

PlugInBase& ThePlugIn() {
  static TelnetWatch instance;
  return instance;
}

}  // namespace zxp
