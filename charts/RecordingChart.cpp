#include "charts/RecordingChart.h"

#include <cstdio>

namespace zw {
namespace {

std::string Number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string Param(const ChartParam& p) {
  if (p.IsNull()) return "null";
  if (p.IsText()) return "\"" + std::string(p.Text()) + "\"";
  return std::to_string(p.Number());
}

}  // namespace

RecordingChart::RecordingChart(std::uint32_t style, std::shared_ptr<ChartCallLog> log,
                               std::shared_ptr<RecordingChart*> slot)
    : data_(style), log_(std::move(log)), slot_(std::move(slot)) {
  if (slot_) *slot_ = this;
}

RecordingChart::~RecordingChart() {
  log_->push_back("Destroy()");
  if (slot_ && *slot_ == this) *slot_ = nullptr;
}

void RecordingChart::OpenData(std::uint32_t mode, std::uint32_t size) {
  log_->push_back("OpenData(" + std::to_string(mode) + ", " + std::to_string(size) + ")");
  data_.OpenData(mode, size);
}

void RecordingChart::CloseData(std::uint32_t mode) {
  log_->push_back("CloseData(" + std::to_string(mode) + ")");
  data_.CloseData(mode);
}

void RecordingChart::SetValue(int series, int point, double value) {
  log_->push_back("SetValue(" + std::to_string(series) + ", " + std::to_string(point) + ", " +
                  Number(value) + ")");
  data_.SetValue(series, point, value);
}

void RecordingChart::SetAdm(int which, double value) {
  log_->push_back("SetAdm(" + std::to_string(which) + ", " + Number(value) + ")");
  data_.SetAdm(which, value);
}

std::int32_t RecordingChart::Send(int message, std::int64_t wParam, ChartParam lParam) {
  log_->push_back("Send(" + std::to_string(message) + ", " + std::to_string(wParam) + ", " +
                  Param(lParam) + ")");
  if (message == chart_msg::kCopy && wParam == 1) ++copies_;
  return data_.Send(message, wParam, lParam);
}

void RecordingChart::Paint(ChartCanvas&, int x, int y, int width, int height) {
  log_->push_back("Paint(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                  std::to_string(width) + ", " + std::to_string(height) + ")");
}

std::unique_ptr<Chart> RecordingChartFactory::Create(std::uint32_t style, int x, int y, int width,
                                                     int height) {
  log_->push_back("Create(" + std::to_string(style) + ", " + std::to_string(x) + ", " +
                  std::to_string(y) + ", " + std::to_string(width) + ", " +
                  std::to_string(height) + ")");
  return std::make_unique<RecordingChart>(style, log_, lastSlot_);
}

}  // namespace zw
