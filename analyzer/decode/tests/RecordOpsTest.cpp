// Time, dump, protocol text line and packet record operations.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "analyzer/capture/CaptureClock.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/OpsRecord.h"
#include "analyzer/decode/tests/FieldOpsSupport.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/TimeBase.h"

namespace zx::testing {
namespace {

constexpr std::int32_t kBit31 = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kBit30 = 0x40000000;

// Local time set to UTC while a test runs, so date texts are fixed.
class UtcZone {
 public:
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A record with every header field chosen, and a Packet over it.
class RecordPacket {
 public:
  RecordPacket(std::vector<std::uint8_t> bytes, PacketRecord header, FilterResultCode code)
      : storage_(sizeof(PacketRecord) + bytes.size()) {
    std::memcpy(storage_.data(), &header, sizeof header);
    if (!bytes.empty()) std::memcpy(storage_.data() + sizeof header, bytes.data(), bytes.size());
    packet_.emplace(*reinterpret_cast<const PacketRecord*>(storage_.data()), 1, code, std::uint16_t{0});
  }
  Packet& operator*() { return *packet_; }

 private:
  std::vector<std::uint8_t> storage_;
  std::optional<Packet> packet_;
};

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(0x30 + i % 16);
  return v;
}

// The dump lines of a text: the hexadecimal byte counts of each line.
std::vector<std::size_t> DumpLineBytes(const std::string& text) {
  std::vector<std::size_t> counts;
  std::size_t start = text.find('\n');
  while (start != std::string::npos) {
    const std::size_t next = text.find('\n', start + 1);
    const std::string line = text.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
    // "  " + characters, blanks to the column, then "xx " per byte.
    std::size_t n = 0;
    for (std::size_t i = line.size(); i >= 4 && line[i - 1] == ' ' && std::isxdigit(static_cast<unsigned char>(line[i - 2])) &&
                                      std::isxdigit(static_cast<unsigned char>(line[i - 3])) && line[i - 4] == ' ';
         i -= 3) {
      ++n;
    }
    counts.push_back(n);
    start = next;
  }
  return counts;
}

class RecordOpsTest : public OpsTest {};

TEST_F(RecordOpsTest, TimeValues) {
  UtcZone utc;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::int32_t val;
    std::string text;
  };
  const Case cases[] = {
      {HexBytes("05 26 5b ff"), 2, "L 0x05265bff 23:59:59.999"},
      {HexBytes("00 00 00 00"), 2, "L 0x00000000 00:00:00.000"},
      {HexBytes("05 26 5c 00"), 2, "L 0x05265c00 00:00:00.000"},  // 24 hours wrap to 00
      {HexBytes("00 36 ee 81"), 2, "L 0x0036ee81 01:00:00.001"},
      {HexBytes("80 00 00 01"), 2, "L 0x80000001 2147483649  Non-standard"},
      {HexBytes("00 01 51 80"), 3, "L 0x00015180 "},  // 86400: not a date
      {HexBytes("00 01 51 81"), 3, "L 0x00015181 Fri Jan 02 00:00:01 1970"},
      {HexBytes("ff ff ff ff"), 3, "L 0xffffffff "},  // negative
      {HexBytes("00 00 00 00"), 1, "L 0x00000000 Sat Jan 01 00:00:00 2000"},
      {HexBytes("01 00 00 00"), kBit30 | 1, "L 0x00000001 Sat Jan 01 00:00:01 2000"},
      {HexBytes("00 00 00 3c"), 0x10001, "L 0x0000003c Sat Jan 01 00:01:00 2000"},  // low 16 bits
      {HexBytes("00 00 00 3c"), 7, "L 0x0000003c "},
      {HexBytes("12 34 56"), 2, "L 0x1234ffff 12:51:03.295"},  // a half lacking a byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetG(1, -7);
    TestPacket packet(c.bytes);
    EXPECT_EQ(RunLine(*packet, {"TIME", c.val}), c.text);
    EXPECT_EQ(G(1), -7);  // nothing stored
  }
  EXPECT_EQ(DecodeDateText(951782400), "Tue Feb 29 00:00:00 2000");
}

TEST_F(RecordOpsTest, TimeReadsBeforeItsLabel) {
  SetShowOffsets(true);
  DecodeState().lastShownBit = 0;
  TestPacket packet(HexBytes("00 00 00 01 ff"));
  dcData line = MakeLine({"TIME", 0}, *packet);
  line.labelNewline = 1;
  std::string out;
  ExecuteOperation(line, *packet, out);
  EXPECT_EQ(out, "  [0-3]\nL 0x00000001 ");
  SetShowOffsets(false);
}

TEST_F(RecordOpsTest, DumpLayout) {
  {
    // Characters from column 2, blanks to column 20, then the bytes.
    TestPacket packet(TextBytes("A{\x01"));
    EXPECT_EQ(RunLine(*packet, {"DUMP", 0, 0}), "L \n  A{." + std::string(15, ' ') + "41 7b 01 ");
    EXPECT_FALSE(packet->HasMoreData());
    EXPECT_EQ(packet->ReadPosition(), 3u);
  }
  {
    // Rich text: escapes do not count as columns.
    DecodeState().rtf = true;
    TestPacket packet(TextBytes("A{"));
    EXPECT_TRUE(RunLine(*packet, {"DUMP", 0, 0, ""}).ends_with("\r\n\\par   A\\{" + std::string(16, ' ') + "41 7b "));
    DecodeState().rtf = false;
  }
  {
    // The EBCDIC setting converts the character column only.
    PutPrefInt("Decode", "EBCDIC", 1);
    TestPacket packet(HexBytes("c1 c2 40 f1"));
    EXPECT_EQ(RunLine(*packet, {"DUMP", 0, 0, ""}), "\n  AB 1" + std::string(14, ' ') + "c1 c2 40 f1 ");
    PutPrefInt("Decode", "EBCDIC", 0);
  }
  // The hexadecimal column: 20, or 4 x (placement - 3) when that is larger.
  struct Column {
    std::uint8_t dataCol;
    std::size_t hexAt;
  };
  for (const Column c : {Column{0, 20}, Column{4, 20}, Column{8, 20}, Column{9, 24}, Column{12, 36}}) {
    SCOPED_TRACE(static_cast<int>(c.dataCol));
    TestPacket packet(TextBytes("AB"));
    const std::string text = RunLine(*packet, {"DUMP", 0, 0, "", c.dataCol});
    const std::string line = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(line.find("41 42 "), c.hexAt) << text;
  }
}

TEST_F(RecordOpsTest, DumpCounts) {
  struct Case {
    const char* name;
    std::size_t bytes;
    std::uint16_t length, slice;
    std::uint8_t flags2;
    std::int32_t val;
    std::uint8_t gIndex;
    std::int32_t reg;
    std::vector<std::size_t> lines;
    std::string text;  // when the dump shows nothing
  };
  const Case cases[] = {
      {"check sequence left out", 64, 0, 0, 0, 1, 0, 0, {16, 16, 16, 12}, ""},
      {"all bytes", 64, 0, 0, 0, 0, 0, 0, {16, 16, 16, 16}, ""},
      {"sliced, 2 check bytes missing", 62, 64, 62, 0x20, 1, 0, 0, {16, 16, 16, 12}, ""},
      {"sliced, 10 bytes missing", 54, 64, 54, 0x20, 1, 0, 0, {16, 16, 16, 6}, ""},
      {"padded own frame, 4 missing", 60, 64, 60, 0x02, 1, 0, 0, {16, 16, 16, 12}, ""},
      {"slice without the flags", 54, 64, 54, 0, 1, 0, 0, {16, 16, 16, 2}, ""},
      {"register count", 40, 0, 0, 0, 1, 3, 18, {16, 2}, ""},
      {"register count cut", 10, 0, 0, 0, 0, 3, 1000, {10}, ""},
      {"value 0, nothing to show", 4, 0, 0, 0, 0, 3, 0, {}, "L No more data."},
      {"value 1, only the check sequence", 4, 0, 0, 0, 1, 0, 0, {}, ""},
      {"negative register, value 1", 4, 0, 0, 0, 1, 3, -5, {}, ""},
      {"value 2, nothing to show", 4, 0, 0, 0, 2, 3, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetG(3, c.reg);
    TestPacket packet(Counting(c.bytes), c.length, c.slice, 0, c.flags2);
    const std::string text = RunLine(*packet, {"DUMP", c.val, c.gIndex});
    if (c.lines.empty()) {
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(packet->ReadPosition(), 0u);
      continue;
    }
    EXPECT_TRUE(text.starts_with("L \n  0123")) << text;
    EXPECT_EQ(DumpLineBytes(text), c.lines) << text;
    std::size_t total = 0;
    for (std::size_t n : c.lines) total += n;
    EXPECT_EQ(packet->ReadPosition(), total);
  }
}

TEST_F(RecordOpsTest, DumpStartsAtTheReadPosition) {
  TestPacket packet(TextBytes("xyzAB"));
  packet->SeekRead(3);
  EXPECT_EQ(RunLine(*packet, {"DUMP", 0, 0, ""}), "\n  AB" + std::string(16, ' ') + "41 42 ");
}

TEST_F(RecordOpsTest, ProtocolTextLines) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t val;
    std::int32_t cap;         // register 16
    std::int32_t length;      // stored in g[1]; also g[31] when not 0
    std::size_t position;     // afterwards
    std::string dumpedChars;  // the character column of the dump, "" for no dump
    std::string textWithoutDump;
  };
  const Case cases[] = {
      {"whole line with its end", TextBytes("USER x\r\nPASS"), 1, 0, 8, 8, "USER x..", ""},
      {"capped by register 16", TextBytes("USER x\r\nPASS"), 1, 4, 4, 4, "USER", ""},
      {"cap larger than the line", TextBytes("USER x\r\nPASS"), 1, 50, 8, 8, "USER x..", ""},
      {"up to a blank", TextBytes("USER x\r\n"), 0, 0, 5, 5, "USER ", ""},
      {"blank then white space passed", TextBytes(std::string_view("RETR  \t\0f", 9)), 0, 0, 8, 8, "RETR  ..", ""},
      {"leading blank passed over", TextBytes(" QUIT\r\nX"), 1, 0, 6, 7, "QUIT..", ""},
      {"mode 4 keeps the leading blank", TextBytes(" QUIT\r\nX"), 4, 0, 7, 7, " QUIT..", ""},
      {"line to the end of the data", TextBytes("abc"), 1, 0, 3, 3, "abc", ""},
      {"Telnet commands only", HexBytes("ff f4 ff fd 06"), 2, 0, 0, 0, "", ""},
      {"Telnet doubled 0xff is data", HexBytes("61 ff ff 62 0d 0a 63"), 2, 0, 6, 6, "a..b..", ""},
      {"Telnet command ends the line", HexBytes("61 62 ff f4"), 2, 0, 2, 2, "ab", ""},
      {"Telnet mode keeps a leading blank", HexBytes("20 61 0d"), 2, 0, 3, 3, " a.", ""},
      {"nothing after the blank", TextBytes(" "), 1, 0, 0, 1, "", "L  <no data available>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetG(1, -1);
    SetG(31, -1);
    SetG(16, c.cap);
    TestPacket packet(c.bytes);
    const std::string text = RunLine(*packet, {"FTPL", c.val});
    EXPECT_EQ(G(1), c.length);
    EXPECT_EQ(G(31), c.length != 0 ? c.length : -1);
    EXPECT_EQ(packet->ReadPosition(), c.position);
    if (c.dumpedChars.empty()) {
      EXPECT_EQ(text, c.textWithoutDump);
    } else {
      // The dump of the line: its label, the characters, and one "xx " per byte.
      EXPECT_TRUE(text.starts_with("L \n  " + c.dumpedChars + " ")) << text;
      EXPECT_EQ(DumpLineBytes(text), std::vector<std::size_t>{static_cast<std::size_t>(c.length)}) << text;
    }
  }
  SetG(16, 0);
}

TEST_F(RecordOpsTest, ProtocolTextLineSpanningDumpLines) {
  std::string line(20, 'a');
  line += "\r\n";
  TestPacket packet(TextBytes(line + "next"));
  const std::string text = RunLine(*packet, {"FTPL", 1});
  EXPECT_EQ(DumpLineBytes(text), (std::vector<std::size_t>{16, 6}));
  EXPECT_EQ(packet->ReadPosition(), 22u);
}

TEST_F(RecordOpsTest, RecordFields) {
  PacketRecord header{};
  header.length = 64;
  header.sliceLength = 0;
  header.flags = 0x85;
  header.flags2 = 0x22;
  // 2000-01-01 01:00:00.123456 as a time stamp (microseconds since 1904, local).
  header.timestamp = static_cast<Timestamp>(kSeconds1904To1970 + kSeconds1970To2000 + 3600) * 1000000u + 123456u;
  auto frame = HexBytes("ff ff ff ff ff ff 00 01 02 03 04 05 08 00 45 00");
  struct Case {
    const char* mnemonic;
    std::int32_t val;
    std::string text;
    std::optional<std::int32_t> g1;
  };
  const Case cases[] = {
      {"PRV1", 0, "L 01:00:00.123456 01/01/2000", std::nullopt},
      {"PRV2", 0, "L 0x85", 0x85},
      {"PRV2", kBit31, "L 85", 0x85},
      {"PRV3", 0, "L 0x22", 0x22},
      {"PRV4", 0, "L 64", 64},
      {"PRV5", 0, "", 0},  // not sliced: nothing at all
      {"PRV7", 0, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " " + c.text);
    SetG(1, -9);
    RecordPacket packet(frame, header, 0);
    EXPECT_EQ(RunLine(*packet, {c.mnemonic, c.val}), c.text);
    EXPECT_EQ(G(1), c.g1.value_or(-9));
    EXPECT_EQ((*packet).ReadPosition(), 0u);
  }
  header.sliceLength = 16;
  RecordPacket sliced(frame, header, 0);
  EXPECT_EQ(RunLine(*sliced, {"PRV5", 0}), "L 16");
  EXPECT_EQ(G(1), 16);
}

TEST_F(RecordOpsTest, TypeLengthWordByEdition) {
  const auto frame = HexBytes("ff ff ff ff ff ff 00 01 02 03 04 05 05 dc aa aa 03");
  {
    TestPacket packet(frame);
    packet->SeekRead(12);
    packet->ReadBits(3);  // held bits are dropped
    EXPECT_EQ(RunLine(*packet, {"PRV6", 0}), "L 1500");
    EXPECT_EQ(G(1), 1500);
    EXPECT_EQ(packet->ReadPosition(), 15u);
    EXPECT_EQ(packet->BitsHeld(), 0u);
  }
  {
    // From anywhere: the word is the frame's, the stream moves 2 bytes on.
    TestPacket packet(frame);
    EXPECT_EQ(RunLine(*packet, {"PRV6", 0, 2, ""}), "1500");
    EXPECT_EQ(packet->ReadPosition(), 2u);
  }
  {
    // A frame too short for the word.
    TestPacket packet(HexBytes("01 02 03"));
    EXPECT_EQ(RunLine(*packet, {"PRV6", 0, 2, ""}), "65535");
  }
  SelectEdition(TokenRingEdition());
  {
    SetG(1, -3);
    TestPacket packet(frame);
    packet->ReadBits(3);
    EXPECT_EQ(RunLine(*packet, {"PRV6", 0}), "");
    EXPECT_EQ(G(1), -3);
    EXPECT_EQ(packet->ReadPosition(), 1u);
    EXPECT_EQ(packet->BitsHeld(), 5u);
  }
  SelectEdition(EthernetEdition());
}

TEST_F(RecordOpsTest, NextDecoderFromTheRecordFlag) {
  for (const std::uint8_t flags2 : {std::uint8_t{0x10}, std::uint8_t{0xEF}}) {
    DecodeState().nextDecoder = "before";
    TestPacket packet(HexBytes("01"), 0, 0, 0, flags2);
    EXPECT_EQ(RunLine(*packet, {"PRV7", 0, 0, "Marked"}), "");
    EXPECT_EQ(DecodeState().nextDecoder, flags2 == 0x10 ? "Marked" : "before");
  }
  DecodeState().nextDecoder.clear();
}

TEST_F(RecordOpsTest, TriggerAndFilterNames) {
  FiltDoc doc;
  ASSERT_EQ(CurrentFiltDoc(), &doc);
  doc.AddFilter(std::make_unique<Filter>("Web", &doc));
  doc.AddFilter(std::make_unique<Filter>("a{b}\\c", &doc));
  struct Case {
    FilterResultCode code;
    std::string plain, rich;  // rich: after the style runs
  };
  const Case cases[] = {
      {0x0000, "", ""},
      {0xFFFF, "", ""},  // -1: loaded from a file
      {0x4000, "L Start Trigger", "Start Trigger"},
      {0x2000, "L Stop Trigger", "Stop Trigger"},
      {0x3000, "L ", ""},
      {1, "L Web", "Web"},
      {2, "L a{b}\\c", "a\\{b\\}\\\\c"},
      {3, "L ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (bool rtf : {false, true}) {
      DecodeState().rtf = rtf;
      TestPacket packet(HexBytes("01"));
      packet->SetFilterResult(c.code);
      const std::string text = RunLine(*packet, {"PRV8", 0});
      if (!rtf) {
        EXPECT_EQ(text, c.plain);
      } else if (c.plain.empty()) {
        EXPECT_EQ(text, "");
      } else {
        EXPECT_TRUE(text.ends_with(" " + c.rich) || (c.rich.empty() && text.ends_with("L "))) << text;
      }
    }
  }
  DecodeState().rtf = false;
}

TEST_F(RecordOpsTest, InADecoderRun) {
  WriteScript("FIELDS.TXT",
              "* field, line and dump operations in decoders\r\n"
              "DCod Word;\r\n"
              "HWRD 0 1 0 0 Type: ;\r\n"
              "LABL 0 0 0 0 never;\r\n"
              "DCod Lines;\r\n"
              "FTPL 1 2 0 80 Line:;\r\n"
              "FTPL 1 3 0 80 Line:;\r\n"
              "DGLB 0 3 0 80 Length:;\r\n"
              "DCod Ether Dump;\r\n"
              "DUMP 1 0 0 80 Rest:;\r\n");
  {
    // A word lacking a byte: 0xffff, and the decoder (and the dump decoder) end there.
    TestPacket packet(HexBytes("08"));
    EXPECT_EQ(DecodedPacket(*packet, "Word", false, false).Text(), "Type: 0xffff");
  }
  {
    // Two lines, each dumped with its line end; what is left (without the 4 check-sequence
    // bytes) goes to the dump decoder.
    std::vector<std::uint8_t> bytes = TextBytes("USER x\r\nPASS y\r\nQ");
    bytes.insert(bytes.end(), 4, 0);
    TestPacket packet(bytes);
    const std::string text = DecodedPacket(*packet, "Lines", false, false).Text();
    EXPECT_EQ(text, "\nLine:\n  USER x..          55 53 45 52 20 78 0d 0a "
                    "\nLine:\n  PASS y..          50 41 53 53 20 79 0d 0a "
                    "\nLength:8"
                    "\nRest:\n  Q                 51 ");
    EXPECT_EQ(G(2), 8);
    EXPECT_EQ(G(31), 8);
  }
}

}  // namespace
}  // namespace zx::testing
