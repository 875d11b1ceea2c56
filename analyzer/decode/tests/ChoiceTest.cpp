// Decoder choice: the remembered choices (MarkDict, MARK) and WHOA with a fake chooser in place
// of the "Select Decoder" dialog.
#include <gtest/gtest.h>

#include <climits>

#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderChooser.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/MarkDict.h"
#include "analyzer/decode/tests/ControlSupport.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

// Answers with a set item (or nothing) and records what it was shown.
class FakeChooser : public DecoderChooser {
 public:
  std::optional<int> Choose(const std::vector<std::string>& candidates, int preselected) override {
    ++calls;
    shown = candidates;
    shownPreselected = preselected;
    if (during) during();
    return answer;
  }
  std::optional<int> answer;
  std::function<void()> during;
  int calls = 0;
  std::vector<std::string> shown;
  int shownPreselected = -2;
};

// The key register is g[3], loaded from the packet's first byte; then WHOA (its value set per
// test) over the table "Ports"; "cont:" shows that the decoder went on.
std::string Script(const std::string& whoaLines) {
  return "* choice\r\n"
         "DCod Main;\r\nGBYT 0 3 0 0;\r\n" + whoaLines + "xbyt 0 0 0 0 cont:;\r\n"
         "DCod Ether Main;\r\nGBYT 0 3 0 0;\r\n" + whoaLines + "xbyt 0 0 0 0 cont:;\r\n"
         "DCod Alpha;\r\nxbyt 0 0 0 0 A:;\r\n"
         "DCod Beta;\r\nxbyt 0 0 0 0 B:;\r\n";
}
const std::string kLongName(300, 'x');
const std::string kTables =
    "* tables\r\nSTR# Ports; Alpha;Beta;Gamma;\r\nSTR# Long; " + kLongName + ";\r\nSTR# Empty;\r\n";

class ChoiceTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterEngineTestOps();
    GlobalMarkDict().Clear();
    WriteScript("TABLES.TXT", kTables);
  }
  void TearDown() override {
    SetDecoderChooser(nullptr);
    GlobalMarkDict().Clear();
    DecodeFixture::TearDown();
  }
  void UseScript(const std::string& whoaLines) {
    DeleteDecoderIndexes();
    ResetDecodeEngineForTests();
    WriteScript("MAIN.TXT", Script(whoaLines));
  }
  // Decodes a packet whose first byte is `key` from "Main"; `ask` forces asking for it.
  // The packet's number is 1.
  DecodedPacket DecodeKeyed(std::uint8_t key, bool ask) {
    packets_.push_back(std::make_unique<TestPacket>(std::vector<std::uint8_t>{key, 0x11, 0x22}));
    DecodeState().queryUnknownTypes = ask;
    return DecodedPacket(**packets_.back(), "Main", false, false);
  }
  static Mark_k Key(std::int32_t value, const char* name = "Ports") { return Mark_k{name, value}; }

  FakeChooser chooser_;
  std::vector<std::unique_ptr<TestPacket>> packets_;
};

TEST_F(ChoiceTest, MarkDictKeys) {
  MarkDict& d = GlobalMarkDict();
  struct Case {
    std::int32_t reg;
    std::int32_t key;
  };
  for (const Case c : {Case{0x12345678, 0x5678}, Case{0x8001, -32767}, Case{-1, -1}, Case{0x10000, 0},
                       Case{INT_MIN, 0}, Case{0x7FFF, 0x7FFF}})
    EXPECT_EQ(MarkKeyValue(c.reg), c.key) << c.reg;

  d.Set(Key(5), Mark_v{3, 1});
  d.Set(Key(5, "PORTS"), Mark_v{4, 2});  // names compare without case: replaces
  d.Set(Key(6), Mark_v{5, 3});
  d.Set(Key(5, "Other"), Mark_v{6, 4});
  EXPECT_EQ(d.Size(), 3u);
  ASSERT_TRUE(d.Find(Key(5, "ports")));
  EXPECT_EQ(d.Find(Key(5, "ports"))->packet, 4);
  EXPECT_EQ(d.Find(Key(5, "ports"))->entry, 2);
  EXPECT_EQ(d.Find(Key(6))->entry, 3);
  EXPECT_EQ(d.Find(Key(5, "Other"))->entry, 4);
  EXPECT_FALSE(d.Find(Key(7)));
  EXPECT_FALSE(d.Find(Key(5, "Port")));
}

TEST_F(ChoiceTest, MarkRemembersUnderTheFoldedKey) {
  TestPacket p({1, 2});
  struct Case {
    std::int32_t reg;        // g[9] at MARK
    std::int32_t findWith;   // the key value a later lookup uses
  };
  for (const Case c : {Case{0x12345678, 0x5678}, Case{0x8001, -32767}, Case{0x7FFF8001, -32767}}) {
    GlobalMarkDict().Clear();
    DecodeState().g[9] = c.reg;
    DecodeState().flg = false;
    DecodeState().summaryText = "kept";
    EXPECT_EQ(Exec(OpLine("MARK", 2, 9, "Ports"), *p), "");
    const auto found = GlobalMarkDict().Find(Key(c.findWith, "PORTS"));
    ASSERT_TRUE(found) << c.reg;
    EXPECT_EQ(found->entry, 2);
    EXPECT_EQ(found->packet, 1);
    // MARK changes nothing else.
    EXPECT_FALSE(DecodeState().flg);
    EXPECT_EQ(DecodeState().summaryText, "kept");
    EXPECT_TRUE(DecodeState().nextDecoder.empty());
  }
  // Two MARKs for one key: the second holds.
  DecodeState().g[9] = 0x8001;
  Exec(OpLine("MARK", 1, 9, "Ports"), *p);
  Exec(OpLine("MARK", 3, 9, "Ports"), *p);
  EXPECT_EQ(GlobalMarkDict().Size(), 1u);
  EXPECT_EQ(GlobalMarkDict().Find(Key(-32767))->entry, 3);
  // A WHOA that may not ask finds it through a register with the same low 16 bits.
  DecodeState().g[9] = static_cast<std::int32_t>(0xFFFF8001u);
  Exec(OpLine("WHOA", 0, 9, "Ports"), *p);
  EXPECT_EQ(DecodeState().nextDecoder, "Gamma");
}

TEST_F(ChoiceTest, ChosenDecoderContinuesAndIsRemembered) {
  SetDecoderChooser(&chooser_);
  UseScript("xreg 63 2 0 0;\r\nWHOA 30002 3 0 0 Ports;\r\n");
  chooser_.answer = 1;
  const DecodedPacket d = DecodeKeyed(0x42, true);
  EXPECT_EQ(chooser_.calls, 1);
  EXPECT_EQ(chooser_.shown, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(chooser_.shownPreselected, 1);
  EXPECT_EQ(DecodeState().g[2], 0);  // bits 16-20 of val: 3, so g[2] is cleared
  EXPECT_EQ(d.Text(), "B:42");
  EXPECT_EQ(d.Summary(), "Beta");
  const auto remembered = GlobalMarkDict().Find(Key(0x42));
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->entry, 2);
  EXPECT_EQ(remembered->packet, 1);
}

TEST_F(ChoiceTest, PreselectionAndOddAnswers) {
  SetDecoderChooser(&chooser_);
  struct Case {
    const char* what;
    std::string whoa;
    std::optional<int> answer;
    std::vector<std::string> shown;
    int preselected;
    const char* text;
    std::string summary;
  };
  const Case cases[] = {
      {"no preselection", "WHOA 0 3 0 0 Ports;", 0, {"Alpha", "Beta", "Gamma"}, -1, "A:42", "Alpha"},
      {"preselected entry 3", "WHOA 3 3 0 0 Ports;", 2, {"Alpha", "Beta", "Gamma"}, 2, "", "Gamma"},  // no such decoder
      {"preselected past the list", "WHOA 9 3 0 0 Ports;", 0, {"Alpha", "Beta", "Gamma"}, -1, "A:42", "Alpha"},
      {"answer past the list: as cancel", "WHOA 0 3 0 0 Ports;", 7, {"Alpha", "Beta", "Gamma"}, -1, "cont:42", "?"},
      {"a chosen name is cut to 255 characters", "WHOA 0 3 0 0 Long;", 0, {kLongName}, -1, "", kLongName.substr(0, 255)},
      {"empty table: only cancel", "WHOA 1 3 0 0 Empty;", std::nullopt, {}, -1, "cont:42", "?"},
      {"missing table", "WHOA 1 3 0 0 Nothing;", std::nullopt, {}, -1, "cont:42", "?"},
  };
  for (const Case& c : cases) {
    UseScript(c.whoa + "\r\n");
    GlobalMarkDict().Clear();
    chooser_.answer = c.answer;
    const DecodedPacket d = DecodeKeyed(0x42, true);
    EXPECT_EQ(chooser_.shown, c.shown) << c.what;
    EXPECT_EQ(chooser_.shownPreselected, c.preselected) << c.what;
    EXPECT_EQ(d.Text(), c.text) << c.what;
    EXPECT_EQ(d.Summary(), c.summary) << c.what;
  }
}

TEST_F(ChoiceTest, RememberedChoiceWhenNotAsking) {
  SetDecoderChooser(&chooser_);
  struct Case {
    const char* what;
    std::string whoa;
    std::int32_t rememberedEntry;  // 0: none remembered
    bool ask;
    bool chooserInstalled;
    const char* text;
    const char* summary;
    int packetRegister;            // the register that gets the remembered packet number (-1: none)
  };
  const Case cases[] = {
      {"remembered from packet 17", "WHOA 5000000 3 0 0 Ports;", 2, false, true, "B:42", "Beta", 5},
      {"top byte negative: register 0", "WHOA FF000000 3 0 0 Ports;", 1, false, true, "A:42", "Alpha", 0},
      {"top byte past 31: register 31", "WHOA 7F000000 3 0 0 Ports;", 1, false, true, "A:42", "Alpha", 31},
      {"nothing remembered: go on", "WHOA 5000000 3 0 0 Ports;", 0, false, true, "cont:42", "?", -1},
      {"entry the table lacks: go on", "WHOA 5000000 3 0 0 Ports;", 9, false, true, "cont:42", "", 5},
      {"asking allowed, no chooser", "WHOA 5000000 3 0 0 Ports;", 1, true, false, "A:42", "Alpha", 5},
  };
  for (const Case& c : cases) {
    UseScript(c.whoa + "\r\n");
    GlobalMarkDict().Clear();
    if (c.rememberedEntry) GlobalMarkDict().Set(Key(0x42), Mark_v{17, c.rememberedEntry});
    SetDecoderChooser(c.chooserInstalled ? &chooser_ : nullptr);
    DecodeState().g.fill(-9);
    const DecodedPacket d = DecodeKeyed(0x42, c.ask);
    EXPECT_EQ(d.Text(), c.text) << c.what;
    EXPECT_EQ(d.Summary(), c.summary) << c.what;
    if (c.packetRegister >= 0) EXPECT_EQ(DecodeState().g[static_cast<std::size_t>(c.packetRegister)], 17) << c.what;
    else EXPECT_EQ(DecodeState().g[5], -9) << c.what;
  }
  EXPECT_EQ(chooser_.calls, 0);
}

TEST_F(ChoiceTest, CancelStopsAskingForThisPacketOnly) {
  SetDecoderChooser(&chooser_);
  PutPrefInt("Decode", "QueryUnknownTypes", 1);
  // Two WHOA lines; the second has a remembered choice, used once the user has cancelled.
  UseScript("WHOA 0 3 0 0 Ports;\r\nxbyt 0 0 0 0 after:;\r\nWHOA 0 4 0 0 Ports;\r\n");
  GlobalMarkDict().Set(Key(0), Mark_v{5, 1});
  DecodeState().g[4] = 0;
  chooser_.answer = std::nullopt;
  DecodedPacket first = DecodeKeyed(0x42, false);
  EXPECT_EQ(chooser_.calls, 1);
  EXPECT_EQ(first.Text(), "after:42A:11");
  // The next packet asks again (the preference is on).
  chooser_.answer = 0;
  DecodedPacket second = DecodeKeyed(0x43, false);
  EXPECT_EQ(chooser_.calls, 2);
  EXPECT_EQ(second.Text(), "A:43");
}

TEST_F(ChoiceTest, CancelClearsTheFlag) {
  SetDecoderChooser(&chooser_);
  TestPacket p({0x42});
  DecodeState().queryUnknownTypes = true;
  DecodeState().flg = true;
  chooser_.answer = std::nullopt;
  Exec(OpLine("WHOA", 0, 3, "Ports"), *p);
  EXPECT_FALSE(DecodeState().flg);
  EXPECT_FALSE(DecodeState().queryUnknownTypes);
  EXPECT_EQ(DecodeState().summaryText, "?");
  // Without asking and without a remembered choice, flg is set.
  Exec(OpLine("WHOA", 0, 3, "Ports"), *p);
  EXPECT_TRUE(DecodeState().flg);
  EXPECT_EQ(chooser_.calls, 1);
}

TEST_F(ChoiceTest, NeverAsksForPluginsOrWhileAsking) {
  SetDecoderChooser(&chooser_);
  PutPrefInt("Decode", "QueryUnknownTypes", 1);
  UseScript("WHOA 0 3 0 0 Ports;\r\n");
  GlobalMarkDict().Set(Key(0x42), Mark_v{3, 2});
  TestPacket p({0x42, 0x11});
  std::string text;
  ASSERT_TRUE(DecodePacketTextForPlugin(*p, text));
  EXPECT_EQ(text, "B:42");
  EXPECT_EQ(chooser_.calls, 0);

  // Quiet without the plug-in entry: still no asking.
  DecodeState().quiet = true;
  DecodeState().queryUnknownTypes = true;
  Exec(OpLine("WHOA", 0, 3, "Ports"), *p);
  EXPECT_EQ(chooser_.calls, 0);
  DecodeState().quiet = false;

  // A decode made while the chooser is up (say, a repaint) does not ask again.
  GlobalMarkDict().Clear();
  chooser_.during = [] {
    TestPacket other({0x42, 0x22});
    DecodeState().queryUnknownTypes = true;
    Exec(OpLine("WHOA", 0, 3, "Ports"), *other);
  };
  chooser_.answer = 0;
  DecodeState().queryUnknownTypes = true;
  Exec(OpLine("WHOA", 0, 3, "Ports"), *p);
  EXPECT_EQ(chooser_.calls, 1);
  EXPECT_EQ(DecodeState().nextDecoder, "Alpha");
}

}  // namespace
}  // namespace zx::testing
