// The packet-level toolbox and the analysis windows it opens.

#include "expert/ui/ToolboxWindows.h"
#include "platform/ui/QtText.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

namespace tw::ui {

namespace {

using zw::Q;

QLabel* Panel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setMinimumWidth(90);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QFont SmallFont() {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(8);
  return f;
}


// One direction of the throughput and latency windows: heading, figures, packet counts, chart,
// copy buttons and notes.
struct FigureSide {
  QLabel* heading = nullptr;
  QLabel* notes = nullptr;
  QGroupBox* group = nullptr;
  std::vector<QLabel*> figures, packets;
  QLabel* chart = nullptr;
  QPushButton *copyGraphic = nullptr, *copyData = nullptr;

  FigureSide(QWidget* w, QVBoxLayout* layout, const char* groupTitle, std::initializer_list<const char*> figureNames,
             std::initializer_list<const char*> packetNames, QPushButton* extra) {
    heading = new QLabel(w);
    notes = new QLabel(QStringLiteral("Notes"), w);
    notes->setWordWrap(true);
    notes->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto table = [](QGroupBox* box, std::initializer_list<const char*> names, std::vector<QLabel*>& panels) {
      auto* g = new QGridLayout(box);
      int row = 0;
      for (const char* name : names) {
        panels.push_back(Panel(box));
        g->addWidget(new QLabel(QString::fromLatin1(name), box), row, 0);
        g->addWidget(panels.back(), row++, 1);
      }
    };
    group = new QGroupBox(QString::fromLatin1(groupTitle), w);
    table(group, figureNames, figures);
    auto* pk = new QGroupBox(QStringLiteral("Packets"), w);
    table(pk, packetNames, packets);
    chart = new QLabel(w);
    chart->setFixedSize(140, 125);
    copyGraphic = new QPushButton(QStringLiteral("Copy graphic"), w);
    copyGraphic->setToolTip(QStringLiteral("Copy graphic to clipboard"));
    copyData = new QPushButton(QStringLiteral("Copy data"), w);
    copyData->setToolTip(QStringLiteral("Copy data to clipboard"));
    auto* row = new QHBoxLayout;
    row->addWidget(group);
    row->addWidget(pk);
    auto* chartColumn = new QVBoxLayout;
    chartColumn->addWidget(chart);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyGraphic);
    buttons->addWidget(copyData);
    if (extra) buttons->addWidget(extra);
    chartColumn->addLayout(buttons);
    row->addLayout(chartColumn);
    layout->addWidget(heading);
    layout->addLayout(row);
    layout->addWidget(notes);
    QObject::connect(copyGraphic, &QPushButton::clicked, w, [this] { QApplication::clipboard()->setPixmap(chart->pixmap()); });
  }

  void Show(const std::string& head, const std::string& note, const std::vector<std::string>& f,
            const std::vector<std::string>& p, const BarChartData& data, bool shown) {
    heading->setText(Q(head));
    notes->setText(Q(note.empty() ? "Notes" : note));
    for (std::size_t i = 0; i < figures.size() && i < f.size(); ++i) figures[i]->setText(Q(f[i]));
    for (std::size_t i = 0; i < packets.size() && i < p.size(); ++i) packets[i]->setText(Q(p[i]));
    chart->setVisible(shown);
    if (shown) chart->setPixmap(QPixmap::fromImage(PaintBarChart(data, 140, 125)));
    copyGraphic->setEnabled(shown);
    copyData->setEnabled(shown);
  }
};

}  // namespace

// ---- Ribbonview ------------------------------------------------------------------------------

RibbonView::RibbonView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  resize(1280, 200);
}

void RibbonView::SetRibbon(const Ribbon* ribbon) {
  ribbon_ = ribbon;
  setFixedSize(1280, std::max(ribbon ? ribbon->height : 0, 100));
  update();
}

void RibbonView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), Qt::white);
  p.setPen(Qt::blue);
  p.drawLine(40, 0, 40, height());
  if (!ribbon_) return;
  p.setFont(SmallFont());
  const QFontMetrics fm(p.font());
  const QRect visible = event->rect().adjusted(0, -14, 0, 14);
  for (const RibbonBreak& b : ribbon_->breaks) {
    if (b.y < visible.top() || b.y > visible.bottom()) continue;
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawLine(41, b.y, width(), b.y);
    p.setPen(Qt::black);
    p.drawText(46, b.y + fm.ascent() + 1, Q(b.text));
  }
  for (const RibbonRow& r : ribbon_->rows) {
    if (r.y < visible.top() || r.y > visible.bottom()) continue;
    const int L = r.arrowLength, y = r.y;
    const QColor colour = r.missing ? QColor(0xC0, 0xC0, 0xC0) : r.forward ? QColor(Qt::blue) : QColor(0, 128, 128);
    QPolygon arrow;
    if (r.forward)
      arrow << QPoint(42, y - 5) << QPoint(42 + L - 3, y - 5) << QPoint(42 + L, y) << QPoint(42 + L - 3, y + 6)
            << QPoint(42, y + 6);
    else
      arrow << QPoint(45, y - 5) << QPoint(45 + L - 3, y - 5) << QPoint(45 + L - 3, y + 6) << QPoint(45, y + 6)
            << QPoint(42, y);
    p.setPen(colour);
    p.setBrush(colour);
    p.drawPolygon(arrow);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    if (!r.number.empty()) p.drawText(1, y - 6 + fm.ascent(), Q(r.number));
    const QString summary = Q(r.summary);
    p.drawText(46 + L, y - 6 + fm.ascent(), summary);
    if (!r.notes.empty()) {
      p.setPen(Qt::red);
      p.drawText(46 + L + fm.horizontalAdvance(summary), y - 6 + fm.ascent(), Q(r.notes));
    }
  }
}

// ---- Bar chart -------------------------------------------------------------------------------

QImage PaintBarChart(const BarChartData& chart, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QApplication::palette().color(QPalette::Button));
  QPainter p(&image);
  const ChartLayout l = LayOutChart(chart, width, height);
  p.setFont(SmallFont());
  p.setPen(Qt::black);
  p.drawLine(l.axis[0], l.axis[1], l.axis[0], l.axis[3]);
  p.drawLine(l.axis[0], l.axis[3], l.axis[2], l.axis[3]);
  for (int i = 0; i < 2; ++i) p.drawLine(l.axis[0] - 3, l.tickY[static_cast<std::size_t>(i)], l.axis[0], l.tickY[static_cast<std::size_t>(i)]);
  const QFontMetrics fm(p.font());
  p.drawText(2, l.tickY[0] + fm.ascent() / 2, Q(l.topLabel));
  p.drawText(2, l.tickY[1] + fm.ascent() / 2, Q(l.halfLabel));
  for (std::size_t b = 0; b < l.bars.size(); ++b) {
    const ChartRect& r = l.bars[b];
    const auto v = static_cast<std::size_t>(l.barIndex[b]);
    p.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), QColor::fromRgb(chart.colours[v]));
  }
  // Each label under its bar's place: bars are 24 pixels apart from x 35.
  for (std::size_t v = 0; v < 4; ++v)
    p.drawText(QRect(35 + 24 * static_cast<int>(v), l.axis[3] + 1, 24, fm.height()), Qt::AlignCenter,
               Q(chart.labels[v]));
  return image;
}

// ---- Problem ---------------------------------------------------------------------------------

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
}

// ---- Throughput ------------------------------------------------------------------------------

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
                         {"Total Packets", "Duration", "Total Bytes", "Ave Send Size", "Ave Net Payload",
                          "Protocol Overhead"},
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
                    {d.totalPackets, d.duration, d.totalBytes, d.averageSize, d.averagePayload, d.overhead}, d.chart,
                    d.figures);
  }
}

// ---- Latency ---------------------------------------------------------------------------------

struct LatencyWindowUi::Side : FigureSide {
  using FigureSide::FigureSide;
  QPushButton* whatIf = nullptr;
};

LatencyWindowUi::LatencyWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent,
                                 std::function<void(bool)> whatIf)
    : QWidget(parent, Qt::Window), a_(a), toolbox_(toolbox), whatIf_(std::move(whatIf)) {
  auto* layout = new QVBoxLayout(this);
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
    auto* whatIfButton = new QPushButton(QStringLiteral("What If..."), this);
    sides_[s] = std::unique_ptr<Side>(new Side(this, layout, "Latency (in milliseconds)",
                         {"Minimum Round Trip", "Maximum Round Trip", "Average Round Trip", "Average Contention"},
                         {"Total Packets", "Duration", "Send-to-Receive Ratio", "Ave Send Size", "Ave Receive Size"},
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
                    {d.totalPackets, d.duration, d.ratio, d.averageSendSize, d.averageReceiveSize}, d.chart, d.figures);
    sides_[s]->whatIf->setEnabled(d.figures);
  }
}

// ---- What if ---------------------------------------------------------------------------------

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
  const int widths[] = {67, 118, 98, 93, 63, 103};
  const QFontMetrics header(table_->horizontalHeader()->font());
  for (int c = 0; c < 6; ++c)
    table_->setColumnWidth(c, std::max(widths[c], header.horizontalAdvance(headings[c]) + 12));
  for (std::size_t r = 1; r < w_.table.size(); ++r) {
    for (std::size_t c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(Q(w_.table[r][c]));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      item->setBackground(r % 2 ? QColor(Qt::white) : QColor(Qt::cyan));
      table_->setItem(static_cast<int>(r - 1), static_cast<int>(c), item);
    }
  }
}

// ---- Toolbox ---------------------------------------------------------------------------------

ToolboxWindow::ToolboxWindow(TracewiseAnalysis& a, ToolboxModel& model, QWidget* parent, Openers openers)
    : QWidget(parent, Qt::Window), a_(a), model_(model), openers_(std::move(openers)) {
  setWindowTitle(QStringLiteral("Sharpeye ToolBox (tm)"));
  auto* layout = new QVBoxLayout(this);
  auto* banner = new QLabel(QStringLiteral("Packet Ribbonview (tm)"), this);
  banner->setAlignment(Qt::AlignCenter);
  layout->addWidget(banner);
  view_ = new RibbonView;
  // The drawing panel: the Ribbonview scrolled inside a sunken canvas panel.
  auto* canvas = new CanvasPanel(this);
  canvas->setObjectName("CanvasPanel1");
  auto* canvasLayout = new QVBoxLayout(canvas);
  canvasLayout->setContentsMargins(1, 1, 1, 1);
  scroll_ = new QScrollArea(canvas);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidget(view_);
  scroll_->setBackgroundRole(QPalette::Base);
  scroll_->verticalScrollBar()->setSingleStep(12);
  scroll_->horizontalScrollBar()->setSingleStep(9);
  scroll_->horizontalScrollBar()->setPageStep(72);
  canvasLayout->addWidget(scroll_);
  layout->addWidget(canvas, 1);

  source_ = new QComboBox(this);
  destination_ = new QComboBox(this);
  application_ = new QComboBox(this);
  source_->setStyleSheet(QStringLiteral("color: blue"));
  destination_->setStyleSheet(QStringLiteral("color: teal"));
  swap_ = new QPushButton(QStringLiteral("<>"), this);
  swap_->setToolTip(QStringLiteral("Swap Source & Destination"));
  auto* lists = new QGridLayout;
  // The labels' "&" marks the key that reaches their list.
  const std::pair<const char*, QComboBox*> labels[] = {
      {"&Source", source_}, {"&Destination", destination_}, {"&Protocol/Application", application_}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto* label = new QLabel(QString::fromLatin1(labels[i].first), this);
    label->setBuddy(labels[i].second);
    lists->addWidget(label, 0, i == 0 ? 0 : static_cast<int>(i) + 1);
  }
  lists->addWidget(source_, 1, 0);
  lists->addWidget(swap_, 1, 1);
  lists->addWidget(destination_, 1, 2);
  lists->addWidget(application_, 1, 3);
  lists->setColumnStretch(3, 1);
  layout->addLayout(lists);

  auto* bottom = new QHBoxLayout;
  auto* range = new QGroupBox(QStringLiteral("Packet Scan Range"), this);
  auto* rl = new QHBoxLayout(range);
  from_ = new BetterSpinEdit(range);
  to_ = new BetterSpinEdit(range);
  from_->setObjectName("StartPacketSpinEdit");
  to_->setObjectName("EndPacketSpinEdit");
  from_->SetValue(1);
  for (BetterSpinEdit* e : {from_, to_}) e->setFixedWidth(80);
  rl->addWidget(new QLabel(QStringLiteral("From"), range));
  rl->addWidget(from_);
  rl->addWidget(new QLabel(QStringLiteral("To"), range));
  rl->addWidget(to_);
  bottom->addWidget(range);
  auto* latency = new QPushButton(QStringLiteral("Latency Analysis"), this);
  auto* throughput = new QPushButton(QStringLiteral("Throughput Analysis"), this);
  problem_ = new QPushButton(QStringLiteral("Problem Analysis"), this);
  problem_->setEnabled(false);
  auto* options = new QPushButton(QStringLiteral("&Options"), this);
  options->setToolTip(QStringLiteral("Ribbonview display options"));
  auto* copy = new QPushButton(QStringLiteral("Copy"), this);
  copy->setToolTip(QStringLiteral("Copy graphic to clipboard"));
  for (QWidget* w : std::initializer_list<QWidget*>{latency, throughput, problem_, options, copy}) bottom->addWidget(w);
  layout->addLayout(bottom);

  auto* menu = new QMenu(this);
  QAction* dlc = menu->addAction(QStringLiteral("DLC Summary"));
  dlc->setCheckable(true);
  QAction* netSummary = menu->addAction(QStringLiteral("Net Summary"));
  netSummary->setCheckable(true);
  netSummary->setChecked(true);
  QMenu* spacing = menu->addMenu(QStringLiteral("Packet Spacing..."));
  const std::pair<const char*, int> spacings[] = {
      {"Disable", 0}, {"1 Millisecond", 1}, {"10 Milliseconds", 10}, {"100 Milliseconds", 100}, {"1000 Milliseconds", 1000}};
  auto* spacingGroup = new QActionGroup(this);
  for (const auto& [text, ms] : spacings) {
    QAction* act = spacing->addAction(QString::fromLatin1(text));
    act->setCheckable(true);
    act->setChecked(ms == 10);
    spacingGroup->addAction(act);
    connect(act, &QAction::triggered, this, [this, ms = ms] {
      options_.spacingMs = ms;
      Redraw();
    });
  }
  QMenu* scale = menu->addMenu(QStringLiteral("Packet Scale..."));
  auto* scaleGroup = new QActionGroup(this);
  const char* scales[] = {"Small", "Medium", "Large"};
  for (int i = 0; i < 3; ++i) {
    QAction* act = scale->addAction(QString::fromLatin1(scales[i]));
    scales_[static_cast<std::size_t>(i)] = act;
    act->setCheckable(true);
    act->setChecked(i == 1);
    scaleGroup->addAction(act);
    connect(act, &QAction::triggered, this, [this, i] {
      const int ethernet[] = {32, 16, 8}, tokenRing[] = {64, 32, 16};
      options_.bytesPerPixel = a_.topology == kTokenRing ? tokenRing[i] : ethernet[i];
      Redraw();
    });
  }
  QAction* ipxOui = menu->addAction(QStringLiteral("IPX Lower by OUI"));
  ipxOui->setCheckable(true);
  ipxOui->setChecked(true);
  options->setMenu(menu);
  connect(dlc, &QAction::toggled, this, [this](bool on) {
    options_.dlcSummary = on;
    Redraw();
  });
  connect(netSummary, &QAction::toggled, this, [this](bool on) {
    options_.netSummary = on;
    Redraw();
  });
  connect(ipxOui, &QAction::toggled, this, [this](bool on) {
    ipxLower_ = on;
    model_.Refill(a_, on);
    FillLists();
  });

  connect(source_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_) return;
    model_.ChooseSource(a_, i);
    FillLists();
  });
  connect(destination_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_) return;
    model_.ChooseDestination(a_, i);
    FillLists();
  });
  connect(application_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_) return;
    model_.ChooseApplication(i);
    Redraw();
  });
  connect(swap_, &QPushButton::clicked, this, [this] {
    model_.Swap(a_);
    FillLists();
  });
  // "From" is the least "To" may be and "To" the most "From" may be.
  from_->onChange = [this](int v) {
    to_->SetRange(v, to_->Spin().maxValue);
    model_.selectionChanged = true;
    Redraw();
  };
  to_->onChange = [this](int v) {
    from_->SetRange(from_->Spin().minValue, v);
    model_.selectionChanged = true;
    Redraw();
  };
  connect(latency, &QPushButton::clicked, this, [this] {
    if (Select() && openers_.latency) openers_.latency();
  });
  connect(throughput, &QPushButton::clicked, this, [this] {
    if (Select() && openers_.throughput) openers_.throughput();
  });
  connect(problem_, &QPushButton::clicked, this, [this] {
    if (Select() && openers_.problem) openers_.problem();
  });
  connect(copy, &QPushButton::clicked, this, [canvas] { canvas->CopyToClipboard(canvas->contentsRect()); });
  a_.toolboxRefill = true;
  resize(760, 520);
}

void ToolboxWindow::Preselect(const ToolboxPreselection& p) {
  pending_ = p;
  hasPending_ = true;
  Activate();
}

void ToolboxWindow::Activate() {
  if (a_.toolboxRefill) {
    a_.toolboxRefill = false;
    setWindowTitle(Q("Sharpeye ToolBox (tm) - " + std::filesystem::path(a_.tracePath).filename().string()));
    // 16 bytes a pixel: "Medium" on Ethernet, "Large" on Token Ring.
    options_.bytesPerPixel = 16;
    scales_[a_.topology == kTokenRing ? 2 : 1]->setChecked(true);
    model_.Refill(a_, ipxLower_);
    // Both ends within the trace's packets; "To" at the last packet.
    const int last = std::max(a_.framesRead, 1);
    const std::function<void(int)> fromChange = std::move(from_->onChange), toChange = std::move(to_->onChange);
    from_->SetRange(1, last);
    to_->SetRange(1, last);
    from_->SetValue(1);
    to_->SetValue(last);
    from_->onChange = fromChange;
    to_->onChange = toChange;
  }
  if (hasPending_) {
    hasPending_ = false;
    model_.Preselect(a_, pending_);
  }
  FillLists();
}

bool ToolboxWindow::Select() {
  model_.selection().packetRangeFrom = from_->Value();
  model_.selection().packetRangeTo = to_->Value();
  return model_.Select(a_);
}

void ToolboxWindow::FillLists() {
  filling_ = true;
  auto fill = [](QComboBox* box, const std::vector<std::string>& items, int current) {
    box->clear();
    for (const auto& s : items) box->addItem(Q(s));
    box->setCurrentIndex(current);
  };
  fill(source_, model_.sources(), model_.source());
  fill(destination_, model_.destinations(), model_.destination());
  fill(application_, model_.applications(), model_.application());
  swap_->setEnabled(model_.CanSwap(a_));
  filling_ = false;
  Redraw();
  // A new conversation starts at its first packet (once the view has its new size).
  QTimer::singleShot(0, this, [this] {
    scroll_->verticalScrollBar()->setValue(0);
    scroll_->horizontalScrollBar()->setValue(0);
  });
}

void ToolboxWindow::Redraw() {
  options_.rangeFrom = from_->Value();
  options_.rangeTo = to_->Value();
  const Ribbon& r = model_.Draw(a_, options_);
  view_->SetRibbon(&r);
  problem_->setEnabled(r.notesDrawn > 0);
}

void ToolboxWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Activate();
}

void ToolboxWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && activated) activated();
}

}  // namespace tw::ui
