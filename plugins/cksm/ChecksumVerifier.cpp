#include "plugins/cksm/ChecksumVerifier.h"

#include <array>

#include "platform/Checksums.h"
#include "plugins/framework/PacketText.h"

namespace zxp {

namespace {

constexpr int kStringBadIpHeader = 2000, kStringBadIcmp = 2001, kStringBadIgmp = 2002, kStringBadUdp = 2003,
              kStringBadTcp = 2004, kStringBadDdp = 2005;

constexpr std::array<PlugInString, 9> kStrings = {{
    {kStringName, "Checksums"},
    {kStringAboutCaption, "About Checksums Plug-In"},
    {kStringAboutText, "Computes and verifies checksums\r\nfor IP and AppleTalk packets."},
    {kStringBadIpHeader, "Bad IP header checksum: 0x%4.4x, should be: 0x%4.4x"},
    {kStringBadIcmp, "Bad ICMP checksum: 0x%4.4x, should be: 0x%4.4x"},
    {kStringBadIgmp, "Bad IGMP checksum: 0x%4.4x, should be: 0x%4.4x"},
    {kStringBadUdp, "Bad UDP checksum: 0x%4.4x, should be: 0x%4.4x"},
    {kStringBadTcp, "Bad TCP checksum: 0x%4.4x, should be: 0x%4.4x"},
    {kStringBadDdp, "Bad AppleTalk checksum: 0x%4.4x, should be: 0x%4.4x"},
}};

constexpr std::array<SummaryCounters::Entry, 6> kEntries = {{
    {"IP Checksum Error", true},
    {"TCP Checksum Error", true},
    {"UDP Checksum Error", true},
    {"ICMP Checksum Error", true},
    {"IGMP Checksum Error", true},
    {"ATalk Checksum Error", true},
}};

constexpr std::uint16_t kCaps = zx::PlugInCaps::kPackets | zx::PlugInCaps::kPacketText | zx::PlugInCaps::kSelect |
                                zx::PlugInCaps::kSummary;

// A stored sum of 0 is "no checksum"; otherwise it is bad when it differs from the right one.
bool Bad(std::uint16_t stored, std::uint16_t correct) { return stored != 0 && stored != correct; }

// The string id and counter of a transport protocol code of CalcIpPayloadChecksum.
struct Transport {
  int string;
  ChecksumCounter counter;
};
Transport TransportOf(int code) {
  switch (code) {
    case zw::kChecksumIcmp: return {kStringBadIcmp, kIcmpError};
    case zw::kChecksumIgmp: return {kStringBadIgmp, kIgmpError};
    case zw::kChecksumTcp: return {kStringBadTcp, kTcpError};
    default: return {kStringBadUdp, kUdpError};
  }
}

}  // namespace

ChecksumVerifier::ChecksumVerifier()
    : PlugInBase({kStrings, kCaps, zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, 0, kEntries}) {}

std::optional<ChecksumVerifier::Finding> ChecksumVerifier::Check(const zx::PacketRecord& record) {
  return CheckAndCount(record, false);
}

std::optional<ChecksumVerifier::Finding> ChecksumVerifier::CheckAndCount(const zx::PacketRecord& record, bool count) {
  if (IsDescendentOfCallback == nullptr) return std::nullopt;
  static constexpr std::uint16_t kIds[] = {kTaxonCksmIp, kTaxonCksmSnapIp, kTaxonCksmAppleTalk};
  const std::int32_t which = IsDescendentOfCallback(record.protocol, kIds, 3);
  if (which < 0 || which > 2) return std::nullopt;
  // Frames below the 802.3/LLC root that the host did not mark as 802.3 are Token Ring frames,
  // whose headers lie behind the routing field.
  const zw::ChecksumMedia media = which == 0 || (record.flags & zx::PacketRecord::kFlagIeee8023) != 0
                                      ? zw::ChecksumMedia::Ethernet
                                      : zw::ChecksumMedia::TokenRing;
  const zw::ByteView frame = record.Data();
  const std::uint32_t captured = record.HeldLength();
  Finding finding;
  auto describe = [&](int id, std::uint16_t stored, std::uint16_t correct) {
    const std::optional<std::string_view> format = String(id);
    // Our own format with two numbers; never text from the packet.
    finding.text = format ? FormatText(std::string(*format).c_str(), stored, correct) : std::string();
  };
  std::uint16_t stored = 0;
  std::uint16_t correct = 0;
  if (which == 2) {
    if (!zw::CalcDdpChecksum(media, frame, captured, stored, correct) || !Bad(stored, correct)) return std::nullopt;
    describe(kStringBadDdp, stored, correct);
    if (count) counters.AddPacket(kDdpError, record.length);
    finding.transportBad = kDdpError;
    return finding;
  }
  if (zw::CalcIpHeaderChecksum(media, frame, captured, stored, correct) && Bad(stored, correct)) {
    describe(kStringBadIpHeader, stored, correct);
    finding.headerBad = true;
    if (count) counters.AddPacket(kIpError, record.length);
  }
  int code = 0;
  if (zw::CalcIpPayloadChecksum(media, frame, captured, stored, correct, code) && Bad(stored, correct)) {
    if ((record.flags2 & zx::PacketRecord::kFlag2ChecksumNotReady) != 0) {
      // The sending host's adapter makes this sum after the frame was taken.
      finding.offloaded = true;
      if (!finding.headerBad) finding.text = kChecksumOffloadedText;
    } else {
      const Transport transport = TransportOf(code);
      describe(transport.string, stored, correct);
      finding.transportBad = transport.counter;
      if (count) counters.AddPacket(transport.counter, record.length);
    }
  }
  if (!finding.Error() && !finding.offloaded) return std::nullopt;
  return finding;
}

void ChecksumVerifier::LogText(const std::string& text, std::uint16_t actions) {
  if ((actions & zx::PlugInActions::kLog) != 0 && LogActionStringCallback != nullptr && !text.empty()) {
    LogActionStringCallback(1, text.c_str());
  }
}

std::int32_t ChecksumVerifier::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr) return -1;
  const std::optional<Finding> finding = CheckAndCount(*params->record, true);
  if (!finding || !finding->Error()) return -1;
  LogText(finding->text, params->actions);
  return 0;
}

std::int32_t ChecksumVerifier::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || params->record == nullptr || params->text == nullptr) return -1;
  const std::optional<Finding> finding = Check(*params->record);
  if (!finding) return -1;
  PutPacketText(params->text, finding->text);
  return 0;
}

std::int32_t ChecksumVerifier::OnApply(zx::PlugInApplyParams* params) {
  if (params == nullptr) return -1;
  if (params->phase != zx::PlugInPhasePacket) return 0;
  if (params->record == nullptr) return -1;
  const std::optional<Finding> finding = Check(*params->record);
  if (!finding || !finding->Error()) return -1;
  LogText(finding->text, params->actions);
  return 0;
}

std::int32_t ChecksumVerifier::OnSelect(zx::PlugInApplyParams* params) {
  if (params == nullptr) return -1;
  if (params->phase != zx::PlugInPhasePacket) return 0;
  if (params->record == nullptr) return -1;
  const std::optional<Finding> finding = Check(*params->record);
  return finding && finding->Error() ? 0 : -1;
}

PlugInBase& ThePlugIn() {
  static ChecksumVerifier instance;
  return instance;
}

}  // namespace zxp
