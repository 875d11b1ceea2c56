// The table of trace formats and the detection that walks it.

#include "expert/readers/TraceFormats.h"

#include <array>
#include <cctype>
#include <string>

namespace tw {

namespace {

constexpr std::string_view kCaption = "Tracewise";
constexpr std::size_t kDetectionBytes = 200;
constexpr std::size_t kTopologyBytes = 140;

constexpr const TraceFormat* kFormats[] = {
    &kPacketFileFormat,
    // Signatures at the start of the file. NetSight's test (a byte pattern and the .CAP name)
    // stays ahead of Network Monitor's signature: both use .CAP, and a .CAP file that passes
    // NetSight's test has always been read as NetSight.
    &kSnifferFormat, &kLanalyzerFormat, &kDa30Format, &kLanDecoderFormat, &kLanWatchFormat, &kNetSightFormat,
    &kNetworkMonitorFormat,
    // Looser tests: a text somewhere in the first bytes, or a byte pattern with the file name.
    &kInternetworkAdvisorFormat, &kDataGlanceFormat, &kNetLensFormat, &kFireBerdFormat, &kLan900Format,
    &kObserverFormat};

std::string UpperFileName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool NameMatches(const TraceFormat& format, const DetectionInput& in) {
  for (std::string_view extension : format.extensions)
    if (!extension.empty() && in.NameHas(extension)) return true;
  return false;
}

}  // namespace

std::span<const TraceFormat* const> TraceFormats() { return kFormats; }

const TraceFormat* FindTraceFormat(std::uint8_t formatCode) {
  for (const TraceFormat* format : kFormats)
    if (format->code == formatCode) return format;
  return nullptr;
}

std::string_view TraceFormatName(std::uint8_t formatCode) {
  const TraceFormat* format = FindTraceFormat(formatCode);
  return format ? format->name : std::string_view();
}

std::uint8_t DetectTraceFormat(TracewiseAnalysis& analysis, const std::filesystem::path& path, bool& error,
                               TraceEnvironment& env) {
  error = false;
  auto show = [&](std::string_view text) {
    if (env.messages) env.messages->Show(text, kCaption, zw::mb::Ok | zw::mb::IconStop);
  };
  TraceInput input;
  if (!input.Open(path)) {
    show("Unable to open file.  Check the path and file Name.");
    error = true;
    return kFormatNotATrace;
  }
  const std::int64_t size = input.Size();
  if (size < 40) {
    show("File too short.");
    error = true;
    return kFormatNotATrace;
  }
  std::array<std::uint8_t, kDetectionBytes> buffer{};
  const std::size_t got = input.Read(buffer.data(), buffer.size());
  input.Close();
  if (got < 40) {
    error = true;  // the file shrank under us: a read error
    return kFormatNotATrace;
  }
  const std::string name = UpperFileName(path);
  const DetectionInput in{zw::ByteView(buffer.data(), got), size, name};
  analysis.observerAddressTable = "LocalAddressTable.adr";
  for (const TraceFormat* format : kFormats) {
    if (format->needsExtension && !NameMatches(*format, in)) continue;
    if (format->detect(in, analysis, env)) return format->code;
  }
  return kFormatNotATrace;
}

std::uint8_t DetectTraceTopology(TracewiseAnalysis& analysis, std::uint8_t formatCode,
                                 const std::filesystem::path& path, bool& error, TraceEnvironment& env) {
  TraceInput input;
  bool denied = false;
  if (!input.Open(path, nullptr, &denied)) {
    if (!denied) error = true;
    return kTopologyUnknown;
  }
  if (input.Size() < 50) return kTopologyUnknown;
  std::array<std::uint8_t, kTopologyBytes> buffer{};
  const std::size_t got = input.Read(buffer.data(), buffer.size());
  const std::string name = UpperFileName(path);
  const TraceFormat* format = FindTraceFormat(formatCode);
  if (!format) return kTopologyUnknown;
  TopologyInput in{input, zw::ByteView(buffer.data(), got), name, path, analysis, env};
  return format->topology(in);
}

}  // namespace tw
