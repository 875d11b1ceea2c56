// Byte and bit order: swaps of values and of unaligned fields in place, and bit reversal.

#include "analyzer/base/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>

namespace zx {
namespace {

TEST(ByteOrderTest, SwapValues) {
  EXPECT_EQ(SwapBytesLong(0x12345678), 0x78563412);
  EXPECT_EQ(SwapBytesULong(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytesULong(0xFF000001u), 0x010000FFu);
  EXPECT_EQ(SwapBytesLong(-2), static_cast<std::int32_t>(0xFEFFFFFFu));  // sign bit moves
  EXPECT_EQ(SwapBytesShort(0x1234), 0x3412);
  EXPECT_EQ(SwapBytesUShort(0xFF01u), 0x01FFu);
  EXPECT_EQ(SwapBytesShort(static_cast<std::int16_t>(0x80FF)), static_cast<std::int16_t>(0xFF80));
  EXPECT_EQ(SwapBytesUShort(SwapBytesUShort(0xBEEFu)), 0xBEEFu);
  static_assert(SwapBytesULong(0x01020304u) == 0x04030201u);
}

// A field that starts at an odd offset, as in a frame: the in-place forms must neither need
// alignment nor touch the bytes around the field.
TEST(ByteOrderTest, SwapInPlaceAtUnalignedOffsets) {
  std::array<std::uint8_t, 11> frame = {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xBB, 0xCC};

  auto f64 = frame;
  EXPECT_EQ(SwapBytesInPlace64(f64.data() + 1), 0x0102030405060708u);
  std::uint64_t host64 = 0;
  std::memcpy(&host64, f64.data() + 1, 8);
  EXPECT_EQ(host64, 0x0102030405060708u);
  EXPECT_EQ(f64[0], 0xAA);
  EXPECT_EQ(f64[9], 0xBB);

  auto f32 = frame;
  EXPECT_EQ(SwapBytesInPlaceULong(f32.data() + 1), 0x01020304u);
  EXPECT_EQ((std::array<std::uint8_t, 6>{f32[0], f32[1], f32[2], f32[3], f32[4], f32[5]}),
            (std::array<std::uint8_t, 6>{0xAA, 0x04, 0x03, 0x02, 0x01, 0x05}));

  auto fs32 = frame;
  fs32[1] = 0xFF;
  fs32[4] = 0xFE;
  EXPECT_EQ(SwapBytesInPlaceLong(fs32.data() + 1), static_cast<std::int32_t>(0xFF0203FEu));

  auto f16 = frame;
  EXPECT_EQ(SwapBytesInPlaceUShort(f16.data() + 1), 0x0102u);
  EXPECT_EQ(f16[1], 0x02);
  EXPECT_EQ(f16[2], 0x01);
  EXPECT_EQ(f16[3], 0x03);

  auto fs16 = frame;
  fs16[1] = 0x80;
  EXPECT_EQ(SwapBytesInPlaceShort(fs16.data() + 1), static_cast<std::int16_t>(0x8002));

  // Twice in place gives the original bytes back.
  auto twice = frame;
  SwapBytesInPlace64(twice.data() + 3);
  SwapBytesInPlace64(twice.data() + 3);
  EXPECT_EQ(twice, frame);
}

TEST(ByteOrderTest, ReverseBitOrder) {
  struct Case {
    std::uint8_t in;
    std::uint8_t out;
  };
  const Case cases[] = {
      {0x01, 0x80}, {0x3F, 0xFC}, {0x00, 0x00}, {0xFF, 0xFF}, {0x80, 0x01},
      {0x0F, 0xF0}, {0xA5, 0xA5}, {0x12, 0x48}, {0x02, 0x40}, {0xC0, 0x03},
  };
  for (const Case& c : cases) EXPECT_EQ(ReverseBitOrder(c.in), c.out) << int{c.in};

  // Bit i goes to bit 7 - i for every byte, and reversing twice is the identity.
  for (unsigned v = 0; v < 256; ++v) {
    const auto byte = static_cast<std::uint8_t>(v);
    unsigned expected = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (v & (1u << bit)) expected |= 0x80u >> bit;
    }
    EXPECT_EQ(ReverseBitOrder(byte), expected) << v;
    EXPECT_EQ(ReverseBitOrder(ReverseBitOrder(byte)), byte) << v;
  }
}

}  // namespace
}  // namespace zx
