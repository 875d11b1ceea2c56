// The problem analysis window.

#include "expert/ui/ProblemWindowUi.h"

#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

ProblemWindowUi::ProblemWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      a_(a),
      toolbox_(toolbox) {
  setWindowTitle(QStringLiteral("Problem Analysis"));
  auto* layout = new QVBoxLayout(this);
  // A single border: the window keeps the size of its lines (no resize frame, no minimise or
  // maximise buttons) and grows with a longer line.
  layout->setSizeConstraint(QLayout::SetFixedSize);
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

void ProblemWindowUi::PlaceCentred() {
  if (QLayout* l = layout()) l->activate();
  adjustSize();
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // The frame (title bar and borders) counts once a window manager has framed the window.
  const QRect area = screen->availableGeometry();
  const QSize outer = frameGeometry().size();
  move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void ProblemWindowUi::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Run();
  // Each opening (not a window brought back from the task bar) is centred, at the size the
  // filled window has; the window is not on the screen yet, so it appears there. A window
  // manager may place a window shown again elsewhere (and it adds its frame only now): once the
  // window is on the screen it is centred again, with its frame.
  if (!event->spontaneous()) {
    PlaceCentred();
    CentreOnceFramed(20);
  }
}

void ProblemWindowUi::CentreOnceFramed(int triesLeft) {
  QTimer::singleShot(50, this, [this, triesLeft] {
    if (!isVisible()) return;
    // Framed (or a platform without frames, after a second): centred with the frame.
    if (frameGeometry().size() != size() || triesLeft <= 0) PlaceCentred();
    else CentreOnceFramed(triesLeft - 1);
  });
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
