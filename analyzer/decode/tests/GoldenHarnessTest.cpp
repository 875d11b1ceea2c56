// The golden harness itself: a fault here would hide a wrong decode, so its file format, its
// reading of the decode text and its normalisers are checked on their own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyzer/decode/tests/GoldenSupport.h"

namespace zx::golden {
namespace {

TEST(GoldenHarness, GoldenFileKeepsEveryTextExactly) {
  zw::test::TestFolder folder;
  const std::vector<std::string> texts = {"a\nb", "", "ends in a line end\n", "\n\n",
                                          "looks like a marker\n===== frame 9 =====", "last"};
  ASSERT_TRUE(WriteGoldenFile(folder.path() / "g", texts));
  EXPECT_EQ(ReadGoldenFile(folder.path() / "g"), texts);
  EXPECT_TRUE(ReadGoldenFile(folder.path() / "missing").empty());
}

TEST(GoldenHarness, DecodeTextIsTakenApartBySectionAndLabel) {
  const std::string text =
      "----- Packet -----\n"
      "  Time:                     14:16:12.693847 12/14/2026\n"
      "----- IP -----\n"
      "  Flags:                    0x40  Don't Fragment\n"
      "    Don't Fragment:         Set\n"
      "  Source:                   10.0.0.1 gateway\n"
      "----- ICMP Quoted Datagram -----\n"
      "  Source:                   10.9.9.9\n"
      "  Command:\n"
      "  USER x: y..        55 53 45 52\n"
      "----- Data -----\n";
  const auto fields = ParseDecodeFields(text);
  EXPECT_EQ(FindField(fields, "Packet", "Time"), "14:16:12.693847 12/14/2026");
  EXPECT_EQ(FindField(fields, "IP", "Don't Fragment"), "Set");
  EXPECT_EQ(FindField(fields, "IP", "Source"), "10.0.0.1 gateway");
  EXPECT_EQ(FindField(fields, "ICMP Quoted Datagram", "Source"), "10.9.9.9");
  // Alternatives: the first field in text order that fits.
  EXPECT_EQ(FindField(fields, "ICMP Quoted Datagram|IP", "Source"), "10.0.0.1 gateway");
  EXPECT_EQ(FindField(fields, "IP", "Nothing|Flags"), "0x40  Don't Fragment");
  EXPECT_EQ(FindField(fields, "IP", "Command"), std::nullopt);
  EXPECT_EQ(FindField(fields, "Data", "Source"), std::nullopt);
}

TEST(GoldenHarness, NormalisersMakeBothSidesComparable) {
  struct Case {
    const char* normaliser;
    const char* value;
    bool ours;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"dec", "64", true, "64"},
      {"dec", "6  TCP", true, "6"},
      {"dec", "0x0011", false, "17"},
      {"dec", "abc", true, std::nullopt},
      {"hex", "0x0800", true, "2048"},
      {"hex", "08-00  IP", true, "2048"},
      {"hex", "0x031f4d27 14:33:03.015", true, "52383015"},
      {"hex", "52383015", false, "52383015"},
      {"hex", "0x0002", false, "2"},
      {"ipv4", "10.231.9.1 gateway", true, "10.231.9.1"},
      {"ipv4", "1000.1.1.1", true, std::nullopt},
      {"ipv6", "fe80:0000:0000:0000:fc96:bcff:fe17:af3f", true, "fe80::fc96:bcff:fe17:af3f"},
      {"ipv6", "fe80::fc96:bcff:fe17:af3f", false, "fe80::fc96:bcff:fe17:af3f"},
      {"mac", "01:80:C2:00:00:00 Bridge Group", true, "01:80:c2:00:00:00"},
      {"mac", "01-80-c2-00-00", true, std::nullopt},
      {"nbname", "ZWDEC-B        <00>", true, "zwdec-b<00>"},
      {"nbname", "ZWDEC-B<00> (Workstation/Redirector)", false, "zwdec-b<00>"},
      {"nbname", "WORKGROUP      \x1d<1d>", true, "workgroup\x1d<1d>"},
      {"text", "\"decode fixture\"", false, "decode fixture"},
      {"text", "  host.zwdec.test ", true, "host.zwdec.test"},
      {"dec", "", false, std::nullopt},
      {"unknown", "1", true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalise(c.normaliser, c.value, c.ours), c.expected) << c.normaliser << " \"" << c.value << "\"";
  }
}

TEST(GoldenHarness, RichTextBalance) {
  EXPECT_TRUE(RtfBalanced("{\\rtf1 a\\{b\\}c\\\\}"));
  EXPECT_FALSE(RtfBalanced("{\\rtf1 a{b}"));
  EXPECT_FALSE(RtfBalanced("}{"));
  EXPECT_FALSE(RtfBalanced("{a\\\\}}"));
}

TEST(GoldenHarness, CasesTableRowsAndErrors) {
  zw::test::TestFolder folder;
  const auto file = folder.path() / "t.cases";
  std::ofstream(file) << "# comment\n\ntshark-version: 4.0.17\nIP\tSource\tip.src\tipv4\nIP\tbroken row\n";
  const CasesTable table = ReadCasesTable(file);
  EXPECT_EQ(table.tsharkVersion, "4.0.17");
  ASSERT_EQ(table.cases.size(), 1u);
  EXPECT_EQ(table.cases[0].tsharkField, "ip.src");
  EXPECT_EQ(table.cases[0].line, 4);
  ASSERT_EQ(table.errors.size(), 1u);
  EXPECT_NE(table.errors[0].find("line 5"), std::string::npos);
}

}  // namespace
}  // namespace zx::golden
