#include "charts/ChartData.h"

#include <algorithm>

namespace zw {

void ChartData::OpenData(std::uint32_t mode, std::uint32_t size) {
  adding_ = false;
  if ((mode & chart_data::kAddPoint) != 0) {
    adding_ = true;
    pending_ = kEmpty;
    return;
  }
  if ((mode & chart_data::kValues) == 0 || size == 0) return;  // values replaced in place
  const int points = int(size >> 16);
  const int series = std::max(1, int(size & 0xFFFF));
  if (std::size_t(points) * std::size_t(series) > kMaxValues) return;
  points_ = points;
  series_ = series;
  values_.assign(std::size_t(points) * std::size_t(series), kEmpty);
  // Labels may come before the dimensions (the size chart names its classes first).
  labels_.resize(std::max(labels_.size(), std::size_t(points)));
}

void ChartData::CloseData(std::uint32_t) {
  if (!adding_) return;
  adding_ = false;
  if (points_ == 0) return;
  // The newest value comes in at the end; every point, with its label, moves one place towards
  // the start and the oldest drops off. The newest point starts without a label.
  std::rotate(values_.begin(), values_.begin() + series_, values_.end());
  std::fill(values_.end() - series_, values_.end(), kEmpty);
  values_[std::size_t(points_ - 1) * std::size_t(series_)] = pending_;
  const auto end = labels_.begin() + points_;
  std::rotate(labels_.begin(), labels_.begin() + 1, end);
  (end - 1)->clear();
}

void ChartData::SetValue(int series, int point, double value) {
  if (series < 0 || series >= series_) return;
  if (adding_) {
    if (series == 0 && point == 0) pending_ = value;
    return;
  }
  if (point < 0 || point >= points_) return;
  values_[std::size_t(point) * std::size_t(series_) + std::size_t(series)] = value;
}

void ChartData::SetAdm(int which, double value) {
  if (which == 1) axisMinimumTop_ = value;
}

double ChartData::Value(int series, int point) const {
  if (series < 0 || series >= series_ || point < 0 || point >= points_) return kEmpty;
  return values_[std::size_t(point) * std::size_t(series_) + std::size_t(series)];
}

bool ChartData::PointColor(int point, ChartColor& colour) const {
  if (point < 0 || std::size_t(point) >= pointColors_.size() || pointColors_[std::size_t(point)] < 0) return false;
  colour = ChartColor(pointColors_[std::size_t(point)]);
  return true;
}

const std::string& ChartData::Label(int point) const {
  static const std::string none;
  if (point < 0 || point >= points_) return none;
  return labels_[std::size_t(point)];
}

std::int32_t ChartData::Send(int message, std::int64_t wParam, const ChartParam& lParam) {
  const auto color = ChartColor(lParam.Number() & 0xFFFFFF);
  switch (message) {
    case chart_msg::kStyle:
      if (wParam == 1) style_ = std::uint32_t(lParam.Number());
      return std::int32_t(style_);
    case chart_msg::kUnitWidth:
      if (lParam.Number() != -1) unitWidth_ = int(std::clamp<std::int64_t>(lParam.Number(), 0, 400));
      return unitWidth_;
    case chart_msg::kUnitDecimals:
      if (wParam != -1) unitDecimals_ = int(std::clamp<std::int64_t>(wParam, 0, 9));
      return unitDecimals_;
    case chart_msg::kSeriesColor: seriesColor_ = color; return 0;
    case chart_msg::kBackground: background_ = color; return 0;
    case chart_msg::kInterior:
    case chart_msg::kInterior2: interior_ = color; return 0;
    case chart_msg::kTitle:
      if (wParam == 2) title_ = std::string(lParam.Text());
      return 0;
    case chart_msg::kPointLabel:
      if (wParam < 0 || wParam > kMaxLabelIndex) return 0;
      if (std::size_t(wParam) >= labels_.size()) {
        if (lParam.Text().empty()) return 0;
        labels_.resize(std::size_t(wParam) + 1);
      }
      labels_[std::size_t(wParam)] = std::string(lParam.Text());
      return 0;
    case chart_msg::kTextColor:
      if (wParam == 2) titleText_ = color;
      else if (wParam >= 4 && wParam <= 6) valueText_ = color;
      else if (wParam == 7) legendText_ = color;
      return 0;
    case chart_msg::kLegendColor:
      if (wParam == 0x1000) legendBackground_ = color;
      return 0;
    case chart_msg::kValueMarks: valueMarks_ = wParam != 0; return 0;
    case chart_msg::kShowLegend: showLegend_ = wParam != 0; return 0;
    case chart_msg::kPointColor:
      if (wParam < 0 || wParam > kMaxLabelIndex) return 0;
      if (std::size_t(wParam) >= pointColors_.size()) {
        if (lParam.Number() < 0) return 0;
        pointColors_.resize(std::size_t(wParam) + 1, -1);
      }
      pointColors_[std::size_t(wParam)] = lParam.Number() < 0 ? -1 : std::int64_t(color);
      return 0;
    case chart_msg::kGradient:
      gradient_ = wParam != 0;
      gradientBottom_ = color;
      return 0;
    case chart_msg::kValueTexts: valueTexts_ = std::uint32_t(wParam) & 0xF; return 0;
    default: return 0;
  }
}

}  // namespace zw
