#include "analyzer/base/ui/Placement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QObject>
#include <QScreen>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "analyzer/base/WindowPlacement.h"
#include "platform/ui/ScreenFit.h"

namespace zx {

namespace {

constexpr const char* kNormalGeometryProperty = "zxNormalGeometry";
constexpr const char* kTrackedProperty = "zxTracksNormalGeometry";

PlacementRect ToRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// Remembers the geometry a child frame had while it was neither maximised nor minimised.
class NormalGeometryTracker : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) {
      auto* w = static_cast<QWidget*>(watched);
      if ((w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) == 0) {
        w->setProperty(kNormalGeometryProperty, w->geometry());
      }
    }
    return false;
  }
};

QRect NormalGeometry(const QWidget& window) {
  const bool special = (window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) != 0;
  if (!special) return window.geometry();
  if (window.isWindow() && window.normalGeometry().isValid()) return window.normalGeometry();
  const QVariant kept = window.property(kNormalGeometryProperty);
  if (kept.canConvert<QRect>() && kept.toRect().isValid()) return kept.toRect();
  return window.geometry();
}

}  // namespace

namespace {

QSize OwnLeastSize(const QWidget& window) {
  QSize least = window.minimumSize();
  if (!window.isMinimized() && !window.isMaximized()) least = least.expandedTo(window.minimumSizeHint());
  return least;
}

// The frame's edges and title bar around its client window, as the style draws them.
QSize FrameEdges(const QMdiSubWindow& frame) {
  const QStyle* style = frame.style();
  const int edge = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &frame);
  const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &frame);
  return {2 * edge, title + edge};
}

}  // namespace

QSize WholeSize(const QWidget& window) {
  QSize least = OwnLeastSize(window);
  if (const auto* frame = qobject_cast<const QMdiSubWindow*>(&window); frame != nullptr && frame->widget() != nullptr) {
    const QWidget& client = *frame->widget();
    QSize inner = client.minimumSize().expandedTo(client.minimumSizeHint());
    least = least.expandedTo(inner + FrameEdges(*frame));
  }
  return least;
}

QSize WantedSize(const QWidget& window) {
  const QSize made = window.property(kMadeSizeProperty).toSize();
  return made.isValid() ? made.expandedTo(WholeSize(window)) : WholeSize(window);
}

QSize UsableSize(const QWidget& window, QSize size) {
  QSize whole = WholeSize(window);
  // A window whose controls stand in a scrolling page of its own tells only a corner of them as
  // its least size: it shows them whole at the page's size.
  if (const auto* frame = qobject_cast<const QMdiSubWindow*>(&window); frame != nullptr && frame->widget() != nullptr) {
    if (const auto* page = frame->widget()->findChild<zw::ScrollingPage*>(QString(), Qt::FindDirectChildrenOnly)) {
      whole = whole.expandedTo(page->sizeHint() + FrameEdges(*frame));
    }
  }
  if (size.width() > whole.width() && size.height() > whole.height()) return size;
  return size.expandedTo(WantedSize(window));
}

QSize LeastSize(const QWidget& window) {
  if (window.property(kScrollingFrameProperty).toBool()) return OwnLeastSize(window);
  return WholeSize(window);
}

WindowPlacementRec CapturePlacement(const QWidget& window) {
  WindowPlacementRec wp;
  const Qt::WindowStates state = window.windowState();
  if (state & Qt::WindowMinimized) {
    wp.showCmd = kShowMinimized;
    if (state & Qt::WindowMaximized) wp.flags = kPlacementRestoreToMaximized;
    wp.minX = window.x();
    wp.minY = window.y();
  } else if (state & Qt::WindowMaximized) {
    wp.showCmd = kShowMaximized;
    wp.minX = wp.minY = -1;
  } else {
    wp.showCmd = kShowNormal;
    wp.minX = wp.minY = -1;
  }
  wp.maxX = wp.maxY = -1;
  QRect normal = NormalGeometry(window);
  // A strip stays a strip here (only as large as shows the whole window): restored, it is known
  // as one and comes back at a size its content can use, beside the other windows.
  normal.setSize(normal.size().expandedTo(WholeSize(window)));
  wp.normal = ToRect(normal);
  return wp;
}

void SaveWindowPlacement(const char* section, QWidget* window) {
  if (section == nullptr || *section == '\0' || window == nullptr) return;
  WritePlacement(section, CapturePlacement(*window));
}

void TrackNormalGeometry(QWidget* window) {
  if (window == nullptr || window->property(kTrackedProperty).toBool()) return;
  window->setProperty(kTrackedProperty, true);
  window->installEventFilter(new NormalGeometryTracker(window));
}

bool RestoreWindowPlacement(const char* section, QWidget* frame, int showCmd) {
  if (section == nullptr || *section == '\0' || frame == nullptr) return false;
  TrackNormalGeometry(frame);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  const QSize size = screen->size();
  WindowPlacementRec wp;
  if (!PlacementToApply(section, {0, 0, size.width(), size.height()}, showCmd, wp)) return false;
  QRect normal(wp.normal.left, wp.normal.top, wp.normal.right - wp.normal.left, wp.normal.bottom - wp.normal.top);
  // A size stored at or below what shows the whole window (a tiled strip, an older layout)
  // heals.
  const QSize stored = normal.size();
  normal.setSize(UsableSize(*frame, stored));
  frame->setProperty(kSizeHealedProperty, !frame->isWindow() && normal.size() != stored);
  if (frame->isWindow()) {
    // Inside the free area of the screen it is on, title bar and edges included: their sizes
    // are known once the window manager framed the window, else the style's are taken.
    const QScreen* on = QGuiApplication::screenAt(normal.center());
    if (on == nullptr) on = screen;
    QMargins edges = frame->isVisible() ? QMargins(frame->geometry().left() - frame->frameGeometry().left(),
                                                   frame->geometry().top() - frame->frameGeometry().top(),
                                                   frame->frameGeometry().right() - frame->geometry().right(),
                                                   frame->frameGeometry().bottom() - frame->geometry().bottom())
                                          : QMargins();
    if (edges.isNull()) {
      const int title = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
      edges = QMargins(4, title + 4, 4, 4);
    }
    normal = FitInside(normal, on->availableGeometry() - edges);
  }
  frame->setWindowState(Qt::WindowNoState);
  frame->setGeometry(normal);
  frame->setProperty(kNormalGeometryProperty, normal);
  switch (wp.showCmd) {
    case kShowHide: frame->hide(); break;
    case kShowMinimized:
    case kShowMinimize:
    case kShowMinNoActive:
      frame->setWindowState((wp.flags & kPlacementRestoreToMaximized) ? (Qt::WindowMinimized | Qt::WindowMaximized)
                                                                      : Qt::WindowMinimized);
      break;
    case kShowMaximized: frame->setWindowState(Qt::WindowMaximized); break;
    default: break;
  }
  return true;
}

}  // namespace zx
