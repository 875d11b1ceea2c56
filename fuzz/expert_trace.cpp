// Tracewise's trace reading on fuzzed files, with the per-packet decoders attached, so that the
// decoders see fuzzed frames as well. The input is three bytes and the file:
//   byte 0  the file name's extension (which formats detection considers): the extensions of the
//           table of trace formats, in table order without repeats
//   byte 1  0 mod 3: the detected format; 1: the Sniffer reader; 2: the analyzer packet file reader
//   byte 2  0-5 mod 7: that topology; 6: the detected topology
// One analysis state and one decoder serve every input, as in the program, which reads one trace
// after another.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expert/decode/FrameDecoder.h"
#include "expert/readers/TraceFormats.h"
#include "fuzz/FuzzSupport.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tw::TracewiseAnalysis* analysis = new tw::TracewiseAnalysis;
  static tw::FrameDecoder* decoder = new tw::FrameDecoder;
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const tw::TraceFormat* format : tw::TraceFormats())
      for (std::string_view extension : format->extensions) {
        if (extension.empty()) continue;
        std::string name = "trace";
        for (char c : extension) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    return names;
  }();
  zw::fuzz::InputSplitter input(data, size);
  const std::string& name = kNames[input.Byte() % kNames.size()];
  const std::uint8_t formatChoice = input.Byte() % 3;
  const std::uint8_t topologyChoice = input.Byte() % 7;

  zw::fuzz::ClearScratch();
  const auto path = zw::fuzz::WriteScratchFile(name, input.Rest());

  zw::RecordingMessageSink messages;
  tw::TraceEnvironment env;
  env.sink = decoder;
  env.messages = &messages;

  bool error = false;
  std::uint8_t format = tw::DetectTraceFormat(*analysis, path, error, env);
  if (formatChoice == 1) format = tw::kFormatSniffer;
  if (formatChoice == 2) format = tw::kFormatPacketFile;
  if (error && formatChoice == 0) return 0;

  analysis->tracePath = path.string();
  analysis->formatCode = format;
  std::uint8_t topology = topologyChoice;
  if (topologyChoice == 6) {
    topology = tw::DetectTraceTopology(*analysis, format, path, error, env);
    if (error) return 0;
  }
  analysis->topology = topology;
  ZW_FUZZ_CHECK(tw::ReadTraceFile(*analysis, false, env));
  ZW_FUZZ_CHECK(analysis->finished);
  return 0;
}
