#include "plugins/hrefwatch/Hrefwatch.h"

#include <array>
#include <string>

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "Web URL"},
    {kStringAboutCaption, "About Web URL Plug-In"},
    {kStringAboutText,
     "Detects accesses to World Wide Web services\r\nover your network and logs the URL retrieved\r\nand the "
     "address or name of the machine that\r\ninitiated the request."},
}};
constexpr std::array<SummaryCounters::Entry, 1> kCounters = {{{"Web URLs", false}}};

struct HttpId {
  std::uint16_t id;
  IpFraming framing;
  Transport transport;
};
// HTTP and HTTP proxy over TCP and UDP, behind Ethernet type 2 and behind SNAP.
constexpr std::array<HttpId, 8> kHttpIds = {{
    {1418, IpFraming::kEthernet, Transport::kTcp},
    {1427, IpFraming::kEthernet, Transport::kTcp},
    {1518, IpFraming::kEthernet, Transport::kUdp},
    {1527, IpFraming::kEthernet, Transport::kUdp},
    {2418, IpFraming::kSnap, Transport::kTcp},
    {2427, IpFraming::kSnap, Transport::kTcp},
    {2518, IpFraming::kSnap, Transport::kUdp},
    {2527, IpFraming::kSnap, Transport::kUdp},
}};

constexpr std::size_t kLoggedPathMax = 1024;

bool IsGet(std::string_view payload) { return payload.size() > 4 && StartsWith(payload, "GET "); }

// The request path of a GET: from byte 4 up to the first blank or the payload's end, cut to
// `limit` characters, controls removed.
std::string RequestPath(std::string_view payload, std::size_t limit) {
  const std::string_view path = payload.substr(4);
  return CleanText(path.substr(0, path.find(' ')), limit);
}

}  // namespace

Hrefwatch::Hrefwatch()
    : WatchPlugIn({kStrings, 0x0F, 0x0F, zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, kCounters}) {}

std::optional<SessionPayload> Hrefwatch::Payload(const zx::PacketRecord* record) {
  if (record == nullptr) return std::nullopt;
  for (const HttpId& http : kHttpIds) {
    if (http.id == record->protocol) return FindPayload(*record, http.framing, http.transport);
  }
  return std::nullopt;
}

std::int32_t Hrefwatch::OnPacket(zx::PlugInPacketParams* params) {
  const std::optional<SessionPayload> payload = Payload(params != nullptr ? params->record : nullptr);
  if (!payload) return zx::kPlugInNotHandled;
  if (IsGet(payload->bytes)) {
    const std::uint8_t* ip = params->record->Bytes() + payload->ipHeader;
    Report(params->actions,
           "http://" + IpName(ip + 16) + RequestPath(payload->bytes, kLoggedPathMax) + " from " + IpName(ip + 12),
           "Web Access", "From CableVane's Web URL plugin:\r\n%s");
  }
  counters.Increment(0);
  return zx::kPlugInHandled;
}

std::int32_t Hrefwatch::OnPacketText(zx::PlugInTextParams* params) {
  const std::optional<SessionPayload> payload = Payload(params != nullptr ? params->record : nullptr);
  if (!payload) return zx::kPlugInNotHandled;
  if (IsGet(payload->bytes)) PutPacketText(params->text, RequestPath(payload->bytes, zx::kPlugInTextSize - 1));
  return zx::kPlugInHandled;
}

std::int32_t Hrefwatch::GetAnswer(const zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  const std::optional<SessionPayload> payload = Payload(params->record);
  return payload && IsGet(payload->bytes) ? zx::kPlugInHandled : zx::kPlugInNotHandled;
}

std::int32_t Hrefwatch::OnApply(zx::PlugInApplyParams* params) { return GetAnswer(params); }
std::int32_t Hrefwatch::OnSelect(zx::PlugInApplyParams* params) { return GetAnswer(params); }

PlugInBase& ThePlugIn() {
  static Hrefwatch instance;
  return instance;
}

}  // namespace zxp
