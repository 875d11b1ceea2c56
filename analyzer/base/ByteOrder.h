#pragma once
// Byte-order and bit-order conversion of values read from frames and files. Network and file
// fields are big-endian and the host is little-endian, so reading a field means reversing its
// bytes. The in-place forms take a pointer to the field's bytes, which need not be aligned:
// they load and store through memcpy. The signed and unsigned forms of each pair do the same
// thing; callers pick the one whose type matches their field.
//
// These run for every field of every packet, so they are inline and compile to single
// byte-swap instructions.

#include <cstdint>
#include <cstring>

namespace zx {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte-order helpers assume a little-endian host");

// The value with its 4 bytes in reverse order.
inline constexpr std::uint32_t SwapBytesULong(std::uint32_t value) noexcept { return __builtin_bswap32(value); }
inline constexpr std::int32_t SwapBytesLong(std::int32_t value) noexcept {
  return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
}

// The value with its 2 bytes exchanged.
inline constexpr std::uint16_t SwapBytesUShort(std::uint16_t value) noexcept { return __builtin_bswap16(value); }
inline constexpr std::int16_t SwapBytesShort(std::int16_t value) noexcept {
  return static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
}

// Reads the 4 bytes at `field` as a big-endian value, stores the host value back over them and
// returns it.
inline std::uint32_t SwapBytesInPlaceULong(void* field) noexcept {
  std::uint32_t value;
  std::memcpy(&value, field, sizeof value);
  value = __builtin_bswap32(value);
  std::memcpy(field, &value, sizeof value);
  return value;
}
inline std::int32_t SwapBytesInPlaceLong(void* field) noexcept {
  return static_cast<std::int32_t>(SwapBytesInPlaceULong(field));
}

// The same for the 2 bytes at `field`.
inline std::uint16_t SwapBytesInPlaceUShort(void* field) noexcept {
  std::uint16_t value;
  std::memcpy(&value, field, sizeof value);
  value = __builtin_bswap16(value);
  std::memcpy(field, &value, sizeof value);
  return value;
}
inline std::int16_t SwapBytesInPlaceShort(void* field) noexcept {
  return static_cast<std::int16_t>(SwapBytesInPlaceUShort(field));
}

// The same for the 8 bytes at `field`: swapping each 32-bit half and exchanging the halves
// reads the 8 bytes as one big-endian value.
inline std::uint64_t SwapBytesInPlace64(void* field) noexcept {
  std::uint64_t value;
  std::memcpy(&value, field, sizeof value);
  value = __builtin_bswap64(value);
  std::memcpy(field, &value, sizeof value);
  return value;
}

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
