#pragma once
// Edition: everything that differs between the analyzer's two editions, the Ethernet edition
// (program zx, "CableVane") and the Token Ring edition (program zq, "RingVane"). Both are built
// from the same sources; each program's main selects its edition once at start-up and the rest
// of the code asks this object instead of testing the medium itself.

#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

enum class Medium { Ethernet, TokenRing };

struct Edition {
  Medium medium;
  std::string_view programName;   // the executable: "zx" or "zq"
  std::string_view deliverable;   // "ZX" or "ZQ"
  std::string_view productTitle;  // "CableVane" or "RingVane"
  std::string_view maker;         // the maker's name as the settings' key uses it
  std::string_view version;       // the settings' version key

  // The per-user settings root, e.g. "Software\ZW Group\CableVane\3.5".
  std::string PrefsRootKey() const;
  // The file that holds this edition's settings ($XDG_CONFIG_HOME/zwgroup/<programName>.conf).
  std::filesystem::path SettingsFile() const;
  // The edition's per-user data folder ($XDG_DATA_HOME/zwgroup/<programName>).
  std::filesystem::path UserDataFolder() const;
  // The edition's cache folder ($XDG_CACHE_HOME/zwgroup/<programName>).
  std::filesystem::path CacheFolder() const;
};

const Edition& EthernetEdition();
const Edition& TokenRingEdition();

// The edition of this run: the Ethernet edition until a main selects another.
const Edition& CurrentEdition();
void SelectEdition(const Edition& edition);

}  // namespace zx
