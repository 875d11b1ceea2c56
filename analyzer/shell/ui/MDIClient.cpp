#include "analyzer/shell/ui/MDIClient.h"

#include <QEvent>
#include <QPointer>
#include <QStyle>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/base/ui/Placement.h"

namespace zx {

zxMDIClient::zxMDIClient(bool scrollBars, QWidget* parent) : QMdiArea(parent) {
  const Qt::ScrollBarPolicy policy = scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  setActivationOrder(QMdiArea::ActivationHistoryOrder);

  auto always = [](int, CommandState& s) { s.enabled = true; };
  auto printEnabler = [this](int, CommandState& s) { s.enabled = printable_ && printable_(); };
  table_.Add(cmd::Print, [this](int) { if (print_) print_(); }, printEnabler);
  table_.Add(cmd::PageSetup, [this](int) { if (pageSetup_) pageSetup_(); }, printEnabler);
  table_.Add(cmd::NextWindow, [this](int) { if (activeSubWindow() != nullptr) activateNextSubWindow(); }, always);
  table_.Add(cmd::PreviousWindow, [this](int) { if (activeSubWindow() != nullptr) activatePreviousSubWindow(); },
             always);
  table_.Add(cmd::CloseAllWindows, [this](int) { CloseAll(); }, always);
  table_.Add(cmd::Cascade, [this](int) { Cascade(); });
  table_.Add(cmd::TileVertically, [this](int) { TileVertically(); });
  table_.Add(cmd::TileHorizontally, [this](int) { TileHorizontally(); });
  table_.Add(cmd::ArrangeIcons, [this](int) { ArrangeIcons(); });
}

void zxMDIClient::SetPrintHandlers(std::function<bool()> printable, std::function<void()> print,
                                   std::function<void()> pageSetup) {
  printable_ = std::move(printable);
  print_ = std::move(print);
  pageSetup_ = std::move(pageSetup);
}

std::vector<TVaneMDIChild*> zxMDIClient::ChildrenActiveFirst() const {
  std::vector<TVaneMDIChild*> children;
  // The activation history ends with the active window; walking it backwards gives the active
  // window first and then the ones the user visited before it.
  const QList<QMdiSubWindow*> list = subWindowList(QMdiArea::ActivationHistoryOrder);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (auto* child = dynamic_cast<TVaneMDIChild*>(*it)) children.push_back(child);
  }
  return children;
}

TVaneMDIChild* zxMDIClient::ActiveChild() const { return dynamic_cast<TVaneMDIChild*>(activeSubWindow()); }

void zxMDIClient::CloseAll() {
  // The capture window never closes while the program runs (closing it hides or shows the main
  // window), so Close all leaves it alone rather than toggling the main window.
  std::vector<QPointer<QMdiSubWindow>> children;
  for (QMdiSubWindow* child : subWindowList(QMdiArea::CreationOrder)) children.emplace_back(child);
  for (const QPointer<QMdiSubWindow>& child : children) {
    if (child.isNull()) continue;
    if (auto* frame = dynamic_cast<TVaneMDIChild*>(child.data()); frame != nullptr && frame->ControlId() == kCaptureWindowControlId) {
      continue;
    }
    child->close();
  }
}

namespace {

// The place Cascade gives `w` from `at` in `area`; `at` moves on to the next window's step.
QRect CascadePlace(const QMdiSubWindow& w, QPoint& at, const QRect& area) {
  const QSize least = LeastSize(w);
  const int step = w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w) +
                   w.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &w);
  QSize room = area.size() - QSize(at.x(), at.y());
  if (room.width() < least.width() || room.height() < least.height()) {
    at = QPoint(0, 0);
    room = area.size();
  }
  // A window made smaller than its content (tiled beside many) gets back the size it was made
  // with, as far as the area allows.
  const QSize size = w.size().expandedTo(WantedSize(w)).boundedTo(room).expandedTo(least);
  const QRect place(at, size);
  at += QPoint(step, step);
  return place;
}

}  // namespace

void zxMDIClient::Cascade() {
  const QRect area = viewport()->rect();
  if (area.isEmpty()) return;
  QPoint at(0, 0);
  for (QMdiSubWindow* w : subWindowList(QMdiArea::StackingOrder)) {
    if (w->isMinimized() || !w->isVisible()) continue;
    if (w->isMaximized()) w->showNormal();
    w->setGeometry(CascadePlace(*w, at, area));
    w->raise();
  }
  viewport()->update();
}

void zxMDIClient::PlaceAsCascaded(QMdiSubWindow& child) {
  const QRect area = viewport()->rect();
  if (area.isEmpty() || child.isMaximized() || child.isMinimized()) return;
  QPoint at(0, 0);
  for (QMdiSubWindow* w : subWindowList(QMdiArea::StackingOrder)) {
    if (w != &child && !w->isMinimized() && w->isVisible()) CascadePlace(*w, at, area);
  }
  child.setGeometry(CascadePlace(child, at, area));
}

void zxMDIClient::Tile(bool vertically) {
  std::vector<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : subWindowList()) {
    if (!w->isMinimized() && w->isVisible()) windows.push_back(w);
  }
  if (windows.empty()) return;
  const QRect area = viewport()->rect();
  const int n = static_cast<int>(windows.size());
  const int extent = vertically ? area.width() : area.height();
  for (int i = 0; i < n; ++i) {
    windows[i]->showNormal();
    const int from = extent * i / n;
    const int to = extent * (i + 1) / n;
    const QRect share = vertically ? QRect(from, 0, to - from, area.height()) : QRect(0, from, area.width(), to - from);
    // Each window takes its share exactly, also when that is narrower than its title bar's
    // buttons want (seven windows side by side at 800x600): a window whose content needs more
    // room scrolls in its frame, and none stands over another.
    windows[i]->setGeometry(share);
  }
  // Every frame painted anew: a frame moved onto the place of another could keep that one's
  // title bar on the screen.
  viewport()->update();
}

void zxMDIClient::TileVertically() { Tile(true); }

void zxMDIClient::TileHorizontally() { Tile(false); }

void zxMDIClient::KeepInside(QMdiSubWindow& child) {
  if (child.isMaximized() || child.isMinimized()) return;
  const QRect area = viewport()->rect();
  if (area.width() <= 0 || area.height() <= 0) return;
  // No larger than the client area, but never smaller than the window's own controls need.
  const QRect placed = FitInside(child.geometry(), area, LeastSize(child));
  if (placed.size() != child.size()) child.resize(placed.size());
  if (placed.topLeft() != child.pos()) child.move(placed.topLeft());
}

bool zxMDIClient::viewportEvent(QEvent* event) {
  const bool handled = QMdiArea::viewportEvent(event);
  if (event->type() == QEvent::Resize && horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
    for (QMdiSubWindow* child : subWindowList()) KeepInside(*child);
  }
  return handled;
}

void zxMDIClient::ArrangeIcons() {
  int x = 0;
  const int bottom = viewport()->height();
  for (QMdiSubWindow* w : subWindowList()) {
    if (!w->isMinimized()) continue;
    const QSize size = w->size();
    w->move(x, bottom - size.height());
    x += size.width();
  }
}

bool zxMDIClient::IdleAction(long idleCount) {
  bool more = false;
  for (QMdiSubWindow* child : subWindowList()) {
    if (auto* dialog = dynamic_cast<LayoutDialog*>(child->widget())) {
      if (dialog->IdleAction(idleCount)) more = true;  // every child is asked
    }
  }
  return more;
}

bool zxMDIClient::DoCommand(int id) { return table_.DoCommand(id); }
bool zxMDIClient::QueryCommand(int id, CommandState& state) { return table_.QueryCommand(id, state); }

}  // namespace zx
