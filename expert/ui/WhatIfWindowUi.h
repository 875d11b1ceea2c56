#pragma once
// The what-if window, loaded from the latency window's figures.

#include <QWidget>
#include <array>

#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/ui/Controls.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace tw::ui {

class WhatIfWindowUi : public QWidget {
 public:
  WhatIfWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent);
  // Loads the latency window's figures of one direction (a new selection or "Restore").
  void Load(const LatencyWindow& latency, bool forward);
  const WhatIfWindow& Model() const { return w_; }

 private:
  void Fill();
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  WhatIfWindow w_;
  LatencyWindow latency_;
  QLabel* heading_;
  std::array<BetterSpinEdit*, 10> spins_{};
  QCheckBox* fullDuplex_;
  QTableWidget* table_;
  bool loading_ = false;
};

}  // namespace tw::ui
