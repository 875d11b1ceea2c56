#pragma once
// The summary statistics window (the display-option list, Reset, Snapshot, the table with one
// column per snapshot) and the HTML output options dialog. Both paint headless models from
// analyzer/stats: TSummaryStatsModel and the HTML options' logic.
#include <functional>
#include <memory>

#include <QDialog>
#include <QTimer>

#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/stats/SummaryView.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zx {

class TColumnHeader;
class OwnerDrawListView;

class TSummaryStatsView : public TDialogView {
 public:
  TSummaryStatsView(std::unique_ptr<TSummaryStatsModel> model, QWidget* parent, std::function<bool()> appClosing);
  ~TSummaryStatsView() override;

  TSummaryStatsModel& Model() { return *model_; }
  const char* GetPlacementName() const override { return model_->GetPlacementName(); }
  bool CanClose() override { return model_->CanClose(); }
  QComboBox* OptionList() const { return options_; }
  TColumnHeader* Header() const { return header_; }
  QWidget* List() const;
  // The header's columns again from the model (after a snapshot is taken or removed).
  void BuildColumns();
  // Opens the header's context menu for `column` at `at` (global); false when none opens there.
  bool ShowContextMenu(int column, const QPoint& at);

 private:
  std::unique_ptr<TSummaryStatsModel> model_;
  QComboBox* options_ = nullptr;
  TColumnHeader* header_ = nullptr;
  OwnerDrawListView* list_ = nullptr;
  QTimer timer_;
};

// "HTML Output Options": the switch, the interval, the two folders with their browse buttons and
// the log switch. OK checks and stores through ApplyHtmlOptions; a failed check keeps the
// dialog open with the user's input.
class THtmlOptionsDialog : public QDialog {
 public:
  THtmlOptionsDialog(QWidget* parent, std::function<void()> help = {});
  void accept() override;
  // Greys the interval, the folders, their buttons and the log switch while output is off.
  void UpdateControls();

  QCheckBox* OutputBox() const { return output_; }
  QLineEdit* IntervalEdit() const { return interval_; }
  QLineEdit* TemplateEdit() const { return template_; }
  QLineEdit* OutputEdit() const { return outputPath_; }
  QCheckBox* LogBox() const { return log_; }
  // Shows a failed check (a message box; tests replace it).
  std::function<void(const QString& message)> showError;

 private:
  void Browse(QLineEdit* edit);
  QCheckBox* output_ = nullptr;
  QLineEdit* interval_ = nullptr;
  QLineEdit* template_ = nullptr;
  QLineEdit* outputPath_ = nullptr;
  QPushButton* browseTemplate_ = nullptr;
  QPushButton* browseOutput_ = nullptr;
  QCheckBox* log_ = nullptr;
};

}  // namespace zx
