// Text helpers of the operations, the condition flag and the services on the running decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

TEST(EngineText, PacketCharactersAndEscapedText) {
  struct Case {
    bool rtf;
    std::string (*make)();
    std::string expected;
  };
  const Case cases[] = {
      {false, [] { std::string o; for (int b : {0x41, 0x1F, 0x7F, 0x20, 0x7E, 0x80, 0x7B, 0x5C}) AppendPacketChar(o, b); return o; },
       "A.. ~.{\\"},
      {true, [] { std::string o; for (int b : {0x7B, 0x7D, 0x5C, 0x00}) AppendPacketChar(o, b); return o; },
       "\\{\\}\\\\."},
      {true, [] { std::string o; for (int b : {0x7B, 0x00, 0x41}) AppendPacketCharRaw(o, b); return o; },
       std::string("\\{\0A", 4)},
      {false, [] { std::string o; AppendEscapedText(o, "a{b}\\ \xC3\xA9"); return o; }, "a{b}\\ \xC3\xA9"},
      {true, [] { std::string o; AppendEscapedText(o, "a{b}\\ \xC3\xA9"); return o; }, "a\\{b\\}\\\\ \\u233?"},
      {true, [] { std::string o; AppendEscapedText(o, "\xE2\x82\xAC\xF0\x9F\x98\x80"); return o; },
       "\\u8364?\\u-10179?\\u-8704?"},
      {true, [] { std::string o; AppendEscapedText(o, "\xFF\xC3"); return o; }, "??"},  // stray bytes
      {false, [] { std::string o; AppendLineEnd(o); return o; }, "\n"},
      {true, [] { std::string o; AppendLineEnd(o); return o; }, "\r\n\\par "},
      {false, [] { std::string o; AppendHex(o, 0xAB, 4); AppendHex(o, 0xFFFFFFFF, 1, true); AppendHex(o, 0); return o; },
       "00abFFFFFFFF0"},
      {false, [] {
         std::string o;
         for (const std::int64_t v : {std::int64_t{0}, std::int64_t{7}, std::int64_t{10}, std::int64_t{-1}, std::int64_t{-305},
                                      std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
           AppendDec(o.append(" "), v);
         return o;
       },
       " 0 7 10 -1 -305 9223372036854775807 -9223372036854775808"},
  };
  for (const Case& c : cases) {
    DecodeState().rtf = c.rtf;
    EXPECT_EQ(c.make(), c.expected);
  }
  DecodeState().rtf = false;
}

TEST(EngineText, DecodeWordsAndBitPosition) {
  TestPacket packet({0x12, 0x34, 0x56});
  EXPECT_EQ(ReadDecodeWord(*packet), 0x1234);
  EXPECT_EQ(ReadDecodeWord(*packet), 0xFFFF);  // one byte left: lost, all ones
  packet->Rewind();
  packet->ReadBits(3);
  EXPECT_EQ(BitPosition(*packet), 3u);
  EXPECT_EQ(packet->BitsHeld(), 5u);
  packet->ClearBits();
  while (packet->ReadByte() >= 0) {
  }
  EXPECT_FALSE(packet->HasMoreData());
  packet->SeekRead(1);
  packet->ClearError();
  EXPECT_TRUE(packet->HasMoreData());
}

TEST(EngineText, ConditionFlag) {
  struct Case {
    bool flg;
    int gflag2;
    bool result;
    bool expected;
  };
  for (const Case c : {Case{false, 0, true, true}, Case{false, 1, true, false}, Case{true, 1, true, true},
                       Case{true, 1, false, false}, Case{true, 0, false, false}}) {
    DecodeState().flg = c.flg;
    dcData line;
    line.gflag2 = static_cast<std::uint8_t>(c.gflag2);
    EXPECT_EQ(ConditionAllowed(line), !(c.gflag2 && !c.flg));
    EXPECT_EQ(SetCondition(line, c.result), c.expected);
    EXPECT_EQ(DecodeState().flg, c.expected);
  }
  DecodeState().flg = false;
}

class EngineServicesTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterEngineTestOps();
  }
};

struct OpSkip : dcOp {
  void execute(dcData& line, Packet&, std::string&) const override { SkipOperationLines(line.val); }
};
struct OpHalt : dcOp {
  void execute(dcData&, Packet&, std::string& out) const override {
    out.append(CurrentDecoderName());
    HaltCurrentDecoder();
  }
};

TEST_F(EngineServicesTest, SkipAndHaltTheRunningDecoder) {
  OperationRegistry().Add("xskp", std::make_unique<OpSkip>());
  OperationRegistry().Add("xhlt", std::make_unique<OpHalt>());
  WriteScript("S.TXT",
              "* services\r\nDCod Skip;\r\nxskp 2;\r\nxbyt 0 0 0 0 a;\r\nxbyt 0 0 0 0 b;\r\nxbyt 0 0 0 0 c;\r\n"
              "DCod Skip Zero;\r\nxskp -1;\r\nxbyt 0 0 0 0 a;\r\n"
              "DCod Skip Far;\r\nxskp 9;\r\nxbyt 0 0 0 0 a;\r\nDCod Next;\r\nxbyt 0 0 0 0 n;\r\n"
              "DCod Halt;\r\nxhlt;\r\nxbyt 0 0 0 0 never;\r\n");
  struct Case {
    const char* entry;
    const char* expected;
  };
  for (const Case c : {Case{"Skip", "c00"}, Case{"Skip Zero", "a00"}, Case{"Skip Far", ""}, Case{"Halt", "Halt"}}) {
    TestPacket packet({0, 1, 2});
    std::string out;
    RunDecoderChain(c.entry, *packet, out);
    EXPECT_EQ(out, c.expected) << c.entry;
    EXPECT_EQ(CurrentDecoderName(), "");
  }
}

}  // namespace
}  // namespace zx::testing
