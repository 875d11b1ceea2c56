// Trace reading: format and topology detection, the read sequence, the reader of the analyzer's
// own packet files, the progress window's texts and hostile files.

#include <set>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "expert/readers/ReadTraceFileModel.h"
#include "expert/readers/TraceFormats.h"
#include "expert/readers/TraceReader.h"
#include "expert/testing/ReaderTestSupport.h"
#include "platform/SettingsStore.h"

namespace tw {
namespace {

using test::BuildPacketFile;
using test::DataFile;
using test::Frame;
using test::PacketRecord;
using test::ReadResult;
using test::WriteBytes;

std::vector<std::uint8_t> Header(std::size_t size, std::string_view at0 = {}) {
  std::vector<std::uint8_t> v(size, 0);
  std::copy(at0.begin(), at0.end(), v.begin());
  return v;
}

void Put(std::vector<std::uint8_t>& v, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
}

struct Detected {
  std::uint8_t code;
  bool error;
  std::vector<zw::RecordingMessageSink::Shown> shown;
};

Detected Detect(const std::filesystem::path& path, TracewiseAnalysis* state = nullptr) {
  auto own = std::make_unique<TracewiseAnalysis>();
  TracewiseAnalysis& a = state ? *state : *own;
  zw::RecordingMessageSink messages;
  TraceEnvironment env;
  env.messages = &messages;
  bool error = true;
  std::uint8_t code = DetectTraceFormat(a, path, error, env);
  return {code, error, messages.shown()};
}

std::uint8_t Topology(std::uint8_t format, const std::filesystem::path& path, bool* errorOut = nullptr) {
  auto a = std::make_unique<TracewiseAnalysis>();
  zw::RecordingMessageSink messages;
  test::RecordingSink sink;
  TraceEnvironment env;
  env.messages = &messages;
  env.sink = &sink;
  bool error = false;
  std::uint8_t t = DetectTraceTopology(*a, format, path, error, env);
  if (errorOut) *errorOut = error;
  return t;
}

TEST(TraceReaderTest, DetectionMessagesForMissingAndShortFiles) {
  zw::test::TestFolder folder;
  Detected missing = Detect(folder / "none.enc");
  EXPECT_EQ(missing.code, kFormatNotATrace);
  EXPECT_TRUE(missing.error);
  ASSERT_EQ(missing.shown.size(), 1u);
  EXPECT_EQ(missing.shown[0].text, "Unable to open file.  Check the path and file Name.");
  EXPECT_EQ(missing.shown[0].caption, "Tracewise");

  WriteBytes(folder / "short.enc", Header(39, "TRSNIFF"));
  Detected shortFile = Detect(folder / "short.enc");
  EXPECT_TRUE(shortFile.error);
  ASSERT_EQ(shortFile.shown.size(), 1u);
  EXPECT_EQ(shortFile.shown[0].text, "File too short.");

  WriteBytes(folder / "forty.enc", Header(40, "TRSNIFF"));
  Detected forty = Detect(folder / "forty.enc");
  EXPECT_EQ(forty.code, kFormatSniffer);
  EXPECT_FALSE(forty.error);
  EXPECT_TRUE(forty.shown.empty());

  // A folder is no trace.
  std::filesystem::create_directory(folder / "dir.enc");
  EXPECT_TRUE(Detect(folder / "dir.enc").error);
}

TEST(TraceReaderTest, DetectionTable) {
  zw::test::TestFolder folder;
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t code;
  };
  std::vector<Case> cases;
  auto add = [&](std::string name, std::vector<std::uint8_t> bytes, std::uint8_t code) {
    cases.push_back({std::move(name), std::move(bytes), code});
  };
  add("a.enc", Header(200, "TRSNIFF data"), kFormatSniffer);
  add("a.trc", Header(200, "NSE"), kFormatSniffer);
  {
    auto v = Header(200);
    v[0] = 0x01; v[1] = 0x10;
    add("a.tr1", v, kFormatLanalyzer);
    v[0] = 0x07;
    add("w.tr1", v, kFormatLanalyzer);
  }
  {
    auto v = Header(200, "RTSS");
    v[40] = 1; v[60] = 0x1A; v[61] = 0x00;
    add("netsight.cap", v, kFormatNetSight);         // NetSight wins over Network Monitor
    add("netsight.bin", v, kFormatNetworkMonitor);   // not a .CAP name
    v[40] = 2;
    add("netmon.cap", v, kFormatNetworkMonitor);
    add("netmon2.cap", Header(200, "GMBU"), kFormatNetworkMonitor);
  }
  add("unknown.cap", Header(200, "XXXX"), kFormatNotATrace);
  add("a.an1", Header(200, "EXRS"), kFormatDa30);
  add("a.enf", Header(200, "LAN"), kFormatLanDecoder);
  add("a.ftp", Header(200, "PKTDMP"), kFormatLanWatch);
  { auto v = Header(200); Put(v, 120, "HPDATA0"); add("a.eth", v, kFormatInternetworkAdvisor); }
  { auto v = Header(200); v[130] = 2; v[131] = 0x0C; add("a.dgc", v, kFormatDataGlance); }
  { auto v = Header(200); v[130] = 2; v[131] = 0x0B; add("b.dgc", v, kFormatNotATrace); }
  { auto v = Header(200, "D"); v[22] = 0x9F; v[23] = 0x86; v[24] = 0x01; add("a.s04", v, kFormatNetLens); }  // 99999
  { auto v = Header(200, "D"); v[22] = 0xA0; v[23] = 0x86; v[24] = 0x01; add("b.s04", v, kFormatNotATrace); } // 100000
  { auto v = Header(200); Put(v, 3, "ProbeApps"); add("a.pkt", v, kFormatFireBerd); }
  { auto v = Header(0x20000); v[0] = 0x03; v[1] = 0x94; add("a.dat", v, kFormatLan900); }
  { auto v = Header(0x1FFFF); v[0] = 0x03; v[1] = 0x94; add("b.dat", v, kFormatNotATrace); }
  add("a.bfr", Header(200, "ObserverPktBufferVersion=15.00"), kFormatObserver);
  add("v6.pkt", Header(200, "\x06"), kFormatPacketFile);
  add("v7.ZQC", Header(200, "\x07"), kFormatPacketFile);
  add("v5.pkt", Header(200, "\x05"), kFormatNotATrace);
  add("v7.cap", Header(200, "\x07"), kFormatNotATrace);
  {
    // The first packet of our own file carries words that other tests look for anywhere.
    auto v = Header(200, "\x07");
    Put(v, 80, "Observer HPDATA0 ProbeApps");
    add("payload.pkt", v, kFormatPacketFile);
  }
  for (const Case& c : cases) {
    WriteBytes(folder / c.name, c.bytes);
    Detected d = Detect(folder / c.name);
    EXPECT_EQ(d.code, c.code) << c.name;
    EXPECT_FALSE(d.error) << c.name;
  }
}

TEST(TraceReaderTest, DetectionOfEditcapFixtures) {
  auto a = std::make_unique<TracewiseAnalysis>();
  EXPECT_EQ(Detect(DataFile("veth.enc"), a.get()).code, kFormatSniffer);
  EXPECT_FALSE(a->snifferCompressed);
  EXPECT_EQ(Detect(DataFile("veth.cap")).code, kFormatNetworkMonitor);
  EXPECT_EQ(Detect(DataFile("veth.tr1")).code, kFormatLanalyzer);
  EXPECT_EQ(Topology(kFormatSniffer, DataFile("veth.enc")), kEthernet);
  EXPECT_EQ(Topology(kFormatNetworkMonitor, DataFile("veth.cap")), kEthernet);
  EXPECT_EQ(Topology(kFormatLanalyzer, DataFile("veth.tr1")), kEthernet);
}

TEST(TraceReaderTest, TopologyTable) {
  zw::test::TestFolder folder;
  struct Case { std::string name; std::uint8_t format; std::size_t at; std::vector<std::uint8_t> value; std::uint8_t topology; };
  std::vector<Case> cases = {
      {"s0.enc", kFormatSniffer, 32, {0}, kTokenRing},   {"s1.enc", kFormatSniffer, 32, {1}, kEthernet},
      {"s3.enc", kFormatSniffer, 32, {3}, kEthernet},    {"s2.enc", kFormatSniffer, 32, {2}, 3},
      {"s7.enc", kFormatSniffer, 32, {7}, 4},            {"s9.enc", kFormatSniffer, 32, {9}, 2},
      {"s5.enc", kFormatSniffer, 32, {5}, kTopologyUnknown},
      {"d.dgc", kFormatDataGlance, 130, {1}, 2},         {"e.dgc", kFormatDataGlance, 130, {3}, kEthernet},
      {"i.eth", kFormatInternetworkAdvisor, 24, {4, 0, 0, 0}, kTokenRing},
      {"i2.eth", kFormatInternetworkAdvisor, 24, {8, 0, 0, 0}, kEthernet},
      {"l.enf", kFormatLanDecoder, 90, {2}, kTokenRing}, {"w.ftp", kFormatLanWatch, 12, {0x00, 0x03}, kTokenRing},
      {"w2.ftp", kFormatLanWatch, 12, {0xFF, 0x01}, kEthernet},
      {"n.cap", kFormatNetSight, 40, {3, 0}, kTokenRing}, {"m.cap", kFormatNetworkMonitor, 6, {2}, kTokenRing},
      {"o.bfr", kFormatObserver, 133, {1, 0, 0, 0}, kTokenRing}, {"o2.bfr", kFormatObserver, 133, {2, 0, 0, 0}, 2},
      {"x.pkt", kFormatPacketFile, 0, {7}, kEthernet},   {"x.zqc", kFormatPacketFile, 0, {7}, kTokenRing},
      {"x.t04", kFormatNetLens, 0, {0x44}, kTokenRing},  {"x.s04", kFormatNetLens, 0, {0x44}, kEthernet},
      {"x.dat", kFormatLan900, 0, {3, 0x94}, kTopologyUnknown},  // no reader of that format yet
      {"x.unk", 12, 0, {0}, kTopologyUnknown},
  };
  for (const Case& c : cases) {
    auto v = Header(200);
    std::copy(c.value.begin(), c.value.end(), v.begin() + static_cast<std::ptrdiff_t>(c.at));
    WriteBytes(folder / c.name, v);
    EXPECT_EQ(Topology(c.format, folder / c.name), c.topology) << c.name;
  }
  // DA-30: the record found through the header's offset at 22.
  auto da = Header(200, "EXRS");
  da[22] = 100;
  da[104] = 30;
  WriteBytes(folder / "t.an1", da);
  EXPECT_EQ(Topology(kFormatDa30, folder / "t.an1"), kTokenRing);
  da[22] = 250;  // past the end of the file
  WriteBytes(folder / "u.an1", da);
  EXPECT_EQ(Topology(kFormatDa30, folder / "u.an1"), kTopologyUnknown);

  // Files under 50 bytes and files that do not open.
  WriteBytes(folder / "small.pkt", Header(45, "\x07"));
  EXPECT_EQ(Topology(kFormatPacketFile, folder / "small.pkt"), kTopologyUnknown);
  bool error = false;
  EXPECT_EQ(Topology(kFormatPacketFile, folder / "missing.pkt", &error), kTopologyUnknown);
  EXPECT_TRUE(error);
}

// Seconds since 1904-01-01 00:00 of a wall-clock date.
std::uint64_t Seconds1904(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1904} / January / 1};
  return static_cast<std::uint64_t>(days.count()) * 86400 + static_cast<std::uint64_t>(hh * 3600 + mm * 60 + ss);
}

TEST(TraceReaderTest, PacketFileVersion7DateTimeAndLengths) {
  zw::test::TestFolder folder;
  const std::uint64_t t0 = Seconds1904(2000, 2, 29, 13, 45, 30) * 1000000 + 250000;
  std::vector<PacketRecord> records = {
      {61, 0, 0x02, t0, Frame(61, 1)},                 // odd length: pad byte, error flag
      {100, 40, 0, t0 + 1500, Frame(40, 2)},           // sliced: 40 of 100 bytes stored
      {64, 0, 0, t0 + 1000, Frame(64, 3)},             // time goes back by 500 us
  };
  WriteBytes(folder / "one.pkt", BuildPacketFile(7, 0, records));
  ReadResult r;
  test::ReadFile(r, folder / "one.pkt", kFormatPacketFile, kEthernet);
  const auto& f = r.sink.frames;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(r.analysis->framesRead, 3);
  EXPECT_FALSE(r.analysis->dateFromFile);
  EXPECT_EQ(r.analysis->traceDate, DosDateTime(2000, 2, 29, 13, 45, 30));
  EXPECT_DOUBLE_EQ(f[0].time, (13 * 3600 + 45 * 60 + 30) * 1e6 + 250000);
  EXPECT_DOUBLE_EQ(f[1].time - f[0].time, 1500);
  EXPECT_DOUBLE_EQ(f[2].time - f[0].time, 1000);
  EXPECT_EQ(f[0].captured, 61);
  EXPECT_EQ(f[0].error, 1);
  EXPECT_EQ(f[0].bytes, Frame(61, 1));
  EXPECT_EQ(f[1].captured, 100);
  EXPECT_EQ(f[1].wire, 40);
  EXPECT_EQ(f[1].error, 0);
  // The stored 40 bytes, then zeros: nothing of the frame before shows through.
  EXPECT_TRUE(std::equal(f[1].bytes.begin(), f[1].bytes.begin() + 40, Frame(40, 2).begin()));
  EXPECT_TRUE(std::all_of(f[1].bytes.begin() + 40, f[1].bytes.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(f[2].bytes, Frame(64, 3));
  EXPECT_EQ(r.analysis->filePosition, r.analysis->fileSize);
  EXPECT_TRUE(r.messages.shown().empty());
}

TEST(TraceReaderTest, PacketFileVersion6AndDates) {
  zw::test::TestFolder folder;
  struct Case { std::uint64_t start; std::uint32_t ms; std::uint32_t dos; double time; } cases[] = {
      // 1904-02-29, the leap day of the base year.
      {Seconds1904(1904, 2, 29, 0, 0, 10), 500, DosDateTime(1904, 2, 29, 0, 0, 10), 10.5e6},
      // The last second of a day stays on that day (hour 23, not 24).
      {Seconds1904(2026, 12, 31, 23, 59, 59), 999, DosDateTime(2026, 12, 31, 23, 59, 59), 86399.999e6},
      // 2000 is a leap year, 2100 is not.
      {Seconds1904(2000, 12, 31, 12, 0, 0), 0, DosDateTime(2000, 12, 31, 12, 0, 0), 43200e6},
      {Seconds1904(2036, 2, 29, 1, 0, 0), 0, DosDateTime(2036, 2, 29, 1, 0, 0), 3600e6},
  };
  for (const Case& c : cases) {
    std::vector<PacketRecord> records = {{60, 0, 0, c.ms, Frame(60, 9)}, {60, 0, 0, c.ms + 20, Frame(60, 8)}};
    WriteBytes(folder / "six.pkt", BuildPacketFile(6, static_cast<std::uint32_t>(c.start), records));
    ReadResult r;
    test::ReadFile(r, folder / "six.pkt", kFormatPacketFile, kEthernet);
    ASSERT_EQ(r.sink.frames.size(), 2u);
    EXPECT_EQ(r.analysis->traceDate, c.dos);
    EXPECT_NEAR(r.sink.frames[0].time, c.time, 1e-3);
    EXPECT_DOUBLE_EQ(r.sink.frames[1].time - r.sink.frames[0].time, 20000);
  }
  // 2100 is not a leap year (version 7 times reach it).
  WriteBytes(folder / "late.pkt", BuildPacketFile(7, 0, {{60, 0, 0, Seconds1904(2100, 3, 1, 1, 0, 0) * 1000000, Frame(60, 1)}}));
  ReadResult r;
  test::ReadFile(r, folder / "late.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r.analysis->traceDate, DosDateTime(2100, 3, 1, 1, 0, 0));
}

TEST(TraceReaderTest, PacketFileCountsAndEnds) {
  zw::test::TestFolder folder;
  std::vector<PacketRecord> three = {{60, 0, 0, 1, Frame(60, 1)}, {60, 0, 0, 2, Frame(60, 2)}, {60, 0, 0, 3, Frame(60, 3)}};
  struct Case { const char* what; std::vector<std::uint8_t> bytes; std::size_t frames; bool tooLarge; } cases[] = {
      {"header count 2 of 3", BuildPacketFile(7, 0, three, 2), 2, false},
      {"header count 0", BuildPacketFile(7, 0, three, 0), 0, false},
      {"header count beyond the file", BuildPacketFile(7, 0, three, 1000), 3, false},
      {"header only", BuildPacketFile(7, 0, {}), 0, false},
  };
  for (const auto& c : cases) {
    WriteBytes(folder / "c.pkt", c.bytes);
    ReadResult r;
    test::ReadFile(r, folder / "c.pkt", kFormatPacketFile, kEthernet);
    EXPECT_EQ(r.sink.frames.size(), c.frames) << c.what;
  }
  // A record cut short keeps the frames before it and says why the read ended.
  auto cut = BuildPacketFile(7, 0, three);
  cut.resize(cut.size() - 10);
  WriteBytes(folder / "cut.pkt", cut);
  ReadResult r1;
  test::ReadFile(r1, folder / "cut.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r1.sink.frames.size(), 2u);
  EXPECT_TRUE(r1.analysis->partiallyRead);
  ASSERT_EQ(r1.messages.shown().size(), 1u);
  EXPECT_NE(r1.messages.shown()[0].text.find("ends inside the record after frame 2"), std::string::npos);

  // A slice over 18000 bytes counts its length and is analysed from its first 18000 bytes; the
  // frames after it follow.
  std::vector<PacketRecord> big = three;
  big.insert(big.begin() + 1, PacketRecord{18001, 0, 0, 2, Frame(18001, 0)});
  WriteBytes(folder / "big.pkt", BuildPacketFile(7, 0, big));
  ReadResult r2;
  test::ReadFile(r2, folder / "big.pkt", kFormatPacketFile, kEthernet);
  ASSERT_EQ(r2.sink.frames.size(), 4u);
  EXPECT_EQ(r2.sink.frames[1].captured, 18001);
  EXPECT_EQ(r2.sink.frames[1].bytes.size(), 18000u);
  EXPECT_EQ(r2.sink.frames[2].bytes, Frame(60, 2));
  ASSERT_EQ(r2.messages.shown().size(), 1u);
  EXPECT_EQ(r2.messages.shown()[0].caption, "File Read Error");

  // Exactly 18000 bytes is read.
  std::vector<PacketRecord> edge = {{18000, 0, 0, 1, Frame(18000, 4)}};
  WriteBytes(folder / "edge.pkt", BuildPacketFile(7, 0, edge));
  ReadResult r3;
  test::ReadFile(r3, folder / "edge.pkt", kFormatPacketFile, kEthernet);
  ASSERT_EQ(r3.sink.frames.size(), 1u);
  EXPECT_EQ(r3.sink.frames[0].captured, 18000);
}

TEST(TraceReaderTest, StopRequestKeepsFramesReadSoFar) {
  zw::test::TestFolder folder;
  std::vector<PacketRecord> many;
  for (std::uint64_t i = 0; i < 500; ++i) many.push_back({60, 0, 0, i * 1000, Frame(60, static_cast<std::uint8_t>(i))});
  WriteBytes(folder / "many.pkt", BuildPacketFile(7, 0, many));
  ReadResult r;
  r.sink.requestStopAfter = 120;
  test::ReadFile(r, folder / "many.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r.sink.frames.size(), 120u);
  EXPECT_TRUE(r.analysis->partiallyRead);
  EXPECT_EQ(r.analysis->framesRead, 120);

  // The decoder's own stop (its stop frame number) ends the read without the partial flag.
  ReadResult r2;
  r2.sink.stopAfter = 7;
  test::ReadFile(r2, folder / "many.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r2.sink.frames.size(), 7u);
  EXPECT_FALSE(r2.analysis->partiallyRead);
}

TEST(TraceReaderTest, SecondReadStartsClean) {
  zw::test::TestFolder folder;
  WriteBytes(folder / "a.pkt", BuildPacketFile(7, 0, {{60, 0, 0, 5, Frame(60, 1)}, {60, 0, 0, 9, Frame(60, 2)}}));
  WriteBytes(folder / "b.pkt", BuildPacketFile(7, 0, {}));
  ReadResult r;
  test::ReadFile(r, folder / "a.pkt", kFormatPacketFile, kEthernet);
  TracewiseAnalysis& a = *r.analysis;
  a.AnalysisHeadList.Append(TNameHead{});
  a.dlcTree.Insert(Address6::From(std::string_view("abcdef")));
  a.frameClassTable[6].count = 2;
  a.listeningPorts.set(80);
  a.ipAddresses = 3;
  a.lineSpeed = 100;
  test::ReadFile(r, folder / "b.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r.sink.starts, 2);
  EXPECT_TRUE(r.sink.frames.empty());
  EXPECT_EQ(a.framesRead, 0);
  EXPECT_EQ(a.packetsProcessed, 0);
  EXPECT_TRUE(a.AnalysisHeadList.empty());
  EXPECT_EQ(a.dlcTree.size(), 0u);
  EXPECT_EQ(a.frameClassTable[6].count, 0);
  EXPECT_FALSE(a.listeningPorts.test(80));
  EXPECT_EQ(a.ipAddresses, 0);
  EXPECT_EQ(a.lineSpeed, 10);
  EXPECT_EQ(a.lineRate, 1250000);
  EXPECT_TRUE(a.dateFromFile);
  EXPECT_TRUE(a.stationStatsRefill && a.toolboxRefill && a.networkStatsRefill && a.mainWindowRefill);

  // Token Ring starts at 16 Mbit/s.
  test::ReadFile(r, folder / "b.pkt", kFormatPacketFile, kTokenRing);
  EXPECT_EQ(a.lineSpeed, 16);
  EXPECT_EQ(a.lineRate, 2000000);
}

TEST(TraceReaderTest, ZeroFramesAndZeroDuration) {
  zw::test::TestFolder folder;
  WriteBytes(folder / "empty.pkt", BuildPacketFile(7, 0, {}));
  ReadResult r;
  test::ReadFile(r, folder / "empty.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r.analysis->durationText, "< 00:00:01");
  EXPECT_EQ(r.analysis->sampleCount, 1);
  EXPECT_EQ(r.analysis->utilizationTable[kUtilAverage].figure, 0);
  EXPECT_EQ(r.analysis->frameClassTable[5].count, 0);

  // Frames that all share one time.
  WriteBytes(folder / "same.pkt", BuildPacketFile(7, 0, {{60, 0, 0, 5, Frame(60, 1)}, {60, 0, 0, 5, Frame(60, 2)}}));
  ReadResult r2;
  test::ReadFile(r2, folder / "same.pkt", kFormatPacketFile, kEthernet);
  EXPECT_EQ(r2.sink.frames.size(), 2u);
  EXPECT_EQ(r2.analysis->durationText, "< 00:00:01");
}

TEST(TraceReaderTest, ProgressWindowTexts) {
  auto a = std::make_unique<TracewiseAnalysis>();
  ReadTraceFileModel m(*a);
  m.FormActivate("trace.enc");
  EXPECT_EQ(m.caption, "Reading Trace File - trace.enc");
  EXPECT_EQ(m.pctCompleteText, "%0 Complete");
  a->packetsProcessed = 12345;
  a->elapsedTraceTime = 3723.4e6;
  a->fileSize = 200;
  a->filePosition = 101;
  m.ShowProgressTimerTimer(true);
  EXPECT_EQ(m.frameCountText, "12,345");
  EXPECT_EQ(m.traceDurationText, "01:02:03");
  EXPECT_EQ(m.pctCompleteText, "50% Complete");  // 50.5 rounds to even
  EXPECT_EQ(m.progress, 50);
  EXPECT_EQ(m.applicationTitle, "Reading [50% Complete]");
  a->fileSize = 0;  // no division by an empty file
  m.ShowProgressTimerTimer(false);
  EXPECT_EQ(m.progress, 50);

  // Stop, then OK.
  m.CancelButtonClick();
  EXPECT_TRUE(a->stopRequested);
  EXPECT_EQ(m.cancelCaption, "&OK");
  a->finished = true;
  m.ShowProgressTimerTimer(false);
  EXPECT_EQ(m.pctCompleteText, "FILE PARTIALLY READ");
  EXPECT_EQ(a->durationText, "01:02:03");
  EXPECT_EQ(a->waitCounter, 100);
  m.CancelButtonClick();
  EXPECT_TRUE(m.ReadyToClose());

  // A finished read without a stop.
  auto b = std::make_unique<TracewiseAnalysis>();
  ReadTraceFileModel n(*b);
  b->finished = true;
  b->probeOnly = true;
  n.ShowProgressTimerTimer(true);
  EXPECT_EQ(n.cancelCaption, "&OK");
  EXPECT_EQ(n.pctCompleteText, "100% Complete");
  EXPECT_EQ(n.progress, 100);
  EXPECT_EQ(n.applicationTitle, " Reading File [100%]");
  EXPECT_EQ(n.traceDurationText, "< 00:00:01");
  EXPECT_EQ(b->durationText, "");  // a probe leaves the duration alone
  n.FormClose();
  EXPECT_TRUE(b->stopRequested);
}

TEST(TraceReaderTest, ObserverTableNamesArePlainNamesOnly) {
  const std::filesystem::path folder = "/srv/tables";
  EXPECT_EQ(ObserverAddressTablePath(folder, "Local Address Table.adr"), folder / "Local Address Table.adr");
  for (std::string_view bad : std::initializer_list<std::string_view>{"", ".", "..", "../etc/passwd", "/dev/zero", "a\\b.adr", "sub/x.adr",
                               std::string_view("a\nb", 3), std::string_view("a\0b", 3)})
    EXPECT_FALSE(ObserverAddressTablePath(folder, bad).has_value()) << bad;
  EXPECT_FALSE(ObserverAddressTablePath({}, "x.adr").has_value());
}

TEST(TraceReaderTest, FindObserverAddressTableReadsButNeverCreates) {
  auto a = std::make_unique<TracewiseAnalysis>();
  auto store = zw::SettingsStore::InMemory();
  std::vector<std::uint8_t> header(200, 0);
  FindObserverAddressTable(*a, zw::ByteView(header.data(), header.size()), store.get());
  EXPECT_EQ(a->observerAddressTable, "Local Address Table.adr");
  EXPECT_FALSE(store->KeyExists("SOFTWARE\\Network Instruments\\Observer\\General"));

  store->SetString("SOFTWARE\\Network Instruments\\Observer\\General", "CurrentAddressTable", "Lab.adr");
  FindObserverAddressTable(*a, zw::ByteView(header.data(), header.size()), store.get());
  EXPECT_EQ(a->observerAddressTable, "Lab.adr");

  Put(header, 40, "C:\\LocalAddressTable\\Site2.adr");
  FindObserverAddressTable(*a, zw::ByteView(header.data(), header.size()), store.get());
  EXPECT_EQ(a->observerAddressTable, "Site2.adr");

  // Detection of an Observer file sets the name the same way (without settings: the default).
  zw::test::TestFolder folder;
  auto v = Header(200, "ObserverPktBufferVersion=09.00");
  WriteBytes(folder / "o.bfr", v);
  EXPECT_EQ(Detect(folder / "o.bfr", a.get()).code, kFormatObserver);
  EXPECT_EQ(a->observerAddressTable, "Local Address Table.adr");
}

// Each format once, complete, found by its code; our own packet files are asked first.
TEST(TraceReaderTest, FormatTableHoldsEachFormatOnce) {
  std::set<std::uint8_t> codes;
  std::set<std::string_view> keys;
  for (const TraceFormat* f : TraceFormats()) {
    EXPECT_TRUE(codes.insert(f->code).second) << f->name;
    EXPECT_TRUE(keys.insert(f->key).second) << f->name;
    EXPECT_FALSE(f->name.empty());
    EXPECT_FALSE(f->extensions[0].empty()) << f->name;
    EXPECT_TRUE(f->detect && f->topology && f->read) << f->name;
    EXPECT_EQ(FindTraceFormat(f->code), f);
  }
  EXPECT_EQ(codes.size(), 14u);
  EXPECT_EQ(TraceFormats().front()->code, kFormatPacketFile);
  EXPECT_EQ(FindTraceFormat(12), nullptr);
  EXPECT_EQ(FindTraceFormat(kFormatNotATrace), nullptr);
}

TEST(TraceReaderTest, FormatNamesAndHelpers) {
  EXPECT_EQ(TraceFormatName(kFormatPacketFile), "CableVane");
  EXPECT_EQ(TraceFormatName(kFormatNetSight), "LANDesk/NetSight");
  EXPECT_EQ(TraceFormatName(12), "");
  EXPECT_EQ(TraceFormatName(17), "");
  EXPECT_NEAR(TraceTimeFromWords(1, 2, 3), 65538 * 54924.655123284 + 3 * 0.8380965151946898, 1e-6);
  EXPECT_EQ(DosDateTime(1980, 1, 1, 0, 0, 0), (1u << 5 | 1u) << 16);
  EXPECT_EQ(DosDateTime(1904, 1, 1, 0, 0, 0), DosDateTime(1980, 1, 1, 0, 0, 0));  // clamped
}

TEST(TraceReaderTest, ProbeOnlyReadStopsAfterTheFirstFrame) {
  zw::test::TestFolder folder;
  WriteBytes(folder / "p.pkt", BuildPacketFile(7, 0, {{60, 0, 0, 5, Frame(60, 0x41)}, {60, 0, 0, 9, Frame(60, 2)}}));
  ReadResult r;
  r.analysis->tracePath = (folder / "p.pkt").string();
  r.analysis->formatCode = kFormatPacketFile;
  TraceEnvironment env;
  env.sink = &r.sink;
  env.messages = &r.messages;
  std::optional<std::uint8_t> topology;
  ReadTraceFileProbe(*r.analysis, env, topology);
  EXPECT_TRUE(r.sink.frames.empty());  // a probe never reaches the decoder
  EXPECT_EQ(r.analysis->framesRead, 1);
  EXPECT_EQ(r.analysis->firstPacketCopy[0], 0x41);
  EXPECT_EQ(r.analysis->durationText, "");
  EXPECT_FALSE(topology.has_value());
}

// A handed frame becomes the decoder's current packet: its stored bytes up to the buffer, zeros
// where a sliced frame has no bytes (never a byte of the frame before), lengths cut to 16 bits.
TEST(TraceReaderTest, PlacedFrameTakesNothingOfTheFrameBefore) {
  struct Case {
    const char* what;
    std::size_t stored;
    std::uint32_t captured, wire;
    std::size_t expectHeld;  // bytes of the frame in the buffer; zeros after them up to the length
    std::uint16_t expectCaptured, expectWire;
  };
  const Case cases[] = {
      {"whole frame", 60, 64, 64, 60, 64, 64},
      {"sliced frame", 40, 1514, 40, 40, 1514, 40},
      {"longer than the buffer", kPacketBufferSize + 100, kPacketBufferSize + 100, kPacketBufferSize + 100,
       kPacketBufferSize, kPacketBufferSize + 100, kPacketBufferSize + 100},
      {"lengths beyond 16 bits", 10, 70000, 70000, 10, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = std::make_unique<TracewiseAnalysis>();
    a->packetBuffer.fill(0xEE);  // what an earlier frame left
    const std::vector<std::uint8_t> bytes(c.stored, 0x11);
    TraceFrame frame;
    frame.time = 1234.5;
    frame.capturedLength = c.captured;
    frame.wireLength = c.wire;
    frame.errorFlag = 1;
    frame.sliced = true;
    frame.bytes = bytes;
    PlaceFrame(*a, frame);
    EXPECT_EQ(a->capturedLength, c.expectCaptured);
    EXPECT_EQ(a->wireLength, c.expectWire);
    EXPECT_EQ(a->time, 1234.5);
    EXPECT_EQ(a->errorFlag, 1);
    EXPECT_TRUE(a->sliced);
    const std::size_t upTo = std::min<std::size_t>(a->capturedLength, kPacketBufferSize);
    for (std::size_t i = 0; i < upTo; ++i) {
      ASSERT_EQ(a->packetBuffer[i], i < c.expectHeld ? 0x11 : 0x00) << "byte " << i;
    }
  }
}

// Random headers of every size never upset detection or the topology rules.
TEST(TraceReaderTest, RandomHeadersAreExaminedSafely) {
  zw::test::TestFolder folder;
  std::mt19937 rng(5);
  const char* names[] = {"r.cap", "r.pkt", "r.zqc", "r.dgc", "r.s04", "r.t04", "r.dat", "r.enc", "r.bin"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> v(rng() % 400);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng() % 4 ? rng() % 4 : rng());
    const char* name = names[static_cast<std::size_t>(round) % std::size(names)];
    WriteBytes(folder / name, v);
    Detected d = Detect(folder / name);
    EXPECT_EQ(d.error, v.size() < 40);
    for (std::uint8_t format : {kFormatDa30, kFormatDataGlance, kFormatFireBerd, kFormatInternetworkAdvisor,
                                kFormatLan900, kFormatLanalyzer, kFormatLanDecoder, kFormatLanWatch, kFormatNetLens,
                                kFormatNetSight, kFormatNetworkMonitor, kFormatSniffer, kFormatObserver, kFormatPacketFile})
      EXPECT_LE(Topology(format, folder / name), kTopologyDamaged);
  }
}

// Random damage to a packet file never crashes the reader and never delivers a frame longer
// than the buffer.
TEST(TraceReaderTest, MutatedPacketFilesAreReadSafely) {
  zw::test::TestFolder folder;
  std::vector<PacketRecord> records;
  for (std::uint64_t i = 0; i < 30; ++i)
    records.push_back({static_cast<std::uint16_t>(60 + i * 7), static_cast<std::uint16_t>(i % 3 ? 0 : 40), 0, i * 77,
                       Frame(i % 3 ? 60 + i * 7 : 40, static_cast<std::uint8_t>(i))});
  const auto good = BuildPacketFile(static_cast<std::uint8_t>(6 + 0), 12345, records);
  const auto good7 = BuildPacketFile(7, 0, records);
  std::mt19937 rng(2026);
  for (int round = 0; round < 400; ++round) {
    auto bytes = round % 2 ? good : good7;
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    if (!bytes.empty()) bytes[0] = round % 2 ? 6 : 7;
    WriteBytes(folder / "m.pkt", bytes);
    ReadResult r;
    test::ReadFile(r, folder / "m.pkt", kFormatPacketFile, kEthernet);
    for (const auto& f : r.sink.frames) ASSERT_LE(f.captured, kPacketLengthCap);
  }
}

}  // namespace
}  // namespace tw
