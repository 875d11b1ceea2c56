// The problem analysis window.

#include "expert/ui/ProblemWindowUi.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

ProblemWindowUi::ProblemWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent)
    : QWidget(parent, Qt::Window), a_(a), toolbox_(toolbox) {
  setWindowTitle(QStringLiteral("Problem Analysis"));
  auto* layout = new QVBoxLayout(this);
  auto* who = new QFormLayout;
  source_ = new QLabel(this);
  destination_ = new QLabel(this);
  who->addRow(QStringLiteral("Source:"), source_);
  who->addRow(QStringLiteral("Destination:"), destination_);
  layout->addLayout(who);
  for (int side = 0; side < 2; ++side) {
    layout->addWidget(new QLabel(side == 0 ? QStringLiteral("Source to Destination Problem Summary")
                                           : QStringLiteral("Destination to Source Problem Summary"),
                                 this));
    for (int i = 0; i < 5; ++i) {
      auto* box = new QLabel(this);
      box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      box->setMinimumWidth(420);
      lines_[static_cast<std::size_t>(side * 5 + i)] = box;
      layout->addWidget(box);
    }
  }
}

void ProblemWindowUi::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Run();
}

void ProblemWindowUi::Run() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ProblemWindow w = RunProblemAnalysis(a_, toolbox_.selection(), toolbox_.ribbon());
  QApplication::restoreOverrideCursor();
  setWindowTitle(Q(w.caption));
  source_->setText(Q(w.source));
  destination_->setText(Q(w.destination));
  for (std::size_t i = 0; i < 5; ++i) {
    lines_[i]->setText(i < w.forward.size() ? Q(w.forward[i]) : QString());
    lines_[i + 5]->setText(i < w.reverse.size() ? Q(w.reverse[i]) : QString());
  }
  // Every line whole: the boxes are at least as wide as the longest line now shown.
  int widest = 420;
  for (QLabel* box : lines_) widest = std::max(widest, box->sizeHint().width());
  for (QLabel* box : lines_) box->setMinimumWidth(widest);
}

}  // namespace tw::ui
