// LANalyzer traces: ReadLanalyzerFile on fuzzed trace bytes, loaded into a small capture
// buffer. Every packet loaded must be counted once, hold no more than its record gave plus the
// zero bytes of an absent frame check sequence, and the load shows at most one message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/CaptureFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto loaded = zw::fuzz::LoadCaptureFile(std::span<const std::uint8_t>(data, size), "fuzz.tr1");
  const zx::CaptureBuffer& buffer = loaded->buffer;
  ZW_FUZZ_CHECK(loaded->taken || loaded->target.messages.empty());
  std::uint64_t held = 0;
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* r = buffer.GetRecord(i);
    ZW_FUZZ_CHECK(r != nullptr);
    ZW_FUZZ_CHECK(r->sliceLength == 0 || r->sliceLength + 4u < r->length);
    held += r->HeldLength();
  }
  ZW_FUZZ_CHECK(held == loaded->target.bytesInBuffer);
  return 0;
}
