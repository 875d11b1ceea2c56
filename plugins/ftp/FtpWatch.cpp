#include "plugins/ftp/FtpWatch.h"

#include <array>

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "FTP Analysis"},
    {kStringAboutCaption, "About FTP Analysis Plug-In"},
    {kStringAboutText,
     "Detects FTP downloads and logs information\r\non the location of the downloaded file and\r\nthe address "
     "or name of the machine that\r\ninitiated the download."},
}};
constexpr std::array<SummaryCounters::Entry, 3> kCounters = {
    {{"FTP Xfers Initiated", false}, {"FTP Successful Xfers", false}, {"FTP Failed Xfers", false}}};

}  // namespace

FtpWatch::FtpWatch()
    : TransferWatch({{kStrings, 0x0F, 0x0F, zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, kCounters},
                     {kFtpTaxons[0], kFtpTaxons[1], kFtpTaxons[2], kFtpTaxons[3]},
                     "150",
                     4,
                     true,
                     true}) {}

PlugInBase& ThePlugIn() {
  static FtpWatch instance;
  return instance;
}

}  // namespace zxp
