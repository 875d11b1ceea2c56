#include "plugins/ip/IpDetails.h"

#include <array>

#include "plugins/framework/PacketText.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "IP Details"},
    {kStringAboutCaption, "About IP Details Plug-In"},
    {kStringAboutText, "Displays significant information\r\nfor IP, ARP, and RARP packets."},
}};

constexpr std::array<SummaryCounters::Entry, 9> kEntries = {{
    {"ARP Requests", true},
    {"ARP Responses", true},
    {"ARPs Unanswered", false},
    {"TCP SYNs Seen", false},
    {"TCP FINs Seen", false},
    {"TCP RSTs Seen", false},
    {"RARP Requests", true},
    {"RARP Responses", true},
    {"RARPs Unanswered", false},
}};

constexpr std::uint16_t kCaps = zx::PlugInCaps::kPackets | zx::PlugInCaps::kPacketText | zx::PlugInCaps::kSummary;

// Where the ARP packet of an (R)ARP id lies: 14 over Ethernet type 2, 22 behind SNAP.
bool ArpPlace(std::uint16_t id, bool& snap) {
  switch (id) {
    case kTaxonArpRequest: case kTaxonArpResponse: case kTaxonRarpRequest: case kTaxonRarpResponse:
      snap = false;
      return true;
    case kTaxonSnapArpRequest: case kTaxonSnapArpResponse: case kTaxonSnapRarpRequest: case kTaxonSnapRarpResponse:
      snap = true;
      return true;
    default:
      return false;
  }
}

// Offsets in an ARP packet for Ethernet and IPv4 addresses.
constexpr std::size_t kSenderMac = 8, kSenderIp = 14, kTargetMac = 18, kTargetIp = 24, kArpBody = 28;

// The labels of the first query name from `at`, each followed by ".".
std::string QueryName(zw::ByteView frame, std::size_t at) {
  std::string text;
  for (std::uint8_t length = 0; frame.TryU8(at, length) && length != 0; at += 1u + length) {
    if (!frame.Has(at + 1, length)) break;
    AppendPrintable(text, frame.Sub(at + 1, length).AsChars());
    AppendPrintable(text, ".");
    if (text.size() >= zx::kPlugInTextSize - 1) break;
  }
  return text;
}

}  // namespace

IpDetails::IpDetails()
    : PlugInBase({kStrings, kCaps, zx::PlugInActions::kDisplay, zx::PlugInActions::kDisplay, kEntries}) {}

std::size_t IpDetails::TcpIpHeader(const zx::PacketRecord& record) {
  if (IsDescendentOfCallback == nullptr) return 0;
  static constexpr std::uint16_t kTcp[] = {kTaxonTcp, kTaxonSnapTcp};
  const std::int32_t which = IsDescendentOfCallback(record.protocol, kTcp, 2);
  if (which == 0) return 14;
  if (which == 1) return 22u + LlcRoutingLength(record, true);
  return 0;
}

std::int32_t IpDetails::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr) return -1;
  const zx::PacketRecord& record = *params->record;
  switch (record.protocol) {
    case kTaxonArpRequest: case kTaxonSnapArpRequest:
      counters.AddPacket(kArpRequests, record.length);
      counters.Increment(kArpsUnanswered);
      return 0;
    case kTaxonArpResponse: case kTaxonSnapArpResponse:
      counters.AddPacket(kArpResponses, record.length);
      counters.DecrementIfAbove0(kArpsUnanswered);
      return 0;
    case kTaxonRarpRequest: case kTaxonSnapRarpRequest:
      counters.AddPacket(kRarpRequests, record.length);
      counters.Increment(kRarpsUnanswered);
      return 0;
    case kTaxonRarpResponse: case kTaxonSnapRarpResponse:
      counters.AddPacket(kRarpResponses, record.length);
      counters.DecrementIfAbove0(kRarpsUnanswered);
      return 0;
    default:
      break;
  }
  const std::size_t ip = TcpIpHeader(record);
  if (ip == 0) return -1;
  const zw::ByteView frame = record.Data();
  std::uint8_t first = 0;
  std::uint8_t flags = 0;
  if (frame.TryU8(ip, first) && frame.TryU8(ip + 4u * (first & 0x0Fu) + 13, flags)) {
    if ((flags & 0x01u) != 0) counters.Increment(kTcpFins);
    if ((flags & 0x02u) != 0) counters.Increment(kTcpSyns);
    if ((flags & 0x04u) != 0) counters.Increment(kTcpRsts);
  }
  return 0;
}

std::string IpDetails::ArpText(const zx::PacketRecord& record, std::size_t arp) {
  const zw::ByteView frame = record.Data();
  if (!frame.Has(arp, kArpBody)) return {};
  auto name = [&](std::size_t offset, std::uint16_t type) {
    return LookupNameText(LookupNameCallback, frame.data() + arp + offset, type);
  };
  constexpr std::uint16_t kMac = zx::PlugInAddressType::kPhysical;
  constexpr std::uint16_t kIp = zx::PlugInAddressType::kIp;
  switch (record.protocol) {
    case kTaxonArpRequest: case kTaxonSnapArpRequest:
      return name(kTargetIp, kIp) + " = ?";
    case kTaxonArpResponse: case kTaxonSnapArpResponse:
      return name(kSenderMac, kMac) + " = " + name(kSenderIp, kIp);
    case kTaxonRarpRequest: case kTaxonSnapRarpRequest:
      return "? = " + name(kTargetMac, kMac);
    default:  // RARP response
      return name(kSenderIp, kIp) + " = " + name(kSenderMac, kMac);
  }
}

std::string IpDetails::Describe(const zx::PacketRecord& record) {
  const zw::ByteView frame = record.Data();
  bool snap = false;
  if (ArpPlace(record.protocol, snap)) return ArpText(record, snap ? 22u + LlcRoutingLength(record, true) : 14u);

  const std::uint16_t id = record.protocol;
  const bool dnsTcp = id == kTaxonDnsTcp || id == kTaxonSnapDnsTcp;
  const bool dnsUdp = id == kTaxonDnsUdp || id == kTaxonSnapDnsUdp;
  if (dnsTcp || dnsUdp) {
    const std::size_t ip = id == kTaxonDnsTcp || id == kTaxonDnsUdp ? 14u : 22u + LlcRoutingLength(record, true);
    std::uint8_t first = 0;
    std::uint8_t dataOffset = 0;
    if (frame.TryU8(ip, first)) {
      const std::size_t transport = ip + 4u * (first & 0x0Fu);
      // Over TCP the message follows the segment's header (options included) and a length word.
      if (dnsUdp) {
        std::string name = QueryName(frame, transport + 8 + 12);
        if (!name.empty()) return name;
      } else if (frame.TryU8(transport + 12, dataOffset)) {
        std::string name = QueryName(frame, transport + 4u * (dataOffset >> 4) + 2 + 12);
        if (!name.empty()) return name;
      }
    }
  }

  const std::size_t ip = TcpIpHeader(record);
  std::uint8_t first = 0;
  std::uint32_t sequence = 0;
  std::uint32_t ack = 0;
  if (ip != 0 && frame.TryU8(ip, first)) {
    const std::size_t tcp = ip + 4u * (first & 0x0Fu);
    if (frame.TryBE32(tcp + 4, sequence) && frame.TryBE32(tcp + 8, ack)) {
      return FormatText("Seq#: %10u Ack#: %10u", sequence, ack);
    }
  }
  return {};
}

std::int32_t IpDetails::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || params->record == nullptr || params->text == nullptr) return -1;
  return PutPacketText(params->text, Describe(*params->record));
}

std::int32_t IpDetails::OnApply(zx::PlugInApplyParams* params) {
  if (params == nullptr) return -1;
  if (params->phase != zx::PlugInPhasePacket) return 0;
  if (params->record == nullptr || IsDescendentOfCallback == nullptr) return -1;
  static constexpr std::uint16_t kShown[] = {kTaxonTcp,          kTaxonArpRequest,      kTaxonArpResponse,
                                             kTaxonRarpRequest,  kTaxonRarpResponse,    kTaxonDnsTcp,
                                             kTaxonDnsUdp,       kTaxonSnapTcp,         kTaxonSnapArpRequest,
                                             kTaxonSnapArpResponse, kTaxonSnapRarpRequest, kTaxonSnapRarpResponse,
                                             kTaxonSnapDnsTcp,   kTaxonSnapDnsUdp};
  return IsDescendentOfCallback(params->record->protocol, kShown, std::size(kShown)) >= 0 ? 0 : -1;
}

PlugInBase& ThePlugIn() {
  static IpDetails instance;
  return instance;
}

}  // namespace zxp
