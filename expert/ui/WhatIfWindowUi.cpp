// The what-if window.

#include "expert/ui/WhatIfWindowUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

WhatIfWindowUi::WhatIfWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent)
    : QWidget(parent, Qt::Window), a_(a), toolbox_(toolbox) {
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  auto* groups = new QHBoxLayout;
  auto* net = new QGroupBox(QStringLiteral("Protocol/Network"), this);
  auto* app = new QGroupBox(QStringLiteral("Application"), this);
  auto* nf = new QFormLayout(net);
  auto* af = new QFormLayout(app);
  struct Spin { const char* label; int min, max; QFormLayout* form; };
  const Spin spins[] = {{"Ave Send Packet Size", 18, 18200, nf}, {"Ave Receive Packet Size", 18, 18200, nf},
                        {"Latency (ms)", 0, 10000, nf},          {"Contention (ms)", 0, 10000, nf},
                        {"Packet Send Ratio", 1, 100, nf},       {"to Receive Ratio", 1, 100, nf},
                        {"Simultaneous Users", 1, 1000, af},     {"Packets Per Transaction", 2, 10000, af},
                        {"Client Processing (ms)", 0, 10000, af}, {"Host Processing (ms)", 0, 10000, af}};
  for (std::size_t i = 0; i < spins_.size(); ++i) {
    spins_[i] = new BetterSpinEdit(this);
    spins_[i]->SetRange(spins[i].min, spins[i].max);
    spins_[i]->setFixedWidth(80);
    spins[i].form->addRow(QString::fromLatin1(spins[i].label), spins_[i]);
    spins_[i]->onChange = [this](int) { Fill(); };
  }
  fullDuplex_ = new QCheckBox(QStringLiteral("Full Duplex"), this);
  fullDuplex_->setChecked(true);
  af->addRow(fullDuplex_);
  groups->addWidget(net);
  groups->addWidget(app);
  auto* restore = new QPushButton(QStringLiteral("&Restore Original Values"), this);
  auto* copy = new QPushButton(QStringLiteral("Copy"), this);
  copy->setToolTip(QStringLiteral("Copy selected portion of table to clipboard"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(restore);
  buttons->addWidget(copy);
  buttons->addStretch();
  table_ = new QTableWidget(this);
  table_->verticalHeader()->hide();
  table_->setFont(QFont(QStringLiteral("Courier"), 10));
  table_->horizontalHeader()->setFont(QApplication::font());
  table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(table_->font()).height() + 4);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  layout->addWidget(heading_);
  layout->addWidget(table_, 1);
  connect(fullDuplex_, &QCheckBox::toggled, this, [this] { Fill(); });
  connect(restore, &QPushButton::clicked, this, [this] { Load(latency_, w_.forward); });
  connect(copy, &QPushButton::clicked, this, [this] {
    const QList<QTableWidgetSelectionRange> r = table_->selectedRanges();
    if (r.isEmpty()) return;
    // Row 0 of the model is the header; the table's rows start at the model's row 1.
    QApplication::clipboard()->setText(Q(WhatIfCopyText(w_, r.front().topRow() + 1, r.front().leftColumn(),
                                                        r.front().bottomRow() + 1, r.front().rightColumn())));
  });
  resize(660, 560);
}

void WhatIfWindowUi::Load(const LatencyWindow& latency, bool forward) {
  latency_ = latency;
  loading_ = true;
  const bool tr = a_.topology == kTokenRing;
  w_ = LoadWhatIfWindow(latency, toolbox_.selection(), forward, tr);
  spins_[0]->SetRange(tr ? 18 : 64, tr ? 18200 : 1518);
  spins_[1]->SetRange(tr ? 18 : 64, tr ? 18200 : 1518);
  const WhatIfValues& v = w_.values;
  const int values[] = {v.averageSend, v.averageReceive, v.latency, v.contention, v.sendRatio,
                        v.receiveRatio, v.users, v.packetsPerTransaction, v.client, v.host};
  for (std::size_t i = 0; i < spins_.size(); ++i) spins_[i]->SetValue(values[i]);
  fullDuplex_->setChecked(v.fullDuplex);
  setWindowTitle(Q(w_.caption));
  heading_->setText(Q(w_.heading));
  heading_->setStyleSheet(forward ? QStringLiteral("color: blue") : QStringLiteral("color: teal"));
  loading_ = false;
  Fill();
}

void WhatIfWindowUi::Fill() {
  if (loading_) return;
  WhatIfValues& v = w_.values;
  int* fields[] = {&v.averageSend, &v.averageReceive, &v.latency, &v.contention, &v.sendRatio,
                   &v.receiveRatio, &v.users, &v.packetsPerTransaction, &v.client, &v.host};
  for (std::size_t i = 0; i < spins_.size(); ++i) *fields[i] = spins_[i]->Value();
  v.fullDuplex = fullDuplex_->isChecked();
  RefillWhatIf(w_, a_.topology == kTokenRing);
  loading_ = true;
  spins_[7]->SetValue(v.packetsPerTransaction);
  loading_ = false;
  table_->clear();
  table_->setColumnCount(6);
  table_->setRowCount(static_cast<int>(w_.table.size()) - 1);
  QStringList headings;
  for (const std::string& h : w_.table[0]) headings << Q(h);
  table_->setHorizontalHeaderLabels(headings);
  // The designed widths, widened where a heading or a cell ("Send/Rcv", a long rate) needs more.
  const int widths[] = {67, 118, 98, 93, 63, 103};
  const QFontMetrics header(table_->horizontalHeader()->font());
  const QFontMetrics cells(table_->font());
  for (int c = 0; c < 6; ++c) {
    int width = std::max(widths[c], header.horizontalAdvance(headings[c]) + 12);
    for (std::size_t r = 1; r < w_.table.size(); ++r)
      width = std::max(width, cells.horizontalAdvance(Q(w_.table[r][static_cast<std::size_t>(c)])) + 12);
    table_->setColumnWidth(c, width);
  }
  for (std::size_t r = 1; r < w_.table.size(); ++r) {
    for (std::size_t c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(Q(w_.table[r][c]));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setBackground(r % 2 ? QColor(Qt::white) : QColor(Qt::cyan));
      table_->setItem(static_cast<int>(r - 1), static_cast<int>(c), item);
    }
  }
}

}  // namespace tw::ui
