#include "plugins/icmp/IcmpWatch.h"

#include <array>

#include "plugins/framework/PacketText.h"
#include "plugins/framework/PlugInHelpers.h"
#include "plugins/icmp/IcmpOptions.h"

namespace zxp {

namespace {

// Type texts are 10000 + type; code texts 20000 + 100 x type + code.
constexpr int kTypeText = 10000, kCodeText = 20000;

constexpr std::array<PlugInString, 40> kStrings = {{
    {kStringName, "ICMP"},
    {kStringAboutCaption, "About ICMP Plug-In"},
    {kStringAboutText, "Records the occurrence of Internet Control\r\nMessage Protocol (ICMP) packets."},
    {10000, "Echo reply"},
    {10003, "Destination unreachable"},
    {10004, "Source quench"},
    {10005, "Redirect"},
    {10008, "Echo"},
    {10009, "Router advertisement"},
    {10010, "Router solicitation"},
    {10011, "Time exceeded"},
    {10012, "Parameter problem"},
    {10013, "Timestamp request"},
    {10014, "Timestamp reply"},
    {10015, "Information request (obsolete)"},
    {10016, "Information reply (obsolete)"},
    {10017, "Address mask request"},
    {10018, "Address mask reply"},
    {20300, "Network unreachable"},
    {20301, "Host unreachable"},
    {20302, "Protocol unreachable"},
    {20303, "Port unreachable"},
    {20304, "Fragmentation needed"},
    {20305, "Source route failed"},
    {20306, "Network unknown"},
    {20307, "Host unknown"},
    {20308, "Source host isolated (obsolete)"},
    {20309, "Network administratively prohibited"},
    {20310, "Host administratively prohibited"},
    {20311, "Network unreachable for this type of service"},
    {20312, "Host unreachable for this type of service"},
    {20313, "Communication administratively prohibited by filtering"},
    {20314, "Host precedence violation"},
    {20315, "Precedence cutoff in effect"},
    {20500, "Network redirect"},
    {20501, "Host redirect"},
    {20502, "Network redirect for this type of service"},
    {20503, "Host redirect for this type of service"},
    {21200, "Unspecified error"},
    {21201, "Required option missing"},
}};

constexpr std::array<SummaryCounters::Entry, kIcmpCounterCount> kEntries = {{
    {"ICMP Packets", true},          {"Ping Responses", true},        {"Ping Requests", true},
    {"Pings Unanswered", false},     {"ICMP Router Advert", true},    {"ICMP Router Solicit", true},
    {"ICMP Time Exceeded", true},    {"ICMP Param Problem", true},    {"ICMP Timestamp Req", true},
    {"ICMP Timestamp Rsp", true},    {"ICMP Obsolete (?)", true},     {"ICMP Addr Mask Req", true},
    {"ICMP Addr Mask Rsp", true},    {"ICMP Source Quench", true},    {"ICMP Net Redirect", true},
    {"ICMP Host Redirect", true},    {"ICMP Net Srv Redirect", true}, {"ICMP Hst Srv Redirect", true},
    {"ICMP Dest Unreach", true},     {"ICMP Net Unreach", true},      {"ICMP Host Unreach", true},
    {"ICMP Proto Unreach", true},    {"ICMP Port Unreach", true},     {"ICMP Frag Needed", true},
    {"ICMP Route Failed", true},     {"ICMP Net Unknown", true},      {"ICMP Host Unknown", true},
    {"ICMP Net Prohibit", true},     {"ICMP Host Prohibit", true},    {"ICMP Net Srv Block", true},
    {"ICMP Host Srv Block", true},   {"ICMP Comm Prohibited", true},  {"ICMP Host Violation", true},
    {"ICMP Precedence Cutoff", true},
}};

constexpr std::uint16_t kCaps =
    zx::PlugInCaps::kPackets | zx::PlugInCaps::kPacketText | zx::PlugInCaps::kSummary | zx::PlugInCaps::kOptions;

// The counter of one type's message (types 3 and 5 go by their codes), if it has one.
std::optional<IcmpCounter> TypeCounter(std::uint8_t type) {
  switch (type) {
    case 0: return kPingResponses;
    case 4: return kSourceQuench;
    case 8: return kPingRequests;
    case 9: return kRouterAdvert;
    case 10: return kRouterSolicit;
    case 11: return kTimeExceeded;
    case 12: return kParamProblem;
    case 13: return kTimestampReq;
    case 14: return kTimestampRsp;
    case 15: case 16: return kObsolete;
    case 17: return kAddrMaskReq;
    case 18: return kAddrMaskRsp;
    default: return std::nullopt;
  }
}

}  // namespace

IcmpWatch::IcmpWatch()
    : PlugInBase({kStrings, kCaps, zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, zx::PlugInActions::kDisplay,
                  kEntries}) {}

std::optional<IcmpWatch::Message> IcmpWatch::Locate(const zx::PacketRecord& record) {
  if (IsDescendentOfCallback == nullptr) return std::nullopt;
  static constexpr std::uint16_t kIds[] = {kTaxonIcmp, kTaxonSnapIcmp};
  const std::int32_t which = IsDescendentOfCallback(record.protocol, kIds, 2);
  if (which != 0 && which != 1) return std::nullopt;
  const std::size_t ip = which == 0 ? 14u : 22u + LlcRoutingLength(record, true);
  // The ICMP header follows the IP header with its options.
  const zw::ByteView frame = record.Data();
  std::uint8_t first = 0;
  if (!frame.TryU8(ip, first) || (first & 0x0Fu) < 5) return std::nullopt;
  // Only a datagram's first fragment holds the ICMP header; a later one holds the rest of its data.
  std::uint8_t flagsHigh = 0, offsetLow = 0;
  if (!frame.TryU8(ip + 6, flagsHigh) || !frame.TryU8(ip + 7, offsetLow)) return std::nullopt;
  if (((flagsHigh & 0x1Fu) | offsetLow) != 0) return std::nullopt;
  Message message{ip + 4u * (first & 0x0Fu), 0, 0};
  if (!frame.TryU8(message.header, message.type) || !frame.TryU8(message.header + 1, message.code)) return std::nullopt;
  return message;
}

void IcmpWatch::Count(const Message& message, std::uint64_t bytes) {
  counters.AddPacket(kIcmpPackets, bytes);
  if (const std::optional<IcmpCounter> counter = TypeCounter(message.type)) counters.AddPacket(*counter, bytes);
  if (message.type == 8) counters.Increment(kPingsUnanswered);
  if (message.type == 0) counters.DecrementIfAbove0(kPingsUnanswered);
  if (message.type == 3) {
    counters.AddPacket(kDestUnreach, bytes);
    if (message.code == 8) {
      counters.AddPacket(kObsolete, bytes);
    } else if (message.code <= 15) {
      // Codes 0-7 and 9-15 have their own entries, in code order.
      const std::size_t offset = message.code < 8 ? message.code : message.code - 1u;
      counters.AddPacket(kNetUnreach + offset, bytes);
    }
  }
  if (message.type == 5 && message.code <= 3) counters.AddPacket(kNetRedirect + message.code, bytes);
}

std::string IcmpWatch::Describe(const zx::PacketRecord& record, const Message& message) {
  const zw::ByteView frame = record.Data();
  const std::optional<std::string_view> typeText = String(kTypeText + message.type);
  const std::optional<std::string_view> codeText = String(kCodeText + 100 * message.type + message.code);
  // "<text>: <name of the IP address at offset>"; nothing when the address is not captured.
  auto withAddress = [&](std::optional<std::string_view> text, std::size_t offset) -> std::string {
    if (!text || !frame.Has(message.header + offset, 4)) return {};
    return std::string(*text) + ": " +
           LookupNameText(LookupNameCallback, frame.data() + message.header + offset, zx::PlugInAddressType::kIp);
  };
  switch (message.type) {
    case 3: return withAddress(codeText, 24);  // the destination of the quoted datagram
    case 4: case 11: case 12: return withAddress(typeText, 24);
    case 5: return withAddress(codeText, 4);  // the gateway
    case 18: return withAddress(typeText, 8);  // the address mask
    default:
      if (codeText) return std::string(*codeText);
      return typeText ? std::string(*typeText) : std::string();
  }
}

void IcmpWatch::Log(const zx::PacketRecord& record, const Message& message, std::uint16_t actions) {
  if ((actions & zx::PlugInActions::kLog) == 0 || !Shown(message) || LogActionStringCallback == nullptr) return;
  const std::string text = Describe(record, message);
  if (!text.empty()) LogActionStringCallback(1, text.c_str());
}

std::int32_t IcmpWatch::OnPacket(zx::PlugInPacketParams* params) {
  if (params == nullptr || params->record == nullptr) return -1;
  const std::optional<Message> message = Locate(*params->record);
  if (!message) return -1;
  // Byte counts grow by the packet's length as seen (a sliced packet counts whole, as the
  // analyzer's own byte figures and the other plug-ins' pairs count it).
  Count(*message, params->record->length);
  Log(*params->record, *message, params->actions);
  return 0;
}

std::int32_t IcmpWatch::OnPacketText(zx::PlugInTextParams* params) {
  if (params == nullptr || params->record == nullptr || params->text == nullptr) return -1;
  const std::optional<Message> message = Locate(*params->record);
  if (!message) return -1;
  if (Shown(*message)) PutPacketText(params->text, Describe(*params->record, *message));
  return 0;
}

std::int32_t IcmpWatch::OnApply(zx::PlugInApplyParams* params) {
  if (params == nullptr) return -1;
  if (params->phase != zx::PlugInPhasePacket || params->record == nullptr) return 0;
  if (const std::optional<Message> message = Locate(*params->record)) Log(*params->record, *message, params->actions);
  return 0;
}

std::int32_t IcmpWatch::OnOptions() { return StandardOptions(); }

std::int32_t IcmpWatch::RunOptionsDialog() {
  IcmpDialogRunner runner = CurrentIcmpDialogRunner();
  if (runner == nullptr) return 0;
  IcmpOptions options(logPings_);
  if (runner(options)) logPings_ = options.LogPings();
  return 0;
}

std::int32_t IcmpWatch::OnReadPrefs(zx::PlugInPrefsParams* params) {
  const zx::PlugInSettingsKey* key = params != nullptr ? params->key : nullptr;
  if (std::optional<std::uint32_t> value = ReadDword(key, kLogPingsValue)) logPings_ = *value != 0;
  return 0;
}

std::int32_t IcmpWatch::OnWritePrefs(zx::PlugInPrefsParams* params) {
  WriteDword(params != nullptr ? params->key : nullptr, kLogPingsValue, logPings_ ? 1u : 0u);
  return 0;
}

PlugInBase& ThePlugIn() {
  static IcmpWatch instance;
  return instance;
}

}  // namespace zxp
