#pragma once
// "Customize Tools Menu": the Qt half of TCustomizeToolsModel. OK hands the edited list back;
// Cancel leaves the caller's list as it was.
#include <QDialog>

#include "analyzer/shell/UserTools.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QLabel;

namespace zx {

class TCustomizeToolsDialog : public QDialog {
 public:
  TCustomizeToolsDialog(QWidget* parent, UserToolList& tools);

  TCustomizeToolsModel& Model() { return model_; }
  QListWidget* List() const { return list_; }
  QLineEdit* MenuTextEdit() const { return menuText_; }
  // Leaving the menu text edit: an empty text is refused with a message, the focus stays.
  bool CheckMenuText();

 private:
  void ShowSelection();
  void UpdateButtons();
  void Reload();
  void Browse(bool folder);

  UserToolList& tools_;
  TCustomizeToolsModel model_;
  bool loading_ = false;
  QListWidget* list_ = nullptr;
  QPushButton *add_ = nullptr, *remove_ = nullptr, *up_ = nullptr, *down_ = nullptr;
  QLineEdit *menuText_ = nullptr, *command_ = nullptr, *arguments_ = nullptr, *directory_ = nullptr;
  QLabel* labels_[4] = {};
};

}  // namespace zx
