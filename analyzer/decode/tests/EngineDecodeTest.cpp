// Decoded packets: the chain, the dump decoder, the short-packet notes, the rich-text frame,
// the bounds of runaway scripts, and the plug-in entry point.
#include <gtest/gtest.h>

#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;

class EngineDecodeTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterEngineTestOps();
    fs::copy_file(fs::path(ZW_TEST_DATA_DIR) / "engine" / "CHAIN.TXT", Decodes() / "CHAIN.TXT");
  }
  static std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
  }
};

TEST_F(EngineDecodeTest, ChainThenDumpInBothForms) {
  TestPacket packet(Bytes(4));
  DecodedPacket plain(*packet, "Start", false, false);
  // Start reads one byte and names Second; Second reads one; the dump shows the rest.
  EXPECT_EQ(plain.Text(), "S:00T:01\nD:02\nD:03");
  EXPECT_EQ(plain.Summary(), "summary of Start");
  packet->Rewind();
  DecodedPacket rich(*packet, "Start", true, true);
  EXPECT_EQ(rich.Text(), std::string(GetRtfHeader()) +
                             "\\plain\\cf1\\fs18 S:\\plain\\cf0\\fs18 00\\plain\\cf1\\fs18 T:\\plain\\cf0\\fs18 "
                             "01\r\n\\par \\plain\\cf1\\fs18 D:\\plain\\cf0\\fs18 02\r\n\\par \\plain\\cf1\\fs18 "
                             "D:\\plain\\cf0\\fs18 03}");
  EXPECT_TRUE(GetRtfHeader().starts_with("{\\rtf1\\ansideff0\r\n{\\fonttbl{\\f0\\fmodern"));
  EXPECT_TRUE(GetRtfHeader().ends_with("\\red128\\green128\\blue0;}\\f0\\fs18"));
  EXPECT_EQ(GetRtfTrailer(), "}");
  packet->Rewind();
  DecodedPacket richNoHeader(*packet, "Start", true, false);
  EXPECT_EQ(richNoHeader.Text(), rich.Text().substr(GetRtfHeader().size(), rich.Text().size() -
                                                                             GetRtfHeader().size() - 1));
}

TEST_F(EngineDecodeTest, ChainEndsWhenDataRunsOutOrNameUnknown) {
  {
    // Start consumes the last byte and names Second: Second does not run.
    TestPacket packet(Bytes(1));
    EXPECT_EQ(DecodedPacket(*packet, "Start", false, false).Text(), "S:00");
  }
  {
    // An entry no script defines: empty chain text, the dump decoder still runs.
    TestPacket packet(Bytes(2));
    EXPECT_EQ(DecodedPacket(*packet, "No Such Decoder", false, false).Text(), "\nD:00\nD:01");
  }
  {
    // The script went away after indexing.
    TestPacket packet(Bytes(2));
    ASSERT_TRUE(LookupDecoder("Start"));
    fs::remove(Decodes() / "CHAIN.TXT");
    ClearScriptCache();
    EXPECT_EQ(DecodedPacket(*packet, "Start", true, false).Text(),
              "***** no decode: Start *****\r\n***** no decode: Ether Dump *****\r\n");
  }
}

TEST_F(EngineDecodeTest, ShortPacketNotes) {
  struct Case {
    const char* what;
    std::uint16_t length, slice;
    std::size_t held;
    std::uint8_t flags, flags2;
    const char* plainTail;
  };
  const Case cases[] = {
      {"whole", 4, 0, 4, 0, 0, "\nD:03"},
      {"sliced 60 of 100", 100, 60, 60, 0, PacketRecord::kFlag2Sliced,
       "\nPacket slicing prevents further decode.\nBytes short: 40\n"},
      // Held whole: the dump ends with its last byte and no note follows.
      {"own short frame", 64, 46, 46, 0, PacketRecord::kFlag2PaddedOwn, "\nD:2d"},
      {"own short frame, sliced", 64, 30, 30, 0, PacketRecord::kFlag2PaddedOwn | PacketRecord::kFlag2Sliced,
       "\nPacket slicing prevents further decode.\nBytes short: 34\n"},
      {"short, no bits", 64, 20, 20, 0, 0, "\nPacket is too short for further decode.\n"},
      {"802.3 length field", 64, 20, 20, PacketRecord::kFlagIeee8023, 0,
       "\nPacket is too short for further decode.\nBytes short: 14\n"},  // 0x0010 + 14 + 4 - 20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = Bytes(c.held);
    if (c.held > 13) {
      bytes[12] = 0x00;
      bytes[13] = 0x10;
    }
    TestPacket packet(bytes, c.length, c.slice, c.flags, c.flags2);
    const std::string plain = DecodedPacket(*packet, "Nothing", false, false).Text();
    EXPECT_TRUE(plain.ends_with(c.plainTail)) << plain;
    packet->Rewind();
    const std::string rich = DecodedPacket(*packet, "Nothing", true, true).Text();
    if (std::string_view(c.plainTail).find("Packet ") != std::string_view::npos) {  // the rich form has the note too
      EXPECT_NE(rich.find("\r\n\\par Packet "), std::string::npos);
      EXPECT_TRUE(rich.ends_with("\r\n\\par }")) << rich.substr(rich.size() - 30);
    }
  }
}

TEST_F(EngineDecodeTest, QueryUnknownTypesIsPerDecode) {
  TestPacket packet(Bytes(2));
  EXPECT_EQ(DecodedPacket(*packet, "Query", false, false).Text(), "\nD:00\nD:01");  // preference 0
  DecodeState().queryUnknownTypes = true;  // a caller forces it for one decode
  packet->Rewind();
  EXPECT_EQ(DecodedPacket(*packet, "Query", false, false).Text(), "Q\nD:00\nD:01");
  EXPECT_FALSE(GetQueryUnknownTypes());
  PutPrefInt("Decode", "QueryUnknownTypes", 1);
  packet->Rewind();
  EXPECT_EQ(DecodedPacket(*packet, "Query", false, false).Text(), "Q\nD:00\nD:01");
}

TEST_F(EngineDecodeTest, RunawayScriptsStopWithANote) {
  struct Case {
    const char* entry;
    const char* note;
  };
  for (const Case c : {Case{"Ping", "***** decode stopped: too many decoders in a chain (P"},
                       Case{"Self", "***** decode stopped: nested too deeply (Self) *****\n"},
                       Case{"Spin", "***** decode stopped: too many operations (Spin) *****\n"}}) {
    SCOPED_TRACE(c.entry);
    TestPacket packet(Bytes(3));
    const std::string text = DecodedPacket(*packet, c.entry, false, false).Text();
    EXPECT_NE(text.find(c.note), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("D:"), std::string::npos);  // the rest of the decode is skipped
    EXPECT_EQ(DecodeState().nesting, 0);
    EXPECT_EQ(DecodeState().currentDecoder, nullptr);
    // The next packet decodes normally.
    TestPacket next(Bytes(1));
    EXPECT_EQ(DecodedPacket(*next, "Nothing", false, false).Text(), "\nD:00");
  }
}

TEST_F(EngineDecodeTest, PluginRequestsNeverAsk) {
  fs::copy_file(fs::path(ZW_TEST_DATA_DIR) / "engine" / "MAIN.TXT", Decodes() / "MAIN.TXT");
  PutPrefInt("Decode", "QueryUnknownTypes", 1);
  TestPacket packet(Bytes(2));
  packet->ReadByte();  // the entry point rewinds
  std::string text = "old";
  ASSERT_TRUE(DecodePacketTextForPlugin(*packet, text));
  EXPECT_EQ(text, "M:00\nD:01");  // no "Q": the choice is never offered
  EXPECT_FALSE(DecodeState().quiet);
  // While another decode runs, the request is refused.
  DecodeState().decoding = true;
  EXPECT_FALSE(DecodePacketTextForPlugin(*packet, text));
  EXPECT_EQ(text, "");
  DecodeState().decoding = false;
  // No scripts at all: no message box for a plug-in request.
  ResetDecodeEngineForTests();
  fs::remove_all(Decodes());
  EXPECT_TRUE(DecodePacketTextForPlugin(*packet, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(sink_.shown().empty());
}

TEST_F(EngineDecodeTest, TraceNamesTheRunningDecoderInBothForms) {
  SetDecodeTrace(true);
  for (bool rtf : {false, true}) {
    TestPacket packet(Bytes(1));
    const std::string text = DecodedPacket(*packet, "Second", rtf, false).Text();
    // Trace lines keep their rich-text codes in plain text too.
    EXPECT_NE(text.find("\\plain\\cf4\\fs16 [Second] xbyt label col=0, style=0 'T:' flg=false\r\n\\par"),
              std::string::npos)
        << text;
  }
  SetDecodeTrace(false);
  EXPECT_EQ(GetPrefInt("Decode", "DecodeTrace", -1), 0);
}

TEST(EngineDecoderNames, FollowTheEdition) {
  EXPECT_EQ(DecoderNamesFor(EthernetEdition()).main, "Ether Main");
  EXPECT_EQ(DecoderNamesFor(EthernetEdition()).sendMain, "Ether Send Main");
  EXPECT_EQ(DecoderNamesFor(TokenRingEdition()).dump, "Token Dump");
  EXPECT_EQ(DecoderNamesFor(TokenRingEdition()).generic, "Token Generic");
}

}  // namespace
}  // namespace zx::testing
