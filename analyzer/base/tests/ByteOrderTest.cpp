// Bit order: the bits of a byte reversed.

#include "analyzer/base/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zx {
namespace {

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
