#include "plugins/land/Land.h"

#include <array>
#include <cstring>

#include "plugins/watchkit/SessionPayload.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "Land Attack"},
    {kStringAboutCaption, "About Land Attack Plug-In"},
    {kStringAboutText, "Monitors your network and warns\r\nof possible Land attacks."},
}};
constexpr std::array<SummaryCounters::Entry, 1> kCounters = {{{"Land Attacks", false}}};
constexpr std::uint16_t kIds[] = {kLandTaxonIpEthernet, kLandTaxonIpSnap};

}  // namespace

Land::Land() : WatchPlugIn({kStrings, 0x0F, 0x0F, zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, kCounters}) {}

std::size_t Land::LandHeader(const zx::PacketRecord* record) {
  if (record == nullptr) return 0;
  const int which = ProtocolIndex(record->protocol, kIds);
  if (which < 0) return 0;
  const std::size_t ipHeader = IpHeaderOffset(*record, which == 0 ? IpFraming::kEthernet : IpFraming::kSnap);
  std::array<std::uint8_t, 4> source{};
  std::array<std::uint8_t, 4> destination{};
  const zw::ByteView frame = record->Data();
  if (!frame.TryCopy(ipHeader + 12, 4, source.data()) || !frame.TryCopy(ipHeader + 16, 4, destination.data())) {
    return 0;
  }
  static constexpr std::array<std::uint8_t, 4> kZero = {0, 0, 0, 0};
  static constexpr std::array<std::uint8_t, 4> kOnes = {1, 1, 1, 1};
  if (source != destination || source == kZero || source == kOnes || source[3] == 255) return 0;
  return ipHeader;
}

void Land::ReportLand(const zx::PacketRecord& record, std::size_t ipHeader, std::uint16_t actions) {
  Report(actions, "Possible Land attack on: " + IpName(record.Bytes() + ipHeader + 12), "Land Attack");
}

std::int32_t Land::OnPacket(zx::PlugInPacketParams* params) {
  const std::size_t ipHeader = LandHeader(params != nullptr ? params->record : nullptr);
  if (ipHeader == 0) return zx::kPlugInNotHandled;
  counters.Increment(0);
  ReportLand(*params->record, ipHeader, params->actions);
  return zx::kPlugInHandled;
}

std::int32_t Land::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || LandHeader(params->record) == 0) return zx::kPlugInNotHandled;
  PutPacketText(params->text, "Possible Land Attack!");
  return zx::kPlugInHandled;
}

std::int32_t Land::OnApply(zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  const std::size_t ipHeader = LandHeader(params->record);
  if (ipHeader == 0) return zx::kPlugInNotHandled;
  ReportLand(*params->record, ipHeader, params->actions);
  return zx::kPlugInHandled;
}

std::int32_t Land::OnSelect(zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  return LandHeader(params->record) != 0 ? zx::kPlugInHandled : zx::kPlugInNotHandled;
}

PlugInBase& ThePlugIn() {
  static Land instance;
  return instance;
}

}  // namespace zxp
