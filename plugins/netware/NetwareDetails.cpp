#include "plugins/netware/NetwareDetails.h"

#include <array>

#include "plugins/framework/PacketText.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "NetWare Details"},
    {kStringAboutCaption, "About NetWare Details Plug-In"},
    {kStringAboutText, "Displays significant information\r\nfor NetWare packets."},
}};

constexpr std::array<SummaryCounters::Entry, 3> kEntries = {{
    {"NW RIP Unanswered", false},
    {"NW SAP Unanswered", false},
    {"NW NCP Unanswered", false},
}};

constexpr std::uint16_t kCaps = zx::PlugInCaps::kPackets | zx::PlugInCaps::kPacketText | zx::PlugInCaps::kSelect |
                                zx::PlugInCaps::kSummary;

// Members of an IPX family (id minus the family root).
constexpr std::uint16_t kSpx = 1, kRip = 2, kSap = 3, kNcp = 4;
constexpr std::uint16_t kNcpCreate = 14, kNcpRequest = 15, kNcpReply = 16, kNcpBusy = 19;
constexpr std::uint16_t kSapRequest = 33, kSapReply = 34, kRipRequest = 37, kRipReply = 38;

constexpr std::size_t kIpxHeader = 30;  // the payload follows the 30-byte IPX header
constexpr std::size_t kSapNameLength = 48;

bool Selectable(std::uint16_t member) {
  return (member >= 1 && member <= 5) || (member >= 14 && member <= 19) || (member >= 25 && member <= 28) ||
         member == kSapRequest || member == kSapReply || member == kRipRequest || member == kRipReply;
}

std::string RipText(zw::ByteView frame, std::size_t p) {
  std::uint16_t operation = 0;
  std::uint32_t network = 0;
  if (!frame.TryBE16(p, operation) || !frame.TryBE32(p + 2, network)) return {};
  if (operation == 1) return FormatText("0x%08x = ? hops, ? ticks", network);
  std::uint16_t hops = 0;
  std::uint16_t ticks = 0;
  if (operation != 2 || !frame.TryBE16(p + 6, hops) || !frame.TryBE16(p + 8, ticks)) return {};
  return FormatText("0x%08x = %d hops, %d ticks", network, hops, ticks);
}

std::string SapText(zw::ByteView frame, std::size_t p) {
  std::uint16_t query = 0;
  std::uint16_t service = 0;
  if (!frame.TryBE16(p, query) || !frame.TryBE16(p + 2, service)) return {};
  if (query == 1) return FormatText("SAP Query General Svc# %d", service);
  if (query == 3) return FormatText("SAP Query Nearest Svc# %d", service);
  if (query != 2 && query != 4) return {};
  // An answer whose server name is not wholly captured shows no service and no name.
  std::string name;
  if (frame.Has(p + 4, kSapNameLength)) {
    std::string_view field = frame.Sub(p + 4, kSapNameLength).AsChars();
    AppendPrintable(name, field.substr(0, field.find('\0')));
  } else {
    service = 0;
    name = "(null)";
  }
  std::string text = FormatText(query == 2 ? "SAP General Svc# %d=" : "SAP Nearest Svc# %d=", service);
  AppendPrintable(text, name);
  return text;
}

std::string NcpText(zw::ByteView frame, std::size_t p) {
  std::uint16_t type = 0;
  std::uint8_t sequence = 0;
  if (!frame.TryBE16(p, type)) return {};
  if (type == 0x7777) return "Burst";
  if (!frame.TryU8(p + 2, sequence)) return {};
  std::uint8_t value = 0;
  switch (type) {
    case 0x1111: return FormatText("Req Conn: Seq#%03x", sequence);
    case 0x2222:  // the function code follows sequence, connection, task and connection high
      return frame.TryU8(p + 6, value) ? FormatText("Req Seq#%02x, Fcn#%02x", sequence, value) : std::string();
    case 0x3333:
      return frame.TryU8(p + 6, value) ? FormatText("Reply Seq#%02x, Code=%02x", sequence, value) : std::string();
    case 0x5555:
      return frame.TryU8(p + 3, value) ? FormatText("Destroy Seq#%02x, Con#%02x", sequence, value) : std::string();
    case 0x9999: return FormatText("Server Delay Seq#%02x", sequence);
    default: return {};
  }
}

}  // namespace

NetwareDetails::NetwareDetails()
    : PlugInBase({kStrings, kCaps, zx::PlugInActions::kDisplay, zx::PlugInActions::kDisplay, kEntries}) {}

std::optional<NetwareDetails::Place> NetwareDetails::Locate(const zx::PacketRecord& record) {
  if (IsDescendentOfCallback == nullptr) return std::nullopt;
  static constexpr std::uint16_t kRoots[] = {kTaxonIpxRaw8023, kTaxonIpxEthernet, kTaxonIpxLsap, kTaxonIpxSnap};
  static constexpr std::size_t kOffsets[] = {14, 14, 17, 22};
  const std::int32_t family = IsDescendentOfCallback(record.protocol, kRoots, 4);
  if (family < 0 || family > 3) return std::nullopt;
  const bool llc = kRoots[family] != kTaxonIpxEthernet;
  return Place{kOffsets[family] + LlcRoutingLength(record, llc),
               static_cast<std::uint16_t>(record.protocol - kRoots[family])};
}

std::string NetwareDetails::Describe(const zx::PacketRecord& record, const Place& place) {
  const zw::ByteView frame = record.Data();
  const std::size_t p = place.ipx + kIpxHeader;
  const std::uint16_t m = place.member;
  if (m == kSpx) {
    std::uint16_t sequence = 0;
    std::uint16_t ack = 0;
    if (!frame.TryBE16(p + 6, sequence) || !frame.TryBE16(p + 8, ack)) return {};
    return FormatText("Seq#: %6u Ack#: %6u", sequence, ack);
  }
  if (m == kRip || m == kRipRequest || m == kRipReply) return RipText(frame, p);
  if (m == kSap || m == kSapRequest || m == kSapReply) return SapText(frame, p);
  if (m == kNcp || (m >= kNcpCreate && m <= kNcpBusy)) return NcpText(frame, p);
  return {};
}

std::int32_t NetwareDetails::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr) return -1;
  const std::optional<Place> place = Locate(*params->record);
  if (!place) return -1;
  switch (place->member) {
    case kNcpRequest: counters.Increment(kNwNcpUnanswered); break;
    case kNcpReply: counters.DecrementIfAbove0(kNwNcpUnanswered); break;
    case kSapRequest: counters.Increment(kNwSapUnanswered); break;
    case kSapReply: counters.DecrementIfAbove0(kNwSapUnanswered); break;
    case kRipRequest: counters.Increment(kNwRipUnanswered); break;
    case kRipReply: counters.DecrementIfAbove0(kNwRipUnanswered); break;
    default: break;
  }
  return 0;
}

std::int32_t NetwareDetails::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || params->record == nullptr || params->text == nullptr) return -1;
  const std::optional<Place> place = Locate(*params->record);
  if (!place) return -1;
  PutPacketText(params->text, Describe(*params->record, *place));
  return 0;
}

std::int32_t NetwareDetails::Matches(const zx::PlugInApplyParams* params) {
  if (params == nullptr) return -1;
  if (params->phase != zx::PlugInPhasePacket) return 0;
  if (params->record == nullptr) return -1;
  const std::optional<Place> place = Locate(*params->record);
  return place && Selectable(place->member) ? 0 : -1;
}

std::int32_t NetwareDetails::OnApply(zx::PlugInApplyParams* params) { return Matches(params); }
std::int32_t NetwareDetails::OnSelect(zx::PlugInApplyParams* params) { return Matches(params); }

PlugInBase& ThePlugIn() {
  static NetwareDetails instance;
  return instance;
}

}  // namespace zxp
