// Looking up a value the name table already holds allocates nothing: the lookup runs for every
// drawn packet-list row, decoded address and statistics row. The global operator new of this
// test program counts the allocations made on each thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/decode/NameTable.h"
#include "platform/testing/CountingNew.h"

namespace zx {
namespace {

TEST(NameLookupAllocation, KnownValuesAllocateNothing) {
  NmTab table;
  // Several masks per component count, so that a lookup tries more than one.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::uint8_t>> ips{
      {{10, 0, 0, 0}, 0x01}, {{192, 168, 0, 0}, 0x03}, {{0, 0, 0, 99}, 0x08}, {{192, 0, 2, 1}, 0x0F}};
  for (const auto& [bytes, mask] : ips) table.Add(std::make_unique<NTI>("ip", std::make_unique<IPAddr>(bytes, mask)));
  const std::vector<std::uint8_t> mac{0x00, 0xA0, 0x24, 0x1A, 0x2B, 0x3C};
  table.Add(std::make_unique<NTI>("station", std::make_unique<EtherAddr>(mac, 0x3F)));
  table.Add(std::make_unique<NTI>("vendor", std::make_unique<EtherAddr>(mac, 0x07)));

  const IPAddr exact(std::vector<std::uint8_t>{192, 0, 2, 1}, 0x0F);
  const IPAddr covered(std::vector<std::uint8_t>{10, 9, 8, 7}, 0x0F);
  const IPAddr unknown(std::vector<std::uint8_t>{172, 16, 1, 1}, 0x0F);
  const EtherAddr station(mac, 0x3F);
  ASSERT_NE(table.LookupAddress(&covered), nullptr);  // the derived entry is made once, here

  std::size_t before = zw::testing::allocationsThisThread;
  // Kept in a volatile so that an optimising build cannot leave the allocation out.
  static int* volatile probe = nullptr;
  probe = new int(1);
  delete probe;
  ASSERT_EQ(zw::testing::allocationsThisThread - before, 1u);  // the counter counts

  before = zw::testing::allocationsThisThread;
  const NTI* found[4] = {};
  for (int i = 0; i < 1000; ++i) {
    found[0] = table.LookupAddress(&exact);
    found[1] = table.LookupAddress(&covered);
    found[2] = table.LookupAddress(&unknown);
    found[3] = table.LookupAddress(&station);
  }
  EXPECT_EQ(zw::testing::allocationsThisThread - before, 0u);
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(found[0]->Name(), "ip");
  ASSERT_NE(found[1], nullptr);
  EXPECT_EQ(found[1]->Name(), "ip 9.8.7");
  EXPECT_EQ(found[2], nullptr);
  ASSERT_NE(found[3], nullptr);
  EXPECT_EQ(found[3]->Name(), "station");
}

}  // namespace
}  // namespace zx
