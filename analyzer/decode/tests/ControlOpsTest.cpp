// The control operations one line at a time: tests in their three forms, arithmetic with its
// error texts, register loads, the Ethernet type test, the string-table branches and the read
// position moves.
#include <gtest/gtest.h>

#include <climits>
#include <typeinfo>

#include "analyzer/decode/MarkDict.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/OpsControl.h"
#include "analyzer/decode/tests/ControlSupport.h"
#include "analyzer/decode/tests/EngineSupport.h"

namespace zx::testing {
namespace {

constexpr std::uint8_t kFlag2 = 0x80;  // bit 7 of the globals byte

class ControlOpsTest : public DecodeFixture {
 protected:
  dcState& S() { return DecodeState(); }
  TestPacket packet_{std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A}};
};

TEST_F(ControlOpsTest, TestsInTheirThreeForms) {
  struct Case {
    const char* mnemonic;
    std::int32_t reg;    // g[1], and g[0] too
    std::int32_t val;
    std::uint8_t globals;
    bool flgBefore;
    bool flgAfter;
    const char* next;    // nextDecoder afterwards
    const char* text;
  };
  const Case cases[] = {
      // S form: flg := result; gflag2 is ignored; SEQU with gIndex 0 does nothing.
      {"SEQU", 5, 5, 1, false, true, "", ""},
      {"SEQU", 5, 6, 1, true, false, "", ""},
      {"SEQU", 5, 5, 1 | kFlag2, false, true, "", ""},
      {"SCMP", 5, 5, 1, false, true, "", ""},
      {"STST", 5, 5, 1, false, true, "", ""},
      {"SEQU", 5, 5, 0, false, false, "", ""},
      {"SEQU", 5, 6, 0, true, true, "", ""},
      {"SNEQ", 5, 6, 0, false, true, "", ""},  // gIndex 0 compares g[0]
      {"SNEQ", 5, 5, 1, true, false, "", ""},
      {"SGTE", 5, 5, 1, false, true, "", ""},  // val >= register
      {"SGTE", -100, 5, 1, false, true, "", ""},
      {"SGTE", 6, 5, 1, true, false, "", ""},
      {"SLTE", 5, 5, 1, false, true, "", ""},  // register >= val
      {"SLTE", 4, 5, 1, true, false, "", ""},
      {"SLTE", INT_MIN, INT_MAX, 1, true, false, "", ""},
      {"SBIT", 2, 0x21, 1, false, true, "", ""},  // bit (val AND 31)
      {"SBIT", 1, 0x21, 1, true, false, "", ""},
      {"SBIT", INT_MIN, 31, 1, false, true, "", ""},
      // T form: branch; gflag2 ands with the previous flg; warnings with gIndex 0.
      {"TEQU", 5, 5, 1, false, true, "Next", ""},
      {"TCMP", 5, 5, 1, false, true, "Next", ""},
      {"TEQU", 5, 6, 1, true, false, "", ""},
      {"TEQU", 5, 5, 1 | kFlag2, false, false, "", ""},
      {"TEQU", 5, 5, 1 | kFlag2, true, true, "Next", ""},
      {"TEQU", 5, 5, 0, false, true, "Next", "TEQU: no global\r\n"},
      {"TNEQ", 5, 6, 0, false, true, "Next", "TNEQ: no global\r\n"},
      {"TNEQ", 5, 5, 1, true, false, "", ""},
      {"TGTE", 6, 5, 0, true, false, "", "TGTE: no global\r\n"},
      {"TGTE", -1, 5, 1, false, true, "Next", ""},
      {"TLTE", 5, 5, 0, false, true, "Next", ""},  // the one T test without a warning
      {"TLTE", 4, 5, 1, true, false, "", ""},
      {"TBIT", 0x100, 8, 0, false, true, "Next", "TBIT: no global\r\n"},
      {"TBIT", 0x100, 9, 1, true, false, "", ""},
      // C form: placement (two blanks) before the label, CGTE the label only.
      {"CEQU", 5, 5, 1, false, true, "", "  Text"},
      {"CCMP", 5, 5, 1, false, true, "", "  Text"},
      {"CTST", 5, 5, 1, false, true, "", "  Text"},
      {"CEQU", 5, 6, 0, true, false, "", "CEQU: no global\r\n"},
      {"CEQU", 5, 5, 1 | kFlag2, false, false, "", ""},
      {"CNEQ", 5, 6, 1, false, true, "", "  Text"},
      {"CNEQ", 5, 5, 0, true, false, "", "CNEQ: no global\r\n"},
      {"CGTE", 5, 5, 1, false, true, "", "Text"},
      {"CGTE", 5, 5, 0, false, true, "", "CGTE: no global\r\nText"},
      {"CLTE", 5, 5, 0, false, true, "", "CLTE: no global\r\n  Text"},
      {"CLTE", 4, 5, 1, true, false, "", ""},
      {"CBIT", 1, 0, 1, false, true, "", "  Text"},
      {"CBIT", 1, 0, 0, true, true, "", "CBIT: no global\r\n  Text"},
      // Other branches and conditional text.
      {"TTST", 5, 5, 1, false, true, "Next", ""},  // gIndex set: TEQU
      {"TTST", 5, 6, 1, true, false, "", ""},
      {"TTST", 5, 6, 0, true, true, "Next", ""},   // gIndex 0: branch on flg, flg kept
      {"TTST", 5, 5, 0, false, false, "", ""},
      {"TLSE", 0, 0, 0, false, false, "Next", ""},
      {"TLSE", 0, 0, 0, true, true, "", ""},
      {"TNXT", 0, 0, 0, false, true, "Next", ""},
      {"CLSE", 0, 0, 0, false, false, "", "Text"},
      {"CLSE", 0, 0, 0, true, true, "", ""},
  };
  for (const Case& c : cases) {
    S().g[0] = c.reg;
    S().g[1] = c.reg;
    S().flg = c.flgBefore;
    S().nextDecoder.clear();
    const bool text = c.mnemonic[0] == 'C';
    const std::string out =
        Exec(OpLine(c.mnemonic, c.val, c.globals, text ? "Text" : "Next", text ? 0x20 : 0), *packet_);
    const std::string what = std::string(c.mnemonic) + " reg=" + std::to_string(c.reg) +
                             " val=" + std::to_string(c.val) + " globals=" + std::to_string(c.globals);
    EXPECT_EQ(S().flg, c.flgAfter) << what;
    EXPECT_EQ(S().nextDecoder, c.next) << what;
    EXPECT_EQ(out, c.text) << what;
    EXPECT_EQ(packet_->ReadPosition(), 0u) << what;
  }
}

TEST_F(ControlOpsTest, ConditionalTextInRichText) {
  S().rtf = true;
  S().g[2] = 7;
  EXPECT_EQ(Exec(OpLine("CEQU", 7, 2, "Yes", 0x20, 0x10), *packet_),
            std::string(GetDataStyle(0)) + "  " + std::string(GetLabelStyle(0)) + "  Yes");
  EXPECT_EQ(S().outputColumn, 5);  // the indent and the label; the placement blanks do not count
}

TEST_F(ControlOpsTest, ArithmeticWrapsAndReportsErrors) {
  struct Case {
    const char* mnemonic;
    std::int32_t target;  // g[4] before
    std::int32_t val;
    bool byRegister;      // gflag2: val names a register (g[3] holds `other`)
    std::int32_t other;
    std::int32_t expected;
    const char* text;
  };
  const Case cases[] = {
      {"MOVE", 1, 7, false, 0, 7, ""},
      {"MOVE", 1, 3, true, 42, 42, ""},
      {"ANDG", 0x0FF0, 0x00FF, false, 0, 0x00F0, ""},
      {"ORRG", 0x0F00, 3, true, 0x00F0, 0x0FF0, ""},
      {"NOTG", 0, 99, false, 0, -1, ""},           // without gflag2: NOT target
      {"NOTG", 0, 3, true, 0x0F, ~0x0F, ""},       // with gflag2: NOT g[val]
      {"ADDG", INT_MAX, 1, false, 0, INT_MIN, ""},
      {"ADDG", -1, 3, true, INT_MIN, INT_MAX, ""},
      {"SUBG", INT_MIN, 1, false, 0, INT_MAX, ""},
      {"MULG", 0x10000, 0x10000, false, 0, 0, ""},  // low 32 bits
      {"MULG", INT_MAX, 2, false, 0, -2, ""},
      {"MULG", INT_MIN, -1, false, 0, INT_MIN, ""},
      {"DIVG", -7, 2, false, 0, -3, ""},            // toward zero
      {"DIVG", 7, -2, false, 0, -3, ""},
      {"DIVG", INT_MIN, -1, false, 0, INT_MIN, ""},  // wraps like the others
      {"DIVG", 9, 0, false, 0, 9, "DIVG: division by zero\r\n"},
      {"DIVG", 9, 3, true, 0, 9, "DIVG: division by zero\r\n"},
      // A register number outside 0-31: target unchanged, the error in the text.
      {"MOVE", 11, 32, true, 0, 11, "MOVE: no register 32\r\n"},
      {"ANDG", 11, -1, true, 0, 11, "ANDG: no register -1\r\n"},
      {"ORRG", 11, 0x7FFFFFFF, true, 0, 11, "ORRG: no register 2147483647\r\n"},
      {"NOTG", 11, 40, true, 0, 11, "NOTG: no register 40\r\n"},
      {"ADDG", 11, 32, true, 0, 11, "ADDG: no register 32\r\n"},
      {"SUBG", 11, 32, true, 0, 11, "SUBG: no register 32\r\n"},
      {"MULG", 11, 32, true, 0, 11, "MULG: no register 32\r\n"},
      {"DIVG", 11, INT_MIN, true, 0, 11, "DIVG: no register -2147483648\r\n"},
  };
  for (const Case& c : cases) {
    S().g[4] = c.target;
    S().g[3] = c.other;
    const std::string out = Exec(OpLine(c.mnemonic, c.val, static_cast<std::uint8_t>(4 | (c.byRegister ? kFlag2 : 0))),
                                 *packet_);
    const std::string what = std::string(c.mnemonic) + " " + std::to_string(c.target) + " " + std::to_string(c.val);
    EXPECT_EQ(S().g[4], c.expected) << what;
    EXPECT_EQ(out, c.text) << what;
  }
  // gIndex 0 is register g[0] for arithmetic.
  S().g[0] = 1;
  Exec(OpLine("ADDG", 2, 0), *packet_);
  EXPECT_EQ(S().g[0], 3);
}

TEST_F(ControlOpsTest, RegisterLoadsLeaveTheReadPosition) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t start;   // bytes read first
    int bitsFirst;       // then bits read first
    const char* mnemonic;
    std::int32_t val;
    std::int32_t expected;
    std::size_t position;
    bool good;
  };
  const Case cases[] = {
      {"byte", {0x12, 0x34}, 1, 0, "GBYT", 0, 0x34, 1, true},
      {"word", {0x12, 0x34, 0x56}, 0, 0, "GWRD", 0, 0x1234, 0, true},
      {"long", {0x12, 0x34, 0x56, 0x78}, 0, 0, "GLNG", 0, 0x12345678, 0, true},
      {"long, top bit", {0x80, 0, 0, 1}, 0, 0, "GLNG", 0, INT_MIN + 1, 0, true},
      {"word lacking a byte", {0x12, 0x34}, 1, 0, "GWRD", 0, 0xFFFF, 1, false},
      {"long lacking a byte", {0x12, 0x34, 0x56}, 0, 0, "GLNG", 0, 0x1234FFFF, 0, false},
      {"bits from a whole byte", {0xAB, 0xCD}, 0, 0, "GBIT", 12, 0xABC, 0, true},
      // Four bits held: the load starts with them, then the byte position is restored and the
      // held bits are gone.
      {"bits after held bits", {0xAB, 0xCD}, 0, 4, "GBIT", 8, 0xBC, 1, true},
      {"word after held bits", {0xAB, 0xCD, 0xEF}, 0, 4, "GWRD", 0, 0xCDEF, 1, true},
  };
  for (const Case& c : cases) {
    TestPacket p(c.bytes);
    for (std::size_t i = 0; i < c.start; ++i) p->ReadByte();
    if (c.bitsFirst) p->ReadBits(c.bitsFirst);
    S().g[6] = -5;
    EXPECT_EQ(Exec(OpLine(c.mnemonic, c.val, 6), *p), "") << c.what;
    EXPECT_EQ(S().g[6], c.expected) << c.what;
    EXPECT_EQ(p->ReadPosition(), c.position) << c.what;
    EXPECT_EQ(p->BitsHeld(), 0u) << c.what;
    EXPECT_EQ(p->HasMoreData(), c.good) << c.what;
  }
}

TEST_F(ControlOpsTest, TypeTestsTheEthernetTypeWord) {
  struct Case {
    const char* what;
    bool tokenRing;
    std::vector<std::uint8_t> typeBytes;  // frame bytes 12 and on
    std::uint8_t flags;
    std::int32_t val;
    std::uint8_t globals;
    bool flgBefore;
    bool branches;
    bool flgAfter;
  };
  const Case cases[] = {
      {"type 0800, val byte-swapped", false, {0x08, 0x00}, 0, 0x0008, 0, true, false, false},
      {"other type", false, {0x08, 0x06}, 0, 0x0008, 0, false, true, true},
      {"val written as the type", false, {0x08, 0x00}, 0, 0x0800, 0, false, true, true},
      {"802.3 frame", false, {0x08, 0x00}, PacketRecord::kFlagIeee8023, 0x0008, 0, false, true, true},
      {"gflag2 with flg false", false, {0x08, 0x06}, 0, 0x0008, kFlag2, false, false, false},
      {"no type field", false, {0x08}, 0, 0x0008, 0, false, true, true},
      {"Token Ring edition: nothing", true, {0x08, 0x06}, PacketRecord::kFlagIeee8023, 0x0008, 0, true, false, true},
      {"Token Ring edition, flg false", true, {0x08, 0x06}, 0, 0x0008, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SelectEdition(c.tokenRing ? TokenRingEdition() : EthernetEdition());
    std::vector<std::uint8_t> bytes(12, 0xEE);
    for (const std::uint8_t b : c.typeBytes) bytes.push_back(b);
    TestPacket p(bytes, 0, 0, c.flags);
    p->ReadByte();
    S().flg = c.flgBefore;
    S().nextDecoder.clear();
    EXPECT_EQ(Exec(OpLine("TYPE", c.val, c.globals, "Other"), *p), "") << c.what;
    EXPECT_EQ(S().nextDecoder, c.branches ? "Other" : "") << c.what;
    EXPECT_EQ(S().flg, c.flgAfter) << c.what;
    EXPECT_EQ(p->ReadPosition(), 1u) << c.what;
  }
  SelectEdition(EthernetEdition());
}

TEST_F(ControlOpsTest, ReadPositionMoves) {
  struct Case {
    const char* mnemonic;
    std::int32_t val;
    std::uint8_t globals;
    std::int32_t reg;  // g[7]
    std::size_t position;
    bool moreData;
  };
  // Each starts at byte 2 with four bits held.
  const Case cases[] = {
      {"INCR", 0, 0, 0, 3, true},   // only the held bits go (the bit reader had moved to 3)
      {"INCR", 1, 0, 0, 4, true},
      {"INCR", 1, 7, -2, 1, true},  // the register, when the line names one
      {"DECR", 2, 0, 0, 1, true},
      {"DECR", 1, 7, -1, 4, true},
      {"SEEK", 0, 0, 0, 0, true},
      {"SEEK", 3, 7, 4, 4, true},
      {"INCR", 2, 0, 0, 5, false},  // to the end: nothing left to read
      {"INCR", 0x7FFFFFFF, 0, 0, 5, false},
      {"DECR", 4, 0, 0, 5, false},  // below the first byte: nothing left either
      {"SEEK", -1, 0, 0, 5, false},
      {"SEEK", INT_MIN, 7, INT_MIN, 5, false},
  };
  for (const Case& c : cases) {
    packet_->Rewind();
    packet_->ReadByte();
    packet_->ReadByte();
    packet_->ReadBits(4);
    S().g[7] = c.reg;
    const std::string what = std::string(c.mnemonic) + " " + std::to_string(c.val) + " g=" + std::to_string(c.reg);
    EXPECT_EQ(Exec(OpLine(c.mnemonic, c.val, c.globals), *packet_), "") << what;
    EXPECT_EQ(packet_->ReadPosition(), c.position) << what;
    EXPECT_EQ(packet_->BitsHeld(), 0u) << what;
    EXPECT_EQ(packet_->HasMoreData(), c.moreData) << what;
  }
}

TEST_F(ControlOpsTest, StringTableBranchAndText) {
  WriteScript("TABLES.TXT", "* tables\r\nSTR# Kinds; Alpha;Beta;Gamma;\r\n");
  struct Case {
    const char* mnemonic;
    std::int32_t reg;  // g[5]
    std::int32_t val;
    std::uint8_t globals;
    const char* label;
    bool flgBefore;
    bool flgAfter;
    const char* next;
    const char* text;
  };
  const Case cases[] = {
      {"TST#", 12, 10, 5, "Kinds", false, true, "Beta", ""},   // entry g - val
      {"TST#", 10, 10, 5, "Kinds", true, false, "", ""},       // entry 0: empty
      {"TST#", 14, 10, 5, "Kinds", true, false, "", ""},       // past the end
      {"TST#", 1, 0, 5, "Nothing", true, false, "", ""},       // no such table
      {"TST#", INT_MIN, 1, 5, "Kinds", true, false, "", ""},   // wraps, no entry
      {"CST#", 3, 0, 5, "Kinds", false, true, "", "Gamma"},
      {"CST#", 4, 0, 5, "Kinds", true, false, "", ""},
      {"CST#", 1, 0, 0, "Kinds", true, true, "", "\r\nCST#: no global\r\n"},
      {"CST#", 1, 0, 0, "Kinds", false, false, "", "\r\nCST#: no global\r\n"},
  };
  for (const Case& c : cases) {
    S().g[5] = c.reg;
    S().flg = c.flgBefore;
    S().nextDecoder = "stale";
    const std::string out = Exec(OpLine(c.mnemonic, c.val, c.globals, c.label), *packet_);
    const std::string what = std::string(c.mnemonic) + " " + std::to_string(c.reg) + " " + c.label;
    EXPECT_EQ(S().flg, c.flgAfter) << what;
    EXPECT_EQ(S().nextDecoder, c.mnemonic[0] == 'T' ? c.next : "stale") << what;
    EXPECT_EQ(out, c.text) << what;
  }
  // CST# writes the label's prefix (line break, indent) but not the label itself.
  S().g[5] = 1;
  EXPECT_EQ(Exec(OpLine("CST#", 0, 5, "Kinds", 0, 0x90), *packet_), "\n  Alpha");
}

TEST_F(ControlOpsTest, RegistryHoldsTheControlMnemonics) {
  for (const char* m : {"GBIT", "GBYT", "GWRD", "GLNG", "SEQU", "SCMP", "STST", "SNEQ", "SGTE", "SLTE", "SBIT",
                        "MOVE", "ANDG", "ORRG", "NOTG", "ADDG", "SUBG", "MULG", "DIVG", "TEQU", "TCMP", "TNEQ",
                        "TGTE", "TLTE", "TBIT", "TTST", "TLSE", "TNXT", "TST#", "TSUB", "TRTS", "TYPE", "CEQU",
                        "CCMP", "CTST", "CNEQ", "CGTE", "CLTE", "CBIT", "CLSE", "CST#", "LSTS", "LSTE", "LSTZ",
                        "INCR", "DECR", "SEEK", "SKIP", "NOOP", "DBUG", "DCod", "MARK", "WHOA"})
    EXPECT_NE(FindOperation(m), nullptr) << m;
  EXPECT_NE(FindOperation(std::string_view("\0\0\0\0", 4)), nullptr);
  EXPECT_EQ(FindOperation("HALT"), nullptr);
  // The aliases run the class of the first mnemonic of their row (CTST: never dcOpCTST).
  const auto classOf = [](std::string_view m) -> const std::type_info& {
    const auto* op = FindOperation(m);
    return typeid(*op);
  };
  EXPECT_EQ(classOf("CTST"), typeid(dcOpCEQU));
  EXPECT_EQ(classOf("CCMP"), typeid(dcOpCEQU));
  EXPECT_EQ(classOf("TCMP"), typeid(dcOpTEQU));
  EXPECT_EQ(classOf("SCMP"), typeid(dcOpSEQU));
  EXPECT_EQ(classOf("STST"), typeid(dcOpSEQU));
  EXPECT_EQ(classOf("DCod"), typeid(dcOpHALT));
  EXPECT_EQ(classOf(std::string_view("\0\0\0\0", 4)), typeid(dcOpNOOP));
}

}  // namespace
}  // namespace zx::testing
