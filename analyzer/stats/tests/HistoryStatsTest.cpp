// The traffic history chart's logic: samples by time stamp, cycles, the values of each unit, the
// labels, the settings and the calls it makes on its chart (recorded by the chart layer's fake).
#include "analyzer/stats/HistoryStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "analyzer/base/Edition.h"
#include "analyzer/base/TimeBase.h"
#include "analyzer/stats/tests/ChartStatsTestSupport.h"
#include "charts/RecordingChart.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

constexpr std::uint64_t kSecond = 1'000'000;

// 2026-12-03 hh:mm:ss local as a packet time stamp, plus `micros`.
std::uint64_t At(int hour, int minute, int second, std::uint64_t micros = 0) {
  const std::int64_t s = LocalReadingToSeconds(2026, 12, 3, hour, minute, second) + kSeconds1904To1970;
  return std::uint64_t(s) * kSecond + micros;
}

class HistoryStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
  }
  void TearDown() override {
    if (stats_) stats_->DetachChart();
    SetPrefsStores(nullptr);
  }

  // A history chart on the chain with the given period and unit, its chart recorded.
  THistoryStats& Open(std::uint8_t period, std::uint8_t unit = kUtilization, const Edition& edition = EthernetEdition(),
                      HistoryStatsHost host = {}) {
    if (stats_) stats_->DetachChart();
    stats_.reset();
    chain_.Clear();
    stats_ = std::make_unique<THistoryStats>(&chain_, edition, std::move(host));
    chart_ = factory_.Create(0x20000102, 0, 29, 300, 400);
    HistoryChartSettings s;
    s.samplePeriod = period;
    s.unit = unit;
    stats_->AttachChart(*chart_, s);
    chain_.CatchUpAll();
    return *stats_;
  }
  const zw::ChartData& Data() const { return factory_.Last()->Data(); }
  // The values on the chart, oldest first, without the empty points.
  std::vector<double> Drawn() const {
    std::vector<double> v;
    for (int i = 0; i < Data().Points(); ++i) {
      if (!zw::ChartData::IsEmpty(Data().Value(0, i))) v.push_back(Data().Value(0, i));
    }
    return v;
  }

  test::TimedChain chain_;
  zw::RecordingChartFactory factory_;
  std::unique_ptr<zw::Chart> chart_;
  std::unique_ptr<THistoryStats> stats_;
};

TEST_F(HistoryStatsTest, ChartIsSetUpForTheCycleOfThePeriod) {
  Open(1);
  const zw::ChartCallLog& calls = factory_.Calls();
  const zw::ChartCallLog head(calls.begin(), calls.begin() + 11);
  EXPECT_EQ(head, (zw::ChartCallLog{"Create(536871170, 0, 29, 300, 400)", "Send(105, 0, 1210)", "Send(106, 0, 32)",
                                    "Send(90, 0, 2)", "Send(29, 2, 268)", "Send(71, 3, 0)", "Send(22, 10, 0)",
                                    "Send(70, -10, 0)", "Send(8, 3, 0)", "OpenData(1, 94371841)", "CloseData(1)"}));
  // Labels cleared at 0, 30 ... 1440.
  EXPECT_EQ(calls[11], "Send(37, 0, \"\")");
  EXPECT_EQ(calls[11 + 48], "Send(37, 1440, \"\")");
  EXPECT_EQ(calls.back(), "Send(78, 7, 0)");
  EXPECT_EQ(Data().Points(), 1440);
  EXPECT_EQ(Data().Title(), "Utilization");
  EXPECT_EQ(Data().Style(), 0x23000102u);
  EXPECT_EQ(Data().UnitDecimals(), 2);
  EXPECT_EQ(Data().UnitWidth(), 44);
  EXPECT_EQ(Data().SeriesColor(), 0x00FF00u);
  EXPECT_EQ(stats_->SamplesPerCycle(), 1440u);
}

TEST_F(HistoryStatsTest, SamplesFollowTimeStampsAndQuietStretchesCloseAsEmptySamples) {
  THistoryStats& h = Open(1);  // 5 s
  chain_.Add(100, At(12, 0, 0, 700'000));
  EXPECT_EQ(h.CycleStart(), At(12, 0, 0));
  EXPECT_EQ(h.SampleEnd(), At(12, 0, 5));
  chain_.Add(100, At(12, 0, 5));  // exactly at the end: still the first sample
  EXPECT_EQ(h.CompletedSamples(), 0u);
  chain_.Add(100, At(12, 0, 5, 1));
  ASSERT_EQ(h.CompletedSamples(), 1u);
  EXPECT_EQ(h.SampleAt(0).packets, 2u);
  EXPECT_EQ(h.SampleAt(0).bytes, 200u);

  // True per-second counts 1, 0, 0, 3: the quiet seconds close as empty samples and the busy
  // one keeps its three packets.
  THistoryStats& g = Open(0);
  chain_.Add(64, At(13, 0, 0, 100));
  for (int i = 0; i < 3; ++i) chain_.Add(70, At(13, 0, 3, 200'000 + std::uint64_t(i)));
  ASSERT_EQ(g.CompletedSamples(), 3u);
  EXPECT_EQ(g.SampleAt(0).packets, 1u);
  EXPECT_EQ(g.SampleAt(1).packets, 0u);
  EXPECT_EQ(g.SampleAt(2).packets, 0u);
  EXPECT_EQ(g.OpenSample().packets, 3u);
  EXPECT_EQ(g.OpenSample().bytes, 210u);
  EXPECT_EQ(g.SampleEnd(), At(13, 0, 4));
  g.UpdateChart();
  EXPECT_EQ(Drawn(), (std::vector<double>{64 * 8e2 / 1e7 + 8 * 8e2 / 1e7, 0, 0}));

  // A silence of many cycles: the samples still line up with the clock.
  chain_.Add(64, At(13, 0, 4) + 5000 * kSecond + 1);
  EXPECT_EQ(g.CycleStart() + std::uint64_t(g.CompletedSamples()) * kSecond, At(13, 0, 4) + 5000 * kSecond);
  EXPECT_EQ(g.SampleEnd(), At(13, 0, 4) + 5001 * kSecond);
  g.UpdateChart();
  const std::vector<double> drawn = Drawn();
  EXPECT_EQ(drawn.size(), 1800u);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0.0), 1800);
}

TEST_F(HistoryStatsTest, TheTimerClosesSamplesWhileCapturingAndShowsTheOpenOneOnceTheTraceIsFed) {
  bool capturing = true;
  std::uint64_t now = At(9, 0, 0, 300'000);
  HistoryStatsHost host;
  host.capturing = [&] { return capturing; };
  host.now = [&] { return now; };
  THistoryStats& h = Open(0, kPacketsPerSecond, EthernetEdition(), host);
  // A silent link opens no cycle: the first packet's second will begin it.
  h.TimerTick();
  now = At(9, 0, 4, 300'000);
  h.TimerTick();
  EXPECT_EQ(h.SampleEnd(), 0u);
  EXPECT_TRUE(Drawn().empty());
  chain_.Add(64, At(9, 0, 4, 100));
  chain_.Add(64, At(9, 0, 4, 200));
  EXPECT_EQ(h.CycleStart(), At(9, 0, 4));
  // Quiet seconds after it close as zeros as time passes, a second behind the clock.
  now = At(9, 0, 8, 100'000);
  h.TimerTick();
  EXPECT_EQ(Drawn(), (std::vector<double>{2, 0, 0}));
  EXPECT_FALSE(h.OpenSampleShown());

  // The capture stops: the open sample (one packet at 9:00:07.5) is shown and the four samples
  // take the chart's whole width.
  chain_.Add(64, At(9, 0, 7, 500'000));
  capturing = false;
  h.TimerTick();
  EXPECT_TRUE(h.OpenSampleShown());
  EXPECT_EQ(Data().Points(), 4);
  EXPECT_EQ(Drawn(), (std::vector<double>{2, 0, 0, 1}));
  EXPECT_EQ(Data().Label(0), "2026-12-03 09:00:04");
  const std::string text = h.SaveText(StatsSeparator::Comma, std::tm{});
  EXPECT_NE(text.find("\"2026-12-03 09:00:04\",2,128,0.012\r\n\"2026-12-03 09:00:05\",0,0,0.000\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"2026-12-03 09:00:07\",1,64,0.006\r\n"), std::string::npos) << text;
  // The unit changes: still the whole width.
  h.UnitsChanged(kBytesPerSecond);
  EXPECT_EQ(Drawn(), (std::vector<double>{128, 0, 0, 64}));
  // A capture goes on: back to the cycle's points; the open sample closes in its place.
  capturing = true;
  now = At(9, 0, 10);
  h.TimerTick();
  EXPECT_EQ(Data().Points(), 1800);
  EXPECT_EQ(Drawn(), (std::vector<double>{128, 0, 0, 64}));
}

// The same frames, with quiet seconds between them, stored by a capture while the chart is open
// (its timer ticking four times a second from the capture's start, well before the first frame)
// or fed to a chart opened after the capture: the samples start on the first frame's whole
// second in both, and hold the same packets and bytes.
TEST_F(HistoryStatsTest, FramesFedLiveOrLoadedBinAlike) {
  std::vector<std::uint64_t> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(At(10, 0, 1, 700'000 + std::uint64_t(i) * 40'000));
  for (int i = 0; i < 10; ++i) frames.push_back(At(10, 0, 5, 100'000 + std::uint64_t(i) * 85'000));
  for (int i = 0; i < 12; ++i) frames.push_back(At(10, 0, 11, 950'000 + std::uint64_t(i) * 10'000));
  ASSERT_EQ(frames.size(), 28u);
  struct Samples {
    std::uint64_t cycleStart = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bins;  // packets, bytes; the open one last
    std::vector<double> drawn;
  };
  auto samplesOf = [this](const THistoryStats& h) {
    Samples s{h.CycleStart(), {}, Drawn()};
    for (std::uint32_t i = 0; i < h.CompletedSamples(); ++i) s.bins.emplace_back(h.SampleAt(i).packets, h.SampleAt(i).bytes);
    s.bins.emplace_back(h.OpenSample().packets, h.OpenSample().bytes);
    return s;
  };
  for (const std::uint8_t period : {std::uint8_t(0), std::uint8_t(1)}) {
    SCOPED_TRACE(int(period));
    bool capturing = true;
    std::uint64_t now = At(10, 0, 0, 300'000);
    HistoryStatsHost host;
    host.capturing = [&] { return capturing; };
    host.now = [&] { return now; };
    THistoryStats& live = Open(period, kBytesPerSecond, EthernetEdition(), host);
    std::size_t next = 0;
    for (; now <= frames.back(); now += 250'000) {
      for (; next < frames.size() && frames[next] <= now; ++next) chain_.Add(std::uint16_t(60 + next), frames[next]);
      live.TimerTick();
    }
    for (; next < frames.size(); ++next) chain_.Add(std::uint16_t(60 + next), frames[next]);
    capturing = false;
    live.TimerTick();
    const Samples captured = samplesOf(live);

    THistoryStats& loaded = Open(period, kBytesPerSecond);
    for (std::size_t i = 0; i < frames.size(); ++i) chain_.Add(std::uint16_t(60 + i), frames[i]);
    loaded.TimerTick();
    const Samples fed = samplesOf(loaded);

    EXPECT_EQ(fed.cycleStart, At(10, 0, 1));
    EXPECT_EQ(captured.cycleStart, fed.cycleStart);
    EXPECT_EQ(captured.bins, fed.bins);
    EXPECT_EQ(captured.drawn, fed.drawn);
  }
}

// A chart kept open through a capture that goes on quiet for a while after its last frame, and
// one opened after Stop over the same frames: only packets close samples, so the quiet seconds up
// to Stop are no samples. Once stopped, both hold the same samples, show the same points and
// labels, and save the same file. Also when the quiet stretch outlasts a cycle, and when the
// frames themselves fill more than one cycle.
TEST_F(HistoryStatsTest, AChartOpenThroughACaptureEndsAsOneOpenedAfterStop) {
  struct Case {
    const char* name;
    std::uint8_t period;
    std::uint64_t frameSeconds;  // one frame a second for this long (after a burst)
    std::uint64_t quietSeconds;  // after the last frame, up to Stop
  };
  const Case cases[] = {
      {"stopped at the last frame", 0, 12, 0},
      {"9 s quiet, 1 s samples", 0, 12, 9},
      {"40 s quiet, 5 s samples", 1, 12, 40},
      {"quiet longer than a cycle", 0, 12, 1900},
      {"frames over more than a cycle", 0, 1850, 20},
  };
  struct Picture {
    std::uint64_t cycleStart = 0;
    std::uint64_t sampleEnd = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bins;  // packets, bytes; the open one last
    std::vector<double> values;                                  // every point, empty ones as -1
    std::vector<std::string> labels;
    std::string file;
  };
  auto pictureOf = [this](const THistoryStats& h) {
    Picture p{h.CycleStart(), h.SampleEnd(), {}, {}, {}, h.SaveText(StatsSeparator::Tab, std::tm{})};
    for (std::uint32_t i = 0; i < h.CompletedSamples(); ++i) p.bins.emplace_back(h.SampleAt(i).packets, h.SampleAt(i).bytes);
    p.bins.emplace_back(h.OpenSample().packets, h.OpenSample().bytes);
    for (int i = 0; i < Data().Points(); ++i) {
      const double v = Data().Value(0, i);
      p.values.push_back(zw::ChartData::IsEmpty(v) ? -1.0 : v);
      p.labels.push_back(Data().Label(i));
    }
    return p;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(At(8, 0, 1, 600'000 + std::uint64_t(i) * 50'000));
    for (std::uint64_t s = 1; s < c.frameSeconds; ++s) frames.push_back(At(8, 0, 1, 400'000) + s * kSecond);
    const std::uint64_t stop = frames.back() + c.quietSeconds * kSecond;

    bool capturing = true;
    std::uint64_t now = At(8, 0, 0, 100'000);
    HistoryStatsHost host;
    host.capturing = [&] { return capturing; };
    host.now = [&] { return now; };
    THistoryStats& live = Open(c.period, kPacketsPerSecond, EthernetEdition(), host);
    std::size_t next = 0;
    for (; now <= stop; now += 250'000) {
      for (; next < frames.size() && frames[next] <= now; ++next) chain_.Add(std::uint16_t(60 + next % 900), frames[next]);
      live.TimerTick();
    }
    for (; next < frames.size(); ++next) chain_.Add(std::uint16_t(60 + next % 900), frames[next]);
    capturing = false;
    live.TimerTick();
    const Picture openThrough = pictureOf(live);

    THistoryStats& loaded = Open(c.period, kPacketsPerSecond);
    for (std::size_t i = 0; i < frames.size(); ++i) chain_.Add(std::uint16_t(60 + i % 900), frames[i]);
    loaded.TimerTick();
    const Picture openedAfter = pictureOf(loaded);

    // The open sample is the last frame's.
    const std::uint64_t period = kHistoryPeriods[c.period].seconds * kSecond;
    EXPECT_GE(openedAfter.sampleEnd, frames.back());
    EXPECT_LT(openedAfter.sampleEnd - period, frames.back());
    EXPECT_EQ(openThrough.sampleEnd, openedAfter.sampleEnd);
    EXPECT_EQ(openThrough.cycleStart, openedAfter.cycleStart);
    EXPECT_EQ(openThrough.bins, openedAfter.bins);
    EXPECT_EQ(openThrough.values, openedAfter.values);
    EXPECT_EQ(openThrough.labels, openedAfter.labels);
    EXPECT_EQ(openThrough.file, openedAfter.file);
  }
}

TEST_F(HistoryStatsTest, ALoadedTraceShowsItsOpenSampleOnceFedAndItClosesInPlace) {
  THistoryStats& h = Open(1, kPacketsPerSecond);  // 5 s; no capture
  for (int s = 0; s < 7; ++s) chain_.Add(64, At(10, 0, s, 1));
  EXPECT_EQ(h.CompletedSamples(), 1u);
  h.UpdateChart();
  EXPECT_EQ(Drawn(), (std::vector<double>{1}));  // not fed as a whole yet: the open one waits
  h.TimerTick();
  EXPECT_EQ(Data().Points(), 2);
  EXPECT_EQ(Drawn(), (std::vector<double>{1, 0.4}));
  EXPECT_TRUE(h.CanSave());
  // A trace longer than a cycle: the chart keeps its cycle of points and the open sample is the
  // newest; when it closes its point takes the final value.
  THistoryStats& g = Open(0, kPacketsPerSecond);
  for (std::uint64_t s = 0; s <= 1800; ++s) chain_.Add(64, At(11, 0, 0) + s * kSecond + 1);
  chain_.Add(64, At(11, 0, 0) + 1800 * kSecond + 2);
  g.TimerTick();
  EXPECT_EQ(Data().Points(), 1800);
  EXPECT_EQ(Drawn().back(), 2.0);
  chain_.Add(64, At(11, 0, 0) + 1800 * kSecond + 3);
  chain_.Add(64, At(11, 0, 0) + 1801 * kSecond + 3);
  g.TimerTick();
  EXPECT_EQ(Drawn()[1797], 1.0);
  EXPECT_EQ(Drawn()[1798], 3.0);
  EXPECT_EQ(Drawn()[1799], 1.0);
}

TEST_F(HistoryStatsTest, SamplesStartOnWholeSecondsAndABarFollowsPacketsThatJoinItsSample) {
  // A trace whose first packet comes a microsecond before a whole second: its samples still
  // start on the whole seconds their labels show, and a packet exactly at a sample's end is
  // that sample's.
  const std::uint64_t trace[] = {At(11, 19, 59, 999'999), At(11, 20, 2), At(11, 20, 4), At(11, 20, 4, 1),
                                 At(11, 20, 6)};
  const std::uint16_t length = 1000;
  auto load = [&](std::uint64_t shift) {
    for (std::uint64_t t : trace) chain_.Add(length, t - shift);
  };
  THistoryStats& h = Open(1, kBytesPerSecond);  // 5 s
  load(0);
  h.TimerTick();
  EXPECT_EQ(h.CycleStart(), At(11, 19, 59));
  EXPECT_EQ(h.SampleEnd(), At(11, 20, 9));
  EXPECT_EQ(h.SampleTime(0), "2026-12-03 11:19:59");
  EXPECT_EQ(h.SampleTime(1), "2026-12-03 11:20:04");
  EXPECT_EQ(Data().Label(0), "2026-12-03 11:19:59");
  EXPECT_EQ(Drawn(), (std::vector<double>{3 * 200.0, 2 * 200.0}));

  // The same trace loaded again, then one from an hour before: every packet is not later than
  // the open sample's end, so it joins that sample, and its bar shows what the sample holds,
  // on the chart and in a chart opened afresh.
  struct Step {
    std::uint64_t shift;
    std::vector<double> drawn;
  };
  const Step steps[] = {{0, {600, 400 + 1000}}, {3600 * kSecond, {600, 400 + 2000}}};
  for (const Step& step : steps) {
    load(step.shift);
    h.TimerTick();
    EXPECT_EQ(Drawn(), step.drawn) << step.shift;
    EXPECT_EQ(h.OpenSample().bytes, std::uint64_t(step.drawn.back() * 5)) << step.shift;
  }
  THistoryStats fresh(&chain_, EthernetEdition(), {});
  auto freshChart = factory_.Create(0x20000102, 0, 29, 300, 400);
  HistoryChartSettings s;
  s.unit = kBytesPerSecond;
  fresh.AttachChart(*freshChart, s);
  chain_.CatchUpAll();
  fresh.TimerTick();
  EXPECT_EQ(Drawn(), steps[1].drawn);
  fresh.DetachChart();
}

TEST_F(HistoryStatsTest, ValuesOfEachUnitAndLinkSpeed) {
  EXPECT_NEAR(HistoryUtilization(1000, 1'000'000, 1, 10'000'000), 80.64, 1e-9);
  EXPECT_EQ(HistoryUtilization(1000, 1'000'000, 1, 0), 0.0);
  // A 60 s sample of 70 MB stays right (no 32-bit wrap of the sum or the product).
  EXPECT_NEAR(HistoryUtilization(50'000, 70'000'000, 60, 10'000'000), (70'000'000 + 400'000) * 800.0 / 60 / 1e7, 1e-9);
  EXPECT_NEAR(HistoryUtilization(3'000'000, 6'000'000'000, 60, 1'000'000'000), 80.32, 1e-9);

  struct Case {
    const Edition* edition;
    std::optional<std::uint64_t> board;
    std::uint8_t unit;
    int packets;
    std::uint16_t length;
    double value;
  };
  const Case cases[] = {
      {&EthernetEdition(), std::nullopt, kUtilization, 1000, 1000, 80.64},
      {&EthernetEdition(), std::nullopt, kPacketsPerSecond, 1000, 1000, 1000.0},
      {&EthernetEdition(), std::nullopt, kBytesPerSecond, 1000, 1000, 1'000'000.0},
      {&EthernetEdition(), 100'000'000, kUtilization, 1000, 1000, 8.064},
      {&TokenRingEdition(), std::nullopt, kUtilization, 40, 50'000, (2'000'000 + 320) * 800.0 / 16e6},
      {&TokenRingEdition(), 4'000'000, kUtilization, 10, 10'000, (100'000 + 80) * 800.0 / 4e6},
      {&EthernetEdition(), 0, kUtilization, 10, 1000, 0.0},
  };
  for (const Case& c : cases) {
    HistoryStatsHost host;
    host.linkSpeed = [board = c.board] { return board; };
    THistoryStats& h = Open(0, c.unit, *c.edition, host);
    for (int i = 0; i < c.packets; ++i) chain_.Add(c.length, At(14, 0, 0, std::uint64_t(i)));
    chain_.Add(64, At(14, 0, 2));  // closes the sample
    h.UpdateChart();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_NEAR(Drawn()[0], c.value, 1e-9) << c.edition->programName << " unit " << int(c.unit);
  }
}

TEST_F(HistoryStatsTest, ChangingTheUnitRedrawsOnlyTheCurrentCycle) {
  THistoryStats& h = Open(0);
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i <= s; ++i) chain_.Add(1000, At(15, 0, s, std::uint64_t(i) + 1));
  }
  chain_.Add(64, At(15, 0, 4));
  h.UpdateChart();
  EXPECT_EQ(Drawn().size(), 3u);
  factory_.ClearCalls();
  h.UnitsChanged(kPacketsPerSecond);
  EXPECT_EQ(Data().Title(), "Packets/second");
  EXPECT_EQ(Data().UnitDecimals(), 1);
  EXPECT_EQ(Data().UnitWidth(), 60);
  EXPECT_EQ(Drawn(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Data().AxisMinimumTop(), 1.0);
  EXPECT_EQ(factory_.Calls().front(), "Send(33, 2, \"Packets/second\")");
}

TEST_F(HistoryStatsTest, EveryThirtiethSampleCarriesItsStartTimeOnItsOwnPoint) {
  HistoryStatsHost host;
  host.timeText = [](const std::tm& t) {
    return std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec);
  };
  THistoryStats& h = Open(0, kUtilization, EthernetEdition(), host);
  for (int s = 0; s <= 61; ++s) chain_.Add(64, At(16, 0, 0) + std::uint64_t(s) * kSecond + 1);
  ASSERT_EQ(h.CompletedSamples(), 61u);
  h.UpdateChart();
  const int n = Data().Points();
  EXPECT_EQ(Data().Label(n - 1), "16:1:0");  // sample 60
  EXPECT_EQ(Data().Label(n - 31), "16:0:30");
  EXPECT_EQ(Data().Label(n - 61), "16:0:0");
  EXPECT_EQ(Data().Label(n - 60), "");
  EXPECT_EQ(Data().Label(n - 2), "");
}

TEST_F(HistoryStatsTest, WallClockIgnoresTheTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const std::uint64_t stamp = At(6, 44, 50);
  std::vector<std::tm> seen;
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
    setenv("TZ", zone, 1);
    tzset();
    seen.push_back(HistoryWallClock(stamp));
  }
  old ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
  for (const std::tm& t : seen) {
    EXPECT_EQ(t.tm_year, 126);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 3);
    EXPECT_EQ(t.tm_hour, 6);
    EXPECT_EQ(t.tm_min, 44);
    EXPECT_EQ(t.tm_sec, 50);
  }
}

TEST_F(HistoryStatsTest, AFullCycleIsDrawnAndANewOneStartsAtItsEnd) {
  THistoryStats& h = Open(0);  // 1800 samples of 1 s
  const std::uint64_t start = At(17, 0, 0);
  for (std::uint64_t s = 0; s <= 1800; ++s) chain_.Add(64, start + s * kSecond + 1);
  EXPECT_EQ(h.CompletedSamples(), 0u);
  EXPECT_EQ(h.DrawnSamples(), 0u);
  EXPECT_EQ(h.CycleStart(), start + 1800 * kSecond);
  EXPECT_EQ(Drawn().size(), 1800u);  // the whole cycle reached the chart when it filled
  EXPECT_FALSE(h.CanSave());
  chain_.Add(64, start + 1801 * kSecond + 1);
  chain_.Add(64, start + 1802 * kSecond + 1);
  h.UpdateChart();
  EXPECT_EQ(h.DrawnSamples(), 2u);
  EXPECT_TRUE(h.CanSave());
  const std::string text = h.SaveText(StatsSeparator::Tab, std::tm{});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2);
  EXPECT_NE(text.find("\r\n\"2026-12-03 17:30:00\"\t1\t64\t0.006\r\n\"2026-12-03 17:30:01\"\t1\t64\t0.006\r\n"),
            std::string::npos);
}

TEST_F(HistoryStatsTest, SamplesOfACycleThatFillsWhilePausedNeverReachTheChart) {
  THistoryStats& h = Open(0);
  const std::uint64_t start = At(18, 0, 0);
  chain_.Add(64, start);
  chain_.Add(64, start + kSecond + 1);
  h.UpdateChart();
  ASSERT_EQ(Drawn().size(), 1u);
  h.TogglePause();
  for (std::uint64_t s = 2; s <= 1801; ++s) chain_.Add(64, start + s * kSecond + 1);
  EXPECT_EQ(Drawn().size(), 1u);
  h.TogglePause();
  h.UpdateChart();
  EXPECT_EQ(Drawn().size(), 2u);
  EXPECT_EQ(h.DrawnSamples(), 1u);
}

TEST_F(HistoryStatsTest, ANewPeriodRefeedsTheBufferAndTheSamePeriodDoesNot) {
  THistoryStats& h = Open(1);
  for (std::uint64_t s = 0; s < 12; ++s) chain_.Add(64, At(19, 0, 0) + s * kSecond);
  EXPECT_EQ(h.CompletedSamples(), 2u);
  HistoryChartSettings s = h.Settings();
  s.background = 0x123456;
  h.SetSettings(s);
  EXPECT_FALSE(chain_.IsPending(&h));
  EXPECT_EQ(h.CompletedSamples(), 2u);
  EXPECT_EQ(Data().Background(), 0x123456u);
  s.samplePeriod = 0;
  h.SetSettings(s);
  EXPECT_TRUE(chain_.IsPending(&h));
  EXPECT_EQ(h.SamplesPerCycle(), 1800u);
  chain_.CatchUpAll();
  EXPECT_EQ(h.CompletedSamples(), 10u);  // the packet at 19:00:11.000 still belongs to the 11th
  EXPECT_EQ(h.Count(), 12u);
}

TEST_F(HistoryStatsTest, SettingsDefaultsRoundTripAndOutOfRangeIndexes) {
  EXPECT_EQ(LoadHistoryChartSettings(), HistoryChartSettings{});
  HistoryChartSettings s;
  s.chartType = 2;
  s.samplePeriod = 4;
  s.unit = 2;
  s.values = 0xFF;
  s.text = 0x00FF00;
  SaveHistoryChartSettings(s);
  EXPECT_EQ(LoadHistoryChartSettings(), s);
  PutPrefInt(kHistoryStatisticsSection, "SamplePeriod", 5);
  PutPrefInt(kHistoryStatisticsSection, "Units", 200);
  EXPECT_EQ(LoadHistoryChartSettings().samplePeriod, 1);
  EXPECT_EQ(LoadHistoryChartSettings().unit, 0);
}

TEST_F(HistoryStatsTest, ChartTypesRewriteTheStyleWord) {
  THistoryStats& h = Open(1);
  struct Case {
    void (THistoryStats::*command)();
    std::uint32_t type;
    std::uint8_t setting;
  };
  const Case cases[] = {{&THistoryStats::ShowArea, 6, 1}, {&THistoryStats::ShowLine, 1, 2}, {&THistoryStats::ShowBar, 2, 0}};
  for (const Case& c : cases) {
    (h.*c.command)();
    EXPECT_EQ(h.ChartType(), c.type);
    EXPECT_EQ(h.Settings().chartType, c.setting);
    EXPECT_EQ(Data().Style() & ~0xFFu, 0x23000100u);
  }
  // Settings give the type, shading and borders; the style word is written only when it differs.
  HistoryChartSettings s = h.Settings();
  s.chartType = 1;
  s.chart3d = 0;
  s.borders = 0;
  h.SetSettings(s);
  EXPECT_EQ(Data().Style(), 0x27000006u);
  factory_.ClearCalls();
  h.SetSettings(s);
  EXPECT_EQ(std::count_if(factory_.Calls().begin(), factory_.Calls().end(),
                          [](const std::string& c) { return c.rfind("Send(1, 1,", 0) == 0; }),
            0);
}

}  // namespace
}  // namespace zx
