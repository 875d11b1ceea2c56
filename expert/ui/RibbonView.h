#pragma once
// The Ribbonview drawing of the toolbox.

#include <QWidget>

#include "expert/analysis/AnalysisWindowModels.h"

namespace tw::ui {

// The Ribbonview drawing: the rows of a Ribbon, painted in the rows' own coordinates.
class RibbonView : public QWidget {
 public:
  explicit RibbonView(QWidget* parent = nullptr);
  void SetRibbon(const Ribbon* ribbon);
  bool dlcSummary = false;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Ribbon* ribbon_ = nullptr;
};

}  // namespace tw::ui
