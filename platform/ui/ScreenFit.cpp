#include "platform/ui/ScreenFit.h"

#include <algorithm>
#include <vector>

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

void KeepOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The frame is known once the window is shown; before that only the window itself counts.
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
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
  const QRect outer = window.frameGeometry();
  const QPoint inside = window.geometry().topLeft() - outer.topLeft();
  const QPoint at = FitInside(QRect(outer.topLeft(), size + frame), area).topLeft() + inside;
  if (size != window.size() || at != window.geometry().topLeft()) window.setGeometry(QRect(at, size));
}

namespace {

class ScreenKeeper : public QObject {
 public:
  explicit ScreenKeeper(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
    // A window manager frames the window some time after the show, and may place it again then
    // without a move or resize reaching the window; and a window filled after its show may grow.
    // For a while after each show the window, with its frame once known, is looked at and
    // brought onto the screen whenever it reaches past it.
    frameWatch_.setInterval(50);
    connect(&frameWatch_, &QTimer::timeout, this, [this] {
      if (!window_.isVisible() || watched_.hasExpired(3000)) frameWatch_.stop();
      else Check();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Show) {
      KeepOnScreen(window_);
      watched_.start();
      frameWatch_.start();
    } else if (frameWatch_.isActive() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      // A window filled just after its show may grow past the screen at once.
      Check();
    }
    return false;
  }

 private:
  void Check() {
    if (checking_ || !window_.isVisible()) return;
    const QScreen* screen = window_.screen();
    if (screen == nullptr || screen->availableGeometry().contains(window_.frameGeometry())) return;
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
