// Field display operations: numbers, registers, byte runs, strings and NetBIOS names, what they
// store and where they leave the read position, the data running out, rich-text escaping and
// the bounds on register-driven counts.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "analyzer/decode/OpsField.h"
#include "analyzer/decode/tests/FieldOpsSupport.h"

namespace zx::testing {
namespace {

constexpr std::int32_t kBit31 = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kBit30 = 0x40000000;

struct FieldCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::vector<LineSpec> lines;
  std::string text;                   // the texts of the lines joined by "|"
  std::optional<std::int32_t> g1;     // register 1 afterwards
  std::size_t position;               // read position afterwards
  bool moreData = true;               // HasMoreData afterwards
};

class FieldOpsTest : public OpsTest {};

TEST_F(FieldOpsTest, FieldTable) {
  const FieldCase cases[] = {
      {"HBIT 3 then 5 from one byte", HexBytes("a5 00"), {{"HBIT", 3}, {"HBIT", 5}}, "L 0x5|L 0x5", 5, 1},
      {"HBIT 0 reads one bit", HexBytes("a5 00"), {{"HBIT", 0}}, "L 0x1", 1, 1},
      {"HBIT 21 reads 16 bits", HexBytes("a5 5a 00"), {{"HBIT", 0x15}}, "L 0xa55a", 0xa55a, 2},
      {"HBIT no prefix", HexBytes("f0 00"), {{"HBIT", kBit31 | 4}}, "L f", 0xf, 1},
      {"DBIT", HexBytes("f0 00"), {{"DBIT", 4}, {"DBIT", kBit31 | 4}}, "L 15|L 0", 0, 1},
      {"BBIT 3", HexBytes("a5 00"), {{"BBIT", 3}}, "L %101", 5, 1},
      {"HBYT", HexBytes("0a 0a 00"), {{"HBYT", 0}, {"HBYT", kBit31}}, "L 0x0a|L 0a", 0x0a, 2},
      {"DBYT is unsigned", HexBytes("ff ff 00"), {{"DBYT", 0}, {"DBYT", kBit31}}, "L 255|L 255", 255, 2},
      {"BBYT", HexBytes("05 05 00"), {{"BBYT", 0}, {"BBYT", kBit31}}, "L %00000101|L 00000101", 5, 2},
      {"HWRD", HexBytes("12 34 12 34 00"), {{"HWRD", 0}, {"HWRD", kBit31 | kBit30}}, "L 0x1234|L 3412", 0x3412, 4},
      {"DWRD", HexBytes("ff fe ff fe ff fe 00"), {{"DWRD", 0}, {"DWRD", kBit31}, {"DWRD", kBit30}},
       "L 65534|L -2|L 65279", 65279, 6},
      {"DWRD signed stores the word", HexBytes("ff fe 00"), {{"DWRD", kBit31}}, "L -2", 0xfffe, 2},
      {"BWRD", HexBytes("80 01 00"), {{"BWRD", 0}}, "L %1000000000000001", 0x8001, 2},
      {"HLNG little-endian", HexBytes("12 34 56 78 00"), {{"HLNG", kBit30}}, "L 0x78563412", 0x78563412, 4},
      {"HLNG", HexBytes("00 00 00 0f 00"), {{"HLNG", kBit31}}, "L 0000000f", 0xf, 4},
      {"DLNG", HexBytes("ff ff ff fe ff ff ff fe 00"), {{"DLNG", 0}, {"DLNG", kBit31}}, "L 4294967294|L -2", -2, 8},
      {"BLNG", HexBytes("80 00 00 01 00"), {{"BLNG", kBit31}}, "L 10000000000000000000000000000001",
       static_cast<std::int32_t>(0x80000001u), 4},
      {"HEX# 3", HexBytes("ab cd ef 00"), {{"HEX#", 3, 0}}, "L 0xabcdef", std::nullopt, 3},
      {"HEX# without prefix", HexBytes("ab cd ef 00"), {{"HEX#", 0x8003, 0}}, "L abcdef", std::nullopt, 3},
      {"HEX# cut at the data", HexBytes("01 02 03 04"), {{"HEX#", 10, 0}}, "L 0x01020304", std::nullopt, 4, false},
      {"HEX# 0 writes nothing, not even its label", HexBytes("01"), {{"HEX#", 0, 0}}, "", std::nullopt, 0},
      {"CHR# printable rule", TextBytes("Hi!\r\n-"), {{"CHR#", 5, 0}}, "L Hi!..", std::nullopt, 5},
      {"CHR# 7-bit", HexBytes("c8 e9 41"), {{"CHR#", kBit31 | 2, 0}}, "L Hi", std::nullopt, 2},
      {"CHR# 0 writes the label", HexBytes("41"), {{"CHR#", 0, 0}}, "L ", std::nullopt, 0},
      {"CHR# past the data: dots", TextBytes("Hi"), {{"CHR#", 5, 0}}, "L Hi...", std::nullopt, 2, false},
      {"EBC#", HexBytes("c1 c2 40 f1 00"), {{"EBC#", 4, 0}}, "L AB 1", std::nullopt, 4},
      {"PSTR", HexBytes("03 41 42 43 00"), {{"PSTR", 0}}, "L ABC", 3, 4},
      {"PSTR last captured byte not shown", HexBytes("03 41 42 43"), {{"PSTR", 0}}, "L AB", 3, 4, false},
      {"PSTR 7-bit", HexBytes("02 c1 42 00"), {{"PSTR", kBit31}}, "L AB", 2, 3},
      {"CSTR to the zero byte", TextBytes(std::string("abc\0de", 6)), {{"CSTR", 0}}, "L abc", std::nullopt, 4},
      {"CSTR last captured byte not shown", TextBytes("abc"), {{"CSTR", 0}}, "L ab", std::nullopt, 3, false},
      {"OSTP takes three bytes", TextBytes("220 OK"), {{"OSTP", 0}}, "L 220", std::nullopt, 3},
      {"LABL", HexBytes("01"), {{"LABL", 0, 0, "Frame:"}}, "Frame:", std::nullopt, 0},
      {"CRLF", HexBytes("01"), {{"CRLF", 0, 0, "ignored"}}, "\n", std::nullopt, 0},
      {"PORT", HexBytes("01"), {{"PORT", 0, 0, "ignored"}}, "", std::nullopt, 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetG(1, -99);
    TestPacket packet(c.bytes);
    std::string joined;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (i) joined.push_back('|');
      joined += RunLine(*packet, c.lines[i]);
    }
    EXPECT_EQ(joined, c.text);
    if (c.g1) EXPECT_EQ(G(1), *c.g1);
    else EXPECT_EQ(G(1), -99);
    EXPECT_EQ(packet->ReadPosition(), c.position);
    EXPECT_EQ(packet->HasMoreData(), c.moreData);
  }
}

TEST_F(FieldOpsTest, RegisterDisplay) {
  struct Case {
    const char* mnemonic;
    std::int32_t val;
    std::int32_t reg;
    std::string text;
  };
  const Case cases[] = {
      {"HGLB", 0, 0x1f, "0x1f"},
      {"HGLB", kBit31, -1, "ffffffff"},
      {"DGLB", 0, -2, "4294967294"},
      {"DGLB", kBit31, -2, "-2"},
      {"BGLB", 0, 5, "%101"},
      {"BGLB", kBit31, 5, "101"},
      {"BGLB", 0, 0, "%" + std::string(32, '0')},
      {"BGLB", 0, -1, "%" + std::string(32, '1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " " + std::to_string(c.reg));
    SetG(7, c.reg);
    TestPacket packet(HexBytes("01"));
    EXPECT_EQ(RunLine(*packet, {c.mnemonic, c.val, 7, ""}), c.text);
    EXPECT_EQ(G(7), c.reg);
    EXPECT_EQ(packet->ReadPosition(), 0u);
  }
}

TEST_F(FieldOpsTest, NetbiosName) {
  // "TEST" and twelve blanks, first-level encoded: T=0x54 -> "FE", E -> "EF", S -> "FD", blank -> "CA".
  std::string encoded = "FEEFFDFE";
  for (int i = 0; i < 12; ++i) encoded += "CA";
  std::vector<std::uint8_t> bytes{0x20};
  for (const char c : encoded) bytes.push_back(static_cast<std::uint8_t>(c));
  bytes.push_back(0x00);  // more data after the name
  {
    TestPacket packet(bytes);
    EXPECT_EQ(RunLine(*packet, {"NBNM", 0}), "L TEST" + std::string(12, ' '));
    EXPECT_EQ(G(1), 0x20);
    EXPECT_EQ(packet->ReadPosition(), 33u);
  }
  {
    // A zero byte ends the name; a pair decoding to 0 shows nothing; an odd length leaves its
    // last byte unread.
    TestPacket packet({0x07, 'F', 'E', 'A', 'A', 'E', 'F', 'E', 0x00});
    EXPECT_EQ(RunLine(*packet, {"NBNM", 0}), "L TE");
    EXPECT_EQ(packet->ReadPosition(), 7u);
  }
  {
    // In rich text a brace built from the pairs is escaped: "{" is 0x7B -> "HL".
    DecodeState().rtf = true;
    TestPacket packet({0x02, 'H', 'L', 0x00});
    EXPECT_TRUE(RunLine(*packet, {"NBNM", 0, 1, ""}).ends_with("\\{"));
  }
}

TEST_F(FieldOpsTest, RichTextEscapesPacketCharacters) {
  struct Case {
    const char* mnemonic;
    std::vector<std::uint8_t> bytes;
    std::int32_t val;
    std::string plainTail, richTail;
  };
  const Case cases[] = {
      {"CHR#", TextBytes("a{b}\\-"), 5, "a{b}\\", "a\\{b\\}\\\\"},
      {"PSTR", TextBytes("\x03{x}-"), 0, "{x}", "\\{x\\}"},
      {"CSTR", TextBytes(std::string("}\\\0", 3)), 0, "}\\", "\\}\\\\"},
      {"OSTP", TextBytes("{}\\-"), 0, "{}\\", "\\{\\}\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mnemonic);
    for (bool rtf : {false, true}) {
      DecodeState().rtf = rtf;
      TestPacket packet(c.bytes);
      const std::string text = RunLine(*packet, {c.mnemonic, c.val, 0, ""});
      EXPECT_TRUE(text.ends_with(rtf ? c.richTail : c.plainTail)) << text;
      if (rtf) {
        EXPECT_TRUE(text.starts_with("\\plain")) << text;  // the label and value styles
      }
    }
  }
}

TEST_F(FieldOpsTest, DataRunningOut) {
  {
    // A word that lacks a byte reads as 0xffff; the stream is in error so the decoder ends.
    TestPacket packet(HexBytes("12"));
    EXPECT_EQ(RunLine(*packet, {"HWRD", 0}), "L 0xffff");
    EXPECT_EQ(G(1), 0xffff);
    EXPECT_FALSE(packet->HasMoreData());
  }
  {
    // Either half of a long.
    TestPacket packet(HexBytes("12 34 56"));
    EXPECT_EQ(RunLine(*packet, {"HLNG", 0}), "L 0x1234ffff");
    EXPECT_FALSE(packet->HasMoreData());
  }
  {
    // Bits past the end are one bits.
    TestPacket packet(HexBytes("0f"));
    EXPECT_EQ(RunLine(*packet, {"HBIT", 12}), "L 0xff");
    EXPECT_FALSE(packet->HasMoreData());
  }
  {
    // BBYT on the last byte is whole; BWRD on it gets one bits for the missing byte.
    TestPacket packet(HexBytes("01"));
    EXPECT_EQ(RunLine(*packet, {"BWRD", 0}), "L %0000000111111111");
  }
}

TEST_F(FieldOpsTest, RegisterCountsAreBounded) {
  {
    // A count taken from a register far beyond the data: one "." per missing byte, at most
    // the largest record's worth, and no hang.
    SetG(5, 0x7FFFFFFF);
    TestPacket packet(TextBytes("ab"));
    const std::string text = RunLine(*packet, {"CHR#", 0, 5, ""});
    EXPECT_EQ(text.size(), static_cast<std::size_t>(kMaxFieldCount));
    EXPECT_TRUE(text.starts_with("ab..."));
    TestPacket again(TextBytes("ab"));
    EXPECT_EQ(RunLine(*again, {"EBC#", 0, 5, ""}).size(), static_cast<std::size_t>(kMaxFieldCount));
  }
  {
    // Negative register counts show only the label (CHR#) or nothing (HEX#).
    SetG(5, -4);
    TestPacket packet(TextBytes("ab"));
    EXPECT_EQ(RunLine(*packet, {"CHR#", 0, 5}), "L ");
    EXPECT_EQ(RunLine(*packet, {"HEX#", 0, 5}), "");
    SetG(5, 1);
    EXPECT_EQ(RunLine(*packet, {"HEX#", 0x7FFF, 5}), "L 0x61");  // the register, not val
  }
  {
    // BBIT with its whole value as the count (bit 31, which also drops the "%", included): the
    // captured bits, then one byte's worth of one bits, then it stops.
    TestPacket packet(HexBytes("a5"));
    EXPECT_EQ(RunLine(*packet, {"BBIT", kBit31 | 0x7FFFFFFF}), "L 1010010111111111");
    EXPECT_FALSE(packet->HasMoreData());
    TestPacket small(HexBytes("a5 5a"));
    EXPECT_EQ(RunLine(*small, {"BBIT", 0}), "L %");  // zero bits
  }
}

TEST_F(FieldOpsTest, DbytReadsBeforeItsLabel) {
  // With ShowOffsets, a line break in the label reports the bytes read since the last one:
  // DBYT has read its byte by then, HBYT has not.
  SetShowOffsets(true);
  for (const auto& [mnemonic, expected] :
       {std::pair{"DBYT", std::string("  [0]\nL 7")}, std::pair{"HBYT", std::string("\nL 0x07")}}) {
    SCOPED_TRACE(mnemonic);
    DecodeState().lastShownBit = 0;
    TestPacket packet(HexBytes("07 08"));
    dcData line = MakeLine({mnemonic, 0}, *packet);
    line.labelNewline = 1;
    std::string out;
    ExecuteOperation(line, *packet, out);
    EXPECT_EQ(out, expected);
  }
  SetShowOffsets(false);
}

}  // namespace
}  // namespace zx::testing
