#include "plugins/twinwatch/Twinwatch.h"

#include <algorithm>
#include <array>
#include <new>

#include "plugins/framework/PacketText.h"
#include "plugins/framework/PlugInHelpers.h"
#include "plugins/twinwatch/TwinwatchOptions.h"
#include "platform/FillMarkers.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 4> kStrings = {{
    {kStringName, "Duplicate Address"},
    {kStringAboutCaption, "Duplicate Address Plug-In"},
    {kStringAboutText, "Detects and reports duplicate IP addresses."},
    {kStringDuplicateReport, "Duplicate IP addresses detected! IP: %s; Physical 1: %s; Physical 2: %s"},
}};

constexpr std::uint16_t kCaps = zx::PlugInCaps::kPackets | zx::PlugInCaps::kSummary | zx::PlugInCaps::kOptions;
constexpr std::uint16_t kSupported = zx::PlugInActions::kLog | zx::PlugInActions::kPage | zx::PlugInActions::kEmail;
constexpr std::uint16_t kDefault = zx::PlugInActions::kLog;
constexpr std::array<SummaryCounters::Entry, 1> kCounters = {{{kDuplicateSummaryEntry, false}}};

// IP addresses that never take part: unset, a placeholder, limited broadcast.
bool Skipped(const IpAddress& ip) {
  static constexpr IpAddress kZero = {0, 0, 0, 0};
  static constexpr IpAddress kOnes = {1, 1, 1, 1};
  static constexpr IpAddress kBroadcast = {255, 255, 255, 255};
  return ip == kZero || ip == kOnes || ip == kBroadcast;
}


}  // namespace

Twinwatch::Twinwatch() : PlugInBase({kStrings, kCaps, kSupported, kDefault, kCounters}) {}

std::int32_t Twinwatch::OnLoad(zx::PlugInLoadParams* params) {
  std::int32_t result = PlugInBase::OnLoad(params);
  if (result != 0) return result;
  table_.FreeAll();
  ignored_.clear();
  return 0;
}

std::int32_t Twinwatch::OnUnload() {
  table_.FreeAll();
  std::vector<PhysicalAddress>().swap(ignored_);
  return 0;
}

bool Twinwatch::Ignored(const PhysicalAddress& address) const {
  return std::find(ignored_.begin(), ignored_.end(), address) != ignored_.end();
}

std::int32_t Twinwatch::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr || IsDescendentOfCallback == nullptr) return -1;
  static constexpr std::uint16_t kIpIds[] = {kTaxonIpEthernet, kTaxonIpSnap};
  std::int32_t which = IsDescendentOfCallback(params->record->protocol, kIpIds, 2);
  if (which != 0 && which != 1) return -1;
  // A Token Ring frame has its addresses at 2 and 8 and its IP header behind the routing field.
  const std::size_t ipHeader = IpHeaderOffset(*params->record, which == 0 ? IpFraming::kEthernet : IpFraming::kSnap);
  const std::optional<StationAddresses> stations = FrameStations(*params->record);

  // The held bytes (the slice when the packet was sliced) must reach both IP addresses.
  zw::ByteView frame = params->record->Data();
  AddressTable::Pair source{};
  AddressTable::Pair destination{};
  if (!stations || !frame.TryCopy(ipHeader + 12, 4, source.ip.data()) ||
      !frame.TryCopy(ipHeader + 16, 4, destination.ip.data())) {
    return -1;
  }
  source.mac = stations->source;
  destination.mac = stations->destination;
  if (Ignored(source.mac) || Ignored(destination.mac)) return 0;

  std::array<AddressTable::Pair, 2> fresh;
  std::size_t freshCount = 0;
  for (const AddressTable::Pair& pair : {source, destination}) {
    if (Skipped(pair.ip)) continue;
    AddressTable::Entry* entry = table_.Find(pair.ip);
    if (entry == nullptr) {
      fresh[freshCount++] = pair;
    } else if (entry->mac != pair.mac) {
      if (entry->reports == 0 || !suppress_) {
        Report(pair.ip, pair.mac, entry->mac, params->actions);
        ++entry->reports;  // wraps at 256
        counters.Increment(0);
      }
    }
  }
  // A table that cannot grow drops this packet's new pairs.
  table_.Add(std::span<const AddressTable::Pair>(fresh.data(), freshCount));
  return 0;
}

void Twinwatch::Report(const IpAddress& ip, const PhysicalAddress& seen, const PhysicalAddress& stored,
                       std::uint16_t actions) {
  std::optional<std::string_view> format = String(kStringDuplicateReport);
  if (!format) return;
  std::string text = zw::FillMarkers(*format, {NameOf(ip.data(), zx::PlugInAddressType::kIp),
                                    NameOf(seen.data(), zx::PlugInAddressType::kPhysical),
                                    NameOf(stored.data(), zx::PlugInAddressType::kPhysical)});
  if ((actions & zx::PlugInActions::kLog) != 0 && LogActionStringCallback != nullptr) {
    LogActionStringCallback(1, text.c_str());
  }
  if ((actions & zx::PlugInActions::kPage) != 0 && PagingActionStringCallback != nullptr) {
    PagingActionStringCallback(text.c_str());
  }
  if ((actions & zx::PlugInActions::kEmail) != 0 && EMailActionStringCallback != nullptr) {
    EMailActionStringCallback(kDuplicateMailSubject, text.c_str());
  }
}

std::int32_t Twinwatch::OnReset() {
  table_.Clear();
  return PlugInBase::OnReset();
}

std::int32_t Twinwatch::OnOptions() { return StandardOptions(); }

std::int32_t Twinwatch::RunOptionsDialog() {
  TwinwatchDialogRunner runner = CurrentTwinwatchDialogRunner();
  if (runner == nullptr) return 0;
  TwinwatchOptions options(suppress_, ignored_);
  if (runner(options)) {
    suppress_ = options.suppressRedundantReports;
    ignored_ = options.Addresses();
  }
  return 0;
}

std::int32_t Twinwatch::OnReadPrefs(zx::PlugInPrefsParams* params) {
  const zx::PlugInSettingsKey* key = params != nullptr ? params->key : nullptr;
  if (std::optional<std::uint32_t> flag = ReadDword(key, kSuppressValue)) suppress_ = *flag != 0;
  std::optional<std::vector<std::uint8_t>> stored = ReadBinary(key, kIgnoredValue);
  if (stored && stored->size() >= kBroadcastAddress.size()) {
    // Whole addresses only; bytes left over after the last one are dropped.
    ignored_.assign(stored->size() / kBroadcastAddress.size(), PhysicalAddress{});
    for (std::size_t i = 0; i < ignored_.size(); ++i) {
      std::copy_n(stored->begin() + static_cast<std::ptrdiff_t>(i * 6), 6, ignored_[i].begin());
    }
  } else {
    ignored_.assign(1, kBroadcastAddress);
  }
  return 0;
}

std::int32_t Twinwatch::OnWritePrefs(zx::PlugInPrefsParams* params) {
  const zx::PlugInSettingsKey* key = params != nullptr ? params->key : nullptr;
  WriteDword(key, kSuppressValue, suppress_ ? 1u : 0u);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(ignored_.size() * 6);
  for (const PhysicalAddress& address : ignored_) bytes.insert(bytes.end(), address.begin(), address.end());
  WriteBinary(key, kIgnoredValue, bytes);
  return 0;
}

PlugInBase& ThePlugIn() {
  static Twinwatch instance;
  return instance;
}

}  // namespace zxp
