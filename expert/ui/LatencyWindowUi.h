#pragma once
// The latency window over the toolbox's selection.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "expert/analysis/AnalysisWindowModels.h"

class QCheckBox;
class QRadioButton;

namespace tw::ui {

class LatencyWindowUi : public QWidget {
 public:
  LatencyWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent, std::function<void(bool forward)> whatIf);
  ~LatencyWindowUi() override;
  void Run();
  const LatencyWindow& Figures() const { return w_; }
  // Shown, the window first lays out its two sides to fit its screen's width.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Side;
  void FitSidesToScreen();
  void PlaceSides(bool narrow);
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  QCheckBox* localMedia_;
  std::array<QRadioButton*, 3> measure_{};
  LatencyWindow w_;
  std::array<std::unique_ptr<Side>, 2> sides_{};
  std::function<void(bool)> whatIf_;
  int wideWidth_ = 0;  // the width the sides need side by side (0 until first shown)
  bool narrow_ = false;
};

}  // namespace tw::ui
