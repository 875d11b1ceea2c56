// Operation lines: the parser, the executor with its trace, and the output helpers.
#include <gtest/gtest.h>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/dcOp.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

class EngineLineTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterEngineTestOps();
  }
  // A decoder "T" whose body is `body`.
  void Body(const std::string& body) {
    ResetDecodeEngineForTests();
    WriteScript("T.TXT", "* test\r\nDCod T;\r\n" + body);
  }
};

TEST_F(EngineLineTest, ParsesOperationLines) {
  struct Case {
    const char* body;
    const char* mnemonic;
    std::int32_t val;
    int gflag2, gflag1, gflag0, gIndex, dataCol, dataStyle, labelNewline, labelCol, labelStyle;
    const char* label;
    bool goodAfter;
  };
  const Case cases[] = {
      {"HBYT;\r\n", "HBYT", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", true},
      {"LABL 0 0 0 4 Frame:;\r\n", "LABL", 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, "Frame:", true},
      {"HBYT 10;\r\n", "HBYT", 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", true},
      {"HBYT -10;\r\n", "HBYT", -16, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", true},
      {"HBYT FFFFFFFF;\r\n", "HBYT", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", true},
      {"HBYT 123456789;\r\n", "HBYT", 0x23456789, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", true},
      {"HBYT 0x10 0 0 0 L;\r\n", "HBYT", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", false},
      {"HBYT 1 A3 4B C5 a label;\r\n", "HBYT", 1, 1, 0, 1, 3, 4, 11, 1, 4, 5, "a label", true},
      {"HBYT 1 1A3 14B 0;\r\n", "HBYT", 1, 1, 0, 1, 3, 4, 11, 0, 0, 0, "", true},  // low bytes only
      {";;HBYT;\r\n", "HBYT", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", true},
      {"; ;HBYT;\r\n", ";HBY", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", false},
      {"* comment\r\n  * another\r\nLABL 0 0 0 0 x; more words\r\n", "LABL", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Body(c.body);
    Decode stream("T");
    dcData line;
    ReadOperationLine(stream, line);
    EXPECT_EQ(std::string(line.mnemonic.data(), 4), c.mnemonic);
    EXPECT_EQ(line.val, c.val);
    EXPECT_EQ(std::vector<int>({line.gflag2, line.gflag1, line.gflag0, line.gIndex, line.dataCol, line.dataStyle,
                                line.labelNewline, line.labelCol, line.labelStyle}),
              std::vector<int>({c.gflag2, c.gflag1, c.gflag0, c.gIndex, c.dataCol, c.dataStyle, c.labelNewline,
                                c.labelCol, c.labelStyle}));
    EXPECT_EQ(line.label, c.label);
    EXPECT_EQ(stream.good(), c.goodAfter);
  }
}

TEST_F(EngineLineTest, DecoderEndsAtNextHeaderAndAtEndOfFile) {
  Body("LABL 0 0 0 0 one;\r\nDCod U;\r\nLABL 0 0 0 0 two;\r\n");
  Decode stream("T");
  dcData line;
  ReadOperationLine(stream, line);
  EXPECT_EQ(line.label, "one");
  ReadOperationLine(stream, line);  // the next decoder's header: the stream goes to its end
  EXPECT_EQ(std::string(line.mnemonic.data(), 4), "DCod");
  EXPECT_EQ(line.label, "one");  // fields not reached keep their contents
  ReadOperationLine(stream, line);
  EXPECT_EQ(line.mnemonic, (std::array<char, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(stream.good());
}

TEST_F(EngineLineTest, RegistryKeepsFirstRegistration) {
  OperationRegistrar& r = OperationRegistry();
  const std::size_t before = RegisteredMnemonicCount();
  EXPECT_FALSE(r.Add("xbyt", std::make_unique<OpNext>()));  // already present: refused
  EXPECT_FALSE(r.Add("toolong", std::make_unique<OpNext>()));
  EXPECT_EQ(RegisteredMnemonicCount(), before);
  EXPECT_NE(dynamic_cast<const OpByte*>(FindOperation("xbyt")), nullptr);
  EXPECT_EQ(FindOperation("HALT"), nullptr);
  EXPECT_EQ(FindOperation("XBYT"), nullptr);  // case matters
}

TEST_F(EngineLineTest, TraceLinesAndRegisterChanges) {
  TestPacket packet({0x41});
  dcData line;
  line.packet = &*packet;
  std::string out;
  // Without trace an unknown mnemonic is silent.
  line.mnemonic = {'H', 'A', 'L', 'T'};
  ExecuteOperation(line, *packet, out);
  EXPECT_EQ(out, "");

  SetDecodeTrace(true);
  ExecuteOperation(line, *packet, out);
  EXPECT_EQ(out, "\\plain\\cf4\\fs16 [] HALT  flg=false\r\n\\par\\plain\\cf4\\fs16 *** Unknown Decode Operator ***\\par"
                 "\r\n\\par\\plain\\cf4\\fs16 ");

  // g[0] changes are not listed, g[31] changes are; numbers after the register are hex.
  line.mnemonic = {'x', 'r', 'e', 'g'};
  line.val = 26;
  line.gIndex = 0;
  out.clear();
  ExecuteOperation(line, *packet, out);
  EXPECT_EQ(out.find("g[0]<-"), std::string::npos);
  line.gIndex = 31;
  line.dataCol = 12;
  line.dataStyle = 10;
  out.clear();
  ExecuteOperation(line, *packet, out);
  EXPECT_NE(out.find("[] xreg val=26 g[31]=0x0 data col=c, style=a  flg=false"), std::string::npos) << out;
  EXPECT_NE(out.find("     g[31]<-0x1a\r\n\\par"), std::string::npos) << out;

  // A long label is cut at 511 characters of trace line.
  line.label.assign(1000, 'x');
  out.clear();
  ExecuteOperation(line, *packet, out);
  EXPECT_EQ(out.find("\\plain", 1), 511u) << out.substr(0, 40);
  SetDecodeTrace(false);
}

TEST_F(EngineLineTest, PlacementIndentsAndStyles) {
  dcState& s = DecodeState();
  s.rtf = false;
  struct Place {
    int code, column;
    std::size_t blanks;
  };
  for (const Place p : {Place{0, 0, 0}, Place{2, 0, 2}, Place{3, 5, 4}, Place{4, 10, 0}, Place{4, 1, 3},
                        Place{15, 0, 48}, Place{15, 60, 0}}) {
    dcData line;
    line.dataCol = static_cast<std::uint8_t>(p.code);
    s.outputColumn = p.column;
    std::string out;
    dcOp::EmitDataPrefix(line, out);
    EXPECT_EQ(out, std::string(p.blanks, ' ')) << p.code << "/" << p.column;
    EXPECT_EQ(s.outputColumn, p.column);  // placement blanks do not move the column
  }
  const int indents[8] = {0, 2, 4, 0, 2, 4, 8, 12};
  for (int code = 0; code < 8; ++code) {
    dcData line;
    line.labelCol = static_cast<std::uint8_t>(code);
    line.label = "ab";
    s.outputColumn = 0;
    std::string out;
    dcOp::EmitLabel(line, out);
    EXPECT_EQ(out, std::string(static_cast<std::size_t>(indents[code]), ' ') + "ab");
    EXPECT_EQ(s.outputColumn, indents[code] + 2);
  }
  for (int style : {5, 8, 9, 15}) {
    EXPECT_EQ(GetDataStyle(style), "");
    EXPECT_EQ(GetLabelStyle(style), "");
  }
  EXPECT_EQ(GetDataStyle(0), "\\plain\\cf0\\fs18 ");
  EXPECT_EQ(GetLabelStyle(0), "\\plain\\cf1\\fs18 ");
  EXPECT_EQ(GetLabelStyle(1), "\\plain\\ul\\b\\cf4\\fs18 ");
  // Rich text: the style run first, then code 1 breaks the line.
  s.rtf = true;
  dcData line;
  line.dataCol = 1;
  line.dataStyle = 2;
  s.outputColumn = 7;
  std::string out;
  dcOp::EmitDataPrefix(line, out);
  EXPECT_EQ(out, "\\plain\\b\\cf6\\fs18 \r\n\\par ");
  EXPECT_EQ(s.outputColumn, 0);
  s.rtf = false;
}

TEST_F(EngineLineTest, ShowOffsetsAnnotation) {
  SetShowOffsets(true);
  struct Case {
    int bits;
    const char* expected;
  };
  for (const Case c : {Case{12, "  [0 Mask 0xfff0]\n"}, Case{16, "  [0-1]\n"}, Case{8, "  [0]\n"},
                       Case{3, "  [0 Mask 0xe0]\n"}, Case{0, "\n"}}) {
    TestPacket packet({0xAB, 0xCD, 0xEF});
    DecodeState().lastShownBit = 0;
    DecodeState().rtf = false;
    if (c.bits > 0) packet->ReadBits(c.bits);
    dcData line;
    line.packet = &*packet;
    std::string out;
    dcOp::EmitLineBreak(line, out);
    EXPECT_EQ(out, c.expected) << c.bits;
    out.clear();
    dcOp::EmitLineBreak(line, out);  // nothing read since: no annotation
    EXPECT_EQ(out, "\n");
  }
  SetShowOffsets(false);
}

}  // namespace
}  // namespace zx::testing
