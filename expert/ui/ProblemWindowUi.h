#pragma once
// The problem analysis window over the toolbox's selection.

#include <QWidget>
#include <array>

#include "expert/analysis/AnalysisWindowModels.h"

class QLabel;

namespace tw::ui {

// Each analysis window runs its analysis over the toolbox's selection when shown.
class ProblemWindowUi : public QWidget {
 public:
  ProblemWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent);
  void Run();
  // Places the window, at the size its contents give it, centred on its screen (it opens there
  // each time it is opened).
  void PlaceCentred();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Centres the window again once a window manager has framed it (looked at every 50 ms).
  void CentreOnceFramed(int triesLeft);
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  QLabel *source_, *destination_;
  std::array<QLabel*, 10> lines_{};
};

}  // namespace tw::ui
