// Tracewise's readers on fuzzed files, with the per-packet decoders attached. Byte 0 is a format
// code of the table of trace formats (other codes are passed over), bit 0 of byte 1 picks the
// topology (Token Ring when set); the rest is the file, named with the format's first extension.
// Every read must end, keep its frame count within what the file can hold, and give a reason
// whenever it ends early. A format added to the table is fuzzed here with no change; its seeds go
// into corpus/expert_read/ as "<key>-<name>" with its code in front.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "expert/decode/FrameDecoder.h"
#include "expert/readers/TraceFormats.h"
#include "fuzz/FuzzSupport.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tw::TracewiseAnalysis* analysis = new tw::TracewiseAnalysis;
  static tw::FrameDecoder* decoder = new tw::FrameDecoder;
  zw::fuzz::InputSplitter input(data, size);
  const tw::TraceFormat* format = tw::FindTraceFormat(input.Byte());
  if (!format) return 0;
  const std::uint8_t topology = (input.Byte() & 1) ? tw::kTokenRing : tw::kEthernet;
  std::string name = "trace";
  for (char c : format->extensions[0]) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  zw::fuzz::ClearScratch();
  const auto rest = input.Rest();
  const auto path = zw::fuzz::WriteScratchFile(name.c_str(), rest);
  zw::RecordingMessageSink messages;
  tw::TraceEnvironment env;
  env.sink = decoder;
  env.messages = &messages;
  env.observerTableFolder = zw::fuzz::ScratchFolder();
  analysis->tracePath = path.string();
  analysis->formatCode = format->code;
  analysis->topology = topology;
  ZW_FUZZ_CHECK(tw::ReadTraceFile(*analysis, false, env));
  ZW_FUZZ_CHECK(analysis->finished);
  // Every frame takes at least one byte of its file (a fixed header).
  ZW_FUZZ_CHECK(static_cast<std::size_t>(analysis->framesRead) <= rest.size());
  ZW_FUZZ_CHECK(!analysis->partiallyRead || !analysis->readEndReason.empty());
  return 0;
}
