// LANalyzer traces: ReadLanalyzerFile on fuzzed trace bytes, loaded into a small capture
// buffer. Every packet loaded must be counted once, hold no more than its record gave plus the
// zero bytes of an absent frame check sequence, and the load shows at most one message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "analyzer/capture/LanalyzerFile.h"
#include "analyzer/shell/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool taxons = zx::InitTaxons();
  (void)taxons;
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(zx::CaptureBuffer::kMinimumSize);
  zx::BufferLoadTarget target(buffer);
  zx::BoundedReader in(std::span<const std::uint8_t>(data, size));
  const bool taken = zx::LoadPacketFile(target, in, "fuzz.tr1");
  ZW_FUZZ_CHECK(target.messages.size() <= 1);
  ZW_FUZZ_CHECK(target.packetsInBuffer == buffer.PacketCount());
  ZW_FUZZ_CHECK(taken || (buffer.PacketCount() == 0 && target.messages.empty()));
  std::uint64_t held = 0;
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* r = buffer.GetRecord(i);
    ZW_FUZZ_CHECK(r != nullptr);
    ZW_FUZZ_CHECK(r->sliceLength == 0 || r->sliceLength + 4u < r->length);
    held += r->HeldLength();
  }
  ZW_FUZZ_CHECK(held == target.bytesInBuffer);
  return 0;
}
