#pragma once
// The table of trace formats Tracewise reads: per format its code, name, file extensions, the
// detector that recognises it from the start of a file, the probe that finds the network
// (topology) of a file of the format, and its reader. DetectTraceFormat, DetectTraceTopology,
// TraceFormatName and ReadTraceFile only walk this table; each format lives in its own file
// (the *Reader.cpp files) and adds one entry to the list in TraceFormats.cpp.

#include <cstdint>
#include <filesystem>
#include <array>
#include <span>
#include <string_view>

#include "expert/readers/TraceReader.h"
#include "platform/ByteReader.h"

namespace tw {

inline bool StartsWith(zw::ByteView header, std::string_view text) {
  return header.AsChars().starts_with(text);
}
inline bool Contains(zw::ByteView header, std::string_view text) {
  return header.AsChars().find(text) != std::string_view::npos;
}

// The first bytes of a file as detection sees them.
struct DetectionInput {
  zw::ByteView header;          // the first 200 bytes (fewer in a short file, at least 40)
  std::int64_t size = 0;        // the file's size
  std::string_view upperName;   // the file name in capitals
  bool NameHas(std::string_view text) const noexcept { return upperName.find(text) != std::string_view::npos; }
};

// What a topology probe works with: the open file after its first bytes, those bytes, and the
// analysis state (a probe may run a probe-only read).
struct TopologyInput {
  TraceInput& input;
  zw::ByteView header;          // the first 140 bytes (fewer in a short file)
  std::string_view upperName;
  const std::filesystem::path& path;
  TracewiseAnalysis& analysis;
  TraceEnvironment& env;
};

struct TraceFormat {
  std::uint8_t code;
  std::string_view name;                        // shown in the status bar and the File Summary
  std::string_view key;                         // a short name: fuzz corpus files, benchmarks
  std::array<std::string_view, 2> extensions;  // in capitals, with the dot ("" when unused)
  // True when the file name must hold one of `extensions` before `detect` is asked (the
  // formats without a signature of their own).
  bool needsExtension;
  // True when the first bytes are this format's. May note what the reader needs later (the
  // Sniffer compressed flag, the Observer address table).
  bool (*detect)(const DetectionInput& in, TracewiseAnalysis& analysis, TraceEnvironment& env);
  // The network of a file of this format: kEthernet, kTokenRing, 2-4 other media or
  // kTopologyUnknown.
  std::uint8_t (*topology)(TopologyInput& in);
  TraceReaderFn read;
};

// Every format, in the order detection asks them: our own packet files first (the bytes after
// their header are frame bytes and must never make one look like another format), then the
// formats that start with a signature, then the ones recognised by looser tests (see the list
// in TraceFormats.cpp).
std::span<const TraceFormat* const> TraceFormats();

// The format of a file told by its first bytes, asking only the formats whose files take its
// extension (a ".PKT" file: the analyzer's packet file or FireBerd 500); kFormatNotATrace when
// none of them claims it or the file cannot be read. Shows nothing and changes no analysis, so
// that a file dialog may name its files by it from any thread.
std::uint8_t DetectTraceFormatByExtension(const std::filesystem::path& path);

// The entry of a format code, or nullptr (code 12, kFormatNotATrace and unknown codes).
const TraceFormat* FindTraceFormat(std::uint8_t formatCode);

// The table entries, one per format file.
extern const TraceFormat kPacketFileFormat, kSnifferFormat, kLanalyzerFormat, kDa30Format, kLanDecoderFormat,
    kLanWatchFormat, kNetworkMonitorFormat, kNetSightFormat, kInternetworkAdvisorFormat, kDataGlanceFormat,
    kNetLensFormat, kFireBerdFormat, kLan900Format, kObserverFormat;

}  // namespace tw
