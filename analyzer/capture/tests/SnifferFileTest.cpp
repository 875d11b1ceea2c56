// Sniffer traces: reading hand-made and editcap-written traces, writing them, and agreement
// with Wireshark's reading of the same files.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "analyzer/capture/tests/RecordingProgress.h"
#include "analyzer/capture/SnifferFile.h"
#include "TraceTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/SnifferTime.h"

namespace zx::test {
namespace {

constexpr std::uint64_t kDay = 86'400'000'000ULL;

// 2023-11-14 as a DOS date, 09:30:10 as a DOS time.
constexpr std::uint16_t kDosDate = ((2023 - 1980) << 9) | (11 << 5) | 14;
constexpr std::uint16_t kDosTime = (9 << 11) | (30 << 5) | 5;

void Record(Bytes& file, std::uint16_t type, const Bytes& data, std::optional<std::uint16_t> length = std::nullopt) {
  LE16(file, type);
  LE16(file, length.value_or(static_cast<std::uint16_t>(data.size())));
  LE16(file, 0);
  file.insert(file.end(), data.begin(), data.end());
}

Bytes Version(std::uint8_t unit, std::uint16_t date = kDosDate, std::uint16_t time = kDosTime) {
  Bytes v;
  LE16(v, 4);
  LE16(v, 0);
  LE16(v, time);
  LE16(v, date);
  v.insert(v.end(), {4, 1, 1, unit, 0, 0, 0, 0, 0, 0});
  return v;
}

Bytes FrameData(std::uint64_t ticks, std::uint8_t day, std::uint16_t stored, std::uint8_t status,
                std::uint16_t trueSize, const Bytes& bytes) {
  Bytes d;
  LE16(d, ticks & 0xFFFF);
  LE16(d, (ticks >> 16) & 0xFFFF);
  d.push_back(static_cast<std::uint8_t>(ticks >> 32));
  d.push_back(day);
  LE16(d, stored);
  d.push_back(status);
  d.push_back(0);
  LE16(d, trueSize);
  LE16(d, 0);
  d.insert(d.end(), bytes.begin(), bytes.end());
  return d;
}

Bytes Signature() { return Bytes(kSnifferSignature.begin(), kSnifferSignature.end()); }

// A trace of one frame of `bytes` after a version record of `unit`.
Bytes OneFrame(std::uint8_t unit, std::uint64_t ticks, std::uint8_t day, std::uint8_t status, std::uint16_t trueSize,
               const Bytes& bytes) {
  Bytes f = Signature();
  Record(f, kSnifferRecordVersion, Version(unit));
  Record(f, kSnifferRecordFrame, FrameData(ticks, day, static_cast<std::uint16_t>(bytes.size()), status, trueSize, bytes));
  Record(f, kSnifferRecordEnd, {});
  return f;
}

TEST(SnifferFile, FrameRecordsBecomePacketRecords) {
  const Timestamp base = DayBase(2023, 11, 14);
  struct Case {
    const char* what;
    std::uint8_t unit;
    std::uint64_t ticks;
    std::uint8_t day, status;
    std::uint16_t trueSize;
    Bytes bytes;
    std::uint16_t length, slice;
    std::uint8_t flags, flags2;
    Timestamp time;
  };
  const std::vector<Case> cases = {
      {"unit 1, whole frame", 1, 1'000'000, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 838'096},
      {"sliced", 1, 0, 0, 0, 1514, Frame(64), 1518, 64, 0, 0x20, base},
      {"status 0x88", 1, 0, 0, 0x88, 0, Frame(60), 64, 0, 0x22, 0, base},
      {"status 0x40", 1, 0, 0, 0x40, 0, Frame(60), 64, 0, 0x04, 0, base},
      {"802.3 length word 0x05DC", 1, 0, 0, 0, 0, Frame(60, 0x05DC), 64, 0, 0x80, 0, base},
      {"type word 0x0800", 1, 0, 0, 0, 0, Frame(60, 0x0800), 64, 0, 0, 0, base},
      {"frame too short for the word", 1, 0, 0, 0, 0, Frame(12), 16, 0, 0, 0, base},
      {"empty frame", 1, 0, 0, 0, 0, Bytes{}, 4, 0, 0, 0, base},
      {"unit 2: 15 us", 2, 1000, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 15'000},
      {"unit 3: 0.5 us", 3, 1001, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 500},
      {"unit 4: 2 us", 4, 1000, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 2'000},
      {"unit 5: 1 us", 5, 1000, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 1'000},
      {"unit 0 on Ethernet: 15 us", 0, 1000, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 15'000},
      {"unknown unit: 1 us", 9, 1000, 0, 0, 0, Frame(60), 64, 0, 0, 0, base + 1'000},
      {"day count", 1, 1'000'000, 2, 0, 0, Frame(60), 64, 0, 0, 0, base + 2 * kDay + 838'096},
      {"largest tick count", 1, (1ULL << 40) - 1, 0, 0, 0, Frame(60), 64, 0, 0, 0,
       base + ((1ULL << 40) - 1) * 838'096 / 1'000'000},
      {"true size beyond 16 bits with the FCS, oversize", 1, 0, 0, 0, 0xFFFF, Frame(100), 0xFFFF, 100, 0x10, 0x20, base},
      {"a whole frame over 1518 bytes is oversize", 1, 0, 0, 0, 0, Frame(1515), 1519, 0, 0x10, 0, base},
      {"more stored than the frame holds: the frame", 1, 0, 0, 0, 56, Frame(64), 60, 0, 0, 0, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture fx;
    ASSERT_TRUE(fx.Load(OneFrame(c.unit, c.ticks, c.day, c.status, c.trueSize, c.bytes), "t.ENC"));
    EXPECT_TRUE(fx.target.messages.empty());
    ASSERT_EQ(fx.buffer.PacketCount(), 1u);
    const PacketRecord& r = fx.At(0);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.sliceLength, c.slice);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.flags2, c.flags2);
    EXPECT_EQ(std::uint64_t{r.timestamp}, c.time);
    // A whole frame: the frame's bytes, then the absent check sequence as zeros.
    const std::size_t frameBytes = c.slice != 0 ? c.bytes.size() : std::min<std::size_t>(c.bytes.size(), c.length - 4u);
    const Bytes read(c.bytes.begin(), c.bytes.begin() + static_cast<long>(frameBytes));
    Bytes expected = read;
    if (c.slice == 0) expected.resize(c.length, 0);
    EXPECT_EQ(fx.Held(0), expected);
    EXPECT_EQ(r.protocol, GetPacketTaxonId(zw::ByteView(read)));
    // Bytes seen and bytes stored count the frame's length (check sequence included), sliced
    // or not, as a capture counts it.
    EXPECT_EQ(fx.target.bytesSeen, r.length);
    EXPECT_EQ(fx.target.bytesInBuffer, r.length);
  }
}

// A Token Ring LLC frame of `size` bytes; routed with a 6-byte routing field when asked. Bytes 12
// and 13 read as a small 802.3 length, which the ring never marks.
Bytes RingFrame(std::size_t size, bool routed, std::uint8_t seed = 1) {
  Bytes f(size, 0);
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>(seed + i);
  const Bytes head{0x10, 0x40, 0x10, 0x00, 0x5A, 0x01, 0x02, 0x03, 0x10, 0x00, 0x5A, 0x00, 0x00, 0x40,
                   0x06, 0x30, 0x00, 0x11, 0x00, 0x20, 0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  for (std::size_t i = 0; i < std::min(size, head.size()); ++i) f[i] = head[i];
  if (!routed) {
    for (std::size_t i = 14; i + 6 < size; ++i) f[i] = f[i + 6];
  } else if (size > 8) {
    f[8] |= 0x80;
  }
  return f;
}

TEST(SnifferFile, TheRingKeepsOnlyTheRoutedStatusOfItsFrames) {
  struct Case {
    const char* what;
    std::uint8_t status;
    Bytes bytes;
    std::uint8_t flags;
  };
  const std::vector<Case> cases = {
      {"plain frame", 0, RingFrame(60, false), 0},
      {"routed frame", 0, RingFrame(60, true), PacketRecord::kFlagRouted},
      {"status 0x80 is no error here", 0x80, RingFrame(60, false), 0},
      {"status 0xC8 on a routed frame", 0xC8, RingFrame(60, true), PacketRecord::kFlagRouted},
      {"frame cut before the indicator", 0x08, RingFrame(8, true), 0},
      {"indicator byte alone", 0, RingFrame(9, true), PacketRecord::kFlagRouted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture fx(4 * 1024 * 1024, TokenRingEdition());
    ASSERT_TRUE(fx.Load(OneFrame(1, 0, 0, c.status, 0, c.bytes), "t.TRC"));
    EXPECT_TRUE(fx.target.messages.empty());
    ASSERT_EQ(fx.buffer.PacketCount(), 1u);
    EXPECT_EQ(fx.At(0).flags, c.flags);
    EXPECT_EQ(fx.At(0).protocol, GetPacketTaxonId(zw::ByteView(c.bytes)));
  }
}

TEST(SnifferFile, TheRingWritesNetworkTypeZeroAndNoFrameStatus) {
  const Timestamp base = DayBase(2024, 3, 1);
  LoadFixture source(1024 * 1024, TokenRingEdition());
  CaptureBuffer& buffer = source.buffer;
  const std::uint8_t statuses[] = {
      PacketRecord::kFlagCrcError | PacketRecord::kFlagRunt, PacketRecord::kFlagTrigger,
      PacketRecord::kFlagRouted | PacketRecord::kFlagAlignmentError, 0};
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    frames.push_back(RingFrame(60 + i, (statuses[i] & PacketRecord::kFlagRouted) != 0, static_cast<std::uint8_t>(i)));
    PacketRecord r{};
    r.length = static_cast<std::uint16_t>(frames.back().size() + 4);
    r.flags = statuses[i];
    r.timestamp = base + 1000 * i;
    Bytes held = frames.back();
    held.insert(held.end(), 4, 0);
    BoundedReader in(std::span<const std::uint8_t>(held.data(), held.size()));
    ASSERT_EQ(StoreLoadedRecord(buffer, in, r, static_cast<std::uint32_t>(held.size()), nullptr), LoadEnd::Complete);
  }
  BufferPacketSource packets(buffer, LocalReadingToSeconds(2024, 3, 1, 8, 0, 0));
  packets.edition = &TokenRingEdition();
  std::string written;
  StringSink sink(written);
  ASSERT_TRUE(WriteSnifferFile(packets, sink));
  const Bytes file(written.begin(), written.end());

  // The version record follows the signature; its network type is byte 9 of its data.
  const std::size_t version = kSnifferSignature.size() + 6;
  ASSERT_GT(file.size(), version + 10);
  EXPECT_EQ(file[version + 9], 0);
  // Every frame record's status byte (byte 8 of its 14-byte header) is 0.
  std::size_t at = kSnifferSignature.size();
  std::size_t frameRecords = 0;
  while (at + 6 <= file.size()) {
    const std::uint16_t type = static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
    const std::uint16_t length = static_cast<std::uint16_t>(file[at + 2] | file[at + 3] << 8);
    if (type == kSnifferRecordFrame) {
      ASSERT_LE(at + 6 + 9, file.size());
      EXPECT_EQ(file[at + 6 + 8], 0) << "frame record " << frameRecords;
      ++frameRecords;
    }
    at += 6 + length;
  }
  EXPECT_EQ(frameRecords, std::size(statuses));

  // Read back, the status is rebuilt from the frames: only the routed mark returns.
  LoadFixture back(1024 * 1024, TokenRingEdition());
  ASSERT_TRUE(back.Load(file, "w.trc"));
  ASSERT_EQ(back.buffer.PacketCount(), std::size(statuses));
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.At(static_cast<std::uint32_t>(i)).flags, statuses[i] & PacketRecord::kFlagRouted);
    EXPECT_EQ(Prefix(back.Held(static_cast<std::uint32_t>(i)), frames[i].size()), frames[i]);
  }

  // Wireshark reads the trace as Token Ring, with our addresses and the routing field.
  if (!HaveTool("tshark")) GTEST_SKIP() << "Wireshark's tools are not installed";
  zw::test::TestFolder folder;
  const std::filesystem::path path = folder / "ring.trc";
  std::ofstream(path, std::ios::binary).write(written.data(), static_cast<std::streamsize>(written.size()));
  const std::string command = "tshark -r '" + path.string() +
                              "' -T fields -e frame.encap_type -e tr.dst -e tr.src -e tr.sr 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  pclose(p);
  ASSERT_EQ(lines.size(), std::size(statuses));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const bool routed = (statuses[i] & PacketRecord::kFlagRouted) != 0;
    // Encapsulation 2 is Token Ring.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = lines[i].find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(lines[i].substr(from, tab - from));
    }
    fields.push_back(lines[i].substr(from));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "2");
    EXPECT_EQ(fields[1], "10:00:5a:01:02:03");
    // tshark lists the source as stored and as the address, the indicator cleared.
    EXPECT_NE(fields[2].find("10:00:5a:00:00:40"), std::string::npos);
    EXPECT_EQ(fields[3], routed ? "1" : "0");
  }
}

TEST(SnifferFile, EachEditionOpensTheSnifferTracesOfItsMedium) {
  struct Case {
    const Edition& edition;
    const char* name;
    bool taken;
  };
  const Case cases[] = {
      {TokenRingEdition(), "a.trc", true},  {TokenRingEdition(), "a.TRC", true}, {TokenRingEdition(), "a.Trc", true},
      {TokenRingEdition(), "a.enc", false}, {EthernetEdition(), "a.ENC", true},  {EthernetEdition(), "a.trc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition.deliverable) + " " + c.name);
    LoadFixture fx(1024 * 1024, c.edition);
    EXPECT_EQ(fx.Load(OneFrame(1, 0, 0, 0, 0, Frame(60)), c.name), c.taken);
    EXPECT_EQ(fx.buffer.PacketCount(), c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_TRUE(fx.target.messages.empty());
    } else {
      EXPECT_EQ(fx.Texts(), std::vector<std::string>{"The file \"" + std::string(c.name) + "\" is not a type recognized."});
    }
  }
}

TEST(SnifferFile, TheVersionRecordGivesTheCaptureStartOnlyToAnEmptyDocument) {
  LoadFixture fx;
  ASSERT_TRUE(fx.Load(OneFrame(1, 0, 0, 0, 0, Frame(60)), "a.enc"));
  EXPECT_EQ(fx.target.captureStart, LocalReadingToSeconds(2023, 11, 14, 9, 30, 10));
  fx.target.captureStart = 5;
  ASSERT_TRUE(fx.Load(OneFrame(1, 0, 0, 0, 0, Frame(60)), "a.enc"));
  EXPECT_EQ(fx.target.captureStart, 5);
  EXPECT_EQ(fx.target.packetsInBuffer, 2u);
}

TEST(SnifferFile, RecordsThatAreNotFramesArePassedOver) {
  Bytes f = Signature();
  Record(f, 7, {0x80, 0x96, 0x98, 0x00});  // a record before the first frame
  Record(f, kSnifferRecordVersion, Version(1));
  Record(f, 6, Bytes(30, 0x11));
  Record(f, kSnifferRecordFrame, FrameData(10, 0, 60, 0, 0, Frame(60, 0x0800, 1)));
  Record(f, 2, Bytes(40, 0x22));  // between frames: not a frame
  Record(f, 12, Bytes(50, 0x33));
  Record(f, kSnifferRecordFrame2, FrameData(20, 0, 70, 0, 0, Frame(70, 0x0800, 2)));
  Record(f, kSnifferRecordEnd, {});
  Record(f, kSnifferRecordFrame, FrameData(30, 0, 80, 0, 0, Frame(80)));  // after the end: not read
  LoadFixture fx;
  ASSERT_TRUE(fx.Load(f, "b.enc"));
  EXPECT_TRUE(fx.target.messages.empty());
  ASSERT_EQ(fx.buffer.PacketCount(), 2u);
  EXPECT_EQ(fx.At(0).length, 64);
  EXPECT_EQ(fx.At(1).length, 74);
  EXPECT_EQ(Prefix(fx.Held(1), 70), Frame(70, 0x0800, 2));
}

TEST(SnifferFile, DamagedTracesKeepTheFramesReadAndSaySo) {
  const std::string invalid(kMsgSnifferInvalid);
  const std::string noEnd(kMsgSnifferNoEnd);
  Bytes two = Signature();
  Record(two, kSnifferRecordVersion, Version(1));
  Record(two, kSnifferRecordFrame, FrameData(10, 0, 60, 0, 0, Frame(60)));
  Record(two, kSnifferRecordFrame, FrameData(20, 0, 60, 0, 0, Frame(60)));
  const std::size_t secondFrameEnd = two.size();
  Record(two, kSnifferRecordEnd, {});

  struct Case {
    const char* what;
    Bytes file;
    bool taken;
    std::uint32_t frames;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"no end record", Bytes(two.begin(), two.begin() + secondFrameEnd), true, 2, noEnd});
  cases.push_back({"end record cut short", Bytes(two.begin(), two.end() - 3), true, 2, noEnd});
  cases.push_back({"second frame cut short", Bytes(two.begin(), two.begin() + secondFrameEnd - 10), true, 1, noEnd});
  {
    Bytes f = Signature();
    Record(f, kSnifferRecordFrame, FrameData(10, 0, 60, 0, 0, Frame(60)));
    Record(f, kSnifferRecordEnd, {});
    cases.push_back({"no version record", f, false, 0, invalid});
  }
  {
    Bytes f = Signature();
    Record(f, kSnifferRecordVersion, Version(1));
    Record(f, kSnifferRecordEnd, {});
    cases.push_back({"no frame record", f, false, 0, invalid});
  }
  cases.push_back({"signature only", Signature(), false, 0, invalid});
  {
    // A record shorter than a frame header ends the load.
    Bytes f = Signature();
    Record(f, kSnifferRecordVersion, Version(1));
    Record(f, kSnifferRecordFrame, FrameData(10, 0, 60, 0, 0, Frame(60)));
    Record(f, kSnifferRecordFrame, Bytes(10, 0x44));
    Record(f, kSnifferRecordEnd, {});
    cases.push_back({"frame record shorter than its header", f, true, 1, noEnd});
  }
  {
    // The stored size claims more than the record holds: only the record's bytes are read.
    Bytes f = Signature();
    Record(f, kSnifferRecordVersion, Version(1));
    Record(f, kSnifferRecordFrame, FrameData(10, 0, 1000, 0, 0, Frame(60)));
    Record(f, kSnifferRecordEnd, {});
    cases.push_back({"stored size beyond the record", f, true, 1, ""});
  }
  {
    // A version record shorter than 18 bytes is read as far as it goes.
    Bytes f = Signature();
    Record(f, kSnifferRecordVersion, Prefix(Version(1), 8));
    Record(f, kSnifferRecordFrame, FrameData(10, 0, 60, 0, 0, Frame(60)));
    Record(f, kSnifferRecordEnd, {});
    cases.push_back({"short version record", f, true, 1, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture fx;
    EXPECT_EQ(fx.Load(c.file, "c.enc"), c.taken);
    EXPECT_EQ(fx.buffer.PacketCount(), c.frames);
    EXPECT_EQ(fx.target.packetsInBuffer, c.frames);
    if (c.text.empty()) {
      EXPECT_TRUE(fx.target.messages.empty());
    } else {
      EXPECT_EQ(fx.Texts(), std::vector<std::string>{c.text});
      EXPECT_EQ(fx.target.messages[0].flags & zw::mb::IconMask, c.taken ? zw::mb::IconExclamation : zw::mb::IconStop);
    }
    EXPECT_EQ(fx.target.changed, c.taken);
    if (std::string(c.what) == "stored size beyond the record") {
      EXPECT_EQ(fx.At(0).length, 64);
      EXPECT_EQ(Prefix(fx.Held(0), 60), Frame(60));
    }
  }
}

TEST(SnifferFile, AFullBufferKeepsTheFramesThatFit) {
  Bytes f = Signature();
  Record(f, kSnifferRecordVersion, Version(1));
  for (int i = 0; i < 400; ++i) Record(f, kSnifferRecordFrame, FrameData(i, 0, 1500, 0, 0, Frame(1500)));
  Record(f, kSnifferRecordEnd, {});
  LoadFixture fx(CaptureBuffer::kMinimumSize);
  EXPECT_TRUE(fx.Load(f, "d.enc"));
  // Each frame takes 16 + 1504 bytes and an 8-byte entry.
  EXPECT_EQ(fx.buffer.PacketCount(), CaptureBuffer::kMinimumSize / (16 + 1504 + 8));
  EXPECT_EQ(fx.Texts(), std::vector<std::string>{std::string(kMsgMemory)});
}

// The packets of a buffer holding every kind of record a capture or a loaded file can give.
void FillForWriting(LoadFixture& fx, Timestamp base) {
  const std::vector<PacketRecord> headers = {
      {0, 64, 0, 0x02, 0x01, base + 1'000'001},          // CRC error, whole frame
      {0, 61, 0, 0x24, 0x00, base + 2'500'000},          // alignment error and runt, odd length
      {0, 1518, 64, 0x00, 0x21, base + 3'000'000},       // sliced
      {0, 64, 42, 0x00, 0x03, base + 3'000'001},         // own short frame padded to 64
      {0, 2, 0, 0x00, 0x01, base + 4'000'000},           // shorter than a frame check sequence
      {0, 0xFFFF, 0, 0x00, 0x00, base + 2 * kDay + 5},   // the largest length; two days later
      {0, 64, 0, 0x00, 0x00, base + 12 * kDay + 17},     // beyond what 40 bits of ticks hold
  };
  for (std::size_t i = 0; i < headers.size(); ++i)
    ASSERT_TRUE(fx.buffer.AppendLoaded(headers[i], Frame(headers[i].HeldLength(), 0x0800, std::uint8_t(i))));
}

TEST(SnifferFile, WrittenTracesReadBackTheSame) {
  const Timestamp base = DayBase(2024, 2, 29);
  LoadFixture source(8 * 1024 * 1024);
  FillForWriting(source, base);
  for (bool markedOnly : {false, true}) {
    SCOPED_TRACE(markedOnly);
    BufferPacketSource packets(source.buffer, LocalReadingToSeconds(2024, 2, 29, 13, 14, 16), markedOnly);
    RecordingProgress progress;
    packets.progress = &progress;
    std::string written;
    StringSink sink(written);
    ASSERT_TRUE(WriteSnifferFile(packets, sink));
    EXPECT_EQ(progress.texts, std::vector<std::string>{"Writing Sniffer trace..."});
    EXPECT_EQ(progress.ranges, std::vector<std::uint32_t>{1000});
    EXPECT_EQ(progress.ends, 1);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.back(), 1000u);

    LoadFixture back(8 * 1024 * 1024);
    ASSERT_TRUE(back.Load(Bytes(written.begin(), written.end()), "w.enc"));
    EXPECT_TRUE(back.target.messages.empty());
    EXPECT_EQ(back.target.captureStart, LocalReadingToSeconds(2024, 2, 29, 13, 14, 16));
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < source.buffer.PacketCount(); ++i) {
      const PacketRecord& in = source.At(i);
      if (markedOnly && !(in.flags2 & 1)) continue;
      SCOPED_TRACE(i);
      ASSERT_LT(j, back.buffer.PacketCount());
      const PacketRecord& out = back.At(j);
      const Bytes held = source.Held(i);
      if (in.length >= 4 && in.length < 0xFFFF) {
        EXPECT_EQ(out.length, in.length);
        EXPECT_EQ(out.sliceLength, in.sliceLength);
        EXPECT_EQ(out.flags2 & 0x20, in.sliceLength ? 0x20 : 0);
        // Whole frames come back with four zero bytes where the frame check sequence was.
        const std::size_t compared = in.sliceLength ? held.size() : held.size() - 4;
        EXPECT_EQ(Prefix(back.Held(j), compared),
                  Bytes(held.begin(), held.begin() + compared));
      } else if (in.length < 4) {
        // A frame shorter than the check sequence keeps its bytes.
        EXPECT_EQ(out.length, in.length + 4);
        EXPECT_EQ(Prefix(back.Held(j), in.length), held);
      } else {
        // The largest frame no longer fits a record whole: it comes back as a slice of it.
        EXPECT_EQ(out.length, 0xFFFF);
        EXPECT_EQ(out.sliceLength, 0xFFFF - 14);
        EXPECT_EQ(back.Held(j), Bytes(held.begin(), held.begin() + 0xFFFF - 14));
      }
      EXPECT_EQ(out.flags & 0x26, in.flags & 0x26);
      // Within one tick, never later.
      EXPECT_LE(std::uint64_t{out.timestamp}, std::uint64_t{in.timestamp});
      EXPECT_LE(in.timestamp - out.timestamp, 1u);
      ++j;
    }
    EXPECT_EQ(j, back.buffer.PacketCount());
  }
}

TEST(SnifferFile, ACaptureStartADosDateCannotHoldTakesTheFirstPacketsDate) {
  LoadFixture source;
  const Timestamp t = DayBase(2001, 7, 4) + 3'600'000'000ULL;
  ASSERT_TRUE(source.buffer.AppendLoaded(PacketRecord{0, 64, 0, 0, 0, t}, Frame(60)));
  BufferPacketSource packets(source.buffer, 0);
  std::string written;
  StringSink sink(written);
  ASSERT_TRUE(WriteSnifferFile(packets, sink));
  LoadFixture back;
  ASSERT_TRUE(back.Load(Bytes(written.begin(), written.end()), "x.enc"));
  EXPECT_EQ(back.target.captureStart, LocalReadingToSeconds(2001, 7, 4, 1, 0, 0));
  EXPECT_LE(t - back.At(0).timestamp, 1u);  // within a tick
}

TEST(SnifferFile, SavingFailsCleanlyWhenTheFolderIsMissing) {
  zw::test::TestFolder folder;
  LoadFixture source;
  FillForWriting(source, DayBase(2024, 1, 1));
  BufferPacketSource packets(source.buffer, LocalReadingToSeconds(2024, 1, 1, 0, 0, 0));
  std::string error;
  EXPECT_FALSE(SaveSnifferFile(packets, folder / "no" / "t.enc", &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(SaveSnifferFile(packets, folder / "t.enc", &error)) << error;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.enc"});
  LoadFixture back(8 * 1024 * 1024);
  EXPECT_TRUE(LoadPacketFile(back.target, folder / "t.enc"));
  EXPECT_EQ(back.buffer.PacketCount(), source.buffer.PacketCount());
}

// ---- Agreement with Wireshark --------------------------------------------------------------------

TEST(SnifferFile, ReadsEditcapTracesAsWiresharkDoes) {
  if (!HaveTool("editcap") || !HaveTool("tshark")) GTEST_SKIP() << "Wireshark's tools are not installed";
  for (const char* zone : {"UTC", "<-0530>5:30"})
    for (const char* name : {"ethernet.enc", "snap.enc", "midnight.enc"}) CompareWithWireshark(TraceData(name), zone);
}

TEST(SnifferFile, WiresharkReadsOurTracesAsWeWroteThem) {
  if (!HaveTool("editcap") || !HaveTool("tshark")) GTEST_SKIP() << "Wireshark's tools are not installed";
  ScopedZone tz("<+03>-3");
  zw::test::TestFolder folder;
  // Real frames from an editcap trace, saved by our writer with the largest sizes made sliced.
  LoadFixture source;
  ASSERT_TRUE(LoadPacketFile(source.target, TraceData("snap.enc")));
  ASSERT_TRUE(LoadPacketFile(source.target, TraceData("midnight.enc")));
  BufferPacketSource packets(source.buffer, source.target.captureStart);
  const auto file = folder / "ours.enc";
  std::string error;
  ASSERT_TRUE(SaveSnifferFile(packets, file, &error)) << error;

  const auto theirs = ReadWithWireshark(file, folder);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(TsharkFrameCount(file), static_cast<long>(source.buffer.PacketCount()));
  ASSERT_EQ(theirs->frames.size(), source.buffer.PacketCount());
  for (std::uint32_t i = 0; i < source.buffer.PacketCount(); ++i) {
    SCOPED_TRACE(i);
    const PacketRecord& r = source.At(i);
    const zw::TraceFrame& t = theirs->frames[i];
    EXPECT_EQ(t.originalLength + 4, r.length);
    EXPECT_EQ(t.bytes, Bytes(r.Bytes(), r.Bytes() + (r.sliceLength ? r.sliceLength : r.length - 4)));
    const std::int64_t ours = StampToUtcNs(r.timestamp);
    const auto wireshark = static_cast<std::int64_t>(t.timeNs);
    // Ticks are rounded down when written: up to one tick (0.84 us) early.
    EXPECT_LE(wireshark, ours);
    EXPECT_LT(ours - wireshark, 1000);
  }
}

}  // namespace
}  // namespace zx::test
