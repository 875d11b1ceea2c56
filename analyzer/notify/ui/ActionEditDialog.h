#pragma once
// The modal "Notification" dialog of a trigger: what happens when it fires (a message, a sound,
// a program, a page). It shows an ActionEditModel and writes the actions only on OK. Without a
// paging server the page line is disabled and says so.
#include <functional>

#include <QDialog>

#include "analyzer/notify/ActionEdit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zx {

class ActionEdit : public QDialog {
 public:
  ActionEdit(QWidget* parent, ActionSound& sound, ActionMessage& message, ActionRun& run, ActionPage& page,
             std::function<void()> help = {});

  ActionEditModel& Model() { return model_; }

  struct Controls {
    QCheckBox* messageOn = nullptr;
    QLineEdit* message = nullptr;
    QCheckBox* soundOn = nullptr;
    QComboBox* sound = nullptr;
    QCheckBox* runOn = nullptr;
    QLineEdit* command = nullptr;
    QPushButton* browse = nullptr;
    QCheckBox* pageOn = nullptr;
    QLineEdit* pageText = nullptr;
    QComboBox* subscriber = nullptr;
    QLabel* to = nullptr;
    QLabel* note = nullptr;
  };
  const Controls& Widgets() const { return c_; }

  // The controls as the model's enablers say.
  void Enabling();

 protected:
  void done(int result) override;

 private:
  ActionEditModel model_;
  Controls c_;
  bool filling_ = false;
};

// Runs the dialog; true on OK.
bool RunActionEdit(QWidget* parent, ActionSound& sound, ActionMessage& message, ActionRun& run, ActionPage& page,
                   std::function<void()> help = {});

}  // namespace zx
