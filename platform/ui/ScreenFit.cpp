#include "platform/ui/ScreenFit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/ChildrenOfType.h"

namespace zw {

ScrollingPage::ScrollingPage(QWidget* page, Qt::Orientations shrinking, QWidget* parent)
    : QScrollArea(parent), shrinking_(shrinking) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setWidget(page);
  // The window's background shows through the page and the viewport.
  viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
}

QSize ScrollingPage::sizeHint() const {
  // The page's whole size, not the scroll area's bounded guess.
  const QWidget* page = widget();
  if (page == nullptr) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  return page->sizeHint().expandedTo(page->minimumSizeHint()) + QSize(frame, frame);
}

QSize ScrollingPage::minimumSizeHint() const {
  const QWidget* page = widget();
  if (page == nullptr) return QScrollArea::minimumSizeHint();
  const int frame = 2 * frameWidth();
  const QSize least = QScrollArea::minimumSizeHint();
  const QSize whole = page->minimumSizeHint().expandedTo(page->minimumSize()) + QSize(frame, frame);
  // A direction that does not shrink keeps the page's minimum, with room for the scroll bar the
  // other direction may show.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const Qt::Orientations shrinking = allowed_ ? shrinking_ : Qt::Orientations();
  const int width = shrinking.testFlag(Qt::Horizontal) ? least.width() : whole.width() + (shrinking.testFlag(Qt::Vertical) ? bar : 0);
  const int height = shrinking.testFlag(Qt::Vertical) ? least.height() : whole.height() + (shrinking.testFlag(Qt::Horizontal) ? bar : 0);
  return {width, height};
}

void ScrollingPage::AllowShrinking(bool allowed) {
  if (allowed == allowed_) return;
  allowed_ = allowed;
  // The layouts up to the window measure again, also while the window is not shown yet (when
  // the toolkit would leave them as they are).
  for (QWidget* w = this; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
    w->updateGeometry();
    if (QLayout* layout = w->parentWidget() != nullptr ? w->parentWidget()->layout() : nullptr) layout->invalidate();
  }
}

QVBoxLayout* ScrollingContents(QWidget& window, Qt::Orientations shrinking) {
  auto* page = new QWidget;
  auto* contents = new QVBoxLayout(page);
  // The margins a layout of the window itself would have.
  const QStyle* style = window.style();
  contents->setContentsMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &window),
                               style->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, &window),
                               style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &window),
                               style->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, &window));
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new ScrollingPage(page, shrinking, &window));
  return contents;
}

QRect FitInside(const QRect& rect, const QRect& area, const QSize& least) {
  if (!area.isValid()) return rect;
  const QSize size = rect.size().boundedTo(area.size()).expandedTo(least);
  QPoint at = rect.topLeft();
  at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - size.width())));
  at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - size.height())));
  return {at, size};
}

namespace {

// The X connection and the atom of the frame extents a window manager sets on the windows it
// frames; none on another platform.
struct FrameExtentsAtom {
  xcb_connection_t* connection = nullptr;
  xcb_atom_t atom = XCB_ATOM_NONE;
};

const FrameExtentsAtom& FrameAtom() {
  static const FrameExtentsAtom found = [] {
    FrameExtentsAtom f;
    const auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return f;
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x11->connection(), xcb_intern_atom(x11->connection(), 0, sizeof(kName) - 1, kName), nullptr);
    if (reply == nullptr) return f;
    f = {x11->connection(), reply->atom};
    std::free(reply);
    return f;
  }();
  return found;
}

// The frame the window manager has put around `window` (left, top, right, bottom, in the window's
// own pixels), read from the window itself: the toolkit learns of a frame only when the window
// is configured again after the frame was made, which a window manager framing a window late may
// never do, and until then counts no frame at all.
std::optional<QMargins> WindowManagerFrame(const QWidget& window) {
  const FrameExtentsAtom& x = FrameAtom();
  if (x.connection == nullptr || x.atom == XCB_ATOM_NONE || window.internalWinId() == 0) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.internalWinId());
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(x.connection, xcb_get_property(x.connection, 0, id, x.atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<QMargins> frame;
  if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
    const auto px = [ratio](std::uint32_t n) { return qRound(n / ratio); };
    frame = QMargins(px(v[0]), px(v[2]), px(v[1]), px(v[3]));  // stored as left, right, top, bottom
  }
  std::free(reply);
  return frame;
}

// The window's frame rectangle: by the window manager's own word where it has given it.
QRect FrameOf(const QWidget& window) {
  if (const std::optional<QMargins> frame = WindowManagerFrame(window)) return window.geometry().marginsAdded(*frame);
  return window.frameGeometry();
}

}  // namespace

void KeepOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The frame is known once the window manager has framed the window; before that only the
  // window itself counts.
  const QRect outer = FrameOf(window);
  const QSize frame = outer.size() - window.geometry().size();
  const QSize room = area.size() - frame;
  // The scrolling pages shrink only when the window's minimum with their whole pages is too large.
  const QList<ScrollingPage*> pages = ChildrenOfType<ScrollingPage>(window);
  const auto minimumWith = [&](bool shrinking) {
    for (ScrollingPage* page : pages) page->AllowShrinking(shrinking);
    if (QLayout* layout = window.layout()) layout->activate();
    return window.minimumSize().expandedTo(window.minimumSizeHint());
  };
  if (!pages.empty()) {
    const QSize whole = minimumWith(false);
    if (whole.width() > room.width() || whole.height() > room.height()) minimumWith(true);
  }
  const QSize most = room.expandedTo(window.minimumSize());
  const QSize size = window.size().boundedTo(most);
  // The window's own place inside its frame: placing the window itself (not its frame) is what a
  // window manager honours alike before and after it has framed the window.
  const QPoint inside = window.geometry().topLeft() - outer.topLeft();
  const QPoint at = FitInside(QRect(outer.topLeft(), size + frame), area).topLeft() + inside;
  if (size != window.size() || at != window.geometry().topLeft()) window.setGeometry(QRect(at, size));
}

namespace {

class ScreenKeeper : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit ScreenKeeper(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
    if (FrameAtom().connection != nullptr) QCoreApplication::instance()->installNativeEventFilter(this);
    // A window filled after its show may grow past the screen, and a window manager may place
    // it again without a move or resize reaching the window: for a while after each show (and
    // after each correction) the window is looked at and brought onto the screen whenever it
    // reaches past it.
    frameWatch_.setInterval(50);
    connect(&frameWatch_, &QTimer::timeout, this, [this] {
      if (!window_.isVisible() || watched_.hasExpired(3000)) frameWatch_.stop();
      else Check();
    });
  }
  ~ScreenKeeper() override {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  // The window manager frames a window whenever it gets to it (on a busy machine seconds after
  // the show) and then says so in the frame extents it sets on the window: the window is fitted
  // again with its frame at that moment, however late it comes.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || window_.internalWinId() == 0) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->atom != FrameAtom().atom || property->window != static_cast<xcb_window_t>(window_.internalWinId()) ||
        property->state != XCB_PROPERTY_NEW_VALUE)
      return false;
    // After the toolkit has handled the event too.
    QMetaObject::invokeMethod(this, [this] { Watch(); }, Qt::QueuedConnection);
    return false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Show) {
      KeepOnScreen(window_);
      Watch();
    } else if (frameWatch_.isActive() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      // A window filled just after its show may grow past the screen at once.
      Check();
    }
    return false;
  }

 private:
  void Watch() {
    watched_.start();
    frameWatch_.start();
    Check();
  }

  void Check() {
    if (checking_ || !window_.isVisible()) return;
    const QScreen* screen = window_.screen();
    if (screen == nullptr || screen->availableGeometry().contains(FrameOf(window_))) return;
    checking_ = true;  // the fitting moves and resizes the window itself
    KeepOnScreen(window_);
    checking_ = false;
    watched_.start();  // watched a while longer after each correction
  }

  QWidget& window_;
  bool checking_ = false;
  QTimer frameWatch_;
  QElapsedTimer watched_;
};

}  // namespace

void KeepOnScreenWhenShown(QWidget& window) { new ScreenKeeper(window); }

}  // namespace zw
