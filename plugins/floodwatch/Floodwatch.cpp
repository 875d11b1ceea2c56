#include "plugins/floodwatch/Floodwatch.h"

#include <array>
#include <string>

#include "plugins/floodwatch/FloodwatchOptions.h"
#include "plugins/framework/PlugInHelpers.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "TCP-SYN"},
    {kStringAboutCaption, "About TCP-SYN Plug-In"},
    {kStringAboutText, "Monitors your network and warns\r\nof possible TCP-SYN attacks."},
}};
constexpr std::array<SummaryCounters::Entry, 1> kCounters = {{{"TCP SYN Acks Outstanding", false}}};
constexpr std::uint16_t kIds[] = {kFloodTaxonTcp};
constexpr std::size_t kIpHeader = 14;
constexpr std::uint8_t kSynAck = 0x12;
constexpr std::uint8_t kAck = 0x10;

}  // namespace

Floodwatch::Floodwatch()
    : WatchPlugIn({kStrings, zx::PlugInCaps::kPackets | zx::PlugInCaps::kSummary | zx::PlugInCaps::kOptions,
                   zx::PlugInActions::kLog | zx::PlugInActions::kPage | zx::PlugInActions::kEmail,
                   zx::PlugInActions::kLog, kCounters}),
      threshold_(kDefaultSynThreshold) {}

std::int32_t Floodwatch::OnLoad(zx::PlugInLoadParams* params) {
  const std::int32_t result = WatchPlugIn::OnLoad(params);
  if (result != 0) return result;
  table_.Clear();
  return 0;
}

std::int32_t Floodwatch::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr || ProtocolIndex(params->record->protocol, kIds) != 0) {
    return zx::kPlugInNotHandled;
  }
  const zw::ByteView frame = params->record->Data();
  std::uint8_t versionAndLength = 0;
  if (!frame.TryU8(kIpHeader, versionAndLength) || !frame.Has(kIpHeader, 20)) return zx::kPlugInHandled;
  const std::size_t tcp = kIpHeader + std::size_t{4} * (versionAndLength & 0x0Fu);
  std::uint8_t flags = 0;
  std::uint32_t sequence = 0;
  std::uint32_t ack = 0;
  if (tcp < kIpHeader + 20 || !frame.TryBE32(tcp + 4, sequence) || !frame.TryBE32(tcp + 8, ack) ||
      !frame.TryU8(tcp + 13, flags)) {
    return zx::kPlugInHandled;
  }
  ServerAddress source{};
  ServerAddress destination{};
  frame.TryCopy(kIpHeader + 12, 4, source.data());
  frame.TryCopy(kIpHeader + 16, 4, destination.data());
  switch (flags & 0x3Fu) {
    case kSynAck: {
      counters.Increment(0);
      if (auto finding = table_.SynAck(source, sequence, threshold_)) {
        Report(params->actions,
               "Server " + IpName(finding->server.data()) + " has received " + std::to_string(finding->count) +
                   " SYN packets with no responses. You should investigate. i = " + std::to_string(finding->slot),
               "TCP SYN Attack");
      }
      break;
    }
    case kAck:
      if (table_.Ack(destination, ack)) counters.DecrementIfAbove0(0);
      break;
    default:
      break;
  }
  return zx::kPlugInHandled;
}

std::int32_t Floodwatch::OnOptions() { return StandardOptions(); }

std::int32_t Floodwatch::RunOptionsDialog() {
  FloodwatchDialogRunner runner = CurrentFloodwatchDialogRunner();
  if (runner == nullptr) return 0;
  FloodwatchOptions options(threshold_);
  if (runner(options)) threshold_ = options.Threshold();
  return 0;
}

std::int32_t Floodwatch::OnReadPrefs(zx::PlugInPrefsParams* params) {
  const zx::PlugInSettingsKey* key = params != nullptr ? params->key : nullptr;
  threshold_ = ThresholdFromStored(ReadDword(key, kSynThresholdValue).value_or(0));
  return 0;
}

std::int32_t Floodwatch::OnWritePrefs(zx::PlugInPrefsParams* params) {
  WriteDword(params != nullptr ? params->key : nullptr, kSynThresholdValue, threshold_);
  return 0;
}

PlugInBase& ThePlugIn() {
  static Floodwatch instance;
  return instance;
}

}  // namespace zxp
