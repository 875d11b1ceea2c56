#pragma once
// The packet-size classes of the size chart and the summary statistics: seven in the Ethernet
// edition, ten in the Token Ring edition. Lengths are record lengths (frame plus the four
// check-sequence bytes). Classes are in display order: the chart's points and the summary's
// entries follow it.
#include <array>
#include <cstdint>
#include <string_view>

#include "analyzer/base/Edition.h"

namespace zx {

struct SizeClassTable {
  static constexpr int kMaxClasses = 10;
  int count;
  // Class i holds lengths below limits[i] (and at or above limits[i - 1]); the last class has no
  // upper limit.
  std::array<std::uint32_t, kMaxClasses> limits;
  std::array<std::string_view, kMaxClasses> chartLabels;
  std::array<std::string_view, kMaxClasses> summaryNames;

  constexpr int ClassOf(std::uint32_t length) const noexcept {
    for (int i = 0; i + 1 < count; ++i) {
      if (length < limits[std::size_t(i)]) return i;
    }
    return count - 1;
  }
};

inline constexpr SizeClassTable kEthernetSizeClasses{
    7,
    {65, 128, 256, 512, 1024, 1518, 0, 0, 0, 0},
    {"<= 64", "65-127", "128-255", "256-511", "512-1023", "1024-1517", ">= 1518"},
    {"<= 64 Byte Packets", "65-127 Byte Packets", "128-255 Byte Packets", "256-511 Byte Packets",
     "512-1023 Byte Packets", "1024-1517 Byte Packets", ">= 1518 Byte Packets"}};

inline constexpr SizeClassTable kTokenRingSizeClasses{
    10,
    {64, 128, 256, 512, 1024, 2048, 4096, 8192, 18000, 0},
    {"18-63", "64-127", "128-255", "256-511", "512-1023", "1024-2047", "2048-4095", "4096-8191",
     "8192-17999", ">= 18000"},
    {"18-63 Byte Packets", "64-127 Byte Packets", "128-255 Byte Packets", "256-511 Byte Packets",
     "512-1023 Byte Packets", "1024-2047 Byte Packets", "2048-4095 Byte Packets",
     "4096-8191 Byte Packets", "8192-17999 Byte Packets", ">= 18000 Byte Packets"}};

constexpr const SizeClassTable& SizeClassesFor(Medium medium) noexcept {
  return medium == Medium::TokenRing ? kTokenRingSizeClasses : kEthernetSizeClasses;
}
inline const SizeClassTable& CurrentSizeClasses() noexcept {
  return SizeClassesFor(CurrentEdition().medium);
}

}  // namespace zx
