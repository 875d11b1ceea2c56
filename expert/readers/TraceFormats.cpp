// The table of trace formats and the detection that walks it.

#include "expert/readers/TraceFormats.h"

#include <array>
#include <cctype>
#include <mutex>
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

// The first bytes of a file as detection reads them: at most 200, and none of a file shorter
// than 40 bytes (too short to be a trace).
struct DetectionBytes {
  std::array<std::uint8_t, kDetectionBytes> buffer{};
  std::size_t got = 0;
  std::int64_t size = 0;
  std::string upperName;
  enum class Outcome { Read, NotOpened, TooShort, ReadError } outcome = Outcome::NotOpened;

  explicit DetectionBytes(const std::filesystem::path& path) : upperName(UpperFileName(path)) {
    TraceInput input;
    if (!input.Open(path)) return;
    size = input.Size();
    if (size < 40) {
      outcome = Outcome::TooShort;
      return;
    }
    got = input.Read(buffer.data(), buffer.size());
    input.Close();
    outcome = got < 40 ? Outcome::ReadError : Outcome::Read;  // a file that shrank under us
  }
  DetectionInput Input() const { return {zw::ByteView(buffer.data(), got), size, upperName}; }
};

}  // namespace

std::span<const TraceFormat* const> TraceFormats() { return kFormats; }

std::uint8_t DetectTraceFormatByExtension(const std::filesystem::path& path) {
  const DetectionBytes bytes(path);
  if (bytes.outcome != DetectionBytes::Outcome::Read) return kFormatNotATrace;
  const DetectionInput in = bytes.Input();
  // The tests of these formats look at the bytes alone; they are handed an analysis and an
  // environment of their own, never the program's.
  static std::mutex mutex;
  static TracewiseAnalysis scratch;
  TraceEnvironment env;
  std::lock_guard lock(mutex);
  for (const TraceFormat* format : kFormats)
    if (NameMatches(*format, in) && format->detect(in, scratch, env)) return format->code;
  return kFormatNotATrace;
}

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
  const DetectionBytes bytes(path);
  switch (bytes.outcome) {
    case DetectionBytes::Outcome::Read: break;
    case DetectionBytes::Outcome::NotOpened:
      show("Unable to open file.  Check the path and file Name.");
      error = true;
      return kFormatNotATrace;
    case DetectionBytes::Outcome::TooShort:
      show("File too short.");
      error = true;
      return kFormatNotATrace;
    case DetectionBytes::Outcome::ReadError:
      error = true;  // the file shrank under us: a read error
      return kFormatNotATrace;
  }
  const DetectionInput in = bytes.Input();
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
