#pragma once
// The throughput window over the toolbox's selection.

#include <QWidget>
#include <array>
#include <memory>

#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/ui/Controls.h"

class QCheckBox;

namespace tw::ui {

class ThroughputWindowUi : public QWidget {
 public:
  ThroughputWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent);
  ~ThroughputWindowUi() override;
  void Run();
  const ThroughputWindow& Figures() const { return w_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Side;
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  BetterSpinEdit* window_;
  QCheckBox* bits_;
  ThroughputWindow w_;
  std::array<std::unique_ptr<Side>, 2> sides_;  // made by the constructor
};

}  // namespace tw::ui
