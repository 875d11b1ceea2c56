#pragma once
// The trigger dialog: a working copy of the start or stop trigger with its time and date, the
// filters of its role (the filter list with the trigger's flag object), and its reactions. The
// Qt half of TriggerEditModel.
#include <functional>
#include <memory>

#include <QDialog>

#include "analyzer/capture/TriggerEdit.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zx {

class FiltDoc;
class FilterListModel;
class FilterListView;
class QtFilterListPort;
class QtMessageSink;
class TColumnHeader;

class TriggerDialog : public QDialog {
 public:
  TriggerDialog(QWidget* parent, Trigger& working, FiltDoc* filters);
  ~TriggerDialog() override;
  TriggerEditModel& Model() { return model_; }
  QPushButton* NotificationButton() const { return notify_; }
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateControls();
  void ShowTime();

  TriggerEditModel model_;
  std::unique_ptr<QtFilterListPort> port_;
  std::unique_ptr<QtMessageSink> messages_;
  std::unique_ptr<FilterListModel> filters_;
  QCheckBox *time_ = nullptr, *filter_ = nullptr, *capture_ = nullptr, *notifyBox_ = nullptr, *transmit_ = nullptr;
  QLineEdit *timeEdit_ = nullptr, *dateEdit_ = nullptr;
  QPushButton *now_ = nullptr, *notify_ = nullptr;
  QRadioButton *initiate_ = nullptr, *onePacket_ = nullptr;
  TColumnHeader* header_ = nullptr;
  FilterListView* list_ = nullptr;
};

// The notification dialog over a working trigger's sound, message, run and page actions (true on
// OK); empty until the program installs it (InstallFilterWindows): Set Notification is then off.
std::function<bool(Trigger& working)>& TriggerNotificationDialog();

// Runs the dialog over a copy of `live`; on OK the copy becomes the trigger (saved, the filter
// document's listeners told). True on OK.
bool EditTrigger(QWidget* parent, Trigger& live);

}  // namespace zx
