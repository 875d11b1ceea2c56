#include "analyzer/filters/ui/TriggerDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/QtMessageSink.h"
#include "analyzer/filters/ui/FilterWindow.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {
using zw::Q;
}  // namespace

TriggerDialog::TriggerDialog(QWidget* parent, Trigger& working, FiltDoc* filters)
    : QDialog(parent), model_(working), port_(std::make_unique<QtFilterListPort>(this)),
      messages_(std::make_unique<zw::QtMessageSink>(this)) {
  setWindowTitle(Q(working.name.empty() ? std::string(working.isStart ? kStartTriggerName : kStopTriggerName)
                                        : working.name));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  time_ = new QCheckBox("&Time:");
  timeEdit_ = new QLineEdit;
  timeEdit_->setMaximumWidth(90);
  dateEdit_ = new QLineEdit;
  now_ = new QPushButton("No&w");
  grid->addWidget(time_, 0, 0);
  grid->addWidget(timeEdit_, 0, 1);
  grid->addWidget(dateEdit_, 0, 2);
  grid->addWidget(now_, 0, 3);
  filter_ = new QCheckBox("&Filters:");
  grid->addWidget(filter_, 1, 0, Qt::AlignTop);
  auto* listBox = new QVBoxLayout;
  if (filters != nullptr) {
    filters_ = std::make_unique<FilterListModel>(*filters, working.FlagObject(), *port_, *messages_);
    list_ = MakeFilterList(this, *filters_, *listBox, header_, 200, 100);
    list_->setMinimumHeight(160);
  }
  grid->addLayout(listBox, 1, 1, 1, 3);
  top->addLayout(grid);

  auto* reactions = new QGridLayout;
  capture_ = new QCheckBox(Q(model_.CaptureText()));
  notifyBox_ = new QCheckBox("&Notify:");
  notify_ = new QPushButton("&Set Notification...");
  transmit_ = new QCheckBox("T&ransmit:");
  initiate_ = new QRadioButton("&Initiate send");
  onePacket_ = new QRadioButton("&One packet only");
  reactions->addWidget(capture_, 0, 0);
  reactions->addWidget(notifyBox_, 1, 0);
  reactions->addWidget(notify_, 1, 1);
  reactions->addWidget(transmit_, 2, 0);
  reactions->addWidget(initiate_, 2, 1);
  reactions->addWidget(onePacket_, 2, 2);
  top->addLayout(reactions);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  AddHelpButton(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);

  time_->setChecked(working.TimeTrigger);
  filter_->setChecked(working.FilterTrigger);
  capture_->setChecked(working.StartStopCapture);
  notifyBox_->setChecked(working.Notify);
  transmit_->setChecked(working.Transmit);
  (working.TransmitOne ? onePacket_ : initiate_)->setChecked(true);
  ShowTime();
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{time_, filter_, capture_, notifyBox_, transmit_,
                                                                    initiate_, onePacket_})
    connect(b, &QAbstractButton::clicked, this, [this] { UpdateControls(); });
  connect(now_, &QPushButton::clicked, this, [this] {
    model_.Now();
    ShowTime();
  });
  connect(notify_, &QPushButton::clicked, this, [this] {
    if (!TriggerNotificationDialog()) return;
    TriggerNotificationDialog()(model_.Working());
    // The notification settings reach the trigger's section even when this dialog is cancelled.
    model_.Working().Save();
    UpdateControls();
  });
  timeEdit_->installEventFilter(this);
  dateEdit_->installEventFilter(this);
  dateEdit_->setReadOnly(true);
  connect(timeEdit_, &QLineEdit::editingFinished, this, [this] {
    model_.SetTimeText(timeEdit_->text().toStdString());
    ShowTime();
  });
  UpdateControls();
}

// The list goes before the model it paints (children would go after it).
TriggerDialog::~TriggerDialog() { delete list_; }

void TriggerDialog::ShowTime() {
  timeEdit_->setText(Q(model_.TimeText()));
  dateEdit_->setText(Q(model_.DateText()));
}

void TriggerDialog::UpdateControls() {
  Trigger& t = model_.Working();
  t.TimeTrigger = time_->isChecked();
  t.FilterTrigger = filter_->isChecked();
  t.StartStopCapture = capture_->isChecked();
  t.Notify = notifyBox_->isChecked();
  t.Transmit = transmit_->isChecked();
  t.TransmitOne = onePacket_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{timeEdit_, dateEdit_, now_}) w->setEnabled(model_.TimeControlsEnabled());
  if (list_ != nullptr) list_->setEnabled(model_.FilterListEnabled());
  if (header_ != nullptr) header_->setEnabled(model_.FilterListEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{capture_, notifyBox_, transmit_}) w->setEnabled(model_.ReactionsEnabled());
  const bool dialogThere = static_cast<bool>(TriggerNotificationDialog());
  notify_->setEnabled(model_.NotificationEnabled() && dialogThere);
  notify_->setToolTip(dialogThere ? QString() : "The notification settings are not available in this build.");
  initiate_->setEnabled(model_.TransmitChoiceEnabled());
  onePacket_->setEnabled(model_.TransmitChoiceEnabled());
}

// The arrow keys step the time field under the caret, or the date by a day.
bool TriggerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      const bool up = key->key() == Qt::Key_Up;
      if (watched == timeEdit_) {
        model_.SetTimeText(timeEdit_->text().toStdString());
        const TimeStep step = model_.StepTime(timeEdit_->cursorPosition(), up);
        ShowTime();
        timeEdit_->setSelection(step.selectionStart, step.selectionEnd - step.selectionStart);
        return true;
      }
      if (watched == dateEdit_) {
        model_.StepDate(up);
        ShowTime();
        dateEdit_->selectAll();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TriggerDialog::accept() {
  model_.SetTimeText(timeEdit_->text().toStdString());
  UpdateControls();
  model_.Store();
  if (FiltDoc* doc = CurrentFiltDoc()) SaveFilterDocument(*doc, *messages_);
  QDialog::accept();
}

std::function<bool(Trigger& working)>& TriggerNotificationDialog() {
  static std::function<bool(Trigger& working)> dialog;
  return dialog;
}

bool EditTrigger(QWidget* parent, Trigger& live) {
  Trigger working;
  working.Assign(live);
  TriggerDialog dialog(parent, working, CurrentFiltDoc());
  if (dialog.exec() != QDialog::Accepted) return false;
  ApplyEditedTrigger(live, working);
  return true;
}

}  // namespace zx
