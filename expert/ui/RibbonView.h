#pragma once
// The Ribbonview drawing of the toolbox.

#include <QWidget>

#include "expert/analysis/AnalysisWindowModels.h"

namespace tw::ui {

// The Ribbonview drawing: the rows of a Ribbon, painted in the rows' own coordinates. It is as
// high as its rows and at least as high as the widget it lies in (the scroll area's viewport), so
// that the time axis runs from the top to the bottom of the panel.
class RibbonView : public QWidget {
 public:
  explicit RibbonView(QWidget* parent = nullptr);
  void SetRibbon(const Ribbon* ribbon);
  bool dlcSummary = false;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitHeight();
  const Ribbon* ribbon_ = nullptr;
};

}  // namespace tw::ui
