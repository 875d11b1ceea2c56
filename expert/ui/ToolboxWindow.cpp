// The packet-level toolbox ("Sharpeye ToolBox (tm)").

#include "expert/ui/ToolboxWindow.h"

#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "expert/ui/RibbonView.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

ToolboxWindow::ToolboxWindow(TracewiseAnalysis& a, ToolboxModel& model, QWidget* parent, Openers openers)
    : QWidget(parent, Qt::Window), a_(a), model_(model), openers_(std::move(openers)) {
  setWindowTitle(QStringLiteral("Sharpeye ToolBox (tm)"));
  // On a small screen the window's contents scroll.
  QVBoxLayout* layout = zw::ScrollingContents(*this);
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
  scroll_->setObjectName("RibbonScroll");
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
  // The station lists are as wide as their longest station (IPX ones named by vendor).
  for (QComboBox* list : {source_, destination_}) list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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
  for (BetterSpinEdit* e : {from_, to_}) {
    e->setFixedWidth(80);
    // From at the last packet leaves To one value, which must hold as a range too.
    e->Spin().bounded = true;
  }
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
  options->setObjectName("OptionsButton");
  options->setToolTip(QStringLiteral("Ribbonview display options"));
  auto* copy = new QPushButton(QStringLiteral("Copy"), this);
  copy->setToolTip(QStringLiteral("Copy graphic to clipboard"));
  // The analysis buttons in a row, the display options and copy under them: the five in one row
  // beside the range were wider than an 800-pixel screen.
  auto* buttons = new QGridLayout;
  buttons->addWidget(latency, 0, 0);
  buttons->addWidget(throughput, 0, 1);
  buttons->addWidget(problem_, 0, 2);
  buttons->addWidget(options, 1, 0);
  buttons->addWidget(copy, 1, 1);
  bottom->addLayout(buttons);
  bottom->addStretch();
  layout->addLayout(bottom);

  auto* menu = new QMenu(this);
  menu->setObjectName("OptionsPopupMenu");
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
  // The menu pops up at the button's left edge with its bottom at the button's top.
  connect(options, &QPushButton::clicked, this, [options, menu] {
    menu->ensurePolished();
    menu->popup(options->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
  });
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
