// Sniffer traces: ReadSnifferFile on fuzzed trace bytes, loaded into a small capture buffer.
// Every frame loaded must be counted once and show at most one message; what was loaded is
// written by WriteSnifferFile and read again, which must give the same number of frames with
// the same lengths (where a frame's length can be written whole) and held bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "analyzer/capture/SnifferFile.h"
#include "analyzer/shell/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool taxons = zx::InitTaxons();
  (void)taxons;
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(zx::CaptureBuffer::kMinimumSize);
  zx::BufferLoadTarget target(buffer);
  zx::BoundedReader in(std::span<const std::uint8_t>(data, size));
  const bool taken = zx::LoadPacketFile(target, in, "fuzz.enc");
  ZW_FUZZ_CHECK(target.messages.size() <= 1);
  ZW_FUZZ_CHECK(target.packetsInBuffer == buffer.PacketCount());
  ZW_FUZZ_CHECK(taken || buffer.PacketCount() == 0);
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* r = buffer.GetRecord(i);
    ZW_FUZZ_CHECK(r && r->length >= 4);
    ZW_FUZZ_CHECK(r->HeldLength() <= 0xFFFF);
  }
  if (buffer.PacketCount() == 0) return 0;

  std::string written;
  zx::StringSink sink(written);
  ZW_FUZZ_CHECK(zx::WriteSnifferFile(zx::BufferPacketSource(buffer, target.captureStart), sink));
  zx::CaptureBuffer again;
  again.SetBufferSize(zx::CaptureBuffer::kMinimumSize);
  zx::BufferLoadTarget target2(again);
  zx::BoundedReader in2(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
  ZW_FUZZ_CHECK(zx::ReadSnifferFile(target2, in2));
  ZW_FUZZ_CHECK(again.PacketCount() == buffer.PacketCount());
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* x = buffer.GetRecord(i);
    const zx::PacketRecord* y = again.GetRecord(i);
    ZW_FUZZ_CHECK(x->length == y->length);
    ZW_FUZZ_CHECK(x->sliceLength == y->sliceLength);
    ZW_FUZZ_CHECK(x->HeldLength() == y->HeldLength());
    ZW_FUZZ_CHECK(std::equal(x->Bytes(), x->Bytes() + x->HeldLength(), y->Bytes()));
  }
  return 0;
}
