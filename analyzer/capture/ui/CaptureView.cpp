#include "analyzer/widgets/ui/ColorControls.h"
#include "analyzer/capture/ui/CaptureView.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPalette>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/ui/CaptureStatsGrid.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/StaticNum.h"

namespace zx {

namespace {

// The dialog's controls.
constexpr int kCaptureButtonId = 103;
constexpr int kSendButtonId = 104;
constexpr int kStopTriggerId = 105;
constexpr int kSentLabelId = 106;
constexpr int kSentNumberId = 107;
constexpr int kShowContentsId = 110;
constexpr int kPictureId = 111;

// The dialog's size as made and the places of its controls in it.
constexpr int kWidth = 520;
constexpr int kHeight = 340;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 24;
constexpr int kGaugeTop = 96;
constexpr int kGaugeHeight = 14;
constexpr int kListTop = 118;
// The counters' right edge and where the notes beside them ("Stop trigger active", the sent
// count) begin.
constexpr int kGridRight = kMargin + 240;
constexpr int kNotesLeft = kGridRight + 8;

// The window's picture: two stations on a cable, drawn on white (which the bitmap control shows
// in the button face colour).
QImage CablePicture() {
  QImage image(40, 28, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(QColor(0, 0, 128), 2));
  p.drawLine(2, 22, 38, 22);
  for (const int x : {6, 24}) {
    p.fillRect(x, 4, 11, 9, QColor(0, 128, 128));
    p.drawRect(x, 4, 11, 9);
    p.drawLine(x + 5, 13, x + 5, 22);
  }
  return image;
}

QColor GaugeQColor(GaugeColor color) {
  switch (color) {
    case GaugeColor::Red:
      return QColor(255, 0, 0);
    case GaugeColor::Orange:
      return QColor(255, 128, 0);
    case GaugeColor::Blue:
    default:
      return QColor(0, 0, 255);
  }
}

}  // namespace

namespace detail {
CaptureViewParts::CaptureViewParts(zxCapDoc& doc, std::unique_ptr<CapturePacketList> packetList, CaptureViewUi& ui)
    : list(std::move(packetList)), model(std::make_unique<CaptureViewModel>(doc, list->Port(), ui)) {}
}  // namespace detail

CaptureView::CaptureView(zxCapDoc& doc, std::unique_ptr<CapturePacketList> packetList, QWidget* parent,
                         CaptureViewHost host)
    : CaptureViewParts(doc, std::move(packetList), *this), TDialogView(*model, parent, 2100), host_(std::move(host)) {
  setWindowTitle(QStringLiteral("Capture"));
  resize(kWidth, kHeight);
  // The notes beside the counters keep their place to the right edge with the buttons: the
  // window is never so narrow that they reach the counters.
  setMinimumSize(std::max(430, kWidth - (kNotesLeft - kGridRight)), 200);

  grid_ = new TCaptureStatsGrid(this, [this] { return model ? model->GridValues() : CaptureViewModel::Counters{}; });
  SetControlId(grid_, 101);
  grid_->setGeometry(kMargin, kMargin, 240, 16 * TCaptureStatsGrid::kRows);
  grid_->resize(240, grid_->GridSize().height());

  constexpr int buttonsLeft = kWidth - kMargin - kButtonWidth;
  auto makeButton = [this](int id, const char* text, int row) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    SetControlId(button, id);
    button->setGeometry(buttonsLeft, kMargin + row * (kButtonHeight + 4), kButtonWidth, kButtonHeight);
    connect(button, &QPushButton::clicked, this, [this, id] {
      if (model) model->DoCommand(id);
    });
    return button;
  };
  captureButton_ = makeButton(kCaptureButtonId, "Start &Capture", 0);
  sendButton_ = makeButton(kSendButtonId, "Initiate &Send", 1);
  showContents_ = makeButton(kShowContentsId, "S&how Contents", 2);

  stopTrigger_ = new QLabel(QStringLiteral("Stop trigger active"), this);
  SetControlId(stopTrigger_, kStopTriggerId);
  stopTrigger_->setGeometry(kNotesLeft, kMargin, 130, 16);
  stopTrigger_->hide();
  sentLabel_ = new QLabel(QStringLiteral("Packets Sent:"), this);
  SetControlId(sentLabel_, kSentLabelId);
  sentLabel_->setGeometry(kNotesLeft, kMargin + 20, 80, 16);
  sentLabel_->hide();
  sentNumber_ = new TStaticNum(this);
  SetControlId(sentNumber_, kSentNumberId);
  sentNumber_->setGeometry(kNotesLeft + 80, kMargin + 20, 50, 16);
  sentNumber_->hide();

  picture_ = new TBitmapControl(this, CablePicture(), kBitmapWhiteAsFace);
  SetControlId(picture_, kPictureId);
  picture_->setGeometry(kNotesLeft + (buttonsLeft - kNotesLeft - 44) / 2, kMargin + 46, 44, 32);

  gauge_ = new QProgressBar(this);
  SetControlId(gauge_, 108);
  gauge_->setRange(0, 1000);
  gauge_->setTextVisible(false);
  PlaceGauge();

  layoutWindow_ = new TListLayoutWindow(this);
  layoutWindow_->setGeometry(kMargin, kListTop, kWidth - 2 * kMargin, kHeight - kListTop - kMargin);
  QHeaderView* header = list->Header();
  QAbstractItemView* listView = list->View();
  header->setParent(layoutWindow_);
  listView->setParent(layoutWindow_);
  SetControlId(header, TListLayoutWindow::kHeaderId);
  SetControlId(listView, TListLayoutWindow::kListId);
  header->setGeometry(0, 0, 100, 18);
  layoutWindow_->SetWindows(header, listView);
  layoutWindow_->Layout();
  header->show();
  listView->show();
  list->selectionChanged = [this] {
    if (model) model->OnListSelectionChanged();
  };
  list->doubleClicked = [this] {
    if (model) model->OnListDoubleClick();
  };
  // The context menu of the packet commands opens over a row.
  list->contextMenu = [this](const QPoint& global) { ShowContextMenu(global); };
  list->SetCaptureWindow(model.get());
  setFocusProxy(listView);

  for (QWidget* w :
       {static_cast<QWidget*>(captureButton_), static_cast<QWidget*>(sendButton_), static_cast<QWidget*>(showContents_),
        static_cast<QWidget*>(stopTrigger_), static_cast<QWidget*>(sentLabel_), static_cast<QWidget*>(sentNumber_)}) {
    AnchorChildRight(w);  // their size and their distance to the right edge stay
  }
  AnchorChild(picture_, true);  // it keeps its place vertically only
  StretchChild(layoutWindow_);
  // The window opens wide enough for the packet list's columns (the main window keeps it inside
  // its client area).
  const int columns = header->length() + 2 * listView->frameWidth() + listView->verticalScrollBar()->sizeHint().width();
  if (columns + 2 * kMargin > width()) resize(columns + 2 * kMargin, height());

  // Statistics and plug-ins that joined late catch up with the buffer a slice at a time; each
  // slice gives way once the thread has been away from its event loop for the input budget, and
  // the next one follows as soon as the loop has had its turn, so the catch-up runs as fast as
  // its work allows while input is still handled between slices.
  catchUpTimer_ = new QTimer(this);
  catchUpTimer_->setSingleShot(true);
  catchUpTimer_->setInterval(0);
  const auto catchUpAgain = [this] {
    if (model && model->CatchingUp() && !catchUpTimer_->isActive()) catchUpTimer_->start();
  };
  connect(catchUpTimer_, &QTimer::timeout, this, [this, catchUpAgain] {
    if (!model) return;
    model->CatchUpStep();
    catchUpAgain();
  });
  timer_ = new QTimer(this);
  timer_->setInterval(kTimerMs);
  connect(timer_, &QTimer::timeout, this, [this, catchUpAgain] {
    if (!model) return;
    model->OnTimer();
    catchUpAgain();
  });
  timer_->start();
  // While a capture is starting, a poll every few milliseconds lets it begin as soon as the driver
  // has taken every step: the frames the driver holds meanwhile wait that long, not a whole tick.
  startTimer_ = new QTimer(this);
  startTimer_->setSingleShot(true);
  startTimer_->setInterval(kStartPollMs);
  connect(startTimer_, &QTimer::timeout, this, [this, catchUpAgain] {
    if (!model) return;
    model->OnTimer();
    catchUpAgain();
    if (model && model->StartPending()) startTimer_->start();
  });

  model->Setup();
}

CaptureView::~CaptureView() {
  timer_->stop();
  catchUpTimer_->stop();
  startTimer_->stop();
  // The model goes while the window can still answer it.
  std::unique_ptr<CaptureViewModel> gone = std::move(model);
  gone.reset();
}

void CaptureView::ModelGone() {
  // The document deleted the model: forget it without deleting it again.
  (void)model.release();
  if (timer_ != nullptr) timer_->stop();
  if (catchUpTimer_ != nullptr) catchUpTimer_->stop();
  if (startTimer_ != nullptr) startTimer_->stop();
}

void CaptureView::PollSoon() {
  if (startTimer_ != nullptr && !startTimer_->isActive()) startTimer_->start();
}

bool CaptureView::CanClose() { return model ? model->CanClose() : true; }

bool CaptureView::IdleAction(long idleCount) { return model ? model->IdleAction(idleCount) : false; }

int CaptureView::GetPrintPageCount() {
  if (!printRows_.empty()) return static_cast<int>(printRows_.size());
  if (!list || !list->PacketViewsAvailable()) return 0;
  return static_cast<int>(list->Port().SelCount());
}

int CaptureView::BeginPrint() {
  printRows_ = list && list->PacketViewsAvailable() ? list->Port().SelectedRows() : std::vector<std::uint32_t>{};
  return static_cast<int>(printRows_.size());
}

QWidget* CaptureView::GetPrintWindow(int page) {
  if (!list || page < 1 || page > static_cast<int>(printRows_.size())) return nullptr;
  return list->PrintWindowForRow(printRows_[static_cast<std::size_t>(page - 1)]);
}

void CaptureView::EndPrint() {
  if (list) list->EndPrintWindows();
  printRows_.clear();
}

void CaptureView::resizeEvent(QResizeEvent* event) {
  TDialogView::resizeEvent(event);
  PlaceGauge();
}

void CaptureView::PlaceGauge() {
  if (gauge_ == nullptr) return;
  const int right = (captureButton_ != nullptr ? captureButton_->x() : width()) - kMargin;
  gauge_->setGeometry(kMargin, kGaugeTop, std::max(0, right - kMargin), kGaugeHeight);
  FitGaugeText();
}

// ---- What the model asks ---------------------------------------------------------------------------

void CaptureView::RepaintGrid() { grid_->update(); }

void CaptureView::SetGauge(GaugeReading gauge) {
  gauge_->setValue(gauge.value);
  gaugeColor_ = GaugeQColor(gauge.color);
  QPalette palette = gauge_->palette();
  palette.setColor(QPalette::Highlight, gaugeColor_);
  gauge_->setPalette(palette);
}

void CaptureView::SetGaugeText(const std::string& text) {
  // Why storing stopped, on the bar itself (on one line, cut to the bar's width); the whole text
  // also as its tip.
  gaugeText_ = QString::fromStdString(text);
  gauge_->setTextVisible(!gaugeText_.isEmpty());
  UpdateGaugeTip();
  FitGaugeText();
}

void CaptureView::SetGaugeTip(const std::string& text) {
  gaugeTip_ = QString::fromStdString(text);
  UpdateGaugeTip();
}

void CaptureView::UpdateGaugeTip() {
  if (gaugeText_.isEmpty() || gaugeTip_.isEmpty()) {
    gauge_->setToolTip(gaugeText_.isEmpty() ? gaugeTip_ : gaugeText_);
  } else {
    gauge_->setToolTip(gaugeText_ + QStringLiteral("\n") + gaugeTip_);
  }
}

void CaptureView::FitGaugeText() {
  if (gauge_ == nullptr || gaugeText_.isEmpty()) return;
  gauge_->setFormat(gauge_->fontMetrics().elidedText(gaugeText_, Qt::ElideRight, std::max(0, gauge_->width() - 8)));
}

void CaptureView::ShowContextMenu(const QPoint& global) {
  if (!model) return;
  // A right-click makes the window the active child first: its commands ask for that.
  if (QMdiSubWindow* frame = ChildFrameOf(*this); frame != nullptr && frame->mdiArea() != nullptr) {
    frame->mdiArea()->setActiveSubWindow(frame);
  }
  QMenu menu(this);
  for (const ContextMenuItem& item : PacketContextMenu()) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromUtf8(item.text));
    CommandState state;
    action->setEnabled(model->QueryCommand(item.id, state) && state.enabled);
    const int id = item.id;
    connect(action, &QAction::triggered, this, [this, id] {
      if (model) model->DoCommand(id);
    });
  }
  menu.exec(global);
}

void CaptureView::RepaintList() { list->Repaint(); }

void CaptureView::ListRowsAdded() { list->RowsAdded(); }

void CaptureView::ScrollListToEnd() { list->ScrollToEnd(); }

void CaptureView::UpdateHorizontalExtent() { layoutWindow_->UpdateHorizontalExtent(); }

void CaptureView::ApplyControls(const Controls& controls) {
  captureButton_->setText(QString::fromStdString(controls.captureCaption));
  if (controls.sendCaption) sendButton_->setText(QString::fromStdString(*controls.sendCaption));
  CommandState send;
  sendButton_->setEnabled(model && model->QueryCommand(kSendButtonId, send) && send.enabled);
  showContents_->setEnabled(controls.showContentsEnabled && PacketViewsAvailable());
  stopTrigger_->setVisible(controls.stopTriggerShown);
  sentLabel_->setVisible(controls.sentShown);
  sentNumber_->setVisible(controls.sentShown);
  if (controls.sentShown) sentNumber_->SetValue(controls.sent);
}

QWidget* CaptureView::MainWindow() const { return host_.mainWindow ? host_.mainWindow() : nullptr; }

void CaptureView::SetMainTitle(const std::string& title) {
  if (host_.setMainTitle) {
    host_.setMainTitle(title);
    return;
  }
  if (QWidget* main = MainWindow()) main->setWindowTitle(QString::fromStdString(title));
}

void CaptureView::SetToolGadgetImage(int gadget, int image) {
  if (!host_.setGadgetImage) return;
  // Gadget 1 shows the filter mode, gadget 3 the capture state.
  if (gadget == 1) host_.setGadgetImage(cmd::FilterModeGadget, image);
  if (gadget == 3) host_.setGadgetImage(cmd::CaptureModeGadget, image);
}

bool CaptureView::MainWindowVisible() const {
  const QWidget* main = MainWindow();
  return main != nullptr && main->isVisible() && !main->isMinimized();
}

void CaptureView::SetMainWindowVisible(bool visible) {
  QWidget* main = MainWindow();
  if (main == nullptr) return;
  if (!visible) {
    // Out of sight, but still in the desktop's task list: a hidden window (the program has no
    // icon in a system tray) could only be brought back by starting the program again.
    main->showMinimized();
    return;
  }
  if (main->isMinimized()) main->showNormal();
  main->show();
  main->raise();
  main->activateWindow();
}

void CaptureView::CloseMainWindow() {
  if (QWidget* main = MainWindow()) main->close();
}

bool CaptureView::IsTopChild() const {
  const QMdiSubWindow* frame = ChildFrameOf(*this);
  if (frame == nullptr || frame->mdiArea() == nullptr) return true;
  return frame->mdiArea()->activeSubWindow() == frame;
}

bool CaptureView::AppClosing() const { return host_.appClosing ? host_.appClosing() : false; }

int CaptureView::Ask(std::string_view text, unsigned flags) { return ShowMessage(text, flags); }

}  // namespace zx
