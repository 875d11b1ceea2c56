// The control operations inside running decoders: loops, line skipping, sub-decoder chains,
// returns, the end of a decoder on a failed load, and the debug switch with its beep.
#include <gtest/gtest.h>

#include "analyzer/decode/DecodeBeep.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

class ControlScriptTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterEngineTestOps();
  }
  void TearDown() override {
    SetDecodeBeep(nullptr);
    DecodeFixture::TearDown();
  }
  // Writes `body` as the script (after a comment line) and decodes a packet of `n` bytes
  // 00, 01, ... from `entry`, in plain text.
  std::string DecodeWith(const std::string& body, std::size_t n, const char* entry = "Main") {
    Rescript(body);
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    TestPacket packet(bytes);
    return DecodedPacket(*packet, entry, false, false).Text();
  }
  // A fresh engine over a new script. The old index files go first: a script rewritten within
  // the file system's time stamp granularity would otherwise look no newer than its index.
  void Rescript(const std::string& body) {
    DeleteDecoderIndexes();
    ResetDecodeEngineForTests();
    WriteScript("CONTROL.TXT", "* control operations\r\n" + body);
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ControlScriptTest, LoopsRepeatTheRestOfTheDecoder) {
  struct Case {
    const char* what;
    std::string body;
    std::size_t bytes;
    const char* expected;
  };
  const std::string tail = "DCod Ether Dump;\r\nxbyt 0 0 0 0 D:;\r\n";
  const Case cases[] = {
      {"LSTE with g=3: three passes, the lines after LSTE once",
       "DCod Main;\r\nxreg 3 4 0 0;\r\nLSTS 0 0 0 0 Pass;\r\nxbyt 0 0 0 0 :;\r\nLSTE 0 4 0 0;\r\n"
       "xbyt 0 0 0 0 end:;\r\n" + tail,
       8, "Pass 1:00Pass 2:01Pass 3:02end:03D:04"},
      {"empty label: no pass numbers",
       "DCod Main;\r\nxreg 2 4 0 0;\r\nLSTS;\r\nxbyt 0 0 0 0 :;\r\nLSTE 0 4 0 0;\r\n" + tail,
       4, ":00:01D:02"},
      {"LSTZ repeats while the register is positive",
       "DCod Main;\r\nxreg 2 4 0 0;\r\nLSTS 0 0 0 0 P;\r\nxbyt 0 0 0 0 :;\r\nSUBG 1 4 0 0;\r\nLSTZ 0 4 0 0;\r\n"
       "xbyt 0 0 0 0 z:;\r\n" + tail,
       6, "P 1:00P 2:01z:02D:03"},
      {"data running out ends the loop",
       "DCod Main;\r\nLSTS 0 0 0 0 P;\r\nxbyt 0 0 0 0 :;\r\n" + tail, 3, "P 1:00P 2:01P 3:02"},
      {"a named decoder ends the loop and runs next",
       "DCod Main;\r\nLSTS 0 0 0 0 P;\r\nxbyt 0 0 0 0 :;\r\nGBYT 0 5 0 0;\r\nTEQU 2 5 0 0 Other;\r\n"
       "DCod Other;\r\nxbyt 0 0 0 0 o:;\r\n" + tail,
       4, "P 1:00P 2:01o:02D:03"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeWith(c.body, c.bytes), c.expected) << c.what;
  }
}

TEST_F(ControlScriptTest, LoopWithoutEndStopsAfter51Passes) {
  const std::string body = "DCod Main;\r\nLSTS 0 0 0 0 Pass#;\r\nNOOP;\r\nDCod After;\r\nxbyt 0 0 0 0 never:;\r\n";
  std::string expected;
  for (int i = 1; i <= 51; ++i) expected += "Pass# " + std::to_string(i);
  expected += "\r\nLSTS: looping\r\n";
  EXPECT_EQ(DecodeWith(body, 4), expected);

  // Without a label only the looping text shows.
  EXPECT_EQ(DecodeWith("DCod Main;\r\nLSTS;\r\nNOOP;\r\n", 4), "\r\nLSTS: looping\r\n");

  // While tracing, 11 passes.
  Rescript(body);
  SetDecodeTrace(true);
  TestPacket packet({1, 2, 3});
  const std::string traced = DecodedPacket(*packet, "Main", false, false).Text();
  EXPECT_NE(traced.find("Pass# 11"), std::string::npos);
  EXPECT_EQ(traced.find("Pass# 12"), std::string::npos);
  EXPECT_EQ(Count(traced, "LSTS: looping"), 1u);
}

TEST_F(ControlScriptTest, SkipPassesOverOperationLines) {
  struct Case {
    const char* what;
    int flagSetup;  // 1: flg true, 0: flg false
    const char* skip;
    const char* expected;
  };
  const Case cases[] = {
      {"flg true, val 2: two lines (the comment not counted)", 1, "SKIP 2;", "c:00"},
      {"flg false, val 2: nothing", 0, "SKIP 2;", "a:00b:01c:02"},
      {"flg false, bit 31 set", 0, "SKIP 80000002;", "c:00"},
      {"flg true, bit 31 set: nothing", 1, "SKIP 80000002;", "a:00b:01c:02"},
      {"only the low 16 bits of val count", 1, "SKIP 30001;", "b:00c:01"},
      {"the register when the line names one", 1, "SKIP 2 2 0 0;", "b:00c:01"},
      {"a DCod among the skipped lines ends the decoder", 1, "SKIP 5;", ""},
      {"zero lines", 1, "SKIP 0;", "a:00b:01c:02"},
  };
  for (const Case& c : cases) {
    const std::string body = "DCod Main;\r\nxreg 1 2 0 0;\r\nxreg " + std::to_string(c.flagSetup) +
                             " 1 0 0;\r\nSEQU 1 1 0 0;\r\n" + c.skip +
                             "\r\nxbyt 0 0 0 0 a:;\r\n* a comment line\r\nxbyt 0 0 0 0 b:;\r\nxbyt 0 0 0 0 c:;\r\n"
                             "DCod Other;\r\nxbyt 0 0 0 0 o:;\r\n";
    EXPECT_EQ(DecodeWith(body, 4), c.expected) << c.what;
  }
}

// A skip read once is remembered by where it starts and how many lines it passes: packets that
// skip a different number of lines from the same place, one after the other in one engine, get
// what a fresh engine gives each.
TEST_F(ControlScriptTest, RepeatedSkipsOfDifferentLengthsMatchAFreshDecode) {
  const std::string body =
      "DCod Main;\r\nGBYT 0 2 0 0;\r\nxreg 1 1 0 0;\r\nSEQU 1 1 0 0;\r\nSKIP 0 2 0 0;\r\nxbyt 0 0 0 0 a:;\r\n"
      "* a comment line\r\nxbyt 0 0 0 0 b:;\r\nxbyt 0 0 0 0 c:;\r\nDCod Other;\r\nxbyt 0 0 0 0 o:;\r\n";
  const auto decode = [](std::uint8_t count) {
    TestPacket packet({count, 0x11, 0x22, 0x33});
    return DecodedPacket(*packet, "Main", false, false).Text();
  };
  const std::uint8_t counts[] = {0, 1, 2, 3, 4};
  std::string fresh[5];
  for (std::uint8_t n : counts) {
    Rescript(body);
    fresh[n] = decode(n);
  }
  EXPECT_EQ(fresh[0], "a:00b:11c:22");  // (the count is read in place)
  EXPECT_EQ(fresh[1], "b:01c:11");
  EXPECT_EQ(fresh[2], "c:02");
  EXPECT_EQ(fresh[3], "");  // into the next decoder's header: the decoder ends
  Rescript(body);
  for (int round = 0; round < 3; ++round) {
    for (const std::uint8_t n : std::initializer_list<std::uint8_t>{2, 1, 2, 0, 4, 3, 1, 1})
      EXPECT_EQ(decode(n), fresh[n]) << "round " << round << ", skip " << int{n};
  }
}

TEST_F(ControlScriptTest, SubDecodersReturnToTheCaller) {
  const std::string subs =
      "DCod Sub;\r\nxbyt 0 0 0 0 s:;\r\nTNXT 0 0 0 0 Sub2;\r\nxbyt 0 0 0 0 never:;\r\n"
      "DCod Sub2;\r\nxbyt 0 0 0 0 t:;\r\nTRTS;\r\nxbyt 0 0 0 0 never:;\r\n";
  struct Case {
    const char* what;
    std::string main;
    const char* expected;
  };
  const Case cases[] = {
      {"the sub chain runs, then the caller's next line",
       "DCod Main;\r\nxbyt 0 0 0 0 m:;\r\nTSUB 0 0 0 0 Sub;\r\nxbyt 0 0 0 0 n:;\r\n", "m:00s:01t:02n:03"},
      {"an unknown sub decoder writes nothing",
       "DCod Main;\r\nxbyt 0 0 0 0 m:;\r\nTSUB 0 0 0 0 Nowhere;\r\nxbyt 0 0 0 0 n:;\r\n", "m:00n:01"},
      {"TRTS ends the running decoder", "DCod Main;\r\nxbyt 0 0 0 0 m:;\r\nTRTS;\r\nxbyt 0 0 0 0 n:;\r\n", "m:00"},
      {"a sub loop does not end the caller",
       "DCod Main;\r\nxreg 2 4 0 0;\r\nTSUB 0 0 0 0 Loop;\r\nxbyt 0 0 0 0 n:;\r\n"
       "DCod Loop;\r\nLSTS 0 0 0 0 L;\r\nxbyt 0 0 0 0 :;\r\nLSTE 0 4 0 0;\r\n",
       "L 1:00L 2:01n:02"},
      {"a failed word load ends the decoder",
       "DCod Main;\r\nxbyt 0 0 0 0 m:;\r\nxbyt 0 0 0 0 m:;\r\nxbyt 0 0 0 0 m:;\r\nGWRD 0 1 0 0;\r\n"
       "xbyt 0 0 0 0 n:;\r\n",
       "m:00m:01m:02"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeWith(c.main + subs, 4), c.expected) << c.what;
  EXPECT_EQ(DecodeState().g[1], 0xFFFF);  // the failed load's value
}

TEST_F(ControlScriptTest, BranchesFollowTheIndexWhenItChanges) {
  // A branch line keeps the index entry of the decoder it names; another script's decoders
  // moving, and the index made again, must not leave it on the old entry.
  Rescript("DCod Main;\r\nxbyt 0 0 0 0 m:;\r\nTNXT 0 0 0 0 Beta;\r\n");
  auto decode = [] {
    TestPacket packet({0, 1, 2, 3});
    return DecodedPacket(*packet, "Main", false, false).Text();
  };
  WriteScript("OTHER.TXT", "* other\r\nDCod Beta;\r\nxbyt 0 0 0 0 one:;\r\n");
  EXPECT_EQ(decode(), "m:00one:01");
  EXPECT_EQ(decode(), "m:00one:01");
  WriteScript("OTHER.TXT", "* other\r\nDCod Gamma;\r\nxbyt 0 0 0 0 gamma:;\r\nDCod Beta;\r\nxbyt 0 0 0 0 two:;\r\n");
  DeleteDecoderIndexes();
  ResetDecoderIndex();
  EXPECT_EQ(decode(), "m:00two:01");
  std::filesystem::remove(Decodes() / "OTHER.TXT");
  DeleteDecoderIndexes();
  ResetDecoderIndex();
  EXPECT_EQ(decode(), "m:00");
}

TEST_F(ControlScriptTest, SelfCallingSubDecoderIsStopped) {
  const std::string text = DecodeWith("DCod Main;\r\nTSUB 0 0 0 0 Main;\r\n", 4);
  EXPECT_NE(text.find("***** decode stopped: "), std::string::npos) << text;
}

TEST_F(ControlScriptTest, DebugSwitchesTracingForTheRunAndBeeps) {
  int beeps = 0;
  SetDecodeBeep([&beeps] { ++beeps; });
  const std::string stars = "\r\n" + std::string(52, '*') + "\r\n";
  {
    const std::string text = DecodeWith(
        "DCod Main;\r\nDBUG 1 0 0 0 On;\r\nxbyt 0 0 0 0 a:;\r\nDBUG 0;\r\nxbyt 0 0 0 0 b:;\r\n", 4);
    EXPECT_TRUE(text.starts_with("On")) << text;
    EXPECT_EQ(Count(text, "[Main] xbyt"), 1u) << text;  // a: traced, b: not
    EXPECT_EQ(Count(text, "[Main] DBUG"), 1u) << text;
    EXPECT_EQ(text.find(stars), std::string::npos);
    EXPECT_EQ(beeps, 0);
  }
  {
    const std::string text = DecodeWith("DCod Main;\r\nDBUG 3 0 0 0 Here;\r\nxbyt 0 0 0 0 a:;\r\n", 4);
    EXPECT_TRUE(text.starts_with("Here" + stars)) << text;
    EXPECT_EQ(Count(text, "[Main] xbyt"), 1u) << text;
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(GetDecodeTrace());
    // Only the run's setting changed, not the stored preference.
    EXPECT_EQ(GetPrefInt("Decode", "DecodeTrace", 0), 0);
  }
  {
    // No beep installed: silent, the text is the same.
    SetDecodeBeep(nullptr);
    EXPECT_TRUE(DecodeWith("DCod Main;\r\nDBUG 2 0 0 0 X;\r\n", 4).starts_with("X" + stars));
    EXPECT_EQ(beeps, 1);
  }
}

}  // namespace
}  // namespace zx::testing
