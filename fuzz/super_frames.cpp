// Super-frames: a virtio-net header (its first ten bytes) and the frame behind it to
// SegmentSuperFrame. Every outcome keeps within the frame: segments are laid end to end, there
// are no more than kMaxSegments, each keeps the frame's header bytes in front (its first 12
// bytes, the addresses, are the frame's), and none is longer than the frame.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/Segmenter.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zw::ByteView input(data, size);
  const auto vnet = vane::ndis::VnetHeader::Read(input);
  if (!vnet) return 0;
  const zw::ByteView frame = input.Sub(vane::ndis::VnetHeader::kSize);
  vane::ndis::Segments out;
  const auto outcome = vane::ndis::SegmentSuperFrame(*vnet, frame, out);
  if (outcome != vane::ndis::SegmentOutcome::Segmented) {
    ZW_FUZZ_CHECK(out.bytes.empty() && out.sizes.empty());
    return 0;
  }
  ZW_FUZZ_CHECK(!out.sizes.empty() && out.sizes.size() <= vane::ndis::kMaxSegments);
  std::size_t at = 0;
  for (const std::uint32_t segment : out.sizes) {
    ZW_FUZZ_CHECK(segment >= 14 && segment <= frame.size());
    ZW_FUZZ_CHECK(std::memcmp(out.bytes.data() + at, frame.data(), 12) == 0);
    at += segment;
  }
  ZW_FUZZ_CHECK(at == out.bytes.size());
  return 0;
}
