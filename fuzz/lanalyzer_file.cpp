// LANalyzer traces: ReadLanalyzerFile on fuzzed trace bytes, loaded into a small capture
// buffer. Every packet loaded must be counted once, its length as bytes seen and as bytes stored
// (as a capture counts a stored frame, sliced or not), a sliced record must hold less than its
// length, and the load shows at most one message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/CaptureFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto loaded = zw::fuzz::LoadCaptureFile(std::span<const std::uint8_t>(data, size), "fuzz.tr1");
  const zx::CaptureBuffer& buffer = loaded->buffer;
  ZW_FUZZ_CHECK(loaded->taken || loaded->target.messages.empty());
  std::uint64_t lengths = 0;
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* r = buffer.GetRecord(i);
    ZW_FUZZ_CHECK(r != nullptr);
    ZW_FUZZ_CHECK(r->sliceLength == 0 || r->sliceLength + 4u < r->length);
    lengths += r->length;
  }
  ZW_FUZZ_CHECK(lengths == loaded->target.bytesInBuffer);
  ZW_FUZZ_CHECK(lengths == loaded->target.bytesSeen);
  return 0;
}
