#include "plugins/watchkit/WatchPlugIn.h"

#include <array>

#include "plugins/framework/PacketText.h"
#include "plugins/framework/PlugInHelpers.h"
#include "plugins/watchkit/SessionPayload.h"

namespace zxp {

namespace {
// Longest text a report carries (a URL of 1024 characters with two names around it fits).
constexpr std::size_t kReportTextMax = 2048;
}  // namespace

WatchPlugIn::WatchPlugIn(const WatchDescription& description)
    : PlugInBase(description.strings), description_(description), counts_(description.counters.size(), 0) {}

void WatchPlugIn::GetName(char* buffer) { LoadNameString(buffer); }
std::uint16_t WatchPlugIn::GetCaps() { return description_.caps; }
std::uint16_t WatchPlugIn::GetSupportedActions() { return description_.supportedActions; }
std::uint16_t WatchPlugIn::GetDefaultActions() { return description_.defaultActions; }
std::int32_t WatchPlugIn::OnAbout() { return StandardAbout(); }

std::uint64_t WatchPlugIn::Count(std::size_t index) const { return index < counts_.size() ? counts_[index] : 0; }

void WatchPlugIn::AddCount(std::size_t index) {
  if (index < counts_.size()) ++counts_[index];
}

void WatchPlugIn::TakeCount(std::size_t index) {
  if (index < counts_.size() && counts_[index] != 0) --counts_[index];
}

std::int32_t WatchPlugIn::OnReset() {
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    counts_[i] = 0;
    if (SummaryModifyEntryCallback != nullptr) {
      SummaryModifyEntryCallback(description_.counters[i], zx::PlugInSummaryType::kCount64, &counts_[i]);
    }
  }
  return zx::kPlugInHandled;
}

std::int32_t WatchPlugIn::OnSummary() {
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] != 0 && SummaryModifyEntryCallback != nullptr) {
      SummaryModifyEntryCallback(description_.counters[i], zx::PlugInSummaryType::kCount64, &counts_[i]);
    }
  }
  return zx::kPlugInHandled;
}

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

std::string WatchPlugIn::NameOf(const std::uint8_t* address, std::uint16_t type) {
  return LookupNameText(LookupNameCallback, address, type);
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
