#pragma once
// The Ribbonview drawing of the toolbox.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/ui/Controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;
class QAction;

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
