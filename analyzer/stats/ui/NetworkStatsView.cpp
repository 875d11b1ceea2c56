#include "analyzer/stats/ui/NetworkStatsView.h"

#include <algorithm>

#include "analyzer/base/NumberFormat.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/stats/ui/StatsGrids.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace zx {

using zw::Q;

class TNetworkStatsView::CountersGrid : public TMiniGrid {
 public:
  CountersGrid(QWidget* parent, NetworkStatsModel& model)
      : TMiniGrid(parent, 2, 4),
        model_(model),
        // A count cell holds ten digits with their separators whatever the window's width.
        valueWidth_(QFontMetrics(TextFont(), this).horizontalAdvance(Q(FormatNumberUInt64(9'999'999'999ull))) + 8) {
    setMinimumHeight(34);
    setMinimumWidth(2 * (130 + valueWidth_));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  int RowHeight(int) override { return 16; }
  int ColumnWidth(int c) override { return c % 2 == 0 ? 130 : std::max(valueWidth_, (width() - 260) / 2); }
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override {
    static const char* labels[2][2] = {{"Packets received:", "Packets sent:"}, {"Bytes received:", "Bytes sent:"}};
    const int align = Qt::AlignRight | Qt::AlignVCenter;
    if (column % 2 == 0) {
      PaintHeaderCell(p, r, align, labels[row][column / 2]);
      return;
    }
    const std::uint64_t v = row == 0 ? (column == 1 ? model_.packetsReceived : model_.packetsSent)
                                     : (column == 1 ? model_.bytesReceived : model_.bytesSent);
    PaintTextCell(p, r, align, Q(FormatNumberUInt64(v)));
  }

 private:
  NetworkStatsModel& model_;
  int valueWidth_;
};
class TNetworkStatsView::UtilGrid : public BarTableGrid {
 public:
  UtilGrid(QWidget* parent, NetworkStatsModel& m)
      : BarTableGrid(parent, {{"Utilization", "Percentage", "%", "Kbit/s"},
                              {"Average receive:", "Sampled receive:", "Average transmit:"},
                              [&m](int i) { return i == 0 ? m.avgReceiveUtil : i == 1 ? m.sampledReceiveUtil : m.avgTransmitUtil; },
                              [&m](int i) {
                                return Q(FormatNumberDouble(
                                    i == 0 ? m.avgReceiveKbits : i == 1 ? m.sampledReceiveKbits : m.avgTransmitKbits, 3));
                              },
                              [&m] { return m.Scale(); },
                              // Ten gigabits a second.
                              Q(FormatNumberDouble(10'000'000.0, 3))}) {}
};

TNetworkStatsView::TNetworkStatsView(std::unique_ptr<NetCounterSource> source, QWidget* parent)
    : LayoutDialog(parent, 1008), source_(std::move(source)) {
  setWindowTitle("Network Statistics");
  resize(560, 190);
  // Narrower or lower than its grids, the window scrolls.
  QVBoxLayout* layout = zw::ScrollingContents(*this);
  counters_ = new CountersGrid(this, model_);
  util_ = new UtilGrid(this, model_);
  layout->addWidget(counters_);
  layout->addWidget(util_);
  layout->addStretch(1);
  auto* row = new QHBoxLayout;
  auto* down = new QPushButton("Down", this);
  auto* up = new QPushButton("Up", this);
  scaleButton_ = new QPushButton(this);
  scaleButton_->setFixedWidth(44);
  period_ = new QLineEdit(QString::number(model_.SamplePeriod()), this);
  period_->setValidator(new QIntValidator(NetworkStatsModel::kMinPeriod, NetworkStatsModel::kMaxPeriod, period_));
  period_->setFixedWidth(40);
  row->addWidget(new QLabel("Scale:", this));
  row->addWidget(down);
  row->addWidget(up);
  row->addWidget(scaleButton_);
  row->addStretch(1);
  row->addWidget(new QLabel("Sample period:", this));
  row->addWidget(period_);
  row->addWidget(new QLabel("seconds", this));
  layout->addLayout(row);
  auto showScale = [this] {
    scaleButton_->setText(Q(model_.ScaleText()));
    util_->update();
  };
  connect(down, &QPushButton::clicked, this, [this, showScale] { model_.ScaleDown(); showScale(); });
  connect(up, &QPushButton::clicked, this, [this, showScale] { model_.ScaleUp(); showScale(); });
  connect(scaleButton_, &QPushButton::clicked, this, [this, showScale] { model_.ScaleButton(CtrlHeld()); showScale(); });
  connect(period_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.PeriodTextChanged(text.toStdString()); });
  showScale();
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_.start(1000);
  Refresh();
}

TNetworkStatsView::~TNetworkStatsView() = default;

void TNetworkStatsView::Refresh() {
  model_.Refresh(*source_);
  counters_->update();
  util_->update();
}
}  // namespace zx
