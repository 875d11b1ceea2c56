// Packet files: the version 5/6/7 readers on fuzzed file bytes, loaded into a small capture
// buffer. Every record loaded must lie whole in the buffer and be counted once; what was loaded
// is written as a version 7 file and read again, which must give the same records.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/CaptureFileFuzz.h"

namespace {

void CheckSameRecords(const zx::CaptureBuffer& a, const zx::CaptureBuffer& b) {
  ZW_FUZZ_CHECK(a.PacketCount() == b.PacketCount());
  for (std::uint32_t i = 0; i < a.PacketCount(); ++i) {
    const zx::PacketRecord* x = a.GetRecord(i);
    const zx::PacketRecord* y = b.GetRecord(i);
    ZW_FUZZ_CHECK(x && y);
    ZW_FUZZ_CHECK(x->length == y->length && x->sliceLength == y->sliceLength);
    ZW_FUZZ_CHECK(x->flags == y->flags && x->flags2 == y->flags2 && x->timestamp == y->timestamp);
    ZW_FUZZ_CHECK(x->protocol == y->protocol);
    ZW_FUZZ_CHECK(x->Data().span().size() == y->Data().span().size());
    ZW_FUZZ_CHECK(std::equal(x->Bytes(), x->Bytes() + x->HeldLength(), y->Bytes()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto loaded = zw::fuzz::LoadCaptureFile(std::span<const std::uint8_t>(data, size), "fuzz.pkt");
  const zx::CaptureBuffer& buffer = loaded->buffer;
  (void)zx::GetCaptureDuration(buffer);
  if (buffer.PacketCount() == 0) return 0;

  std::string written;
  zx::StringSink sink(written);
  ZW_FUZZ_CHECK(zx::WritePacketFileV7(zx::BufferPacketSource(buffer, loaded->target.captureStart), sink));
  const auto again = zw::fuzz::LoadCaptureFile(written, "again.pkt");
  ZW_FUZZ_CHECK(again->taken && again->target.messages.empty());
  CheckSameRecords(buffer, again->buffer);
  return 0;
}
