#include "plugins/watchkit/WatchPlugIn.h"

#include <array>

#include "plugins/framework/PacketText.h"
#include "plugins/framework/PlugInHelpers.h"
#include "plugins/watchkit/SessionPayload.h"

namespace zxp {

namespace {
// Longest text a report carries (a URL of 1024 characters with two names around it fits).
constexpr std::size_t kReportTextMax = 2048;

PlugInDescription EveryCountReset(PlugInDescription description) {
  description.resetPush = SummaryCounters::ResetPush::kEvery;
  return description;
}
}  // namespace

WatchPlugIn::WatchPlugIn(const PlugInDescription& description) : PlugInBase(EveryCountReset(description)) {}

void WatchPlugIn::Report(std::uint16_t actions, std::string_view text, const char* subject,
                         std::string_view mailBody) {
  const std::string clean = CleanText(text, kReportTextMax);
  if ((actions & zx::PlugInActions::kLog) != 0 && LogActionStringCallback != nullptr) {
    LogActionStringCallback(1, clean.c_str());
  }
  if ((actions & zx::PlugInActions::kPage) != 0 && PagingActionStringCallback != nullptr) {
    PagingActionStringCallback(clean.c_str());
  }
  if ((actions & zx::PlugInActions::kEmail) != 0 && EMailActionStringCallback != nullptr) {
    std::string body;
    if (mailBody.empty()) {
      body = clean;
    } else {
      const std::size_t marker = mailBody.find("%s");
      body = marker == std::string_view::npos
                 ? std::string(mailBody)
                 : std::string(mailBody.substr(0, marker)) + clean + std::string(mailBody.substr(marker + 2));
    }
    EMailActionStringCallback(subject, body.c_str());
  }
}

int WatchPlugIn::ProtocolIndex(std::uint16_t protocol, std::span<const std::uint16_t> ids) {
  if (IsDescendentOfCallback == nullptr || ids.empty()) return -1;
  const std::int32_t index = IsDescendentOfCallback(protocol, ids.data(), static_cast<std::uint16_t>(ids.size()));
  return index >= 0 && static_cast<std::size_t>(index) < ids.size() ? static_cast<int>(index) : -1;
}

std::size_t WatchPlugIn::IpHeaderOffset(const zx::PacketRecord& record, IpFraming framing) {
  if (framing == IpFraming::kEthernet) return 14;
  static constexpr std::uint16_t kTokenRing[] = {kTaxonTokenRingRoot};
  // An Ethernet frame's bytes 1 and 8 are address bytes: only a Token Ring frame has a routing field.
  const bool tokenRing = ProtocolIndex(record.protocol, kTokenRing) == 0;
  return 22 + (tokenRing ? TokenRingRoutingLength(record) : 0);
}

}  // namespace zxp
