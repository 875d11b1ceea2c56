#pragma once
// Bit-order conversion for Token Ring addresses and masks. (Byte order of fields read from
// frames and files goes through platform/ByteView.h, ByteReader.h and ByteWriter.h.)

#include <cstdint>

namespace zx {

// The byte with its bit order reversed (bit 0 and bit 7, 1 and 6, 2 and 5, 3 and 4 exchanged),
// for Token Ring addresses and masks.
inline constexpr std::uint8_t ReverseBitOrder(std::uint8_t value) noexcept {
  unsigned v = value;
  v = ((v & 0xF0u) >> 4) | ((v & 0x0Fu) << 4);
  v = ((v & 0xCCu) >> 2) | ((v & 0x33u) << 2);
  v = ((v & 0xAAu) >> 1) | ((v & 0x55u) << 1);
  return static_cast<std::uint8_t>(v);
}

}  // namespace zx
