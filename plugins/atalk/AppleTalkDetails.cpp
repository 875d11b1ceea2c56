#include "plugins/atalk/AppleTalkDetails.h"

#include <array>

#include "plugins/framework/PacketText.h"

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "AppleTalk Details"},
    {kStringAboutCaption, "About AppleTalk Details Plug-In"},
    {kStringAboutText,
     "Displays information for the following \r\nAppleTalk packet types:\r\n"
     "  AppleTalk Address Resolution Protocol (AARP)\r\n  Name Binding Protocol (NBP)\r\n"
     "  AppleTalk Transaction Protocol (ATP)\r\n  AppleTalk Session Protocol (ASP)"},
}};

constexpr std::array<SummaryCounters::Entry, 5> kEntries = {{
    {"AARP Request", true},
    {"AARP Response", true},
    {"AARP Probe", true},
    {"ATalk Multicast", true},
    {"AARP Unanswered", false},
}};

constexpr std::uint16_t kCaps = zx::PlugInCaps::kPackets | zx::PlugInCaps::kPacketText | zx::PlugInCaps::kSummary;

constexpr std::uint16_t kRoots[] = {kTaxonAppleTalkPhase2, kTaxonShortDdp, kTaxonLongDdp, kTaxonAarp,
                                    kTaxonEthernetAarp};
// The families that share the 802.3/LLC root, and so the Token Ring edition.
constexpr bool kLlcFamily[] = {true, false, false, true, false};

// Phase 2 packets described (ids relative to 7100), with the fixed frame offsets of a DDP
// datagram at 22: ATP control 35, bitmap or sequence 36, transaction id 37; ASP session 40 and
// sequence 41; the NBP tuple's object at 42.
constexpr std::uint16_t kNbpFirst = 7105, kNbpLast = 7108;
constexpr std::uint16_t kAtpResponse = 7111, kAtpRelease = 7112;
constexpr std::uint16_t kAspFirst = 7123, kAspLast = 7131;

bool IsAtp(std::uint16_t id) { return id == 7109 || id == 7110 || (id >= 7113 && id <= 7122); }

std::string BitmapText(std::uint8_t bitmap) {
  std::string bits = "%";
  for (int bit = 7; bit >= 0; --bit) bits += ((bitmap >> bit) & 1u) != 0 ? '1' : '0';
  return bits;
}

// object ":" type "@" zone, each a length byte and its characters; what is not captured is left out.
std::string NbpText(zw::ByteView frame, std::size_t at) {
  std::string text;
  static constexpr const char* kSeparators[] = {":", "@", ""};
  for (const char* separator : kSeparators) {
    std::uint8_t length = 0;
    if (!frame.TryU8(at, length) || !frame.Has(at + 1, length)) break;
    AppendPrintable(text, frame.Sub(at + 1, length).AsChars());
    AppendPrintable(text, separator);
    at += 1u + length;
  }
  return text;
}

}  // namespace

AppleTalkDetails::AppleTalkDetails()
    : PlugInBase({kStrings, kCaps, zx::PlugInActions::kDisplay, zx::PlugInActions::kDisplay, kEntries}) {}

std::int32_t AppleTalkDetails::Family(const zx::PacketRecord& record) {
  if (IsDescendentOfCallback == nullptr) return -1;
  const std::int32_t family = IsDescendentOfCallback(record.protocol, kRoots, std::size(kRoots));
  return family >= 0 && family < static_cast<std::int32_t>(std::size(kRoots)) ? family : -1;
}

std::int32_t AppleTalkDetails::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr) return -1;
  const zx::PacketRecord& record = *params->record;
  const std::int32_t family = Family(record);
  if (family < 0) return -1;
  switch (record.protocol) {
    case kTaxonAarpRequest: case kTaxonEthernetAarpRequest:
      counters.AddPacket(kAarpRequest, record.length);
      counters.Increment(kAarpUnanswered);
      break;
    case kTaxonAarpResponse: case kTaxonEthernetAarpResponse:
      counters.AddPacket(kAarpResponse, record.length);
      counters.DecrementIfAbove0(kAarpUnanswered);
      break;
    case kTaxonAarpProbe: case kTaxonEthernetAarpProbe:
      counters.AddPacket(kAarpProbe, record.length);
      break;
    default:
      break;
  }
  // A group destination: the first address bit on the wire, which is the low bit of the first
  // destination byte on Ethernet and the top bit of it (frame byte 2) on Token Ring.
  const bool tokenRing = kLlcFamily[family] && (record.flags & zx::PacketRecord::kFlagIeee8023) == 0;
  std::uint8_t first = 0;
  if (record.Data().TryU8(tokenRing ? 2 : 0, first) && (first & (tokenRing ? 0x80u : 0x01u)) != 0) {
    counters.AddPacket(kAtalkMulticast, record.length);
  }
  return 0;
}

std::string AppleTalkDetails::Describe(const zx::PacketRecord& record) {
  const std::int32_t family = Family(record);
  if (family < 0) return {};
  const std::size_t r = LlcRoutingLength(record, kLlcFamily[family]);
  const zw::ByteView frame = record.Data();
  const std::uint32_t captured = record.HeldLength();
  const std::uint16_t id = record.protocol;
  std::uint16_t network = 0;
  std::uint8_t node = 0;
  std::uint16_t transaction = 0;
  std::uint8_t byte36 = 0;

  if (id == kTaxonAarpRequest) {
    if (captured < 50 + r || !frame.TryBE16(47 + r, network) || !frame.TryU8(49 + r, node)) return {};
    return FormatText("%u.%u = ?", network, node);
  }
  if (id == kTaxonAarpResponse || id == kTaxonAarpProbe) {
    if (captured < 40 + r || !frame.TryBE16(37 + r, network) || !frame.TryU8(39 + r, node)) return {};
    return FormatText("%u.%u = ", network, node) +
           LookupNameText(LookupNameCallback, frame.data() + 30 + r, zx::PlugInAddressType::kPhysical);
  }
  if (id >= kNbpFirst && id <= kNbpLast) {
    if (record.sliceLength != 0) return {};
    return NbpText(frame, 42 + r);
  }
  const bool atp = IsAtp(id) || id == kAtpResponse || id == kAtpRelease;
  const bool asp = id >= kAspFirst && id <= kAspLast;
  if (!atp && !asp) return {};
  if (captured < 39 + r || !frame.TryBE16(37 + r, transaction) || !frame.TryU8(36 + r, byte36)) return {};
  if (asp) {
    std::uint16_t sequence = 0;
    std::uint8_t session = 0;
    if (captured < 43 + r || !frame.TryBE16(41 + r, sequence) || !frame.TryU8(40 + r, session)) return {};
    return FormatText("TransID: %5u Seq#: %5u SessID: %3u", transaction, sequence, session);
  }
  if (id == kAtpResponse) return FormatText("TransID: %5u Seq#: %3u", transaction, byte36);
  if (id == kAtpRelease) return FormatText("TransID: %5u", transaction);
  return FormatText("TransID: %5u Bmap: ", transaction) + BitmapText(byte36);
}

std::int32_t AppleTalkDetails::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || params->record == nullptr || params->text == nullptr) return -1;
  return PutPacketText(params->text, Describe(*params->record));
}

std::int32_t AppleTalkDetails::OnApply(zx::PlugInApplyParams* params) {
  if (params == nullptr) return -1;
  if (params->phase != zx::PlugInPhasePacket) return 0;
  if (params->record == nullptr) return -1;
  const std::uint16_t id = params->record->protocol;
  return (id >= kTaxonAarpRequest && id <= kTaxonAarpProbe) || (id >= kNbpFirst && id <= kAspLast) ? 0 : -1;
}

PlugInBase& ThePlugIn() {
  static AppleTalkDetails instance;
  return instance;
}

}  // namespace zxp
