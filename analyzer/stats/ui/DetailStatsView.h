#pragma once
// The detail window: a counter panel of one node or protocol beside embedded node and protocol
// windows.
#include <memory>
#include <vector>

#include "analyzer/stats/DetailStats.h"

#include <QTimer>

#include "analyzer/stats/ui/StatView.h"

class QLabel;

namespace zx {

// The detail window of one node or protocol.
class TDetailStatsView : public LayoutDialog {
 public:
  TDetailStatsView(zxCapDoc& doc, const MediaSpec& subject, QWidget* parent, const StatsWindowHost& host);
  ~TDetailStatsView() override;
  TDetailStats& Stats() { return *stats_; }
  void UpdateDisplay();
  const char* GetPlacementName() const override { return nullptr; }

 private:
  std::unique_ptr<TDetailStats> stats_;
  QLabel* fields_[8] = {};
  std::vector<TStatView*> views_;  // the embedded node and protocol windows, children of this one
  QTimer timer_;
};
}  // namespace zx
