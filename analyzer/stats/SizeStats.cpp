#include "analyzer/stats/SizeStats.h"

#include <algorithm>
#include <string>

#include "analyzer/capture/Packet.h"
#include "analyzer/stats/ChartSettingsFields.h"

namespace zx {
namespace {

using SizeByte = ChartByteField<SizeChartSettings>;
using SizeColor = ChartColorField<SizeChartSettings>;
constexpr SizeByte kSizeBytes[] = {{"ChartType", &SizeChartSettings::chartType},
                                   {"Chart3d", &SizeChartSettings::chart3d},
                                   {"ChartBorders", &SizeChartSettings::borders},
                                   {"UpdateInterval", &SizeChartSettings::updateInterval}};
constexpr SizeColor kSizeColors[] = {{"BackgroundColor", &SizeChartSettings::background},
                                     {"InteriorColor", &SizeChartSettings::interior},
                                     {"LegendColor", &SizeChartSettings::legend},
                                     {"LegendTextColor", &SizeChartSettings::legendText},
                                     {"ValueTextColor", &SizeChartSettings::valueText},
                                     {"TitleTextColor", &SizeChartSettings::titleText}};

}  // namespace

SizeChartSettings LoadSizeChartSettings() {
  SizeChartSettings r = LoadChartFields<SizeChartSettings>(kSizeStatisticsSection, kSizeBytes, kSizeColors);
  r.updateInterval = static_cast<std::uint8_t>(std::clamp<int>(r.updateInterval, kMinUpdateInterval, kMaxUpdateInterval));
  return r;
}

void SaveSizeChartSettings(const SizeChartSettings& v) {
  SaveChartFields<SizeChartSettings>(kSizeStatisticsSection, v, kSizeBytes, kSizeColors);
}

std::uint32_t SizeChartStyle(const SizeChartSettings& settings) {
  std::uint32_t style = 0x11000;
  style += settings.chartType == 0 ? zw::chart_style::kPie : zw::chart_style::kBar;
  if (settings.chart3d) style += zw::chart_style::kThreeD;
  if (!settings.borders) style += zw::chart_style::kNoBorders;
  return style;
}

TSizeStats::TSizeStats(PktProcMgr* chain, const SizeClassTable& classes) : PktProc(chain), classes_(classes) {}

TSizeStats::~TSizeStats() = default;

void TSizeStats::AttachChart(zw::Chart& chart, const SizeChartSettings& settings) {
  chart_ = &chart;
  chart.Send(105, 0, 1202);
  chart.Send(90, 0, 2);
  chart.Send(29, 2, 268);
  chart.Send(71, 2, 0);
  chart.Send(8, 1, 0);
  chart.Send(97, 0, 0x1040000);
  chart.Send(97, 0x2000, 0);
  chart.Send(zw::chart_msg::kTitle, 2, kSizeChartTitle);
  for (int i = 0; i < classes_.count; ++i) {
    const std::string label(classes_.chartLabels[std::size_t(i)]);
    chart.Send(zw::chart_msg::kPointLabel, i, label.c_str());
  }
  chart.OpenData(zw::chart_data::kValues, zw::chart_data::Size(std::uint32_t(classes_.count), 1));
  StartingValues();
  chart.CloseData(1);
  SetSettings(settings);
}

void TSizeStats::SetSettings(const SizeChartSettings& s) {
  settings_ = s;
  if (chart_ == nullptr) return;
  zw::Chart& chart = *chart_;
  chart.Send(zw::chart_msg::kStyle, 1, SizeChartStyle(s));
  chart.Send(zw::chart_msg::kBackground, 0, s.background);
  chart.Send(zw::chart_msg::kInterior, 0, s.interior);
  chart.Send(zw::chart_msg::kInterior2, 0, s.interior);
  chart.Send(zw::chart_msg::kLegendColor, 0x1000, s.legend);
  chart.Send(zw::chart_msg::kTextColor, 2, s.titleText);
  for (int which : {4, 5, 6}) chart.Send(zw::chart_msg::kTextColor, which, s.valueText);
  chart.Send(zw::chart_msg::kTextColor, 7, s.legendText);
}

// What the chart shows before the first packet: 0 for every class, so that an empty capture
// shows an empty outline, not a whole pie that claims one packet of the first class.
void TSizeStats::StartingValues() {
  for (int i = 0; i < classes_.count; ++i) chart_->SetValue(0, i, 0.0);
}

void TSizeStats::ProcessPacket(Packet& packet) {
  ++counts_[std::size_t(classes_.ClassOf(packet.Record().length))];
  dirty_ = true;
}

void TSizeStats::Reset(bool clear) {
  PktProc::Reset(clear);
  if (!clear) return;
  counts_.fill(0);
  dirty_ = false;
  if (chart_ == nullptr) return;
  chart_->OpenData(zw::chart_data::kValues | zw::chart_data::kKeep, 0);
  StartingValues();
  chart_->CloseData(1);
}

void TSizeStats::UpdateChart() {
  if (!dirty_ || paused_ || chart_ == nullptr) return;
  dirty_ = false;
  chart_->OpenData(zw::chart_data::kValues, 0);
  for (int i = 0; i < classes_.count; ++i) chart_->SetValue(0, i, double(counts_[std::size_t(i)]));
  chart_->CloseData(1);
}

std::uint32_t TSizeStats::ChartType() const {
  if (chart_ == nullptr) return 0;
  return std::uint32_t(chart_->Send(zw::chart_msg::kStyle, 0, 0)) & zw::chart_style::kTypeMask;
}

void TSizeStats::SetType(std::uint32_t type, std::uint8_t chartType) {
  settings_.chartType = chartType;
  if (chart_ == nullptr) return;
  const auto style = std::uint32_t(chart_->Send(zw::chart_msg::kStyle, 0, 0));
  chart_->Send(zw::chart_msg::kStyle, 1, (style & ~zw::chart_style::kTypeMask) | type);
}

void TSizeStats::ShowPie() { SetType(zw::chart_style::kPie, 0); }
void TSizeStats::ShowBar() { SetType(zw::chart_style::kBar, 1); }

void TSizeStats::Copy() {
  if (chart_ != nullptr) chart_->Send(zw::chart_msg::kCopy, 1, 0);
}

std::string TSizeStats::SaveText(const Edition& edition, StatsSeparator separator, const std::tm& now) const {
  StatsTextWriter w(edition, separator, now, kSizeColumns);
  for (int i = 0; i < classes_.count; ++i) {
    w.Quoted(classes_.chartLabels[std::size_t(i)]);
    w.Separator();
    w.Number(counts_[std::size_t(i)]);
    w.EndLine();
  }
  return w.Text();
}

}  // namespace zx
