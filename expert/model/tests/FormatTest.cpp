// Formatting and lookup helpers of Tracewise.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "expert/model/Format.h"
#include "platform/testing/TestFolder.h"

namespace tw {
namespace {

std::vector<std::uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

TEST(FormatTest, SecondsToHmsTable) {
  struct Case { std::int32_t s; const char* text; } cases[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {360000, "100:00:00"}, {-5, "00:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToHms(c.s), c.text) << c.s;
}

TEST(FormatTest, RatioTextTable) {
  struct Case { std::int64_t a, b; const char* text; } cases[] = {
      {6, 2, "3:1"}, {2, 5, "1:2.5"}, {4, 0, "4:0"}, {0, 0, "0:0"}, {20, 1, "20:1"},
      {1, 10, "1:10"}, {21, 2, "10.5:1"}, {0, 7, "0:7"}, {3, 3, "1:1"}};
  for (const auto& c : cases) EXPECT_EQ(RatioText(c.a, c.b), c.text) << c.a << "," << c.b;
}

TEST(FormatTest, NumbersAndAddresses) {
  EXPECT_EQ(ThousandsText(0), "0");
  EXPECT_EQ(ThousandsText(999), "999");
  EXPECT_EQ(ThousandsText(1200), "1,200");
  EXPECT_EQ(ThousandsText(1234567), "1,234,567");
  EXPECT_EQ(ThousandsText(-1234567), "-1,234,567");
  EXPECT_EQ(ThousandsText(INT64_MIN), "-9,223,372,036,854,775,808");

  auto mac = B({0x00, 0x00, 0xC0, 0x11, 0x22, 0xAB, 0x99});
  EXPECT_EQ(MacAddressText(mac), "0000C01122AB");
  EXPECT_EQ(MacAddressText(B({0xAB})), "AB");
  EXPECT_EQ(LongHexText(mac), "0000C011");
  EXPECT_EQ(IpAddressText(B({10, 0, 12, 255}), false), "10.0.12.255");
  EXPECT_EQ(IpAddressText(B({10, 0, 12, 255}), true), " 10.  0. 12.255");
}

TEST(FormatTest, FormatIpxAddressZerosAndVendor) {
  OuiTable table;
  table.Add(B({0x00, 0x00, 0xC0}), "WDigit");
  auto addr = B({0, 0, 0, 1, 0x00, 0x00, 0xC0, 0x11, 0x22, 0x33});
  EXPECT_EQ(FormatIpxAddress(addr, false, false, table), "1.0000C0112233");
  EXPECT_EQ(FormatIpxAddress(addr, true, false, table), "00000001.0000C0112233");
  EXPECT_EQ(FormatIpxAddress(addr, true, true, table), "00000001.WDigit112233");
  auto zeroNet = B({0, 0, 0, 0, 0x08, 0x00, 0x20, 0x01, 0x02, 0x03});
  EXPECT_EQ(FormatIpxAddress(zeroNet, false, true, table), "0.080020010203");
}

TEST(FormatTest, HexToBytesOddInputs) {
  EXPECT_EQ(HexToBytes("00A0FF"), B({0x00, 0xA0, 0xFF}));
  EXPECT_EQ(HexToBytes("ABC"), B({0xAB}));                 // odd last character ignored
  EXPECT_EQ(HexToBytes("A1x2"), B({0xA1, 0xA2}));          // bad first digit keeps the previous high part
  EXPECT_EQ(HexToBytes("3x"), B({0x03}));                  // bad second digit skips the shift
  EXPECT_EQ(HexToBytes("ab"), B({0x00}));                  // lower case is no digit
}

TEST(FormatTest, CodeTables) {
  EXPECT_EQ(TransportKindName(3), "TCP");
  EXPECT_EQ(TransportKindName(0x80 | 5), "UDP");
  EXPECT_EQ(TransportKindName(21), "Unknown");
  EXPECT_EQ(TransportKindName(22), "Other");
  EXPECT_EQ(ProtocolFamilyName(11), "NetBIOS-IPX");
  EXPECT_EQ(ProtocolFamilyName(16), "Other");
  EXPECT_EQ(ProtocolFamilyColor(1).green, 220);
  EXPECT_EQ(EncapsulationName(2), "NovRaw");
  EXPECT_EQ(PortServiceName(68), "Bootp");
  EXPECT_EQ(PortServiceName(1525), "Oracle");
  EXPECT_EQ(PortServiceName(8080), "Port 8080");
}

TEST(FormatTest, OuiLookupBinarySearch) {
  OuiTable table;
  EXPECT_EQ(OuiLookup(table, B({0, 0, 0, 1, 2, 3})), 0);  // empty table: entry 0, not found
  for (int i = 0; i < 1900; ++i)
    ASSERT_TRUE(table.Add(B({0x00, i >> 8, i & 0xFF}), "V" + std::to_string(i % 100)));
  EXPECT_TRUE(table.Add(B({0xFF, 0xFF, 0xFF}), "Last"));  // no cap at 1900
  EXPECT_EQ(OuiLookup(table, B({0x00, 0x00, 0x00, 9})), 1);
  EXPECT_EQ(OuiLookup(table, B({0x00, 1899 >> 8, 1899 & 0xFF})), 1900);
  EXPECT_EQ(OuiLookup(table, B({0xFF, 0xFF, 0xFF})), 1901);
  EXPECT_EQ(OuiLookup(table, B({0x00, 0x03, 0x00})), 769);
  EXPECT_EQ(OuiLookup(table, B({0x01, 0x00, 0x00})), 0);
  EXPECT_EQ(OuiLookup(table, B({0x00, 0x00})), 0);  // too short

  // A file out of order makes some lookups miss, never worse.
  OuiTable unsorted;
  unsorted.Add(B({0x30, 0, 0}), "C");
  unsorted.Add(B({0x10, 0, 0}), "A");
  unsorted.Add(B({0x20, 0, 0}), "B");
  int found = 0;
  for (int first : {0x10, 0x20, 0x30}) found += OuiLookup(unsorted, B({first, 0, 0})) != 0;
  EXPECT_LT(found, 3);
}

TEST(FormatTest, LoadOuiTextSkipsCommentsAndKeepsEveryLine) {
  std::string text = "/* vendor list */\r\n\r\n000000 XEROX\r\n00000C Cisco\n";
  for (int i = 0; i < 2000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%06X Vend%02d\n", 0x100000 + i, i % 100);
    text += line;
  }
  OuiTable table;
  LoadOuiText(table, text);
  EXPECT_EQ(table.count, 2002);
  EXPECT_EQ(OuiLookup(table, B({0x10, 0x07, 0xCF})), 2002);
  EXPECT_EQ(table.entries[1].name.str(), "XEROX");
  EXPECT_EQ(table.entries[2].name.str(), "Cisco");
  EXPECT_EQ(OuiLookup(table, B({0x00, 0x00, 0x0C})), 2);
  EXPECT_TRUE(table.entries[0].oui.empty());
}

TEST(FormatTest, ConvertIeeeListingSortsAndCuts) {
  std::string ieee =
      "OUI/MA-L\t\tOrganization\n\n"
      "F4-BD-9E   (hex)\t\tCisco Systems, Inc\n"
      "F4BD9E     (base 16)\t\tCisco Systems, Inc\n\t\t\t\tSan Jose\n\n"
      "00-00-0C   (hex)\t\tCisco Systems, Inc\n"
      "00-22-72   (hex)\t\tAmerican Micro-Fuel Device Corp.\n"
      "08-00-20   (hex)\t\tOracle\n"
      "00-00-01   (hex)\t\tXe Rox\n";
  std::string out = ConvertIeeeOuiListing(ieee);
  EXPECT_EQ(out, "000001 Xe Rox\n00000C Cisco\n002272 Americ\n080020 Oracle\nF4BD9E Cisco\n");
  OuiTable table;
  LoadOuiText(table, out);
  EXPECT_EQ(table.count, 5);
  EXPECT_EQ(OuiLookup(table, B({0xF4, 0xBD, 0x9E, 1, 2, 3})), 5);
}

TEST(FormatTest, ConvertsDebianIeeeData) {
  std::ifstream in("/usr/share/ieee-data/oui.txt");
  if (!in) GTEST_SKIP() << "ieee-data is not installed";
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string out = ConvertIeeeOuiListing(text);
  OuiTable table;
  LoadOuiText(table, out);
  ASSERT_GT(table.count, 30000);
  // Sorted output: every loaded entry is found by the binary search.
  for (int i = 1; i <= table.count; ++i) ASSERT_EQ(OuiLookup(table, table.entries[static_cast<std::size_t>(i)].oui), i);
}

TEST(FormatTest, FileDateText) {
  zw::test::TestFolder folder;
  EXPECT_EQ(FileDateText(folder / "missing"), "");
  std::ofstream(folder / "f.txt") << "x";
  EXPECT_FALSE(FileDateText(folder / "f.txt").empty());
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The vendor table made from the installed registry keeps every assignment: each prefix of
// Debian's ieee-data finds its own entry.
TEST(FormatTest, VendorTableKeepsEveryRegistryPrefix) {
  std::ifstream in("/usr/share/ieee-data/oui.txt", std::ios::binary);
  if (!in) GTEST_SKIP() << "ieee-data is not installed";
  std::string ieee((std::istreambuf_iterator<char>(in)), {});
  OuiTable table;
  LoadOuiText(table, ConvertIeeeOuiListing(ieee));
  std::size_t prefixes = 0, missed = 0;
  std::istringstream lines(ieee);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 18 || line[2] != '-' || line[5] != '-' || line.find("(hex)") == std::string::npos) continue;
    const std::vector<std::uint8_t> oui = HexToBytes(line.substr(0, 2) + line.substr(3, 2) + line.substr(6, 2));
    ++prefixes;
    if (OuiLookup(table, oui) == 0) ++missed;
  }
  EXPECT_GT(prefixes, 30000u);
  EXPECT_EQ(missed, 0u);
}

}  // namespace
}  // namespace tw
