// The readers of the formats no tool here writes, on files built byte by byte from the formats'
// layouts (offsets written out here, not taken from the readers): per format the header fields,
// time, both lengths, both flags and the frame bytes, the end conditions, and damaged files that
// must end with a reason and keep the frames read before.

#include <gtest/gtest.h>

#include <cstring>

#include "expert/decode/NetDecoder.h"
#include "expert/readers/TraceReader.h"
#include "expert/testing/VendorTraces.h"
#include "expert/testing/ReaderTestSupport.h"
#include "platform/testing/TestFolder.h"

namespace tw {
namespace {

using test::Frame;
using test::ReadResult;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

void Le16(Bytes& v, std::size_t at, std::uint16_t x) {
  if (v.size() < at + 2) v.resize(at + 2, 0);
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void Le32(Bytes& v, std::size_t at, std::uint32_t x) {
  Le16(v, at, static_cast<std::uint16_t>(x));
  Le16(v, at + 2, static_cast<std::uint16_t>(x >> 16));
}
void PutAt(Bytes& v, std::size_t at, const Bytes& bytes) {
  if (v.size() < at + bytes.size()) v.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
}
void PutAt(Bytes& v, std::size_t at, std::string_view text) { PutAt(v, at, Bytes(text.begin(), text.end())); }
void Append(Bytes& v, const Bytes& bytes) { v.insert(v.end(), bytes.begin(), bytes.end()); }

struct Expect {
  double time;
  std::uint16_t captured;
  std::uint16_t wire;
  std::uint8_t error;
  std::uint8_t status;
  Bytes bytes;  // the leading frame bytes
};

ReadResult Read(const Bytes& file, std::uint8_t format, std::uint8_t topology, const char* name = "t.bin") {
  zw::test::TestFolder folder;
  WriteBytes(folder / name, file);
  ReadResult r;
  test::ReadFile(r, folder / name, format, topology);
  return r;
}

void Check(const ReadResult& r, const std::vector<Expect>& expected) {
  ASSERT_EQ(r.sink.frames.size(), expected.size());
  EXPECT_EQ(r.analysis->framesRead, static_cast<std::int32_t>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& f = r.sink.frames[i];
    const auto& e = expected[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_NEAR(f.time, e.time, 1e-3);
    EXPECT_EQ(f.captured, e.captured);
    EXPECT_EQ(f.wire, e.wire);
    EXPECT_EQ(f.error, e.error);
    EXPECT_EQ(f.status, e.status);
    ASSERT_GE(f.bytes.size(), e.bytes.size());
    EXPECT_TRUE(std::equal(e.bytes.begin(), e.bytes.end(), f.bytes.begin()));
    // Whatever the lengths claim beyond the stored bytes is zero, never another record's.
    EXPECT_TRUE(std::all_of(f.bytes.begin() + static_cast<std::ptrdiff_t>(e.bytes.size()), f.bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

// ---- One file per format ---------------------------------------------------------------------

Bytes LanDecoder() {
  Bytes v(32 + 6 + 60, 0);
  Le16(v, 38 + 4, 1997);
  Le16(v, 38 + 6, 3);
  Le16(v, 38 + 8, 14);
  Le16(v, 38 + 12, 10);
  Le16(v, 38 + 14, 20);
  Le16(v, 38 + 16, 30);
  auto frame = [&](std::uint16_t status, std::uint16_t low, std::uint16_t timer, Bytes data) {
    Bytes body(24, 0);
    Le16(body, 0, low);
    Le16(body, 4, timer);
    Le16(body, 18, 64);
    Le16(body, 20, status);
    Le16(body, 22, static_cast<std::uint16_t>(0x8000 | data.size()));
    Append(body, data);
    Bytes h(6, 0);
    Le16(h, 0, 1);
    Le16(h, 2, static_cast<std::uint16_t>(body.size()));
    Append(v, h);
    Append(v, body);
  };
  frame(0x0002, 5, 0xFFFF - 100, Frame(60, 1));
  frame(0x0004, 6, 0xFFFF, Frame(60, 2));
  Bytes end(6, 0);
  Le16(end, 0, 3);
  Append(v, end);
  Append(v, Bytes(40, 0xAB));  // after the end record: never read
  return v;
}

Bytes Da30(std::uint32_t firstWords = 24) {
  Bytes v(78, 0);
  v[18] = 1, v[19] = 2, v[20] = 3;
  Le32(v, 22, 78);
  Le32(v, 30, 78 + 168);
  v.resize(78 + 168, 0);
  auto record = [&](std::uint32_t words, std::uint32_t status, std::uint32_t stamp, Bytes data) {
    Bytes r(8, 0);
    Le32(r, 4, words);
    Bytes body(28, 0);
    Le32(body, 8, status);
    Le32(body, 16, stamp);
    Le32(body, 24, static_cast<std::uint32_t>(data.size()));
    Append(body, data);
    Append(v, r);
    Append(v, body);
  };
  record(firstWords, 0x08, 0xFFFFFFFF, Frame(60, 1));
  record(24, 0x18, 10, Frame(60, 2));
  Append(v, Bytes(8, 0));  // size 0: the end
  record(24, 0, 20, Frame(60, 3));
  return v;
}

Bytes LanWatch() {
  Bytes v(16, 0);
  Le16(v, 6, 4);
  v.resize(20, 0);
  auto record = [&](std::uint16_t captured, std::uint16_t wire, std::uint16_t low, std::uint16_t timer,
                    std::uint16_t flags, Bytes data) {
    Bytes h(12, 0);
    Le16(h, 0, captured);
    Le16(h, 2, wire);
    Le16(h, 4, low);
    Le16(h, 8, timer);
    Le16(h, 10, flags);
    Append(v, h);
    Append(v, data);
  };
  record(60, 60, 0, 0, 0x8000, {});  // no body
  record(60, 60, 1, 2, 0x0082, Frame(60, 1));
  record(60, 40, 2, 0, 0, Frame(40, 2));
  return v;
}

Bytes InternetworkAdvisor(std::uint16_t lastWords = 3) {
  Bytes v(128, 0);
  Le32(v, 12, 946684800u + 86400u * 31 + 3661);  // 2000-02-01 01:01:01
  auto header = [&](std::string_view tag, std::uint16_t words) {
    Bytes h(8, 0);
    Le16(h, 2, words);
    PutAt(h, 4, tag);
    Append(v, h);
  };
  auto frame = [&](std::string_view tag, std::uint8_t b11, std::uint32_t seconds, std::uint32_t ns, Bytes data) {
    header(tag, 0);
    Bytes f(24, 0);
    Le16(f, 8, static_cast<std::uint16_t>(data.size()));
    f[11] = b11;
    Le16(f, 12, static_cast<std::uint16_t>(data.size()));
    Le32(f, 16, seconds);
    Le32(f, 20, ns);
    Append(v, f);
    data.resize((data.size() + 7) & ~std::size_t{3}, 0);
    Append(v, data);
  };
  header("GRP0", 7);
  Append(v, Bytes(20, 0x11));
  frame("FR30", 0x08, 86400 * 5 + 10, 5000, Frame(60, 1));
  header("XXXX", 3);
  Append(v, Bytes(4, 0x22));
  frame("FR50", 0x04, 20, 999, Frame(62, 2));
  header("XXXX", lastWords);
  Append(v, Bytes(4, 0x33));
  return v;
}

Bytes DataGlance(std::uint8_t flags131 = 0) {
  fixture::DataGlanceWriter w(flags131);
  w.Frame(0x20, 0x02, Frame(100, 1), 1000);
  w.Frame(0x00, 0x04, Frame(60, 2), 5);
  return w.bytes;
}

Bytes NetSight() {
  Bytes v(52, 0);
  Le32(v, 42, 2);
  Le32(v, 46, 14400);
  auto record = [&](Bytes data, std::uint32_t time, std::uint16_t status) {
    Bytes n(2, 0);
    Le16(n, 0, static_cast<std::uint16_t>(data.size()));
    Append(v, n);
    Append(v, data);
    Bytes t(10, 0);
    Le32(t, 0, time);
    Le16(t, 8, status);
    Append(v, t);
  };
  record(Frame(60, 1), (3u << 11) | 5u, 0x0400);
  record(Frame(18000, 2), 0, 0x0800);
  record(Frame(60, 3), 0, 0);  // beyond the header's count
  return v;
}

Bytes FireBerd(bool netLens) {
  Bytes v(netLens ? 26 : 76, 0);
  Le32(v, netLens ? 22 : 72, 2);
  auto record = [&](Bytes data, std::uint16_t status, std::uint32_t ms) {
    Bytes h(10, 0);
    Le16(h, 0, static_cast<std::uint16_t>(data.size()));
    Le16(h, 2, status);
    Le32(h, 6, ms);
    Append(v, h);
    Append(v, data);
  };
  record(Frame(60, 1), 0x0800, 1500);
  record(Frame(1600, 2), 0x0400, 70000);
  record(Frame(60, 3), 0, 0);
  return v;
}

Bytes Lan900(std::uint16_t lastPage = 2) {
  fixture::Lan900Writer w;
  w.Record(0x82, 0x05, 0x01, 64, Frame(60, 1), 1);
  w.Record(0x00, 0x00, 0, 0, Frame(2, 9), 0);   // not a frame record
  w.Record(0x82, 0x06, 0x02, 100, Frame(40, 2), 2);
  w.Record(0x82, 0x05, 0, 60, Frame(58, 0xAA), 0);  // beyond the first page's count
  w.NextPage();
  w.Record(0x82, 0x07, 0, 32, Frame(28, 3), 4);
  w.SetCount(1, 2);
  w.SetCount(2, 1);
  return w.Finish(lastPage);
}

Bytes ObserverOld(char version = '5', std::uint32_t secondNext = 0) {
  Bytes v(113, 0);
  PutAt(v, 0, std::string("Observer Buffer Version=") + version);
  auto record = [&](std::uint32_t length, std::uint32_t status, std::uint32_t ms, Bytes data, std::uint32_t next) {
    Bytes h(44, 0);
    Le32(h, 12, next);
    Le32(h, 28, length);
    Le32(h, 32, status);
    Le32(h, 36, ms);
    Le32(h, 40, static_cast<std::uint32_t>(data.size()));
    Append(v, h);
    Append(v, data);
  };
  record(60, 0x02, 100, Frame(60, 1), 113 + 44 + 60);
  record(100, 0x01, 200, Frame(40, 2), secondNext ? secondNext : 113 + 2 * 44 + 100);
  record(30, 0, 300, Frame(30, 3), 0);
  return v;
}

Bytes zero60() {
  Bytes zero(60, 0);
  zero[6] = 1;
  return zero;
}

Bytes NetMon1() {
  Bytes v(128, 0);
  PutAt(v, 0, "RTSS");
  v[6] = 1;
  Le16(v, 8, 2001);
  Le16(v, 10, 9);
  Le16(v, 14, 11);
  auto record = [&](std::uint32_t ms, Bytes data) {
    Bytes h(8, 0);
    Le32(h, 0, ms);
    Le16(h, 4, static_cast<std::uint16_t>(data.size()));
    Le16(h, 6, static_cast<std::uint16_t>(data.size()));
    Append(v, h);
    Append(v, data);
  };
  record(0, Frame(100, 1));
  Bytes zero(60, 0);
  zero[6] = 1;
  record(5, zero);  // to the all-zero address (a loopback capture's frames): traffic like any other
  record(7, Frame(100, 2));
  Le32(v, 24, static_cast<std::uint32_t>(v.size()));
  Append(v, Bytes(12, 0));  // the frame table
  return v;
}

constexpr double kTick = 54924.655123284;
constexpr double kCount = 0.8380965151946898;

TEST(VendorFormatTest, EachFormatReadsItsFields) {
  struct Case {
    const char* name;
    Bytes file;
    std::uint8_t format;
    std::vector<Expect> frames;
  };
  const double da30Base = 3723e6;
  const Case cases[] = {
      {"LANdecoder", LanDecoder(), kFormatLanDecoder,
       {{TraceTimeFromWords(0, 5, 100), 60, 64, 1, 0, Frame(60, 1)},
        {TraceTimeFromWords(0, 6, 0), 60, 64, 0, 1, Frame(60, 2)}}},
      // A negative stamp is an unsigned count of 32-microsecond units.
      {"DA-30", Da30(), kFormatDa30,
       {{da30Base + 4294967295.0 * 32, 60, 60, 1, 0, Frame(60, 1)}, {da30Base + 320, 60, 60, 0, 0, Frame(60, 2)}}},
      {"LANWatch", LanWatch(), kFormatLanWatch,
       {{1 * kTick + 2 * kCount, 64, 64, 1, 1, Frame(60, 1)}, {2 * kTick, 64, 40, 0, 0, Frame(40, 2)}}},
      {"Internetwork Advisor", InternetworkAdvisor(), kFormatInternetworkAdvisor,
       {{10e6 + 5, 60, 60, 1, 0, Frame(60, 1)}, {20e6, 62, 62, 0, 0, Frame(62, 2)}}},
      {"DataGLANce", DataGlance(), kFormatDataGlance,
       {{7200e6 + 1000 * kCount, 104, 100, 1, 0, Frame(100, 1)}, {7200e6 + 5 * 32000.0, 64, 60, 0, 1, Frame(60, 2)}}},
      // More stored bytes than the snap length: the wire length is the snap length.
      {"NetSight", NetSight(), kFormatNetSight,
       {{3 * kTick + 5 * 32 * kCount, 64, 64, 1, 0, Frame(60, 1)}, {0, 18000, 1514, 0, 1, Frame(18000, 2)}}},
      {"FireBerd 500", FireBerd(false), kFormatFireBerd,
       {{1.5e6, 64, 64, 1, 0, Frame(60, 1)}, {70e6, 1600, 1514, 0, 1, Frame(1600, 2)}}},
      {"NetLens", FireBerd(true), kFormatNetLens,
       {{1.5e6, 64, 64, 1, 0, Frame(60, 1)}, {70e6, 1600, 1514, 0, 1, Frame(1600, 2)}}},
      // The frame is the record's data after its length word; a page's count ends the page.
      {"LAN900", Lan900(), kFormatLan900,
       {{TraceTimeFromWords(0, 1, 3), 64, 64, 1, 0, Frame(60, 1)},
        {TraceTimeFromWords(0, 2, 3), 100, 44, 0, 1, Frame(40, 2)},
        {TraceTimeFromWords(0, 4, 3), 32, 32, 0, 0, Frame(28, 3)}}},
      // Short frames keep their lengths (the frame check sequence added on Ethernet).
      {"Observer", ObserverOld(), kFormatObserver,
       {{100e3, 64, 64, 1, 0, Frame(60, 1)}, {200e3, 104, 40, 0, 1, Frame(40, 2)}, {300e3, 34, 34, 0, 0, Frame(30, 3)}}},
      {"Observer version 3", ObserverOld('3'), kFormatObserver,
       {{100e3, 64, 64, 1, 0, Frame(60, 1)}, {200e3, 44, 44, 0, 1, Frame(40, 2)}, {300e3, 34, 34, 0, 0, Frame(30, 3)}}},
      {"Network Monitor 1", NetMon1(), kFormatNetworkMonitor,
       {{0, 104, 104, 0, 0, Frame(100, 1)}, {5000, 64, 64, 0, 0, zero60()}, {7000, 104, 104, 0, 0, Frame(100, 2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = Read(c.file, c.format, kEthernet);
    Check(r, c.frames);
    EXPECT_FALSE(r.analysis->partiallyRead) << r.analysis->readEndReason;
    EXPECT_TRUE(r.messages.shown().empty());
  }
}

TEST(VendorFormatTest, TraceDatesFromHeaders) {
  struct Case {
    const char* name;
    Bytes file;
    std::uint8_t format;
    std::uint32_t date;
  } cases[] = {
      {"LANdecoder", LanDecoder(), kFormatLanDecoder, DosDateTime(1997, 3, 14, 10, 20, 30)},
      {"Internetwork Advisor", InternetworkAdvisor(), kFormatInternetworkAdvisor, DosDateTime(2000, 2, 1, 1, 1, 1)},
      {"DataGLANce", DataGlance(), kFormatDataGlance, DosDateTime(1971, 1, 1, 2, 0, 0)},
      {"NetSight", NetSight(), kFormatNetSight, DosDateTime(1970, 1, 1, 0, 0, 0)},
      {"Network Monitor", NetMon1(), kFormatNetworkMonitor, DosDateTime(2001, 9, 11, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    ReadResult r = Read(c.file, c.format, kEthernet);
    EXPECT_EQ(r.analysis->traceDate, c.date) << c.name;
    EXPECT_FALSE(r.analysis->dateFromFile) << c.name;
  }
}

TEST(VendorFormatTest, TokenRingKeepsLengthsAndNoStatus) {
  ReadResult watch = Read(LanWatch(), kFormatLanWatch, kTokenRing);
  Check(watch, {{1 * kTick + 2 * kCount, 60, 60, 0, 0, Frame(60, 1)}, {2 * kTick, 60, 40, 0, 0, Frame(40, 2)}});
  ReadResult observer = Read(ObserverOld(), kFormatObserver, kTokenRing);
  // Observer's status bits count on both media; a sliced frame keeps the stored length, and a
  // short one its own.
  Check(observer, {{100e3, 60, 60, 1, 0, Frame(60, 1)}, {200e3, 40, 40, 0, 1, Frame(40, 2)},
                   {300e3, 30, 30, 0, 0, Frame(30, 3)}});
}

// Damaged files end with a reason and keep what was read; loops driven by positions from the
// file end.
TEST(VendorFormatTest, DamagedFilesEndWithAReason) {
  struct Case {
    const char* name;
    Bytes file;
    std::uint8_t format;
    std::size_t frames;
    const char* reason;  // a part of the reason; "" = the read is complete
  };
  Bytes lanWatchCut = LanWatch();
  lanWatchCut.resize(lanWatchCut.size() - 10);
  Bytes netSightCut = NetSight();
  netSightCut.resize(52 + 2 + 60 + 10 + 2 + 100);
  const Case cases[] = {
      {"DA-30 record of 1 word", Da30(1), kFormatDa30, 0, "shorter than its own header"},
      {"Internetwork Advisor record of 0 words", InternetworkAdvisor(0), kFormatInternetworkAdvisor, 2,
       "shorter than its own header"},
      {"Internetwork Advisor record of 1 word", InternetworkAdvisor(1), kFormatInternetworkAdvisor, 2,
       "shorter than its own header"},
      {"Observer record pointing at itself", ObserverOld('5', 113 + 44 + 60), kFormatObserver, 2, "points back"},
      {"Observer without a version digit", ObserverOld('x'), kFormatObserver, 0, "no version number"},
      {"LANWatch cut inside a frame", lanWatchCut, kFormatLanWatch, 1, "ends inside the record after frame 1"},
      {"NetSight cut inside a frame", netSightCut, kFormatNetSight, 1, "ends inside the record after frame 1"},
      {"DataGLANce wrapped", DataGlance(1), kFormatDataGlance, 0, "wrapped format"},
      {"LAN900 with last page 0", Lan900(0), kFormatLan900, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = Read(c.file, c.format, kEthernet);
    EXPECT_EQ(r.sink.frames.size(), c.frames);
    if (*c.reason) {
      EXPECT_TRUE(r.analysis->partiallyRead);
      EXPECT_NE(r.analysis->readEndReason.find(c.reason), std::string::npos) << r.analysis->readEndReason;
      ASSERT_FALSE(r.messages.shown().empty());
    } else {
      EXPECT_FALSE(r.analysis->partiallyRead) << r.analysis->readEndReason;
    }
  }
  // The wrapped DataGLANce trace still shows its own message first.
  ReadResult wrapped = Read(DataGlance(1), kFormatDataGlance, kEthernet);
  ASSERT_GE(wrapped.messages.shown().size(), 1u);
  EXPECT_EQ(wrapped.messages.shown()[0].text, "Wrapped format not supported.");
}

TEST(VendorFormatTest, OversizeFramesAreReadSlicedAndReadingGoesOn) {
  Bytes v(20, 0);
  Le16(v, 6, 4);
  for (std::size_t n : {std::size_t{60}, std::size_t{40000}, std::size_t{70}}) {
    Bytes h(12, 0);
    Le16(h, 0, static_cast<std::uint16_t>(n));
    Le16(h, 2, static_cast<std::uint16_t>(n));
    Append(v, h);
    Append(v, Frame(n, static_cast<std::uint8_t>(n)));
  }
  ReadResult r = Read(v, kFormatLanWatch, kEthernet);
  ASSERT_EQ(r.sink.frames.size(), 3u);
  EXPECT_EQ(r.sink.frames[1].captured, 40004);  // its whole length, analysed from 18000 bytes
  EXPECT_EQ(r.sink.frames[1].bytes.size(), 18000u);
  EXPECT_TRUE(r.sink.frames[1].sliced);
  EXPECT_EQ(r.sink.frames[2].bytes, [] { Bytes b = Frame(70, 70); b.resize(74, 0); return b; }());
  EXPECT_EQ(r.analysis->oversizeFrames, 1);
  EXPECT_FALSE(r.analysis->partiallyRead);
}

// A LANalyzer trace that wrapped: the frames from the oldest on, then from the start of the
// buffer up to the oldest; a wrap target that leads back to the first frame ends the read.
Bytes Lanalyzer(bool wrapToFirst) {
  Bytes v;
  auto record = [&](std::uint16_t type, Bytes body) {
    Bytes h(4, 0);
    Le16(h, 0, type);
    Le16(h, 2, static_cast<std::uint16_t>(body.size()));
    Append(v, h);
    Append(v, body);
  };
  record(0x1007, Bytes(28, 0));
  for (int i = 2; i <= 6; ++i) record(0x1006, Bytes(4, 0));
  Bytes summary(210, 0);
  summary[0] = 14, summary[1] = 3;
  Le16(summary, 2, 1997);
  record(0x1002, summary);
  record(0x1003, Bytes(6, 0));
  const std::size_t index = v.size();
  record(0x1009, Bytes(26, 0));
  record(0x1004, Bytes(2, 0));
  auto frame = [&](std::uint8_t seed, std::uint16_t halfMicros) {
    Bytes body(32, 0);
    Le16(body, 4, 64);
    Le16(body, 6, 60);
    Le16(body, 8, halfMicros);
    Append(body, Frame(60, seed));
    record(0x1005, body);
  };
  const std::size_t a = v.size();
  frame(1, 30);
  const std::size_t b = v.size();
  frame(2, 10);
  frame(3, 20);
  const std::size_t end = v.size();
  Le32(v, index + 4 + 4, static_cast<std::uint32_t>(b));                       // first frame
  Le32(v, index + 4 + 12, static_cast<std::uint32_t>(wrapToFirst ? b : a));    // wrap target
  Le32(v, index + 4 + 16, static_cast<std::uint32_t>(end));                    // wrap point
  return v;
}

TEST(VendorFormatTest, LanalyzerWrapReadsEveryFrameOnce) {
  ReadResult r = Read(Lanalyzer(false), kFormatLanalyzer, kEthernet);
  ASSERT_EQ(r.sink.frames.size(), 3u);
  EXPECT_EQ(r.sink.frames[0].bytes[0], 2);
  EXPECT_EQ(r.sink.frames[1].bytes[0], 3);
  EXPECT_EQ(r.sink.frames[2].bytes[0], 1);
  EXPECT_NEAR(r.sink.frames[0].time, 5, 1e-9);
  EXPECT_EQ(r.analysis->traceDate, DosDateTime(1997, 3, 14, 0, 0, 0));
  ReadResult back = Read(Lanalyzer(true), kFormatLanalyzer, kEthernet);
  EXPECT_EQ(back.sink.frames.size(), 2u);
}

TEST(VendorFormatTest, Lan900TopologyComesFromTheFirstFrameRecord) {
  zw::test::TestFolder folder;
  auto a = std::make_unique<TracewiseAnalysis>();
  zw::RecordingMessageSink messages;
  test::RecordingSink sink;
  TraceEnvironment env;
  env.messages = &messages;
  env.sink = &sink;
  Bytes ethernet = Lan900();
  WriteBytes(folder / "e.dat", ethernet);
  bool error = false;
  EXPECT_EQ(DetectTraceFormat(*a, folder / "e.dat", error, env), kFormatLan900);
  EXPECT_EQ(DetectTraceTopology(*a, kFormatLan900, folder / "e.dat", error, env), kEthernet);
  Bytes ring = ethernet;
  ring[65536 + 1] = 0x06;
  WriteBytes(folder / "r.dat", ring);
  EXPECT_EQ(DetectTraceTopology(*a, kFormatLan900, folder / "r.dat", error, env), kTokenRing);
  EXPECT_TRUE(messages.shown().empty());
}

TEST(VendorFormatTest, ObserverAddressTableNamesStations) {
  zw::test::TestFolder folder;
  Bytes table(160, 0);
  const Bytes station{0x00, 0x10, 0x5A, 0x01, 0x02, 0x03};
  PutAt(table, 4, station);
  PutAt(table, 10, "SERVER1");
  PutAt(table, 28, Bytes{10, 0, 0, 1});
  PutAt(table, 80 + 4, Bytes{0x00, 0x10, 0x5A, 0x09, 0x09, 0x09});  // no name: skipped
  WriteBytes(folder / "Local.adr", table);
  WriteBytes(folder / "t.bfr", ObserverOld());
  ReadResult r;
  r.analysis->tracePath = (folder / "t.bfr").string();
  r.analysis->formatCode = kFormatObserver;
  r.analysis->topology = kEthernet;
  r.analysis->observerAddressTable = "Local.adr";
  TraceEnvironment env;
  env.sink = &r.sink;
  env.messages = &r.messages;
  env.observerTableFolder = folder.path();
  ReadTraceFile(*r.analysis, false, env);
  EXPECT_EQ(r.sink.frames.size(), 3u);
  EXPECT_EQ(LookupName(*r.analysis, station), "SERVER1");
  EXPECT_EQ(LookupName(*r.analysis, Bytes{10, 0, 0, 1}), "SERVER1");
  EXPECT_EQ(LookupName(*r.analysis, Bytes{0x00, 0x10, 0x5A, 0x09, 0x09, 0x09}), "");
  // A name that is not a plain file name opens nothing.
  r.analysis->observerAddressTable = "../Local.adr";
  ReadTraceFile(*r.analysis, false, env);
  EXPECT_EQ(LookupName(*r.analysis, station), "");
}

TEST(VendorFormatTest, UnreadableFilesSayWhy) {
  zw::test::TestFolder folder;
  struct Case {
    const char* name;
    std::uint8_t format;
    std::uint8_t topology;
    const char* reason;
  } cases[] = {
      {"missing.enc", kFormatSniffer, kEthernet, "could not be opened"},
      {"t.bin", kFormatNotATrace, kEthernet, "not a trace of a format"},
      {"t.bin", 12, kEthernet, "not a trace of a format"},
      {"t.bin", kFormatSniffer, 3, "neither Ethernet nor Token Ring"},
  };
  WriteBytes(folder / "t.bin", Bytes(100, 0));
  for (const auto& c : cases) {
    ReadResult r;
    test::ReadFile(r, folder / c.name, c.format, c.topology);
    EXPECT_TRUE(r.sink.frames.empty()) << c.name;
    EXPECT_TRUE(r.analysis->partiallyRead) << c.name;
    ASSERT_EQ(r.messages.shown().size(), 1u) << c.name;
    EXPECT_NE(r.messages.shown()[0].text.find(c.reason), std::string::npos) << r.messages.shown()[0].text;
    EXPECT_NE(r.messages.shown()[0].text.find("0 frames were read"), std::string::npos);
  }
}

}  // namespace
}  // namespace tw
