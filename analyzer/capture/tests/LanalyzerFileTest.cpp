// LANalyzer traces: reading hand-made and editcap-written traces, and agreement with
// Wireshark's reading of the same files.

#include <gtest/gtest.h>

#include "analyzer/capture/LanalyzerFile.h"
#include "TraceTestSupport.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

void LanRecord(Bytes& file, std::uint16_t type, const Bytes& data) {
  LE16(file, type);
  LE16(file, static_cast<std::uint32_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
}

Bytes Summary(int day, int month, int year) {
  Bytes s(210, 0);
  s[0] = static_cast<std::uint8_t>(day);
  s[1] = static_cast<std::uint8_t>(month);
  s[2] = static_cast<std::uint8_t>(year);
  s[3] = static_cast<std::uint8_t>(year >> 8);
  return s;
}

Bytes SubfileSummary(std::uint32_t count) {
  Bytes s;
  LE16(s, 1);
  LE32(s, count);
  return s;
}

Bytes Packet(std::uint16_t frameLength, std::uint64_t halfMicroseconds, const Bytes& captured,
             std::optional<std::uint16_t> capturedLength = std::nullopt) {
  Bytes p;
  LE16(p, 0x1234);
  LE16(p, 0x5678);
  LE16(p, frameLength);
  LE16(p, capturedLength.value_or(static_cast<std::uint16_t>(captured.size())));
  LE32(p, static_cast<std::uint32_t>(halfMicroseconds));
  LE16(p, static_cast<std::uint32_t>(halfMicroseconds >> 32));
  p.insert(p.end(), 18, 0x99);
  p.insert(p.end(), captured.begin(), captured.end());
  return p;
}

// A trace with the usual records before its packets.
Bytes Trace(const std::vector<Bytes>& packets, std::optional<std::uint32_t> count = std::nullopt,
            bool summary = true, bool subfile = true) {
  Bytes f;
  LanRecord(f, 0x1001, Bytes(76, 0));
  if (summary) LanRecord(f, kLanalyzerRecordSummary, Summary(14, 11, 2023));
  if (subfile) LanRecord(f, kLanalyzerRecordSubfileSummary, SubfileSummary(count.value_or(static_cast<std::uint32_t>(packets.size()))));
  LanRecord(f, 0x1004, Bytes(100, 0x55));
  for (const Bytes& p : packets) LanRecord(f, kLanalyzerRecordPacket, p);
  return f;
}

TEST(LanalyzerFile, PacketRecordsBecomePacketRecords) {
  const Timestamp base = DayBase(2023, 11, 14);
  struct Case {
    const char* what;
    Bytes packet;
    std::uint16_t length, slice;
    std::uint8_t flags, flags2;
    Timestamp time;
    Bytes held;
  };
  auto with = [](Bytes b, std::size_t zeros) {
    b.insert(b.end(), zeros, 0);
    return b;
  };
  const std::vector<Case> cases = {
      {"frame 64, captured 60: whole, FCS as zeros", Packet(64, 2'000'001, Frame(60)), 64, 0, 0, 0, base + 1'000'000,
       with(Frame(60), 4)},
      {"frame 1518, captured 128: sliced", Packet(1518, 0, Frame(128)), 1518, 128, 0, 0x20, base, Frame(128)},
      {"frame 65, captured 65", Packet(65, 2, Frame(65)), 65, 0, 0, 0, base + 1, Frame(65)},
      {"802.3 length word", Packet(64, 0, Frame(60, 0x05DC)), 64, 0, 0x80, 0, base, with(Frame(60, 0x05DC), 4)},
      {"largest time", Packet(64, 0xFFFF'FFFF'FFFFULL, Frame(60)), 64, 0, 0, 0, base + 0xFFFF'FFFF'FFFFULL / 2,
       with(Frame(60), 4)},
      // The record holds fewer bytes than its header says: what it holds is a slice.
      {"captured length beyond the record", Packet(64, 0, Frame(30), 60), 64, 30, 0, 0x20, base, Frame(30)},
      {"captured length beyond the record, sliced", Packet(1518, 0, Frame(30), 128), 1518, 30, 0, 0x20, base, Frame(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture fx;
    ASSERT_TRUE(fx.Load(Trace({c.packet}), "t.TR1"));
    EXPECT_TRUE(fx.target.messages.empty());
    ASSERT_EQ(fx.buffer.PacketCount(), 1u);
    const PacketRecord& r = fx.At(0);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.sliceLength, c.slice);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.flags2, c.flags2);
    EXPECT_EQ(std::uint64_t{r.timestamp}, c.time);
    EXPECT_EQ(fx.Held(0), c.held);
    EXPECT_EQ(fx.target.captureStart, LocalReadingToSeconds(2023, 11, 14, 0, 0, 0));
  }
}

// The same bytes earn each edition's own status: 802.3 on Ethernet, routed on the ring.
TEST(LanalyzerFile, EachEditionSetsTheStatusOfItsMedium) {
  auto routedBit = [](Bytes b) {
    b[8] |= 0x80;
    return b;
  };
  struct Case {
    const char* what;
    Bytes frame;
    std::uint8_t ether, ring;
  };
  const std::vector<Case> cases = {
      {"length word, indicator clear", Frame(60, 0x05DC), PacketRecord::kFlagIeee8023, 0},
      {"length word, indicator set", routedBit(Frame(60, 0x05DC)), PacketRecord::kFlagIeee8023,
       PacketRecord::kFlagRouted},
      {"type word, indicator set", routedBit(Frame(60, 0x0800)), 0, PacketRecord::kFlagRouted},
      {"cut before the indicator", Frame(8, 0x0800), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Edition* edition : {&EthernetEdition(), &TokenRingEdition()}) {
      LoadFixture fx(4 * 1024 * 1024, *edition);
      ASSERT_TRUE(fx.Load(Trace({Packet(static_cast<std::uint16_t>(c.frame.size() + 4), 0, c.frame)}), "t.tr1"));
      ASSERT_EQ(fx.buffer.PacketCount(), 1u);
      EXPECT_EQ(fx.At(0).flags, edition == &EthernetEdition() ? c.ether : c.ring) << edition->deliverable;
    }
  }
}

TEST(LanalyzerFile, IncompleteTracesAreRefusedSilently) {
  const Bytes one = Packet(64, 0, Frame(60));
  struct Case {
    const char* what;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"no summary", Trace({one}, std::nullopt, false, true)},
      {"no sub-file summary", Trace({one}, std::nullopt, true, false)},
      {"no packet record", Trace({})},
      {"empty file", {}},
      {"a record header cut short", Bytes{0x01, 0x10, 0x4C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture fx;
    EXPECT_FALSE(fx.Load(c.file, "u.tr1"));
    EXPECT_EQ(fx.buffer.PacketCount(), 0u);
    EXPECT_TRUE(fx.target.messages.empty());
    EXPECT_EQ(fx.target.captureStart, 0);
    EXPECT_FALSE(fx.target.changed);
    EXPECT_EQ(fx.target.viewNotices, 1);
  }
}

TEST(LanalyzerFile, OtherRecordsBetweenAndAfterPacketsAreNotReadAsPackets) {
  Bytes f = Trace({Packet(64, 10, Frame(60, 0x0800, 1))}, 3);
  LanRecord(f, 0x1004, Bytes(64, 0x77));  // between packets
  LanRecord(f, kLanalyzerRecordPacket, Packet(80, 20, Frame(76, 0x0800, 2)));
  LanRecord(f, 0x1004, Bytes(100, 0x77));  // after the last packet, while the count wants one more
  LoadFixture fx;
  ASSERT_TRUE(fx.Load(f, "v.tr1"));
  ASSERT_EQ(fx.buffer.PacketCount(), 2u);
  EXPECT_EQ(fx.At(1).length, 80);
  EXPECT_EQ(std::uint64_t{fx.At(1).timestamp}, DayBase(2023, 11, 14) + 10);
  EXPECT_EQ(fx.Texts(), std::vector<std::string>{"This is not a valid file.\r\n(Length error)"});
}

TEST(LanalyzerFile, TheCountEndsTheLoadAndShortTracesKeepWhatTheyHave) {
  std::vector<Bytes> packets;
  for (int i = 0; i < 5; ++i) packets.push_back(Packet(100, 2u * i, Frame(96)));
  {
    LoadFixture fx;
    ASSERT_TRUE(fx.Load(Trace(packets, 3), "w.tr1"));
    EXPECT_EQ(fx.buffer.PacketCount(), 3u);
    EXPECT_TRUE(fx.target.messages.empty());
  }
  {
    const Bytes whole = Trace(packets);
    LoadFixture fx;
    ASSERT_TRUE(fx.Load(Bytes(whole.begin(), whole.end() - 50), "w.tr1"));
    EXPECT_EQ(fx.buffer.PacketCount(), 4u);
    EXPECT_EQ(fx.Texts(), std::vector<std::string>{"This is not a valid file.\r\n(Length error)"});
  }
  {
    std::vector<Bytes> big;
    for (int i = 0; i < 300; ++i) big.push_back(Packet(1518, 0, Frame(1514)));
    LoadFixture fx(CaptureBuffer::kMinimumSize);
    ASSERT_TRUE(fx.Load(Trace(big), "w.tr1"));
    EXPECT_EQ(fx.buffer.PacketCount(), CaptureBuffer::kMinimumSize / (16 + 1518 + 8));
    EXPECT_EQ(fx.Texts(), std::vector<std::string>{std::string(kMsgMemory)});
  }
}

TEST(LanalyzerFile, ReadsEditcapTracesAsWiresharkDoes) {
  if (!HaveTool("editcap") || !HaveTool("tshark")) GTEST_SKIP() << "Wireshark's tools are not installed";
  for (const char* zone : {"UTC", "<+03>-3"})
    for (const char* name : {"ethernet.tr1", "snap.tr1"}) CompareWithWireshark(TraceData(name), zone);
}

}  // namespace
}  // namespace zx::test
