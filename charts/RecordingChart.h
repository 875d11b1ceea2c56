#pragma once
// The chart layer's recording fake: every call is written down as one line of text in the order
// it came, and answered from a ChartData as a drawing chart would answer it. Tests of a chart
// window compare the lines with the sequence they expect and read the chart's data.
#include <memory>
#include <string>
#include <vector>

#include "charts/Chart.h"
#include "charts/ChartData.h"

namespace zw {

// One log shared by a factory and the charts it made, so creation and calls stay in order.
using ChartCallLog = std::vector<std::string>;

class RecordingChart : public Chart {
 public:
  // slot, when given, points at this chart until it is destroyed.
  RecordingChart(std::uint32_t style, std::shared_ptr<ChartCallLog> log,
                 std::shared_ptr<RecordingChart*> slot = nullptr);
  ~RecordingChart() override;

  void OpenData(std::uint32_t mode, std::uint32_t size) override;
  void CloseData(std::uint32_t mode) override;
  void SetValue(int series, int point, double value) override;
  void SetAdm(int which, double value) override;
  std::int32_t Send(int message, std::int64_t wParam, ChartParam lParam) override;
  void Paint(ChartCanvas& canvas, int x, int y, int width, int height) override;

  const ChartData& Data() const { return data_; }
  const ChartCallLog& Calls() const { return *log_; }
  int Copies() const { return copies_; }

 private:
  ChartData data_;
  std::shared_ptr<ChartCallLog> log_;
  std::shared_ptr<RecordingChart*> slot_;
  int copies_ = 0;
};

class RecordingChartFactory : public ChartFactory {
 public:
  RecordingChartFactory() : log_(std::make_shared<ChartCallLog>()) {}
  std::unique_ptr<Chart> Create(std::uint32_t style, int x, int y, int width, int height) override;

  const ChartCallLog& Calls() const { return *log_; }
  void ClearCalls() { log_->clear(); }
  // The chart made last, while it exists.
  RecordingChart* Last() const { return *lastSlot_; }

 private:
  std::shared_ptr<ChartCallLog> log_;
  std::shared_ptr<RecordingChart*> lastSlot_ = std::make_shared<RecordingChart*>(nullptr);
};

}  // namespace zw
