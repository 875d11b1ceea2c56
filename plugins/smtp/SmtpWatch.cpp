#include "plugins/smtp/SmtpWatch.h"

#include <array>

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "SMTP"},
    {kStringAboutCaption, "About SMTP Plug-In"},
    {kStringAboutText, "Displays info for SMTP packets."},
}};
constexpr std::array<SummaryCounters::Entry, 3> kCounters = {
    {{"SMTP Xfers Initiated", false}, {"SMTP Successful Xfers", false}, {"SMTP Failed Xfers", false}}};

}  // namespace

SmtpWatch::SmtpWatch()
    : TransferWatch({{kStrings, 0x0F, zx::PlugInActions::kDisplay, zx::PlugInActions::kDisplay, kCounters},
                     {kSmtpTaxons[0], kSmtpTaxons[1], kSmtpTaxons[2], kSmtpTaxons[3]},
                     "220",
                     3,
                     false,
                     false}) {}

PlugInBase& ThePlugIn() {
  static SmtpWatch instance;
  return instance;
}

}  // namespace zxp
