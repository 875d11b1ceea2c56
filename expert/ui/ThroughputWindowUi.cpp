// The throughput window.

#include "expert/ui/ThroughputWindowUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "expert/ui/ToolboxCharts.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

struct ThroughputWindowUi::Side : FigureSide {
  using FigureSide::FigureSide;
};

ThroughputWindowUi::ThroughputWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent)
    : QWidget(parent, Qt::Window), a_(a), toolbox_(toolbox) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Packet Sample Window"), this));
  window_ = new BetterSpinEdit(this);
  window_->SetRange(4, 20);
  window_->SetValue(8);
  window_->setMaxLength(4);
  window_->setFixedWidth(65);
  window_->setToolTip(QStringLiteral("\"Sliding window\" for calculating throughput"));
  top->addWidget(window_);
  auto* recalc = new QPushButton(QStringLiteral("Recalc"), this);
  recalc->setDefault(true);
  top->addWidget(recalc);
  bits_ = new QCheckBox(QStringLiteral("Show Kbits/Second"), this);
  top->addWidget(bits_);
  top->addStretch();
  layout->addLayout(top);
  for (std::size_t s = 0; s < 2; ++s) {
    sides_[s] = std::unique_ptr<Side>(new Side(this, layout, "", {"Minimum", "Maximum", "Average", "Ave Contention"},
                         {"Total", "Average Size (bytes)", "Average Payload (bytes)", "Protocol Overhead", "Bytes",
                          "Duration"},
                         nullptr));
    connect(sides_[s]->copyData, &QPushButton::clicked, this, [this, s] {
      QApplication::clipboard()->setText(Q(ThroughputCopyText(w_, toolbox_.selection(), s == 1)));
    });
  }
  connect(recalc, &QPushButton::clicked, this, [this] { Run(); });
  window_->onChange = [this](int) { Run(); };
  connect(bits_, &QCheckBox::toggled, this, [this] { Run(); });
}

ThroughputWindowUi::~ThroughputWindowUi() = default;

void ThroughputWindowUi::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Run();
}

void ThroughputWindowUi::Run() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  w_ = RunThroughputAnalysis(a_, toolbox_.selection(), window_->Value(), bits_->isChecked() ? 8 : 1);
  QApplication::restoreOverrideCursor();
  setWindowTitle(Q(w_.caption));
  for (std::size_t s = 0; s < 2; ++s) {
    const ThroughputDirection& d = s == 0 ? w_.forward : w_.reverse;
    sides_[s]->group->setTitle(Q(w_.unitCaption));
    sides_[s]->Show(s == 0 ? w_.forwardHeading : w_.reverseHeading, d.notes,
                    {d.minimum, d.maximum, d.average, d.contention},
                    {d.totalPackets, d.averageSize, d.averagePayload, d.overhead, d.totalBytes, d.duration}, d.chart,
                    d.figures);
  }
}

}  // namespace tw::ui
