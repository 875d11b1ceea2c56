#include "plugins/giantwatch/Giantwatch.h"

#include <array>
#include <string>

#include "plugins/watchkit/SessionPayload.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "Oversize IP"},
    {kStringAboutCaption, "About Oversize IP Plug-In"},
    {kStringAboutText,
     "Detects oversize IP packets that\r\ncan cause computers to crash (also \r\nknown as the 'Ping of Death'."},
}};
constexpr std::array<SummaryCounters::Entry, 1> kCounters = {{{"Oversize IP", false}}};
constexpr std::uint16_t kIds[] = {kGiantTaxonIp};
constexpr std::size_t kIpHeader = 14;

}  // namespace

Giantwatch::Giantwatch()
    : WatchPlugIn({kStrings, 0x0F, 0x0F, zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, kCounters}) {}

std::optional<bool> Giantwatch::Oversize(const zx::PacketRecord* record) {
  if (record == nullptr || ProtocolIndex(record->protocol, kIds) != 0) return std::nullopt;
  if (record->sliceLength != 0) return std::nullopt;
  const zw::ByteView frame = record->Data();
  std::uint16_t totalLength = 0;
  std::uint16_t fragment = 0;
  // Both addresses must be there too, for the report.
  if (!frame.Has(kIpHeader, 20) || !frame.TryBE16(kIpHeader + 2, totalLength) ||
      !frame.TryBE16(kIpHeader + 6, fragment)) {
    return std::nullopt;
  }
  return std::uint32_t{totalLength} + 8u * (fragment & 0x1FFFu) > 65535u;
}

void Giantwatch::ReportOversize(const zx::PacketRecord& record, std::uint16_t actions) {
  const std::uint8_t* ip = record.Bytes() + kIpHeader;
  Report(actions, "Oversize IP packet seen from " + IpName(ip + 12) + " to " + IpName(ip + 16), "Oversize IP");
}

std::int32_t Giantwatch::OnPacket(zx::PlugInPacketParams* params) {
  const std::optional<bool> oversize = Oversize(params != nullptr ? params->record : nullptr);
  if (!oversize) return zx::kPlugInNotHandled;
  if (*oversize) {
    counters.Increment(0);
    ReportOversize(*params->record, params->actions);
  }
  return zx::kPlugInHandled;
}

std::int32_t Giantwatch::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || Oversize(params->record) != std::optional<bool>(true)) return zx::kPlugInNotHandled;
  PutPacketText(params->text, "Oversize IP packet fragment!");
  return zx::kPlugInHandled;
}

std::int32_t Giantwatch::OnApply(zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  if (Oversize(params->record) != std::optional<bool>(true)) return zx::kPlugInNotHandled;
  ReportOversize(*params->record, params->actions);
  return zx::kPlugInHandled;
}

std::int32_t Giantwatch::OnSelect(zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  return Oversize(params->record) == std::optional<bool>(true) ? zx::kPlugInHandled : zx::kPlugInNotHandled;
}

PlugInBase& ThePlugIn() {
  static Giantwatch instance;
  return instance;
}

}  // namespace zxp
