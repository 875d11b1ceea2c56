#pragma once
// The chart properties dialog.

#include <QDialog>
#include <functional>

#include "expert/shell/PrintModel.h"

class QWidget;

namespace tw::ui {

class ChartPropertiesDialog : public QDialog {
 public:
  ChartPropertiesDialog(QWidget* parent, ChartProperties& properties, std::function<void()> apply);
  ChartPropertiesModel& Model() { return model_; }
  // Shows the dialog modally; true when closed with OK.
  static bool Run(QWidget* parent, ChartProperties& properties, const std::function<void()>& apply);

 private:
  void FromControls();
  void ToControls();
  ChartProperties& properties_;
  ChartPropertiesModel model_;
  std::function<void()> apply_;
  std::function<void()> fromControls_;
  std::function<void()> toControls_;
};

}  // namespace tw::ui
