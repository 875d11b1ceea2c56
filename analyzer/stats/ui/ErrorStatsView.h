#pragma once
// The error window: the count of each error type.
#include <memory>

#include "analyzer/stats/NetStats.h"

#include <QTimer>

#include "analyzer/base/ui/LayoutDialog.h"

class QPushButton;

namespace zx {

// The error window.
class TErrorStatsView : public LayoutDialog {
 public:
  TErrorStatsView(std::unique_ptr<NetCounterSource> source, PktProcMgr* chain, QWidget* parent);
  ~TErrorStatsView() override;
  ErrorStatsModel& Model() { return model_; }
  const char* GetPlacementName() const override { return "Error Statistics Placement"; }
  void Refresh();
  void ClearCounters();
  // The capture document whose cleared buffer zeroes the counters.
  void ListenTo(TDocument& doc) {
    notices_ = std::make_unique<CaptureNoticeListener>(doc, "ErrorStats", [this] { ClearCounters(); });
  }

 private:
  class Grid;
  std::unique_ptr<NetCounterSource> source_;
  ErrorStatsModel model_;
  Grid* grid_ = nullptr;
  QPushButton* scaleButton_ = nullptr;
  QTimer timer_;
  std::unique_ptr<CaptureNoticeListener> notices_;  // goes first
};
}  // namespace zx
