// Which adapters each edition opens, by the adapter's NDIS medium.
#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"

namespace zx::test {
namespace {

TEST(AppEdition, AcceptedMedia) {
  // NDIS media: 0 802.3, 1 802.5, 2 FDDI, 3 WAN.
  const bool ethernet[] = {true, false, false, true, false};
  const bool tokenRing[] = {false, true, false, false, false};
  for (std::uint32_t medium = 0; medium < 5; ++medium) {
    EXPECT_EQ(EthernetEdition().AcceptsMedium(medium), ethernet[medium]) << medium;
    EXPECT_EQ(TokenRingEdition().AcceptsMedium(medium), tokenRing[medium]) << medium;
  }
}

}  // namespace
}  // namespace zx::test
