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

}  // namespace zxp
