// The latency window.

#include "expert/ui/LatencyWindowUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "expert/ui/ToolboxCharts.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

struct LatencyWindowUi::Side : FigureSide {
  using FigureSide::FigureSide;
  QPushButton* whatIf = nullptr;
};

LatencyWindowUi::LatencyWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent,
                                 std::function<void(bool)> whatIf)
    : QWidget(parent, Qt::Window), a_(a), toolbox_(toolbox), whatIf_(std::move(whatIf)) {
  // On a small screen the window's contents scroll.
  QVBoxLayout* layout = zw::ScrollingContents(*this);
  auto* top = new QHBoxLayout;
  localMedia_ = new QCheckBox(QStringLiteral("Include Local Media Transmission Time"), this);
  localMedia_->setChecked(true);
  localMedia_->setToolTip(QStringLiteral("Add in transmission time on local media"));
  top->addWidget(localMedia_);
  auto* how = new QGroupBox(QStringLiteral("Measure Latency Using"), this);
  auto* howLayout = new QVBoxLayout(how);
  const char* items[] = {"All Command/Response Packets", "Only Command/Small Response Packets",
                         "Only Command/Large Response Packets"};
  for (std::size_t i = 0; i < 3; ++i) {
    measure_[i] = new QRadioButton(QString::fromLatin1(items[i]), how);
    howLayout->addWidget(measure_[i]);
    connect(measure_[i], &QRadioButton::toggled, this, [this](bool on) {
      if (on) Run();
    });
  }
  measure_[0]->setChecked(true);
  top->addWidget(how);
  layout->addLayout(top);
  for (std::size_t s = 0; s < 2; ++s) {
    auto* whatIfButton = new QPushButton(QStringLiteral("\"What If\" Analysis"), this);
    sides_[s] = std::unique_ptr<Side>(new Side(this, layout, "Latency (in milliseconds)",
                         {"Minimum Round Trip", "Maximum Round Trip", "Average Round Trip", "Average Contention"},
                         {"Total", "Send-to-Receive Ratio", "Average Send Size", "Average Receive Size", "Duration"},
                         whatIfButton));
    sides_[s]->whatIf = whatIfButton;
    connect(sides_[s]->copyData, &QPushButton::clicked, this, [this, s] {
      QApplication::clipboard()->setText(Q(LatencyCopyText(w_, toolbox_.selection(), s == 1)));
    });
    connect(whatIfButton, &QPushButton::clicked, this, [this, s] {
      if (whatIf_) whatIf_(s == 0);
    });
  }
  connect(localMedia_, &QCheckBox::toggled, this, [this] { Run(); });
}

LatencyWindowUi::~LatencyWindowUi() = default;

void LatencyWindowUi::setVisible(bool visible) {
  if (visible && !isVisible()) FitSidesToScreen();
  QWidget::setVisible(visible);
}

// Side by side, each side's chart with its three buttons makes the window wider than an 800-pixel
// screen: there (or in a window made narrower) the "What If" button goes under the copy buttons,
// so the window shows it without scrolling sideways.
void LatencyWindowUi::FitSidesToScreen() {
  const QScreen* s = screen();
  if (s == nullptr || !sides_[1]) return;
  const QRect area = s->availableGeometry();
  // The page's layout, measured again after each change (the toolkit would measure it at its next
  // round, after the show).
  QLayout* page = sides_[0]->buttons;
  while (auto* up = qobject_cast<QLayout*>(page->parent())) page = up;
  const auto pageSize = [page] {
    page->invalidate();
    page->activate();
    return page->totalSizeHint();
  };
  for (const auto& side : sides_) side->PlaceExtraBelow(false);
  // Before the first show the window manager's frame is not known yet: room for one is kept.
  const QSize frame = (frameGeometry().size() - geometry().size()).expandedTo(QSize(16, 32));
  // A page taller than the screen scrolls down, and its scroll bar takes room across.
  const auto bar = [&](const QSize& size) {
    return size.height() + frame.height() > area.height() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
  };
  const QSize wide = pageSize();
  wideWidth_ = wide.width() + bar(wide);
  // A size of its own (restored) is kept: the sides are laid out for it.
  const int room = testAttribute(Qt::WA_Resized) ? std::min(width(), area.width() - frame.width()) : area.width() - frame.width();
  PlaceSides(wideWidth_ > room);
  const QSize chosen = pageSize();
  // The window opens at the size of the arrangement chosen, with room for that scroll bar.
  if (auto* scrolling = findChild<zw::ScrollingPage*>()) scrolling->updateGeometry();
  if (layout() != nullptr) layout()->invalidate();
  if (!testAttribute(Qt::WA_Resized)) resize(chosen.width() + bar(chosen), chosen.height());
}

void LatencyWindowUi::PlaceSides(bool narrow) {
  narrow_ = narrow;
  for (const auto& side : sides_) side->PlaceExtraBelow(narrow);
}

void LatencyWindowUi::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Made wider or narrower by the user: the sides follow.
  if (isVisible() && wideWidth_ > 0 && (wideWidth_ > width()) != narrow_) PlaceSides(!narrow_);
}

void LatencyWindowUi::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Run();
}

void LatencyWindowUi::Run() {
  if (!sides_[1]) return;  // still being built
  const LatencyMeasure m = measure_[1]->isChecked()   ? LatencyMeasure::SmallResponses
                           : measure_[2]->isChecked() ? LatencyMeasure::LargeResponses
                                                      : LatencyMeasure::All;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  w_ = RunLatencyAnalysis(a_, toolbox_.selection(), localMedia_->isChecked(), m);
  QApplication::restoreOverrideCursor();
  setWindowTitle(Q(w_.caption));
  for (std::size_t s = 0; s < 2; ++s) {
    const LatencyDirection& d = s == 0 ? w_.forward : w_.reverse;
    sides_[s]->Show(s == 0 ? w_.forwardHeading : w_.reverseHeading, d.notes,
                    {d.minimum, d.maximum, d.average, d.contention},
                    {d.totalPackets, d.ratio, d.averageSendSize, d.averageReceiveSize, d.duration}, d.chart, d.figures);
    sides_[s]->whatIf->setEnabled(d.figures);
  }
}

}  // namespace tw::ui
