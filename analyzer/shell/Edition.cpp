#include "analyzer/shell/Edition.h"

#include "platform/AppPaths.h"

namespace zx {
namespace {

constexpr std::string_view kVendorFolder = "zwgroup";

constexpr Edition kEthernet{Medium::Ethernet, "zx", "ZX", "CableVane", "ZW Group", "3.5"};
constexpr Edition kTokenRing{Medium::TokenRing, "zq", "ZQ", "RingVane", "ZW Group", "3.5"};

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
