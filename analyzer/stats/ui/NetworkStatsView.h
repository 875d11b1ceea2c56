#pragma once
// The network window: packet and byte counters and the utilisation table.
#include <memory>

#include "analyzer/stats/NetStats.h"

#include <QTimer>

#include "analyzer/base/ui/LayoutDialog.h"

class QLineEdit;
class QPushButton;

namespace zx {

// The network window.
class TNetworkStatsView : public LayoutDialog {
 public:
  TNetworkStatsView(std::unique_ptr<NetCounterSource> source, QWidget* parent);
  ~TNetworkStatsView() override;
  NetworkStatsModel& Model() { return model_; }
  const char* GetPlacementName() const override { return "Network Statistics Placement"; }
  void Refresh();
  void BufferReset() { model_.BufferReset(); }
  // The capture document whose cleared buffer restarts the sampling.
  void ListenTo(TDocument& doc) {
    notices_ = std::make_unique<CaptureNoticeListener>(doc, "NetworkStats", [this] { BufferReset(); });
  }

 private:
  class CountersGrid;
  class UtilGrid;
  std::unique_ptr<NetCounterSource> source_;
  NetworkStatsModel model_;
  CountersGrid* counters_ = nullptr;
  UtilGrid* util_ = nullptr;
  QPushButton* scaleButton_ = nullptr;
  QLineEdit* period_ = nullptr;
  QTimer timer_;
  std::unique_ptr<CaptureNoticeListener> notices_;  // goes first
};
}  // namespace zx
