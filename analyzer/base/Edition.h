#pragma once
// Edition: everything that differs between the analyzer's two editions, the Ethernet edition
// (program zx, "CableVane") and the Token Ring edition (program zq, "RingVane"). Both are built
// from the same sources; each program's main selects its edition once at start-up and the rest
// of the code asks this object instead of testing the medium itself.

#include <cstdint>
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

  std::string_view helpFile;         // "ZX.HLP"
  std::string_view contextHelpFile;  // "ZXCSH.HLP"
  std::string_view namesFile;        // the default name file, "CONFIG\ZX.NAM"
  std::string_view filtersFile;      // the default filter file, "CONFIG\ZX.FLT"
  std::string_view logFile;          // "ZXLOG.LOG"
  std::string_view packetExtension;  // ".pkt" or ".zqc"
  std::string_view snifferExtension; // the extension of the Sniffer trace reader: ".ENC" or ".TRC"
  // String 2102: the warning when an adapter's medium is refused ("%s" is the adapter's name).
  std::string_view mediumRefusedText;
  // The first line of every statistics text file.
  std::string_view statsFileTitle;
  // The link speed, in bit/s, the history chart's utilisation assumes when no adapter is open.
  std::uint64_t assumedLinkSpeed;

  // "CableVane Log": the log window's title.
  std::string LogWindowTitle() const;
  // The log lines at start and end: "CableVane Launched", "CableVane Quit".
  std::string LaunchedLogLine() const;
  std::string QuitLogLine() const;
  // A file class of the shell: FileClass("PacketFile") is "CableVane.PacketFile".
  std::string FileClass(std::string_view kind) const;
  // Whether an adapter of this NDIS medium is opened: 0 (802.3) or 3 (WAN) in the Ethernet
  // edition, 1 (802.5) only in the Token Ring edition.
  bool AcceptsMedium(std::uint32_t ndisMedium) const;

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
