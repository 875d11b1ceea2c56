#include "analyzer/base/Edition.h"

#include "platform/AppPaths.h"

namespace zx {
namespace {

constexpr std::string_view kVendorFolder = "zwgroup";

constexpr Edition kEthernet{Medium::Ethernet, "zx", "ZX", "CableVane", "ZW Group", "3.5",
                            "ZX.HLP", "ZXCSH.HLP", "CONFIG\\ZX.NAM", "CONFIG\\ZX.FLT", "ZXLOG.LOG", ".pkt", ".ENC",
                            "The adapter \"%s\" does not support Ethernet.",
                            "# This is an CableVane statistics file created:", 10'000'000};
constexpr Edition kTokenRing{Medium::TokenRing, "zq", "ZQ", "RingVane", "ZW Group", "3.5",
                             "ZQ.HLP", "ZQCSH.HLP", "CONFIG\\ZQ.NAM", "CONFIG\\ZQ.FLT", "ZQLOG.LOG", ".zqc", ".TRC",
                             "The adapter \"%s\" does not support Token Ring.",
                             "# This is a RingVane statistics file created:", 16'000'000};

const Edition* g_current = &kEthernet;

}  // namespace

std::string Edition::PrefsRootKey() const {
  std::string key = "Software\\";
  key += maker;
  key += '\\';
  key += productTitle;
  key += '\\';
  key += version;
  return key;
}

std::string Edition::LogWindowTitle() const { return std::string(productTitle) + " Log"; }
std::string Edition::LaunchedLogLine() const { return std::string(productTitle) + " Launched"; }
std::string Edition::QuitLogLine() const { return std::string(productTitle) + " Quit"; }

std::string Edition::FileClass(std::string_view kind) const {
  std::string name(productTitle);
  name += '.';
  name += kind;
  return name;
}

bool Edition::AcceptsMedium(std::uint32_t ndisMedium) const {
  if (medium == Medium::TokenRing) return ndisMedium == 1;
  return ndisMedium == 0 || ndisMedium == 3;
}

std::filesystem::path Edition::SettingsFile() const { return zw::SettingsFileFor(kVendorFolder, programName); }

std::filesystem::path Edition::UserDataFolder() const {
  return zw::DataHome() / kVendorFolder / std::string(programName);
}

std::filesystem::path Edition::CacheFolder() const {
  return zw::CacheHome() / kVendorFolder / std::string(programName);
}

const Edition& EthernetEdition() { return kEthernet; }
const Edition& TokenRingEdition() { return kTokenRing; }
const Edition& CurrentEdition() { return *g_current; }
void SelectEdition(const Edition& edition) { g_current = &edition; }

}  // namespace zx
