#include "analyzer/stats/HistoryStats.h"

#include <algorithm>
#include <cstdio>

#include "analyzer/base/Edition.h"
#include "analyzer/base/TimeBase.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/stats/ChartSettingsFields.h"

namespace zx {
namespace {

constexpr std::uint64_t kMicroseconds = 1'000'000;
constexpr std::uint32_t kLabelEvery = 30;

using HistoryByte = ChartByteField<HistoryChartSettings>;
using HistoryColor = ChartColorField<HistoryChartSettings>;
constexpr HistoryByte kHistoryBytes[] = {{"ChartType", &HistoryChartSettings::chartType},
                                         {"Chart3d", &HistoryChartSettings::chart3d},
                                         {"ChartBorders", &HistoryChartSettings::borders},
                                         {"SamplePeriod", &HistoryChartSettings::samplePeriod},
                                         {"Units", &HistoryChartSettings::unit}};
constexpr HistoryColor kHistoryColors[] = {{"BackgroundColor", &HistoryChartSettings::background},
                                           {"InteriorColor", &HistoryChartSettings::interior},
                                           {"LegendColor", &HistoryChartSettings::values},
                                           {"TextColor", &HistoryChartSettings::text},
                                           {"TitleTextColor", &HistoryChartSettings::titleText}};

std::uint32_t StyleOf(const HistoryChartSettings& s) {
  std::uint32_t style = s.chartType == 1 ? 0x23000006u : s.chartType == 2 ? 0x23000001u : 0x23000002u;
  if (s.chart3d) style += zw::chart_style::kThreeD;
  if (!s.borders) style += zw::chart_style::kNoBorders;
  return style;
}

std::string DefaultTimeText(const std::tm& t) {
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

}  // namespace

HistoryChartSettings LoadHistoryChartSettings() {
  const HistoryChartSettings d;
  HistoryChartSettings r = LoadChartFields<HistoryChartSettings>(kHistoryStatisticsSection, kHistoryBytes, kHistoryColors);
  if (r.samplePeriod >= kHistoryPeriods.size()) r.samplePeriod = d.samplePeriod;
  if (r.unit >= kHistoryUnits.size()) r.unit = d.unit;
  return r;
}

void SaveHistoryChartSettings(const HistoryChartSettings& v) {
  SaveChartFields<HistoryChartSettings>(kHistoryStatisticsSection, v, kHistoryBytes, kHistoryColors);
}

double HistoryUtilization(std::uint64_t packets, std::uint64_t bytes, std::uint32_t seconds,
                          std::uint64_t linkSpeed) {
  if (linkSpeed == 0 || seconds == 0) return 0.0;
  return (double(bytes) + 8.0 * double(packets)) * 800.0 / double(seconds) / double(linkSpeed);
}

std::tm HistoryWallClock(std::uint64_t timestamp) {
  // The stamp is a local reading; split it as if it were UTC so that no zone rule moves it.
  const auto seconds = static_cast<std::int64_t>(timestamp / kMicroseconds) - kSeconds1904To1970;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

THistoryStats::THistoryStats(PktProcMgr* chain, const Edition& edition, HistoryStatsHost host)
    : PktProc(chain), edition_(edition), host_(std::move(host)) {}

THistoryStats::~THistoryStats() = default;

const HistoryPeriod& THistoryStats::Period() const {
  return kHistoryPeriods[settings_.samplePeriod < kHistoryPeriods.size() ? settings_.samplePeriod : 1];
}

void THistoryStats::AttachChart(zw::Chart& chart, const HistoryChartSettings& settings) {
  chart_ = &chart;
  chart.Send(105, 0, 1210);
  chart.Send(106, 0, 32);
  chart.Send(90, 0, 2);
  chart.Send(29, 2, 268);
  chart.Send(71, 3, 0);
  chart.Send(22, 10, 0);
  chart.Send(70, -10, 0);
  chart.Send(8, 3, 0);
  const std::uint32_t n =
      kHistoryPeriods[settings.samplePeriod < kHistoryPeriods.size() ? settings.samplePeriod : 1].samples;
  chart.OpenData(zw::chart_data::kValues, zw::chart_data::Size(n, 1));
  chart.CloseData(1);
  for (std::uint32_t i = 0; i <= n; i += kLabelEvery) chart.Send(zw::chart_msg::kPointLabel, i, "");
  SetSettings(settings);
  chart.Send(78, 7, 0);
}

void THistoryStats::SetUnitNumbers(std::uint8_t unit) {
  const HistoryUnitInfo& info = kHistoryUnits[unit < kHistoryUnits.size() ? unit : 0];
  if (chart_->Send(zw::chart_msg::kUnitDecimals, -1, 2) != info.decimals) {
    chart_->Send(zw::chart_msg::kUnitDecimals, info.decimals, 2);
  }
  if (chart_->Send(zw::chart_msg::kUnitWidth, 0, -1) != info.width) {
    chart_->Send(zw::chart_msg::kUnitWidth, 0, info.width);
  }
}

void THistoryStats::SetSettings(const HistoryChartSettings& in) {
  HistoryChartSettings s = in;
  if (s.samplePeriod >= kHistoryPeriods.size()) s.samplePeriod = 1;
  if (s.unit >= kHistoryUnits.size()) s.unit = 0;
  if (chart_ != nullptr) {
    zw::Chart& chart = *chart_;
    const std::uint32_t style = StyleOf(s);
    if (std::uint32_t(chart.Send(zw::chart_msg::kStyle, 0, 0)) != style) chart.Send(zw::chart_msg::kStyle, 1, style);
    SetUnitNumbers(s.unit);
    chart.Send(zw::chart_msg::kBackground, 0, s.background);
    chart.Send(zw::chart_msg::kInterior, 0, s.interior);
    chart.Send(zw::chart_msg::kInterior2, 0, s.interior);
    chart.Send(zw::chart_msg::kTextColor, 2, s.titleText);
    chart.Send(zw::chart_msg::kTextColor, 4, s.text);
    chart.Send(zw::chart_msg::kTextColor, 5, s.text);
    chart.Send(zw::chart_msg::kSeriesColor, 0, s.values);
    const std::string label(kHistoryUnits[s.unit].label);
    chart.Send(zw::chart_msg::kTitle, 2, label.c_str());
  }
  const bool newPeriod = !settingsSet_ || s.samplePeriod != settings_.samplePeriod;
  settings_ = s;
  settingsSet_ = true;
  if (newPeriod) {
    AllocateSamples();
    if (Manager() != nullptr) {
      Manager()->Restart(this);
    } else {
      Reset(true);
    }
  }
  if (host_.invalidate) host_.invalidate();
}

void THistoryStats::AllocateSamples() {
  samples_.assign(Period().samples, Sample{});
  current_ = {};
  cycleFilled_ = false;
  openShown_ = false;
  count_ = 0;
  cycleStart_ = 0;
  sampleEnd_ = 0;
  drawn_ = 0;
}

void THistoryStats::ProcessPacket(Packet& packet) {
  if (samples_.empty()) return;
  const std::uint64_t t = packet.Record().timestamp;
  // The cycle starts at the whole second of the first packet, however the packets come: stored
  // by a capture while the window is open, or fed from the buffer when it opens later.
  if (sampleEnd_ == 0) {
    cycleStart_ = t - t % kMicroseconds;
    sampleEnd_ = cycleStart_ + std::uint64_t(Period().seconds) * kMicroseconds;
  }
  CloseSamplesBefore(t);
  current_.packets += 1;
  current_.bytes += packet.Record().length;
}

void THistoryStats::CloseSamplesBefore(std::uint64_t t) {
  if (samples_.empty() || sampleEnd_ == 0) return;
  const std::uint64_t p = std::uint64_t(Period().seconds) * kMicroseconds;
  const std::uint64_t cycle = p * samples_.size();
  while (t > sampleEnd_) {
    // A silence of whole cycles: the cycles before the last one it covers would be drawn and
    // scrolled off again unseen, so the cycle jumps to that last one.
    if (count_ == 0 && current_.packets == 0 && t - cycleStart_ > 2 * cycle) {
      const std::uint64_t skip = ((t - cycleStart_) / cycle - 1) * cycle;
      cycleStart_ += skip;
      sampleEnd_ += skip;
      cycleFilled_ = true;
    }
    samples_[count_] = current_;
    current_ = {};
    if (++count_ == samples_.size()) {
      Draw(false);
      cycleStart_ = sampleEnd_;
      count_ = 0;
      drawn_ = 0;
      cycleFilled_ = true;
      openShown_ = false;
    }
    sampleEnd_ += p;
  }
}

void THistoryStats::TimerTick() {
  PktProcMgr* chain = Manager();
  const auto fedAll = [&] { return chain == nullptr || (chain->IsActive(this) && Count() >= chain->GetPacketCount()); };
  if (host_.capturing && host_.capturing()) {
    if (traceFed_) {
      // A capture goes on where a trace was shown whole: back to the scrolling cycle.
      traceFed_ = false;
      ClearChartOnly();
      drawn_ = 0;
    }
    if (chain == nullptr || chain->IsActive(this)) {
      const std::uint64_t now = host_.now ? host_.now() : GetCurrentTimestamp();
      // Once the first packet opened the cycle, the clock closes the samples the link kept quiet,
      // a second behind it (a packet of that second may still be on its way to the buffer).
      const std::uint64_t before = sampleEnd_;
      if (now > kMicroseconds && sampleEnd_ != 0) CloseSamplesBefore(now - kMicroseconds);
      if (sampleEnd_ != before) clockClosed_ = true;
    }
  } else if (clockClosed_) {
    // The capture has stopped. Only packets close samples: the quiet seconds the clock closed
    // after the last packet, up to Stop, are no samples, and a packet that reached the buffer
    // after the clock had closed its sample belongs to that sample all the same. The stored
    // packets are fed again, so that the chart and its file hold what a chart opened now holds.
    // A paused chart stands still until it is released.
    if (!paused_) {
      clockClosed_ = false;
      if (chain != nullptr) {
        chain->Restart(this);
        chain->CatchUp();
      }
      if (fedAll()) traceFed_ = true;
    }
  } else if (fedAll()) {
    traceFed_ = true;
  }
  UpdateChart();
}

std::uint64_t THistoryStats::LinkSpeed() const {
  if (host_.linkSpeed) {
    if (const std::optional<std::uint64_t> speed = host_.linkSpeed()) return *speed;
  }
  return edition_.assumedLinkSpeed;
}

double THistoryStats::ValueOf(const Sample& sample) const {
  const std::uint32_t seconds = Period().seconds;
  switch (settings_.unit) {
    case kPacketsPerSecond:
      return double(sample.packets) / seconds;
    case kBytesPerSecond:
      return double(sample.bytes) / seconds;
    default:
      return HistoryUtilization(sample.packets, sample.bytes, seconds, LinkSpeed());
  }
}

std::string THistoryStats::SampleTime(std::uint32_t i) const {
  const std::tm fields = HistoryWallClock(cycleStart_ + std::uint64_t(i) * Period().seconds * kMicroseconds);
  return host_.timeText ? host_.timeText(fields) : DefaultTimeText(fields);
}

void THistoryStats::UpdateChart() { Draw(true); }

void THistoryStats::ReplaceNewest(double value) {
  // Over the whole width the newest point is the open sample's own, right after the closed ones.
  const int newest = wholeWidth_ ? int(count_) : int(samples_.size()) - 1;
  chart_->OpenData(zw::chart_data::kValues, 0);
  chart_->SetValue(0, newest, value);
  chart_->CloseData(1);
}

void THistoryStats::LabelNewest(std::uint32_t sample) {
  // Labels travel with their points, so the label goes on once its value is the newest point.
  if (sample % kLabelEvery != 0) return;
  const std::string text = SampleTime(sample);
  chart_->Send(zw::chart_msg::kPointLabel, int(samples_.size()) - 1, text.c_str());
}

void THistoryStats::Draw(bool withOpen) {
  if (paused_ || chart_ == nullptr) return;
  const bool open = withOpen && traceFed_ && sampleEnd_ != 0;
  if (open && !cycleFilled_) {
    if (!wholeWidth_ || drawn_ != count_ || !openShown_) DrawWhole();
    else ReplaceNewest(ValueOf(current_));
    return;
  }
  if (drawn_ >= count_ && openShown_ == open) {
    if (openShown_) ReplaceNewest(ValueOf(current_));
    return;
  }
  if (wholeWidth_) {
    // Back to one point per sample of the cycle, at the right.
    ClearChartOnly();
    drawn_ = 0;
  }
  for (std::uint32_t i = drawn_; i < count_; ++i) {
    if (openShown_) {
      // The point that showed the sample while it was open takes its final value.
      ReplaceNewest(ValueOf(samples_[i]));
      openShown_ = false;
    } else {
      chart_->Send(zw::chart_msg::kPointLabel, 0, nullptr);
      chart_->OpenData(zw::chart_data::kValues | zw::chart_data::kAddPoint, zw::chart_data::Size(1, 1));
      chart_->SetValue(0, 0, ValueOf(samples_[i]));
      chart_->CloseData(zw::chart_data::kCloseAdd);
      LabelNewest(i);
    }
    ++drawn_;
  }
  if (open && !openShown_) {
    chart_->Send(zw::chart_msg::kPointLabel, 0, nullptr);
    chart_->OpenData(zw::chart_data::kValues | zw::chart_data::kAddPoint, zw::chart_data::Size(1, 1));
    chart_->SetValue(0, 0, ValueOf(current_));
    chart_->CloseData(zw::chart_data::kCloseAdd);
    LabelNewest(count_);
    openShown_ = true;
  }
  chart_->Send(78, 7, 0);
  chart_->Send(78, 8, 0);
}

void THistoryStats::DrawWhole() {
  // A trace shorter than a cycle, with its open sample: one point per sample over the width.
  const std::uint32_t points = count_ + 1;
  const auto n = std::uint32_t(samples_.size());
  chart_->OpenData(zw::chart_data::kValues, zw::chart_data::Size(points, 1));
  chart_->CloseData(1);
  for (std::uint32_t i = 0; i <= n; ++i) chart_->Send(zw::chart_msg::kPointLabel, i, "");
  chart_->OpenData(zw::chart_data::kValues, 0);
  for (std::uint32_t i = 0; i < count_; ++i) chart_->SetValue(0, int(i), ValueOf(samples_[i]));
  chart_->SetValue(0, int(count_), ValueOf(current_));
  chart_->CloseData(1);
  for (std::uint32_t i = 0; i < points; i += kLabelEvery) {
    const std::string text = SampleTime(i);
    chart_->Send(zw::chart_msg::kPointLabel, i, text.c_str());
  }
  drawn_ = count_;
  openShown_ = true;
  wholeWidth_ = true;
  chart_->Send(78, 7, 0);
  chart_->Send(78, 8, 0);
  if (host_.invalidate) host_.invalidate();
}

void THistoryStats::Reset(bool clear) {
  PktProc::Reset(clear);
  if (clear) ClearChart();
}

void THistoryStats::ClearChartOnly() {
  openShown_ = false;
  wholeWidth_ = false;
  if (chart_ == nullptr) return;
  const auto n = std::uint32_t(samples_.size());
  chart_->Send(89, 0, n);
  chart_->OpenData(zw::chart_data::kValues, zw::chart_data::Size(n, 1));
  chart_->CloseData(1);
  chart_->Send(88, 0, 0);
  for (std::uint32_t i = 0; i <= n; ++i) chart_->Send(zw::chart_msg::kPointLabel, i, "");
  chart_->SetAdm(1, 1.0);
}

void THistoryStats::ClearChart() {
  clockClosed_ = false;
  count_ = 0;
  cycleStart_ = 0;
  sampleEnd_ = 0;
  drawn_ = 0;
  current_ = {};
  cycleFilled_ = false;
  traceFed_ = false;
  ClearChartOnly();
  if (host_.invalidate) host_.invalidate();
}

void THistoryStats::UnitsChanged(std::uint8_t unit) {
  if (unit >= kHistoryUnits.size()) return;
  settings_.unit = unit;
  if (chart_ != nullptr) {
    const std::string label(kHistoryUnits[unit].label);
    chart_->Send(zw::chart_msg::kTitle, 2, label.c_str());
    SetUnitNumbers(unit);
  }
  ClearChartOnly();
  drawn_ = 0;
  UpdateChart();
  if (host_.invalidate) host_.invalidate();
}

std::uint32_t THistoryStats::ChartType() const {
  if (chart_ == nullptr) return 0;
  return std::uint32_t(chart_->Send(zw::chart_msg::kStyle, 0, 0)) & zw::chart_style::kTypeMask;
}

void THistoryStats::SetType(std::uint32_t type, std::uint8_t chartType) {
  settings_.chartType = chartType;
  if (chart_ == nullptr) return;
  const auto style = std::uint32_t(chart_->Send(zw::chart_msg::kStyle, 0, 0));
  chart_->Send(zw::chart_msg::kStyle, 1, (style & ~zw::chart_style::kTypeMask) | type);
}

void THistoryStats::Copy() {
  if (chart_ != nullptr) chart_->Send(zw::chart_msg::kCopy, 1, 0);
}

std::string THistoryStats::SaveText(StatsSeparator separator, const std::tm& now) const {
  StatsTextWriter w(edition_, separator, now, kHistoryColumns);
  const std::uint64_t speed = LinkSpeed();
  const std::uint32_t seconds = Period().seconds;
  const std::uint32_t rows = std::min(drawn_, count_) + (openShown_ ? 1 : 0);
  for (std::uint32_t i = 0; i < rows; ++i) {
    const Sample& s = i < std::min(drawn_, count_) ? samples_[i] : current_;
    w.Quoted(SampleTime(i));
    w.Separator();
    w.Number(s.packets);
    w.Separator();
    w.Number(s.bytes);
    w.Separator();
    char value[64];
    std::snprintf(value, sizeof value, "%3.3f", HistoryUtilization(s.packets, s.bytes, seconds, speed));
    w.Raw(value);
    w.EndLine();
  }
  return w.Text();
}

}  // namespace zx
