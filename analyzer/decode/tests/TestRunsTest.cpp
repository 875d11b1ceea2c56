// Runs of tests (value tables of CEQU, CBIT and TEQU lines on one register) run at once by the
// decoder run. They must give what the lines give one by one: the same text, condition flag and
// registers, where the decoder goes on, and the same stops at the bounds. Each case decodes a
// sequence of packets both ways, on a fresh engine each time, and compares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/GoldenSupport.h"

namespace zx {
namespace {

// What a sequence of decodes leaves: each text, then the flag and the registers.
struct Outcome {
  std::vector<std::string> texts;
  bool flg = false;
  std::array<std::int32_t, 32> g{};
  bool operator==(const Outcome&) const = default;
};

void Note(Outcome& outcome) {
  outcome.flg = DecodeState().flg;
  outcome.g = DecodeState().g;
}

// The first difference of two outcomes, for the failure message.
std::string FirstDifference(const Outcome& a, const Outcome& b) {
  for (std::size_t i = 0; i < std::min(a.texts.size(), b.texts.size()); ++i) {
    if (a.texts[i] == b.texts[i]) continue;
    std::size_t at = 0;
    while (at < a.texts[i].size() && at < b.texts[i].size() && a.texts[i][at] == b.texts[i][at]) ++at;
    const std::size_t from = at > 60 ? at - 60 : 0;
    return "decode " + std::to_string(i + 1) + " at byte " + std::to_string(at) + ":\n  at once:    " +
           a.texts[i].substr(from, 160) + "\n  one by one: " + b.texts[i].substr(from, 160);
  }
  if (a.texts.size() != b.texts.size()) return "different numbers of decodes";
  return "the flag or the registers differ";
}

class TestRunsScriptTest : public testing::DecodeFixture {
 protected:
  // Decodes a packet for each first byte in `firstBytes` (the rest 10 11 12 ...) from "Main",
  // in plain or rich text, on a fresh engine over `body`.
  Outcome Run(const std::string& body, const std::vector<std::uint8_t>& firstBytes, bool together, bool rtf,
              bool trace) {
    DeleteDecoderIndexes();
    ResetDecodeEngineForTests();
    WriteScript("RUNS.TXT", "* runs of tests\r\n" + body);
    DecodeState().testRuns = together;
    SetDecodeTrace(trace);
    Outcome outcome;
    for (std::uint8_t first : firstBytes) {
      std::vector<std::uint8_t> bytes{first};
      for (std::uint8_t b = 0x10; b < 0x20; ++b) bytes.push_back(b);
      testing::TestPacket packet(bytes);
      outcome.texts.push_back(DecodedPacket(*packet, "Main", rtf, rtf).Text());
    }
    Note(outcome);
    SetDecodeTrace(false);
    DecodeState().testRuns = true;
    return outcome;
  }
};

std::string Table(int from, int to, const char* reg) {
  std::string lines;
  for (int v = from; v < to; ++v) {
    char line[64];
    std::snprintf(line, sizeof line, "CEQU %X %s 0 10 v%d;\r\n", v, reg, v);
    lines += line;
  }
  return lines;
}

TEST_F(TestRunsScriptTest, TablesGiveWhatTheirLinesGiveOneByOne) {
  // Register 1 holds the packet's first byte.
  const std::string mixed =
      "DCod Main;\r\n"
      "GBYT 0 1;\r\n"
      "DBYT 0 0 A0 90 First:;\r\n"
      "CEQU 0 1 0 10 zero;\r\n"
      "CEQU 1 1 0 10 one;\r\n"
      "CEQU 1 1 0 10 one again;\r\n"
      "CCMP 2 1 0 10 two;\r\n"
      "CBIT 0 1 10 90 bit0;\r\n"
      "CBIT 2 1 0 10 bit2;\r\n"
      "CEQU 3 1 21 10 three;\r\n"
      "SLTE 4 1;\r\n"
      "SKIP 2;\r\n"
      "CEQU 4 1 0 10 four;\r\n"
      "CEQU 5 1 0 10 five;\r\n"
      "CEQU 6 1 0 90 six;\r\n"
      "CEQU 7 1 0 10 seven;\r\n"
      "TEQU 6 1 0 0 Six;\r\n"
      "CEQU 6 1 0 10 six after the branch;\r\n"
      "TEQU 7 1 0 0 Seven;\r\n"
      "CEQU 0 1 0 10 zero at the end;\r\n"
      "CEQU 0 2 0 10 another register;\r\n"
      "CEQU 0 81 0 10 with a condition;\r\n"
      "CEQU 0 0 0 10 no register;\r\n"
      "CEQU 0 0 0 10 no register;\r\n"
      "CEQU 8 1 0 10 eight;\r\n"
      "CEQU 9 1 0 10 nine;\r\n"
      "CEQU A 1 0 10 ten;\r\n"
      "CEQU B x 0 10 eleven, read in error;\r\n"
      "CEQU B 1 0 10 after the error;\r\n"
      "DCod Six;\r\nCEQU 6 1 0 10 in Six;\r\nCEQU 7 1 0 10 not in Six;\r\nDBYT 0 0 0 10 Next:;\r\n"
      "DCod Seven;\r\nCBIT 0 1 0 10 odd;\r\nCBIT 1 1 0 10 bit1;\r\nCBIT 2 1 0 10 bit2";  // no line end
  // A value table on the loaded word, then a sub-chain, then a table at the very end.
  const std::string chained =
      "DCod Main;\r\n"
      "GWRD 0 3;\r\n" + Table(0x100, 0x140, "3") + "TSUB 0 0 0 0 Sub;\r\n" + Table(0, 8, "1") +
      "DCod Sub;\r\nGBYT 0 1;\r\n" + Table(0, 8, "1") + "TEQU 3 1 0 0 Three;\r\nTNXT 0 0 0 0 Three;\r\n"
      "DCod Three;\r\nMOVE 3 1;\r\n" + Table(0, 5, "1");
  // A table longer than one run, run again and again by a chain of decoders: the bound on the
  // lines of one decode falls within a run.
  const std::string bounded = "DCod Main;\r\nGBYT 0 1;\r\n" + Table(0, 1000, "1") + "TNXT 0 0 0 0 Main;\r\n";
  struct Case {
    const char* what;
    const std::string& body;
  };
  const Case cases[] = {{"mixed tests", mixed}, {"chained", chained}, {"bounded", bounded}};
  const std::vector<std::vector<std::uint8_t>> orders = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA, 0xB, 0xFF},
                                                         {7, 6, 5, 4, 3, 2, 1, 0, 0xB, 6, 7, 1}};
  for (const Case& c : cases) {
    for (const auto& order : orders) {
      for (int form = 0; form < 3; ++form) {
        const bool rtf = form != 0, trace = form == 2;
        if (trace && &c.body == &bounded) continue;  // the trace of 200000 lines says nothing more
        SCOPED_TRACE(std::string(c.what) + (rtf ? ", rich" : ", plain") + (trace ? ", traced" : "") +
                     ", first byte " + std::to_string(order.front()) + " first");
        const Outcome together = Run(c.body, order, true, rtf, trace);
        const Outcome alone = Run(c.body, order, false, rtf, trace);
        EXPECT_TRUE(together == alone) << FirstDifference(together, alone);
      }
    }
  }
  // The cases reach what they are about: the tables ran at once, a table reached in its middle
  // (the SKIP) too, and the branches and the bound were taken.
  const Outcome mixedOutcome = Run(mixed, orders[0], true, false, false);
  const auto script = LoadScript((Decodes() / "RUNS.TXT").string());
  ASSERT_TRUE(script);
  auto runAt = [&script](std::string_view text) -> std::size_t {
    const std::size_t at = script->bytes.find(text);
    for (std::uint32_t start = static_cast<std::uint32_t>(at); at != std::string::npos && start + 4 > at; --start) {
      std::uint32_t hint = 0;
      if (const ParsedLine* line = script->FindLine(start, hint)) return line->run ? line->run->size() - line->runFrom : 0;
      if (start == 0) break;
    }
    return 0;
  };
  EXPECT_EQ(runAt("CEQU 0 1 0 10 zero;"), 7u);
  EXPECT_EQ(runAt("CEQU 6 1 0 90 six;"), 6u);
  EXPECT_EQ(runAt("CEQU 0 2 0 10"), 0u);
  EXPECT_EQ(runAt("CEQU 8 1 0 10 eight;"), 3u);
  EXPECT_NE(mixedOutcome.texts[6].find("in Six"), std::string::npos) << mixedOutcome.texts[6];
  EXPECT_NE(mixedOutcome.texts[1].find("one again"), std::string::npos) << mixedOutcome.texts[1];
  EXPECT_NE(Run(bounded, {1}, true, false, false).texts[0].find("decode stopped: too many operations"),
            std::string::npos);
}

}  // namespace
}  // namespace zx

namespace zx::golden {
namespace {

class TestRunsFixtureTest : public GoldenFixture {
 protected:
  // Every frame of the fixtures in turn, in rich text with the offsets shown and in plain text,
  // on a fresh engine.
  Outcome DecodeFixtures(bool together) {
    ResetDecodeEngineForTests();
    DecodeState().testRuns = together;
    SetShowOffsets(true);
    Outcome outcome;
    for (const fs::path& file : {EthernetFixture(), GoldenData("decode.pcap"),
                                 fs::path(ZW_TEST_DATA_DIR) / "golden_f" / "netware.pcap",
                                 fs::path(ZW_TEST_DATA_DIR) / "checksum" / "corrupted.pcap"}) {
      const auto frames = LoadOrFail(file);
      if (!frames) continue;
      for (std::size_t i = 0; i < frames->Count(); ++i) {
        outcome.texts.push_back(DecodeText(*frames->At(i), true, true));
        outcome.texts.push_back(DecodeText(*frames->At(i)));
      }
    }
    Note(outcome);
    SetShowOffsets(false);
    DecodeState().testRuns = true;
    return outcome;
  }
};

TEST_F(TestRunsFixtureTest, EveryFixtureFrameDecodesTheSameEitherWay) {
  const Outcome together = DecodeFixtures(true);
  const Outcome alone = DecodeFixtures(false);
  ASSERT_GT(together.texts.size(), 100u);
  EXPECT_TRUE(together == alone) << FirstDifference(together, alone);
}

}  // namespace
}  // namespace zx::golden
