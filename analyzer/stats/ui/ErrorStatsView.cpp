#include "analyzer/stats/ui/ErrorStatsView.h"

#include "analyzer/base/NumberFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/stats/ui/StatsGrids.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace zx {

using zw::Q;

class TErrorStatsView::Grid : public BarTableGrid {
 public:
  Grid(QWidget* parent, ErrorStatsModel& m)
      : BarTableGrid(parent, {{"Error Type", "Percentage", "%", "Packets"},
                              {m.Rows().labels.begin(), m.Rows().labels.begin() + std::ptrdiff_t(m.Rows().count)},
                              [&m](int i) { return m.FractionOf(i); },
                              [&m](int i) { return Q(FormatNumberUInt(m.errors[std::size_t(i)])); },
                              [&m] { return m.Scale(); },
                              Q(FormatNumberUInt(0xFFFFFFFFu))}) {}
};

TErrorStatsView::TErrorStatsView(std::unique_ptr<NetCounterSource> source, PktProcMgr* chain, QWidget* parent)
    : LayoutDialog(parent, 1009), source_(std::move(source)), model_(chain) {
  setWindowTitle("Error Statistics");
  resize(560, 16 * int(model_.Rows().count) + 82);
  // Narrower or lower than its grid, the window scrolls.
  QVBoxLayout* layout = zw::ScrollingContents(*this);
  grid_ = new Grid(this, model_);
  layout->addWidget(grid_);
  layout->addStretch(1);
  auto* row = new QHBoxLayout;
  auto* down = new QPushButton("Down", this);
  auto* up = new QPushButton("Up", this);
  scaleButton_ = new QPushButton(this);
  scaleButton_->setFixedWidth(44);
  row->addWidget(new QLabel("Scale:", this));
  row->addWidget(down);
  row->addWidget(up);
  row->addWidget(scaleButton_);
  row->addStretch(1);
  layout->addLayout(row);
  auto showScale = [this] {
    scaleButton_->setText(Q(model_.ScaleText()));
    grid_->update();
  };
  connect(down, &QPushButton::clicked, this, [this, showScale] { model_.SetScale(model_.Scale() - 1); showScale(); });
  connect(up, &QPushButton::clicked, this, [this, showScale] { model_.SetScale(model_.Scale() + 1); showScale(); });
  connect(scaleButton_, &QPushButton::clicked, this, [this, showScale] { model_.ScaleButton(CtrlHeld()); showScale(); });
  showScale();
  // The ring's counts arrive with the packets; only the adapter's counters are read by a timer.
  model_.changed = [this] { grid_->update(); };
  if (model_.Rows().adapterCounters) {
    connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
    timer_.start(1000);
    Refresh();
  }
}

TErrorStatsView::~TErrorStatsView() { model_.changed = nullptr; }

void TErrorStatsView::Refresh() {
  model_.Refresh(*source_);
  grid_->update();
}

void TErrorStatsView::ClearCounters() {
  model_.ClearCounters();
  grid_->update();
}
}  // namespace zx
