// The Sniffer trace reader and the stream that expands compressed files.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "expert/readers/SnifferReader.h"
#include "expert/testing/ReaderTestSupport.h"

namespace tw {
namespace {

using test::DataFile;
using test::Frame;
using test::PutLE16;
using test::PutLE32;
using test::ReadResult;
using test::WriteBytes;

// ---- Synthetic Sniffer files ------------------------------------------------------------------

struct SnifferFrame {
  std::uint16_t type = 4;
  std::uint16_t low = 0, middle = 0;
  std::uint8_t high = 0;
  std::uint8_t status = 0;
  std::uint16_t trueSize = 0;
  std::vector<std::uint8_t> bytes;
};

void PutRecord(std::vector<std::uint8_t>& f, std::uint16_t type, const std::vector<std::uint8_t>& body) {
  PutLE16(f, type);
  PutLE16(f, static_cast<std::uint16_t>(body.size()));
  PutLE16(f, 0);
  f.insert(f.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> FrameBody(const SnifferFrame& fr) {
  std::vector<std::uint8_t> b;
  PutLE16(b, fr.low);
  PutLE16(b, fr.middle);
  b.push_back(fr.high);
  b.push_back(0);
  PutLE16(b, static_cast<std::uint16_t>(fr.bytes.size()));
  b.push_back(fr.status);
  b.push_back(0);
  PutLE16(b, fr.trueSize);
  PutLE16(b, 0);
  if (fr.type == 12) b.resize(34, 0xCC);  // the longer header of type 12 records
  b.insert(b.end(), fr.bytes.begin(), fr.bytes.end());
  return b;
}

// File header, version record, optional line-speed record, frames, end record. Returns the
// file and, in `framesAt`, the offset where the frame records begin.
std::vector<std::uint8_t> BuildSniffer(std::uint8_t timeUnit, std::uint8_t network, const std::vector<SnifferFrame>& frames,
                                       std::optional<std::uint32_t> lineSpeed = std::nullopt,
                                       std::size_t* framesAt = nullptr) {
  std::string magic = "TRSNIFF data    \x1a";
  std::vector<std::uint8_t> f(magic.begin(), magic.end());
  std::vector<std::uint8_t> version(18, 0);
  version[0] = 4;
  version[4] = 0x20; version[5] = 0x63;  // 12:25:00
  version[6] = 0x8E; version[7] = 0x5D;  // 2026-12-14
  version[8] = 4;
  version[9] = network;
  version[11] = timeUnit;
  PutRecord(f, 1, version);
  if (lineSpeed) {
    std::vector<std::uint8_t> body;
    PutLE32(body, *lineSpeed);
    body.resize(20, 0);
    PutRecord(f, 7, body);
  }
  PutRecord(f, 6, std::vector<std::uint8_t>(9, 1));  // a header record that is skipped
  if (framesAt) *framesAt = f.size();
  for (const SnifferFrame& fr : frames) PutRecord(f, fr.type, FrameBody(fr));
  PutRecord(f, 3, {});
  return f;
}

ReadResult ReadSniffer(const std::vector<std::uint8_t>& bytes, std::uint8_t topology, bool compressed = false) {
  zw::test::TestFolder folder;
  WriteBytes(folder / "t.enc", bytes);
  ReadResult r;
  r.analysis->snifferCompressed = compressed;
  test::ReadFile(r, folder / "t.enc", kFormatSniffer, topology);
  return r;
}

// Compressed form of `data`: blocks of literal groups and stored blocks, alternating.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  bool stored = false;
  while (at < data.size()) {
    std::size_t n = std::min<std::size_t>(stored ? 3000 : 1200, data.size() - at);
    if (stored) {
      PutLE16(out, static_cast<std::uint16_t>(0x8000 | n));
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
    } else {
      std::vector<std::uint8_t> block;
      for (std::size_t g = 0; g < n; g += 16) {
        PutLE16(block, 0);  // 16 literals
        std::size_t k = std::min<std::size_t>(16, n - g);
        block.insert(block.end(), data.begin() + static_cast<std::ptrdiff_t>(at + g),
                     data.begin() + static_cast<std::ptrdiff_t>(at + g + k));
      }
      PutLE16(out, static_cast<std::uint16_t>(block.size()));
      out.insert(out.end(), block.begin(), block.end());
    }
    at += n;
    stored = !stored;
  }
  return out;
}

std::vector<std::uint8_t> CompressedFile(const std::vector<std::uint8_t>& plain, std::size_t framesAt) {
  std::vector<std::uint8_t> f(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(framesAt));
  f[35] |= 1;
  std::vector<std::uint8_t> tail(plain.begin() + static_cast<std::ptrdiff_t>(framesAt), plain.end());
  auto packed = Compress(tail);
  f.insert(f.end(), packed.begin(), packed.end());
  return f;
}

// ---- Files written by another tool --------------------------------------------------------------

// The frames of an editcap-made Sniffer trace agree with tshark's table: count, lengths (our
// reader adds the 4 bytes of the frame check sequence on Ethernet) and time differences.
void CheckAgainstTshark(const std::string& name, std::uint8_t topology = kEthernet) {
  const unsigned fcs = topology == kEthernet ? 4 : 0;
  ReadResult r;
  test::ReadFile(r, DataFile(name), kFormatSniffer, topology);
  auto expected = test::LoadExpected(DataFile(name + ".expected"));
  ASSERT_FALSE(expected.empty());
  const auto& frames = r.sink.frames;
  ASSERT_EQ(frames.size(), expected.size());
  EXPECT_EQ(r.analysis->framesRead, static_cast<std::int32_t>(expected.size()));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& e = expected[i];
    const bool slicedFrame = e.capturedLength != e.length;
    EXPECT_EQ(frames[i].captured, e.length + fcs) << name << " frame " << e.number;
    EXPECT_EQ(frames[i].wire, slicedFrame ? e.capturedLength : e.capturedLength + fcs) << name << " frame " << e.number;
    EXPECT_EQ(frames[i].sliced, slicedFrame);
    EXPECT_EQ(frames[i].error, 0);
    const double ours = frames[i].time - frames[0].time;
    const double theirs = (e.epoch - expected[0].epoch) * 1e6;
    // One tick table with tshark: the same times to the microsecond.
    EXPECT_NEAR(ours, theirs, 1.0) << name << " frame " << e.number;
  }
  // The first frame's time of the day as well (within the hour, whatever the time zone).
  ASSERT_FALSE(frames.empty());
  EXPECT_NEAR(std::fmod(frames[0].time * 1e-6, 3600.0), std::fmod(expected[0].epoch, 3600.0), 1e-6) << name;
  EXPECT_EQ(r.analysis->traceDate, 0x5D8E0000u);  // the version record's date, time 0
  EXPECT_FALSE(r.analysis->dateFromFile);
  EXPECT_TRUE(r.messages.shown().empty());
}

TEST(SnifferTest, EditcapTraceMatchesTshark) { CheckAgainstTshark("veth.enc"); }
TEST(SnifferTest, EditcapSlicedTraceMatchesTshark) { CheckAgainstTshark("veth-sliced.enc"); }

TEST(SnifferTest, EditcapTokenRingTraceMatchesTshark) {
  CheckAgainstTshark("tokenring.trc", kTokenRing);
  auto state = std::make_unique<TracewiseAnalysis>();
  zw::RecordingMessageSink messages;
  TraceEnvironment env;
  env.messages = &messages;
  bool error = false;
  EXPECT_EQ(DetectTraceFormat(*state, DataFile("tokenring.trc"), error, env), kFormatSniffer);
  EXPECT_EQ(DetectTraceTopology(*state, kFormatSniffer, DataFile("tokenring.trc"), error, env), kTokenRing);
  ReadResult r;
  test::ReadFile(r, DataFile("tokenring.trc"), kFormatSniffer, kTokenRing);
  ASSERT_EQ(r.sink.frames.size(), 4u);
  EXPECT_EQ(r.sink.frames[2].bytes[1], 0x05);  // the MAC frame's frame control byte
  EXPECT_EQ(r.analysis->lineSpeed, 16);
}

TEST(SnifferTest, FrameBytesArriveUnchanged) {
  ReadResult r;
  test::ReadFile(r, DataFile("veth.enc"), kFormatSniffer, kEthernet);
  // The first IPv4 frame between the two veth ends: type 0x0800 at offset 12, 10.231.0.x addresses.
  auto it = std::find_if(r.sink.frames.begin(), r.sink.frames.end(), [](const test::RecordedFrame& fr) {
    return fr.bytes.size() >= 34 && fr.bytes[12] == 0x08 && fr.bytes[13] == 0x00;
  });
  ASSERT_NE(it, r.sink.frames.end());
  const auto& f = *it;
  EXPECT_EQ(f.bytes[26], 10);
  EXPECT_EQ(f.bytes[27], 231);
  // The four added check-sequence bytes are zeros, not bytes of the next record.
  EXPECT_EQ(std::vector<std::uint8_t>(f.bytes.end() - 4, f.bytes.end()), std::vector<std::uint8_t>(4, 0));
}

// Optional: the same comparison straight against tshark, when it is installed.
TEST(SnifferTest, TsharkAgreesWhenPresent) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  zw::test::TestFolder folder;
  std::string cmd = "tshark -r '" + DataFile("veth.enc").string() +
                    "' -T fields -e frame.number -e frame.time_epoch -e frame.len -e frame.cap_len > '" +
                    (folder / "now.txt").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto now = test::LoadExpected(folder / "now.txt");
  auto stored = test::LoadExpected(DataFile("veth.enc.expected"));
  ASSERT_EQ(now.size(), stored.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].length, stored[i].length);
    EXPECT_NEAR(now[i].epoch, stored[i].epoch, 1e-6);
  }
}

// ---- Header fields ---------------------------------------------------------------------------

TEST(SnifferTest, TimeUnits) {
  // C = H x 2^32 + M x 65536 + L with L = 3, M = 2, H = 1; unit 1 ticks at the PC timer's
  // 1,193,180 Hz (838,096 ps), as the analyzer's reader and tshark count it.
  const double c = 4294967296.0 + 2 * 65536.0 + 3;
  const double timer = c * 838096 / 1e6;
  struct Case { std::uint8_t unit; std::uint8_t topology; double time; } cases[] = {
      {1, kEthernet, timer},
      {0, kTokenRing, timer},  // unit 0 on Token Ring reads as unit 1
      {0, kEthernet, c * 15},                       // and as unit 2 on Ethernet
      {2, kEthernet, c * 15},
      {3, kEthernet, c * 0.5},
      {4, kTokenRing, c * 2},
      {5, kEthernet, c},
  };
  for (const auto& k : cases) {
    SnifferFrame fr{4, 3, 2, 1, 0, 0, Frame(60, 1)};
    auto r = ReadSniffer(BuildSniffer(k.unit, k.topology == kEthernet ? 1 : 0, {fr}), k.topology);
    ASSERT_EQ(r.sink.frames.size(), 1u) << int(k.unit);
    EXPECT_DOUBLE_EQ(r.sink.frames[0].time, k.time) << "unit " << int(k.unit);
  }
  // Unit 1 counts the high time byte: an hour of the day apart, not the same time.
  SnifferFrame a{4, 0, 0, 0, 0, 0, Frame(60, 1)};
  SnifferFrame b{4, 0, 0, 1, 0, 0, Frame(60, 1)};
  auto r = ReadSniffer(BuildSniffer(1, 1, {a, b}), kEthernet);
  ASSERT_EQ(r.sink.frames.size(), 2u);
  EXPECT_NEAR(r.sink.frames[1].time - r.sink.frames[0].time, 4294967296.0 * 0.838096, 1);
  // An unknown unit keeps the time of the frame before.
  auto u = ReadSniffer(BuildSniffer(6, 1, {a, b}), kEthernet);
  ASSERT_EQ(u.sink.frames.size(), 2u);
  EXPECT_EQ(u.sink.frames[1].time, u.sink.frames[0].time);
}

TEST(SnifferTest, LineSpeedRecordSetsSpeedAndRate) {
  struct Case { std::uint32_t v; std::int32_t speed; } cases[] = {
      {0, 4}, {1, 16}, {4000000, 4}, {10000000, 10}, {16000000, 16}, {100000000, 100}, {1000000000, 1000}, {12345, 10}};
  for (const auto& c : cases) {
    auto r = ReadSniffer(BuildSniffer(2, 1, {SnifferFrame{4, 0, 0, 0, 0, 0, Frame(60, 1)}}, c.v), kEthernet);
    EXPECT_EQ(r.analysis->lineSpeed, c.speed) << c.v;
    EXPECT_EQ(r.analysis->traceLineSpeed, c.speed);
    EXPECT_EQ(r.analysis->lineRate, c.speed * 125000) << c.v;
    EXPECT_EQ(r.sink.frames.size(), 1u);
  }
}

TEST(SnifferTest, LengthsStatusAndRecordTypes) {
  std::vector<SnifferFrame> frames = {
      {4, 0, 0, 0, 0x80, 0, Frame(60, 1)},   // error flag, true size 0
      {5, 0, 0, 0, 0x40, 100, Frame(50, 2)},  // status flag, sliced
      {12, 0, 0, 0, 0, 0, Frame(70, 3)},      // the longer header
      {4, 0, 0, 0, 0, 30, Frame(40, 4)},      // true size below the stored size
  };
  auto eth = ReadSniffer(BuildSniffer(2, 1, frames), kEthernet);
  const auto& f = eth.sink.frames;
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].captured, 64);
  EXPECT_EQ(f[0].wire, 64);
  EXPECT_EQ(f[0].error, 1);
  EXPECT_EQ(f[0].status, 0);
  EXPECT_FALSE(f[0].sliced);
  EXPECT_EQ(f[1].captured, 104);
  EXPECT_EQ(f[1].wire, 50);
  EXPECT_EQ(f[1].status, 1);
  EXPECT_TRUE(f[1].sliced);
  EXPECT_TRUE(std::all_of(f[1].bytes.begin() + 50, f[1].bytes.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(f[2].captured, 74);
  EXPECT_TRUE(std::equal(f[2].bytes.begin(), f[2].bytes.begin() + 70, Frame(70, 3).begin()));
  EXPECT_EQ(f[3].captured, 34);
  EXPECT_EQ(f[3].wire, 40);
  EXPECT_FALSE(f[3].sliced);

  // Token Ring: no added bytes, no status flags.
  auto tr = ReadSniffer(BuildSniffer(1, 0, frames), kTokenRing);
  ASSERT_EQ(tr.sink.frames.size(), 4u);
  EXPECT_EQ(tr.sink.frames[0].captured, 60);
  EXPECT_EQ(tr.sink.frames[0].error, 0);
  EXPECT_EQ(tr.sink.frames[1].captured, 100);
  EXPECT_EQ(tr.sink.frames[1].status, 0);
}

TEST(SnifferTest, EndsAndLimits) {
  // Header records that end with type 3: no frames.
  std::string magic = "TRSNIFF data    \x1a";
  std::vector<std::uint8_t> f(magic.begin(), magic.end());
  PutRecord(f, 1, std::vector<std::uint8_t>(18, 0));
  PutRecord(f, 3, {});
  f.resize(60, 0);
  EXPECT_TRUE(ReadSniffer(f, kEthernet).sink.frames.empty());

  // A frame longer than the packet buffer (receive offloads give up to 64 KB) counts its whole
  // length, is analysed from its first 18000 bytes, and reading goes on; one message says so at
  // the end.
  SnifferFrame ok{4, 0, 0, 0, 0, 0, Frame(18000, 1)};
  SnifferFrame big{4, 0, 0, 0, 0, 0, Frame(65000, 2)};
  auto r = ReadSniffer(BuildSniffer(2, 1, {ok, big, ok}), kEthernet);
  ASSERT_EQ(r.sink.frames.size(), 3u);
  EXPECT_EQ(r.sink.frames[0].captured, 18004);  // the frame check sequence counted as well
  EXPECT_EQ(r.sink.frames[1].captured, 65004);
  EXPECT_EQ(r.sink.frames[1].bytes.size(), 18000u);
  EXPECT_TRUE(r.sink.frames[1].sliced);
  EXPECT_TRUE(std::equal(r.sink.frames[1].bytes.begin(), r.sink.frames[1].bytes.end(), Frame(18000, 2).begin()));
  EXPECT_TRUE(std::equal(r.sink.frames[2].bytes.begin(), r.sink.frames[2].bytes.end(), Frame(18000, 1).begin()));
  EXPECT_EQ(r.analysis->oversizeFrames, 1);
  EXPECT_FALSE(r.analysis->partiallyRead);
  ASSERT_EQ(r.messages.shown().size(), 1u);
  EXPECT_EQ(r.messages.shown()[0].text, "1 frame longer than 18000 bytes was analysed from its first 18000 bytes.");

  // Truncated in the middle of a frame: the frames before stay, the analysis is partial and
  // the message says why.
  auto full = BuildSniffer(2, 1, {ok, SnifferFrame{4, 0, 0, 0, 0, 0, Frame(500, 3)}});
  full.resize(full.size() - 300);
  auto t = ReadSniffer(full, kEthernet);
  EXPECT_EQ(t.sink.frames.size(), 1u);
  EXPECT_TRUE(t.analysis->partiallyRead);
  ASSERT_EQ(t.messages.shown().size(), 1u);
  EXPECT_EQ(t.messages.shown()[0].text,
            "The trace was not read to its end: the file ends inside the record after frame 1 (the trace is cut "
            "short or damaged).\r\n1 frame was read.");

  // A frame body shorter than the frame header is not taken for a frame header.
  std::vector<std::uint8_t> s(magic.begin(), magic.end());
  PutRecord(s, 1, std::vector<std::uint8_t>(18, 0));
  PutRecord(s, 4, {1, 2, 3});
  PutRecord(s, 3, {});
  auto tiny = ReadSniffer(s, kEthernet);
  ASSERT_EQ(tiny.sink.frames.size(), 1u);
  EXPECT_EQ(tiny.sink.frames[0].captured, 4);  // nothing stored; 4 zero bytes
}

// ---- Compressed files ------------------------------------------------------------------------

TEST(SnifferTest, CompressedFileReadsLikeThePlainOne) {
  std::vector<SnifferFrame> frames;
  for (int i = 0; i < 40; ++i)
    frames.push_back({4, static_cast<std::uint16_t>(i * 100), 0, 0, 0, 0, Frame(60 + static_cast<std::size_t>(i) * 37, static_cast<std::uint8_t>(i))});
  std::size_t framesAt = 0;
  auto plain = BuildSniffer(2, 1, frames, 10000000, &framesAt);
  auto packed = CompressedFile(plain, framesAt);
  auto a = ReadSniffer(plain, kEthernet, false);
  auto b = ReadSniffer(packed, kEthernet, true);
  ASSERT_EQ(a.sink.frames.size(), 40u);
  ASSERT_EQ(b.sink.frames.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(a.sink.frames[i].bytes, b.sink.frames[i].bytes) << i;
    EXPECT_EQ(a.sink.frames[i].time, b.sink.frames[i].time);
  }
  // The compressed flag comes from detection: bit 0 of the 16-bit value at offset 35.
  zw::test::TestFolder folder;
  WriteBytes(folder / "p.enc", packed);
  auto state = std::make_unique<TracewiseAnalysis>();
  zw::RecordingMessageSink messages;
  TraceEnvironment env;
  env.messages = &messages;
  bool error = false;
  EXPECT_EQ(DetectTraceFormat(*state, folder / "p.enc", error, env), kFormatSniffer);
  EXPECT_TRUE(state->snifferCompressed);
}

// The stream on its own, over bytes in a file.
struct StreamFixture {
  zw::test::TestFolder folder;
  TraceInput input;
  std::unique_ptr<SnifferStream> stream;
  explicit StreamFixture(const std::vector<std::uint8_t>& bytes) {
    WriteBytes(folder / "s.bin", bytes);
    EXPECT_TRUE(input.Open(folder / "s.bin"));
    stream = std::make_unique<SnifferStream>(input);
    stream->Reset();
  }
  std::vector<std::uint8_t> Read(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    out.resize(stream->StreamRead(out.data(), n));
    return out;
  }
};

std::vector<std::uint8_t> Block(std::uint16_t flags, std::vector<std::uint8_t> items) {
  std::vector<std::uint8_t> b;
  PutLE16(b, static_cast<std::uint16_t>(items.size() + 2));
  PutLE16(b, flags);
  b.insert(b.end(), items.begin(), items.end());
  return b;
}

std::vector<std::uint8_t> TextBytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SnifferTest, DecompressorCommands) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> expect;
  };
  std::vector<Case> cases = {
      {"literals", Block(0x0000, TextBytes("abc")), TextBytes("abc")},
      {"short run", Block(0x8000, {0x05, 'x'}), TextBytes("xxxxxxxx")},
      {"long run", Block(0x8000, {0x12, 0x01, 'y'}), std::vector<std::uint8_t>(2 + 16 + 19, 'y')},
      // "abcd", then a short copy 4 back, 3 long (K = 0x31, B = 0: offset 1 + 3).
      {"short copy", Block(0x0800, {'a', 'b', 'c', 'd', 0x31, 0x00}), TextBytes("abcdabc")},
      // A long copy of 16 + 1 bytes, 4 back: reaches past what was written before the copy.
      {"long copy", Block(0x0800, {'a', 'b', 'c', 'd', 0x21, 0x00, 0x01}),
       [] { auto v = TextBytes("abcdabcd"); v.resize(4 + 17, 0); return v; }()},
  };
  for (const auto& c : cases) {
    StreamFixture s(c.stream);
    EXPECT_EQ(s.Read(c.expect.size()), c.expect) << c.what;
  }
}

TEST(SnifferTest, ShortCopyMovesTheBlockAsItWas) {
  // "abc", then offset 3, count 10: the ten bytes the block area held before the copy.
  StreamFixture s(Block(0x1000, {'a', 'b', 'c', 0xA0, 0x00}));
  auto out = s.Read(13);
  std::vector<std::uint8_t> expect = TextBytes("abcabc");
  expect.resize(13, 0);
  EXPECT_EQ(out, expect);
}

TEST(SnifferTest, BadStreamsEndQuietly) {
  // A reference before the start of the block's output.
  EXPECT_TRUE(StreamFixture(Block(0x8000, {0x35, 0x00})).Read(3).empty());
  // A group cut short.
  EXPECT_TRUE(StreamFixture({0x05, 0x00, 0x00, 0x80, 0x12}).Read(3).empty());
  // A block header of one byte.
  EXPECT_TRUE(StreamFixture({0x05}).Read(1).empty());
  // Runs that would overflow the block area.
  std::vector<std::uint8_t> items;
  for (int i = 0; i < 16; ++i) items.insert(items.end(), {0x1F, 0xFF, 'z'});  // 16 x 4114 bytes > 32768
  StreamFixture big(Block(0xFFFF, items));
  EXPECT_LT(big.Read(70000).size(), 70000u);
}

TEST(SnifferTest, StoredBlockArrivesInPieces) {
  std::vector<std::uint8_t> stream;
  PutLE16(stream, 0x8000 | 20000);
  auto data = Frame(20000, 7);
  stream.insert(stream.end(), data.begin(), data.end());
  StreamFixture s(stream);
  EXPECT_EQ(s.Read(20000), data);
  EXPECT_EQ(s.stream->consumed(), 20002);
  EXPECT_TRUE(s.Read(1).empty());  // the file ends
}

// ---- Damaged files -----------------------------------------------------------------------------

TEST(SnifferTest, MutatedTracesAreReadSafely) {
  auto plain = test::ReadBytes(DataFile("veth.enc"));
  ASSERT_GT(plain.size(), 200u);
  std::vector<SnifferFrame> frames;
  for (int i = 0; i < 20; ++i) frames.push_back({4, 0, static_cast<std::uint16_t>(i), 0, 0, 0, Frame(100, static_cast<std::uint8_t>(i))});
  std::size_t framesAt = 0;
  auto synthetic = BuildSniffer(2, 1, frames, std::nullopt, &framesAt);
  auto packed = CompressedFile(synthetic, framesAt);
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    const bool compressed = round % 2 == 1;
    auto bytes = compressed ? packed : plain;
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = 17 + rng() % (bytes.size() - 17);
      bytes[at] = static_cast<std::uint8_t>(rng());
    }
    if (rng() % 5 == 0) bytes.resize(17 + rng() % (bytes.size() - 17));
    auto r = ReadSniffer(bytes, round % 3 ? kEthernet : kTokenRing, compressed);
    for (const auto& f : r.sink.frames) ASSERT_LE(f.bytes.size(), kPacketBufferSize);
  }
}

}  // namespace
}  // namespace tw
