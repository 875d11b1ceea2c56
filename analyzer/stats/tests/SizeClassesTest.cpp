// The size classes of both editions: boundaries on each side of every limit.
#include "analyzer/stats/SizeClasses.h"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(SizeClassesTest, LengthsFallInTheirEditionsClasses) {
  struct Case {
    Medium medium;
    std::uint32_t length;
    int sizeClass;
  };
  const Case cases[] = {
      {Medium::Ethernet, 0, 0},        {Medium::Ethernet, 64, 0},
      {Medium::Ethernet, 65, 1},       {Medium::Ethernet, 127, 1},
      {Medium::Ethernet, 128, 2},      {Medium::Ethernet, 1023, 4},
      {Medium::Ethernet, 1517, 5},     {Medium::Ethernet, 1518, 6},
      {Medium::Ethernet, 70000, 6},    {Medium::TokenRing, 63, 0},
      {Medium::TokenRing, 64, 1},      {Medium::TokenRing, 67, 1},
      {Medium::TokenRing, 2047, 5},    {Medium::TokenRing, 2048, 6},
      {Medium::TokenRing, 10000, 8},   {Medium::TokenRing, 17999, 8},
      {Medium::TokenRing, 18000, 9},   {Medium::TokenRing, 0xFFFFFFFFu, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeClassesFor(c.medium).ClassOf(c.length), c.sizeClass)
        << (c.medium == Medium::TokenRing ? "ring " : "ether ") << c.length;
  }
}

TEST(SizeClassesTest, EveryClassHasItsLabelAndEntryName) {
  for (const SizeClassTable* table : {&kEthernetSizeClasses, &kTokenRingSizeClasses}) {
    for (int i = 0; i < SizeClassTable::kMaxClasses; ++i) {
      const bool used = i < table->count;
      EXPECT_EQ(table->chartLabels[std::size_t(i)].empty(), !used) << i;
      if (used) {
        EXPECT_EQ(table->summaryNames[std::size_t(i)],
                  std::string(table->chartLabels[std::size_t(i)]) + " Byte Packets");
      }
    }
  }
}

}  // namespace
}  // namespace zx
