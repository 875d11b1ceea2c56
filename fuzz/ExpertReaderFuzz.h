#pragma once
// One Tracewise reader on a fuzzed file, with the per-packet decoders attached. The first byte
// picks the topology (bit 0: Token Ring); the rest is the file. Every read must end, keep its
// frame count within what the file can hold, and give a reason whenever it ends early.

#include <cstddef>
#include <cstdint>

#include "expert/FrameDecoder.h"
#include "expert/TraceReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/MessageBox.h"

namespace zw::fuzz {

inline int FuzzExpertReader(std::uint8_t format, const char* fileName, const std::uint8_t* data, std::size_t size) {
  static tw::TracewiseAnalysis* analysis = new tw::TracewiseAnalysis;
  static tw::FrameDecoder* decoder = new tw::FrameDecoder;
  InputSplitter input(data, size);
  const std::uint8_t topology = (input.Byte() & 1) ? tw::kTokenRing : tw::kEthernet;
  ClearScratch();
  const auto rest = input.Rest();
  const auto path = WriteScratchFile(fileName, rest);
  RecordingMessageSink messages;
  tw::TraceEnvironment env;
  env.sink = decoder;
  env.messages = &messages;
  env.observerTableFolder = ScratchFolder();
  analysis->tracePath = path.string();
  analysis->formatCode = format;
  analysis->topology = topology;
  ZW_FUZZ_CHECK(tw::ReadTraceFile(*analysis, false, env));
  ZW_FUZZ_CHECK(analysis->finished);
  // Every frame takes at least one byte of its file (a fixed header).
  ZW_FUZZ_CHECK(static_cast<std::size_t>(analysis->framesRead) <= rest.size());
  ZW_FUZZ_CHECK(!analysis->partiallyRead || !analysis->readEndReason.empty());
  return 0;
}

}  // namespace zw::fuzz
