#pragma once
// FrameBytes: the decoder's view of one captured frame. Every field read goes through the
// bounds-checked ByteView; a byte beyond the captured bytes reads as 0, so a truncated frame
// decodes the same whatever the packet buffer held before, and no read leaves the frame.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "expert/model/ShortString.h"
#include "platform/ByteView.h"

namespace tw {

class FrameBytes {
 public:
  explicit FrameBytes(zw::ByteView view) noexcept : view_(view) {}

  std::size_t size() const noexcept { return view_.size(); }
  zw::ByteView view() const noexcept { return view_; }
  bool Has(std::size_t offset, std::size_t count) const noexcept { return view_.Has(offset, count); }

  std::uint8_t U8(std::size_t offset) const noexcept {
    std::uint8_t v = 0;
    view_.TryU8(offset, v);
    return v;
  }
  std::uint16_t BE16(std::size_t offset) const noexcept {
    std::uint16_t v = 0;
    if (view_.TryBE16(offset, v)) return v;
    return static_cast<std::uint16_t>(U8(offset) << 8 | U8(offset + 1));
  }
  std::uint16_t LE16(std::size_t offset) const noexcept {
    std::uint16_t v = 0;
    if (view_.TryLE16(offset, v)) return v;
    return static_cast<std::uint16_t>(U8(offset + 1) << 8 | U8(offset));
  }
  std::uint32_t BE32(std::size_t offset) const noexcept {
    std::uint32_t v = 0;
    if (view_.TryBE32(offset, v)) return v;
    return static_cast<std::uint32_t>(BE16(offset)) << 16 | BE16(offset + 2);
  }

  // `count` bytes at `offset` as a string of width N (bytes beyond the frame read as 0).
  template <std::size_t N>
  ShortString<N> Bytes(std::size_t offset, std::size_t count) const noexcept {
    ShortString<N> s;
    s.length = static_cast<std::uint8_t>(std::min(count, N));
    zw::ByteView part = view_.Sub(offset, s.length);
    part.TryCopy(0, part.size(), s.bytes.data());
    return s;
  }

 private:
  zw::ByteView view_;
};

}  // namespace tw
