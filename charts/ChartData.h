#pragma once
// What a chart holds after the calls it was sent: style word, colours, title, the values of its
// points and their labels. Every implementation of Chart keeps one, so the meaning of the data
// modes and messages lives in one place and is tested without a display.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "charts/Chart.h"

namespace zw {

class ChartData {
 public:
  // A point whose value was emptied (dimensions set, not yet filled).
  static constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
  static bool IsEmpty(double v) { return v != v; }
  // More values than this in one dimensioning are refused (the chart keeps its old data).
  static constexpr std::size_t kMaxValues = 1u << 20;
  // Point labels are kept up to this index, also before the points exist.
  static constexpr std::int64_t kMaxLabelIndex = 0xFFFF;

  explicit ChartData(std::uint32_t style = chart_style::kBar) : style_(style) {}

  void OpenData(std::uint32_t mode, std::uint32_t size);
  void CloseData(std::uint32_t mode);
  void SetValue(int series, int point, double value);
  void SetAdm(int which, double value);
  // Every message; answers 1, 3 and 4, 0 for the others. Copy (91) is the implementation's.
  std::int32_t Send(int message, std::int64_t wParam, const ChartParam& lParam);

  std::uint32_t Style() const { return style_; }
  std::uint32_t Type() const { return style_ & chart_style::kTypeMask; }
  bool ThreeD() const { return (style_ & chart_style::kThreeD) != 0; }
  bool Borders() const { return (style_ & chart_style::kNoBorders) == 0; }

  int Points() const { return points_; }
  int Series() const { return series_; }
  double Value(int series, int point) const;
  const std::string& Label(int point) const;
  const std::string& Title() const { return title_; }
  // The smallest top of the value axis (SetAdm 1); 0 lets the values alone decide.
  double AxisMinimumTop() const { return axisMinimumTop_; }
  int UnitWidth() const { return unitWidth_; }
  int UnitDecimals() const { return unitDecimals_; }

  ChartColor Background() const { return background_; }
  ChartColor Interior() const { return interior_; }
  ChartColor LegendBackground() const { return legendBackground_; }
  ChartColor TitleText() const { return titleText_; }
  ChartColor ValueText() const { return valueText_; }
  ChartColor LegendText() const { return legendText_; }
  ChartColor SeriesColor() const { return seriesColor_; }
  // Value marks and legend: as sent, else shown for a pie only.
  bool ValueMarks() const { return valueMarks_ < 0 ? Type() == chart_style::kPie : valueMarks_ != 0; }
  bool ShowLegend() const { return showLegend_ < 0 ? Type() == chart_style::kPie : showLegend_ != 0; }
  // A point's own colour; false when it has none (the painter's default colour then).
  bool PointColor(int point, ChartColor& colour) const;
  // The background's gradient: from Background() at the top to GradientBottom().
  bool Gradient() const { return gradient_; }
  ChartColor GradientBottom() const { return gradientBottom_; }
  // The chart_text bits last sent (0 until then).
  std::uint32_t ValueTexts() const { return valueTexts_; }

 private:
  std::uint32_t style_;
  int points_ = 0;
  int series_ = 1;
  std::vector<double> values_;  // point-major: values_[point * series_ + series]
  std::vector<std::string> labels_;
  std::string title_;
  bool adding_ = false;
  double pending_ = kEmpty;
  double axisMinimumTop_ = 0.0;
  int unitWidth_ = 50;
  int unitDecimals_ = 0;
  ChartColor background_ = 0xFFFFFF;
  ChartColor interior_ = 0xFFFFFF;
  ChartColor legendBackground_ = 0xFFFFFF;
  ChartColor titleText_ = 0;
  ChartColor valueText_ = 0;
  ChartColor legendText_ = 0;
  ChartColor seriesColor_ = 0xC08000;
  int valueMarks_ = -1;  // -1: the type's default
  int showLegend_ = -1;
  std::vector<std::int64_t> pointColors_;  // -1: none
  bool gradient_ = false;
  ChartColor gradientBottom_ = 0xFFFFFF;
  std::uint32_t valueTexts_ = 0;
};

}  // namespace zw
