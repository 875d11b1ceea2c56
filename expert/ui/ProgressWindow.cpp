#include "expert/ui/ProgressWindow.h"
#include "expert/ui/Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tw::ui {

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("ReadTraceFileForm");
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  frames_ = new TextBox(this, Qt::AlignRight | Qt::AlignVCenter, 90);
  frames_->setText("0");
  duration_ = new TextBox(this, Qt::AlignRight | Qt::AlignVCenter, 90);
  duration_->setText("00:00:00");
  form->addRow("Reading Packet:", frames_);
  form->addRow("Trace Duration:", duration_);
  layout->addLayout(form);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  layout->addWidget(bar_);
  percent_ = new QLabel(this);
  percent_->setAlignment(Qt::AlignCenter);
  layout->addWidget(percent_);
  button_ = new QPushButton("&Stop", this);
  layout->addWidget(button_, 0, Qt::AlignCenter);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (model_) model_->CancelButtonClick();
    Paint();
  });
  timer_ = new QTimer(this);
  timer_->setInterval(ReadTraceFileModel::kTimerIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  setMinimumWidth(340);
}

void ProgressWindow::Show(ReadTraceFileModel& model) {
  model_ = &model;
  Paint();
  show();
  raise();
  timer_->start();
  sinceEvents_.start();
  calls_ = 0;
  QApplication::processEvents();
}

void ProgressWindow::Yield() {
  // Looking at the clock costs more than a frame's decoding; look every 256 frames.
  if ((++calls_ & 0xFF) != 0) return;
  if (sinceEvents_.elapsed() < 30) return;
  sinceEvents_.restart();
  QApplication::processEvents();
  if (onYield && model_) onYield(calls_);
}

void ProgressWindow::WaitForClose(ReadTraceFileModel& model) {
  model_ = &model;
  Tick();
  if (closeAtOnce && model.cancelCaption == "&OK") model.CancelButtonClick();
  if (model.ReadyToClose()) return;
  QEventLoop loop;
  QTimer check;
  check.setInterval(20);
  connect(&check, &QTimer::timeout, &loop, [&] {
    if (model.ReadyToClose()) loop.quit();
  });
  check.start();
  loop.exec();
}

void ProgressWindow::Close() {
  timer_->stop();
  hide();
  model_ = nullptr;
}

void ProgressWindow::Tick() {
  if (!model_) return;
  const QWidget* main = parentWidget();
  model_->ShowProgressTimerTimer(main && main->isMinimized());
  Paint();
}

void ProgressWindow::Paint() {
  if (!model_) return;
  setWindowTitle(QString::fromStdString(model_->caption));
  frames_->setText(QString::fromStdString(model_->frameCountText));
  duration_->setText(QString::fromStdString(model_->traceDurationText));
  percent_->setText(QString::fromStdString(model_->pctCompleteText));
  bar_->setValue(model_->progress);
  button_->setText(QString::fromStdString(model_->cancelCaption));
  if (QWidget* main = parentWidget(); main && main->isMinimized())
    main->setWindowTitle(QString::fromStdString(model_->applicationTitle));
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // Closing the window while reading stops the read; the window goes when the read is done.
  if (model_) model_->FormClose();
  event->ignore();
}

void ProgressWindow::reject() {
  if (model_) model_->CancelButtonClick();
  Paint();
}

}  // namespace tw::ui
