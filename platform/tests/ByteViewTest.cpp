#include "platform/ByteView.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zw {
namespace {

constexpr std::array<std::uint8_t, 8> kEightBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteViewTest, EmptyAndNullViewsReadNothing) {
  const std::uint8_t byte = 0xAA;
  for (ByteView view : {ByteView(), ByteView(nullptr, 100), ByteView(&byte, 0)}) {
    EXPECT_TRUE(view.empty());
    EXPECT_EQ(view.size(), 0u);
    EXPECT_TRUE(view.Has(0, 0));
    EXPECT_FALSE(view.Has(0, 1));
    EXPECT_EQ(view.U8(0), std::nullopt);
    EXPECT_EQ(view.BE16(0), std::nullopt);
    EXPECT_TRUE(view.Sub(0).empty());
    EXPECT_EQ(view.AsChars(), "");
  }
}

TEST(ByteViewTest, BoundsHoldAtTheEdgesAndNeverOverflow) {
  const ByteView view(kEightBytes);
  EXPECT_TRUE(view.Has(8, 0));
  EXPECT_FALSE(view.Has(9, 0));
  EXPECT_TRUE(view.Has(0, 8));
  EXPECT_FALSE(view.Has(0, 9));
  EXPECT_FALSE(view.Has(1, SIZE_MAX));
  EXPECT_FALSE(view.Has(SIZE_MAX, 1));
  EXPECT_FALSE(view.Has(SIZE_MAX, SIZE_MAX));
  EXPECT_FALSE(view.Has(2, SIZE_MAX - 1));  // 2 + (SIZE_MAX - 1) wraps to 0

  EXPECT_EQ(view.U8(7), 0x08);
  EXPECT_EQ(view.U8(8), std::nullopt);
  EXPECT_EQ(view.BE16(6), 0x0708);
  EXPECT_EQ(view.BE16(7), std::nullopt);
  EXPECT_EQ(view.LE32(4), 0x08070605u);
  EXPECT_EQ(view.LE32(5), std::nullopt);
  EXPECT_EQ(view.BE64(0), 0x0102030405060708u);
  EXPECT_EQ(view.BE64(1), std::nullopt);
  EXPECT_EQ(view.LE64(SIZE_MAX), std::nullopt);

  // A failed read leaves the output untouched.
  std::uint8_t u8 = 0x55;
  std::uint16_t u16 = 0x5555;
  std::uint32_t u32 = 0x55555555;
  std::uint64_t u64 = 0x5555555555555555;
  EXPECT_FALSE(view.TryU8(8, u8));
  EXPECT_FALSE(view.TryLE16(7, u16));
  EXPECT_FALSE(view.TryBE32(SIZE_MAX - 1, u32));
  EXPECT_FALSE(view.TryBE64(1, u64));
  EXPECT_EQ(u8, 0x55);
  EXPECT_EQ(u16, 0x5555);
  EXPECT_EQ(u32, 0x55555555u);
  EXPECT_EQ(u64, 0x5555555555555555u);

  std::array<std::uint8_t, 4> out{9, 9, 9, 9};
  EXPECT_FALSE(view.TryCopy(6, 4, out.data()));
  EXPECT_FALSE(view.TryCopy(4, SIZE_MAX, out.data()));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
  EXPECT_TRUE(view.TryCopy(4, 4, out.data()));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
  EXPECT_TRUE(view.TryCopy(8, 0, nullptr));
}

TEST(ByteViewTest, ReadsBothByteOrders) {
  const ByteView view(kEightBytes);
  EXPECT_EQ(view.BE16(1), 0x0203);
  EXPECT_EQ(view.LE16(1), 0x0302);
  EXPECT_EQ(view.BE32(2), 0x03040506u);
  EXPECT_EQ(view.LE32(2), 0x06050403u);
  EXPECT_EQ(view.LE64(0), 0x0807060504030201u);
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  EXPECT_TRUE(view.TryBE16(0, u16));
  EXPECT_EQ(u16, 0x0102);
  EXPECT_TRUE(view.TryLE32(4, u32));
  EXPECT_EQ(u32, 0x08070605u);
  EXPECT_TRUE(view.TryLE64(0, u64));
  EXPECT_EQ(u64, 0x0807060504030201u);
}

TEST(ByteViewTest, SubViewsClampToTheBytesThatExist) {
  const ByteView view(kEightBytes);
  EXPECT_EQ(view.Sub(2).size(), 6u);
  EXPECT_EQ(view.Sub(2).U8(0), 0x03);
  EXPECT_EQ(view.Sub(2, 2).size(), 2u);
  EXPECT_EQ(view.Sub(2, 2).U8(2), std::nullopt) << "a sub-view does not see its parent's bytes";
  EXPECT_EQ(view.Sub(6, 100).size(), 2u);
  EXPECT_EQ(view.Sub(1, SIZE_MAX).size(), 7u);
  EXPECT_TRUE(view.Sub(8).empty());
  EXPECT_TRUE(view.Sub(SIZE_MAX, SIZE_MAX).empty());
  EXPECT_EQ(view.Sub(1, 3).Sub(1).BE16(0), 0x0304);

  const std::uint8_t text[] = {'Z', 'W', '1', 0};
  EXPECT_EQ(ByteView(text, 3).AsChars(), "ZW1");
  EXPECT_EQ(ByteView(std::span<const std::uint8_t>(text)).size(), 4u);
}

}  // namespace
}  // namespace zw
