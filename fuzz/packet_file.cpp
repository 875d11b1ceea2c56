// Packet files: the version 5/6/7 readers on fuzzed file bytes, loaded into a small capture
// buffer. Every record loaded must lie whole in the buffer and be counted once; what was loaded
// is written as a version 7 file and read again, which must give the same records.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "analyzer/capture/PacketFile.h"
#include "analyzer/shell/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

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
  static const bool taxons = zx::InitTaxons();
  (void)taxons;
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(zx::CaptureBuffer::kMinimumSize);
  zx::BufferLoadTarget target(buffer);
  zx::BoundedReader in(std::span<const std::uint8_t>(data, size));
  const bool taken = zx::LoadPacketFile(target, in, "fuzz.pkt");
  ZW_FUZZ_CHECK(target.messages.size() <= 1);
  ZW_FUZZ_CHECK(target.packetsInBuffer == buffer.PacketCount());
  ZW_FUZZ_CHECK(taken || buffer.PacketCount() == 0);
  ZW_FUZZ_CHECK(target.viewNotices == 1 && target.pluginNotices == 1);
  (void)zx::GetCaptureDuration(buffer);
  if (buffer.PacketCount() == 0) return 0;

  std::string written;
  zx::StringSink sink(written);
  ZW_FUZZ_CHECK(zx::WritePacketFileV7(zx::BufferPacketSource(buffer, target.captureStart), sink));
  zx::CaptureBuffer again;
  again.SetBufferSize(zx::CaptureBuffer::kMinimumSize);
  zx::BufferLoadTarget target2(again);
  zx::BoundedReader in2(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
  ZW_FUZZ_CHECK(zx::LoadPacketFile(target2, in2, "again.pkt"));
  ZW_FUZZ_CHECK(target2.messages.empty());
  CheckSameRecords(buffer, again);
  return 0;
}
