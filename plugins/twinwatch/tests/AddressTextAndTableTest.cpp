// The physical address parser and formatter of the options, and the address table's buckets and
// chains.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/twinwatch/AddressTable.h"
#include "plugins/twinwatch/PhysicalAddressText.h"

namespace zxp {
namespace {

TEST(PhysicalAddressText, Parse) {
  using A = PhysicalAddress;
  struct Case {
    std::string text;
    std::optional<A> expected;
  };
  const A a0 = {0x00, 0xa0, 0x24, 0x01, 0x02, 0x03};
  const A ab = {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45};
  const std::vector<Case> cases = {
      {"00-A0-24-1-2-03", a0},
      {"00-A0-24-1-2-3", std::nullopt},  // a single digit at the end completes no byte
      {"00:a0:24:12:34", std::nullopt},  // five bytes
      {"0xabcdef012345", ab},
      {"0XABCDEF012345", ab},
      {"$AbCdEf012345", ab},
      {"abcdef012345", ab},
      {"ab:cd:ef:01:23:45", ab},
      {"0:a0:24:1:2:3:", a0},                // single digits ended by separators
      {"00a024010203 and more text", a0},     // the rest after six bytes is ignored
      {"00a024010203zz", a0},
      {"00:a0:24:01:02:0g", std::nullopt},   // not a hex digit
      {"00 a0 24 01 02 03", std::nullopt},   // blank is not a separator
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"", std::nullopt},
      {"x00a024010203", std::nullopt},       // "x" alone is no prefix
      {"$0x00a024010203", std::nullopt},     // one prefix only
      // Only the first 31 characters are read.
      {"00::::::::::::::::::::::::::::::a0:24:01:02:03", std::nullopt},
      {"00::::::::::a0:24:01:02:03", a0},  // 26 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePhysicalAddress(c.text), c.expected);
  }
}

TEST(PhysicalAddressText, FormatRoundTrips) {
  const PhysicalAddress address = {0x00, 0xa0, 0xc9, 0x0f, 0xff, 0x10};
  EXPECT_EQ(FormatPhysicalAddress(address), "00:a0:c9:0f:ff:10");
  EXPECT_EQ(ParsePhysicalAddress(FormatPhysicalAddress(address)), address);
}

TEST(AddressTable, BucketOfTheLittleEndianValue) {
  struct Case {
    IpAddress ip;
    int bucket;
  };
  // (bytes read little-endian / 16) mod 101, worked out by hand.
  for (Case c : {Case{{10, 0, 0, 5}, 71}, Case{{192, 168, 1, 1}, 23}, Case{{0, 0, 0, 16}, 5},
                 Case{{255, 255, 255, 254}, 85}, Case{{15, 0, 0, 0}, 0}, Case{{16, 0, 0, 0}, 1}}) {
    EXPECT_EQ(AddressTable::Bucket(c.ip), c.bucket);
  }
}

TEST(AddressTable, NewEntriesGoToTheHeadOfTheirChain) {
  AddressTable table;
  const IpAddress first = {10, 0, 0, 5};
  const IpAddress sameBucket = {90, 6, 0, 5};  // 1616 (16 * 101) above the first, read little-endian
  ASSERT_EQ(AddressTable::Bucket(first), AddressTable::Bucket(sameBucket));
  const PhysicalAddress a = {1, 1, 1, 1, 1, 1};
  const PhysicalAddress b = {2, 2, 2, 2, 2, 2};
  const PhysicalAddress c = {3, 3, 3, 3, 3, 3};

  ASSERT_TRUE(table.Add(std::vector<AddressTable::Pair>{{first, a}, {sameBucket, b}}));
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_EQ(table.Head(71), 1);
  EXPECT_EQ(table.At(1).next, 0);
  EXPECT_EQ(table.At(0).next, -1);
  ASSERT_NE(table.Find(first), nullptr);
  EXPECT_EQ(table.Find(first)->mac, a);
  EXPECT_EQ(table.Find(sameBucket)->mac, b);
  EXPECT_EQ(table.Find({10, 0, 0, 6}), nullptr);

  // A second entry for the same address shadows the first.
  ASSERT_TRUE(table.Add(std::vector<AddressTable::Pair>{{first, c}}));
  EXPECT_EQ(table.Find(first)->mac, c);
  EXPECT_EQ(table.Find(first)->reports, 0);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(first), nullptr);
  for (int bucket = 0; bucket < AddressTable::kBuckets; ++bucket) EXPECT_EQ(table.Head(bucket), -1);
}

}  // namespace
}  // namespace zxp
