#include "analyzer/base/ui/LayoutDialog.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVariant>

#include "analyzer/base/DocView.h"
#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/Placement.h"

namespace zx {

namespace {

PlacementRect ChildRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// The form a control belongs to: the nearest LayoutDialog around it (a form embedded in another
// keeps its own buttons).
const LayoutDialog* FormOf(const QWidget* w) {
  for (w = w->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* form = dynamic_cast<const LayoutDialog*>(w)) return form;
  }
  return nullptr;
}

}  // namespace

void SetControlId(QWidget* w, int id) {
  if (w != nullptr) w->setProperty(kControlIdProperty, id);
}

int ControlIdOf(const QWidget* w) {
  if (w == nullptr) return 0;
  bool ok = false;
  const int id = w->property(kControlIdProperty).toInt(&ok);
  return ok ? id : 0;
}

// --- LayoutDialog ----------------------------------------------------------------------------

LayoutDialog::LayoutDialog(QWidget* parent, int resourceId) : QWidget(parent), resourceId_(resourceId) {
  SetControlId(this, resourceId);
}

LayoutDialog::~LayoutDialog() = default;

LayoutDialog::Measured& LayoutDialog::Entry(QWidget* child) {
  for (Measured& m : measured_) {
    if (m.child == child) return m;
  }
  const QRect g(child->parentWidget() != nullptr ? child->parentWidget()->mapTo(this, child->pos()) : child->pos(),
                child->size());
  measured_.push_back({child, DefaultChildRules(ChildRect(g))});
  return measured_.back();
}

// Our dialog has no frame of its own (the child frame around it has), so the rules measure
// against the client area: the window rectangle the helpers shrink by 4 pixels is the client
// area grown by 4, and the one AnchorChildRight uses as is is the client area itself. A child
// thus stays exactly where it is until the dialog's size changes.
void LayoutDialog::AnchorChild(QWidget* child, bool verticalOnly) {
  if (child == nullptr || !isAncestorOf(child)) return;
  Measured& m = Entry(child);
  const QRect g(child->parentWidget()->mapTo(this, child->pos()), child->size());
  m.rules = AnchorChildRules(ChildRect(rect().adjusted(-4, -4, 4, 4)), ChildRect(g), verticalOnly, m.rules);
}

void LayoutDialog::StretchChild(QWidget* child) {
  if (child == nullptr || !isAncestorOf(child)) return;
  Measured& m = Entry(child);
  const QRect g(child->parentWidget()->mapTo(this, child->pos()), child->size());
  m.rules = StretchChildRules(ChildRect(rect().adjusted(-4, -4, 4, 4)), ChildRect(g), m.rules);
}

void LayoutDialog::AnchorChildRight(QWidget* child) {
  if (child == nullptr || !isAncestorOf(child)) return;
  Measured& m = Entry(child);
  const QRect g(child->parentWidget()->mapTo(this, child->pos()), child->size());
  m.rules = AnchorChildRightRules(ChildRect(rect()), ChildRect(g), m.rules);
}

ChildRules LayoutDialog::RulesOf(QWidget* child) const {
  for (const Measured& m : measured_) {
    if (m.child == child) return m.rules;
  }
  if (child == nullptr) return {};
  return DefaultChildRules(ChildRect(child->geometry()));
}

void LayoutDialog::RelayoutChildren() {
  measured_.erase(std::remove_if(measured_.begin(), measured_.end(), [](const Measured& m) { return m.child.isNull(); }),
                  measured_.end());
  for (const Measured& m : measured_) {
    const PlacementRect r = ApplyRules(m.rules, width(), height());
    QWidget* parent = m.child->parentWidget();
    const QPoint origin = parent != nullptr && parent != this ? parent->mapTo(this, QPoint(0, 0)) : QPoint(0, 0);
    m.child->setGeometry(r.left - origin.x(), r.top - origin.y(), std::max(0, r.right - r.left),
                         std::max(0, r.bottom - r.top));
  }
}

void LayoutDialog::SetCancelControl(QWidget* w) { cancel_ = w; }

bool LayoutDialog::HasCancelControl() const {
  if (cancel_ != nullptr) return true;
  const QList<QWidget*> children = findChildren<QWidget*>();
  return std::any_of(children.begin(), children.end(), [](const QWidget* w) { return ControlIdOf(w) == 2; });
}

void LayoutDialog::CmCancel() {
  if (HasCancelControl()) CloseFrame();
}

QMdiSubWindow* ChildFrameOf(const QWidget& window) {
  for (QWidget* w = window.parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub->widget() == &window ? sub : nullptr;
    if (w->isWindow()) break;
  }
  return nullptr;
}

QWidget* LayoutDialog::Frame() {
  if (QMdiSubWindow* sub = ChildFrameOf(*this)) return sub;
  return window();
}

void LayoutDialog::CloseFrame() {
  QWidget* frame = Frame();
  if (frame != nullptr && frame != this) {
    frame->close();
  } else {
    close();
  }
}

void LayoutDialog::CleanupWindow() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  if (const char* name = GetPlacementName()) SaveWindowPlacement(name, Frame());
}

void LayoutDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RelayoutChildren();
}

void LayoutDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    CmCancel();
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Enter that no control took presses the focused push button, else the form's default one.
    if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        focused != nullptr && FormOf(focused) == this && focused->isEnabled()) {
      focused->click();
      event->accept();
      return;
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (!button->isDefault() || !button->isVisible() || FormOf(button) != this) continue;
      if (button->isEnabled()) button->click();
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void LayoutDialog::closeEvent(QCloseEvent* event) {
  if (!CanClose()) {
    event->ignore();
    return;
  }
  CleanupWindow();
  event->accept();
}

void LayoutDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (frameStyled_) return;
  frameStyled_ = true;
  if (QMdiSubWindow* sub = ChildFrameOf(*this); sub != nullptr && !IsSizable()) {
    sub->setFixedSize(sub->size());
  }
}

// --- TDialogView ------------------------------------------------------------------------------

TDialogView::TDialogView(TView& view, QWidget* parent, int resourceId) : LayoutDialog(parent, resourceId), view_(view) {}

bool TDialogView::CanClose() { return LayoutDialog::CanClose() && view_.GetDocument().CanClose(); }

bool TDialogView::OwnsWindow(const QWidget* w) const { return w != nullptr && (w == this || w->parentWidget() == this); }

// --- TListLayoutWindow ------------------------------------------------------------------------

TListLayoutWindow::TListLayoutWindow(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::TabFocus);
  // The header and the list cover the whole window: nothing to erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TListLayoutWindow::SetWindows(QHeaderView* header, QAbstractItemView* list) {
  if (header_ != nullptr && header_->viewport() != nullptr) header_->viewport()->removeEventFilter(this);
  disconnect(scrollFollow_);
  header_ = header;
  list_ = list;
  if (header_ == nullptr || list_ == nullptr) return;
  header_->viewport()->installEventFilter(this);
  // The header and a few rows at least: a window is never made so low that its list vanishes
  // (a frame lower than that scrolls its window instead).
  const int line = list_->fontMetrics().height() + 2;
  setMinimumHeight(std::max(header_->height(), header_->sizeHint().height()) + 2 * list_->frameWidth() + kLeastRows * line);
  FitColumnsToText(header_, list_);
  // The header follows the list pixel by pixel.
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  scrollFollow_ = connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Layout(); });
  setFocusProxy(list_);
}

void TListLayoutWindow::Layout() {
  if (header_ == nullptr || list_ == nullptr) return;
  const int cw = width();
  const int ch = height();
  const int hh = header_->height();
  const int s = list_->horizontalScrollBar()->value();
  header_->setGeometry(-s, 0, cw + s, hh);
  header_->viewport()->update();
  list_->setGeometry(0, hh, cw, std::max(0, ch - hh));
}

bool TListLayoutWindow::ListHasHorizontalBar() const {
  return list_ != nullptr && list_->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void TListLayoutWindow::ApplyExtent(int extent) {
  extent_ = extent;
  if (setHorizontalExtent) {
    setHorizontalExtent(extent);
    return;
  }
  QScrollBar* bar = list_->horizontalScrollBar();
  const int page = list_->viewport()->width();
  bar->setRange(0, std::max(0, extent - page));
  bar->setPageStep(std::max(1, page));
}

void TListLayoutWindow::UpdateHorizontalExtent() {
  if (header_ == nullptr || list_ == nullptr || !ListHasHorizontalBar()) return;
  int sum = 0;
  for (int i = 0; i < header_->count(); ++i) sum += std::max(0, header_->sectionSize(i));
  ApplyExtent(sum);
}

void TListLayoutWindow::ShowLine(int x) {
  if (list_ == nullptr) return;
  if (line_ == nullptr) {
    line_ = new QWidget(list_->viewport());
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAutoFillBackground(true);
    QPalette pal = line_->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::WindowText));
    line_->setPalette(pal);
  }
  if (x < 0) {
    line_->hide();
    return;
  }
  line_->setGeometry(x, 0, 1, list_->viewport()->height());
  line_->raise();
  line_->show();
}

bool TListLayoutWindow::BeginTrack(int section, int cursorX) {
  if (refuseBeginTrack && refuseBeginTrack(section)) return false;
  if (header_ == nullptr || list_ == nullptr || section < 0 || section >= header_->count()) return true;
  const int headerX = header_->sectionViewportPosition(section) + header_->sectionSize(section);
  const int x = HeaderToListX(headerX);
  trackSection_ = section;
  trackMinX_ = x - header_->sectionSize(section);
  ShowLine(x);
  trackLineX_ = x;
  trackOffset_ = x - cursorX;
  return true;
}

void TListLayoutWindow::Track(int cursorX) {
  if (trackSection_ < 0 || header_ == nullptr || list_ == nullptr) return;
  if (refuseBeginTrack && refuseBeginTrack(trackSection_)) return;
  const int x = std::max(cursorX + trackOffset_, trackMinX_);
  if (x != trackLineX_) {
    ShowLine(x);
    trackLineX_ = x;
  }
}

void TListLayoutWindow::EndTrack(int section, int newWidth) {
  if (columnResized) columnResized(section, newWidth);
  trackSection_ = -1;
  if (trackLineX_ >= 0) ShowLine(-1);
  trackLineX_ = -1;
  if (header_ == nullptr || list_ == nullptr) return;
  if (ListHasHorizontalBar()) {
    int sum = std::max(0, newWidth);
    for (int i = 0; i < header_->count(); ++i) {
      if (i != section) sum += std::max(0, header_->sectionSize(i));
    }
    ApplyExtent(sum);
  }
  Layout();
  list_->viewport()->update();
}

int TListLayoutWindow::HeaderToListX(int headerX) const {
  const QPoint global = header_->viewport()->mapToGlobal(QPoint(headerX, 0));
  return list_->viewport()->mapFromGlobal(global).x();
}

int TListLayoutWindow::HandleAt(int headerX) const {
  if (header_ == nullptr) return -1;
  const int visual = header_->visualIndexAt(headerX);
  if (visual < 0) return -1;
  const int grip = header_->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header_);
  const int logical = header_->logicalIndex(visual);
  const int start = header_->sectionViewportPosition(logical);
  int section = -1;
  if (headerX < start + grip) {
    for (int v = visual - 1; v >= 0; --v) {
      const int l = header_->logicalIndex(v);
      if (!header_->isSectionHidden(l)) {
        section = l;
        break;
      }
    }
  } else if (start + header_->sectionSize(logical) - grip < headerX) {
    section = logical;
  }
  if (section >= 0 && header_->sectionResizeMode(section) != QHeaderView::Interactive) return -1;
  return section;
}

void TListLayoutWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (header_ == nullptr || list_ == nullptr) return;
  Layout();
  list_->viewport()->update();
}

bool TListLayoutWindow::eventFilter(QObject* watched, QEvent* event) {
  if (header_ == nullptr || list_ == nullptr || watched != header_->viewport()) return QWidget::eventFilter(watched, event);
  const auto listX = [this](const QMouseEvent* me) { return HeaderToListX(me->position().toPoint().x()); };
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) break;
      const int section = HandleAt(me->position().toPoint().x());
      if (section < 0) break;
      // A refused drag never reaches the header, so the column keeps its width.
      if (!BeginTrack(section, listX(me))) return true;
      break;
    }
    case QEvent::MouseMove:
      if (trackSection_ >= 0) Track(listX(static_cast<QMouseEvent*>(event)));
      break;
    case QEvent::MouseButtonRelease:
      if (trackSection_ >= 0 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const int section = trackSection_;
        EndTrack(section, header_->sectionSize(section));
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zx
