// Sniffer traces: ReadSnifferFile on fuzzed trace bytes, loaded into a small capture buffer.
// Every frame loaded must be counted once and show at most one message; what was loaded is
// written by WriteSnifferFile and read again, which must give the same number of frames with
// the same lengths (where a frame's length can be written whole) and held bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "analyzer/capture/SnifferFile.h"
#include "fuzz/CaptureFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto loaded = zw::fuzz::LoadCaptureFile(std::span<const std::uint8_t>(data, size), "fuzz.enc");
  const zx::CaptureBuffer& buffer = loaded->buffer;
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* r = buffer.GetRecord(i);
    ZW_FUZZ_CHECK(r && r->length >= 4);
    ZW_FUZZ_CHECK(r->HeldLength() <= 0xFFFF);
  }
  if (buffer.PacketCount() == 0) return 0;

  std::string written;
  zx::StringSink sink(written);
  ZW_FUZZ_CHECK(zx::WriteSnifferFile(zx::BufferPacketSource(buffer, loaded->target.captureStart), sink));
  const auto again = zw::fuzz::LoadCaptureFile(written, "again.enc");
  ZW_FUZZ_CHECK(again->taken);
  ZW_FUZZ_CHECK(again->buffer.PacketCount() == buffer.PacketCount());
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* x = buffer.GetRecord(i);
    const zx::PacketRecord* y = again->buffer.GetRecord(i);
    ZW_FUZZ_CHECK(x->length == y->length);
    ZW_FUZZ_CHECK(x->sliceLength == y->sliceLength);
    ZW_FUZZ_CHECK(x->HeldLength() == y->HeldLength());
    ZW_FUZZ_CHECK(std::equal(x->Bytes(), x->Bytes() + x->HeldLength(), y->Bytes()));
  }
  return 0;
}
