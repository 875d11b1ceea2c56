#pragma once
// Windows that fit a small screen (a large scale factor leaves few logical pixels to a window):
// a scrolling page for a form whose controls can need more room than the screen has, and a
// top-level window kept inside its screen's available area.

#include <QScrollArea>

class QVBoxLayout;

namespace zw {

// A frameless scroll area around one page of controls. It asks for the page's whole size (so a
// window opens as large as it would without it, where there is room) but can be made smaller,
// scrolling the page then; it shows the window's own background, so with room to spare it looks
// like the page alone. Only the directions in `shrinking` go below the page's minimum size, and
// only while shrinking is allowed (KeepOnScreen allows it only where the screen is too small).
class ScrollingPage : public QScrollArea {
 public:
  explicit ScrollingPage(QWidget* page, Qt::Orientations shrinking = Qt::Vertical | Qt::Horizontal,
                         QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void AllowShrinking(bool allowed);
  bool ShrinkingAllowed() const { return allowed_; }

 private:
  Qt::Orientations shrinking_;
  bool allowed_ = true;
};

// Fills `window` with one scrolling page (see ScrollingPage) and answers the page's layout, where
// the window's controls go as they would go into a layout of the window itself.
QVBoxLayout* ScrollingContents(QWidget& window, Qt::Orientations shrinking = Qt::Vertical | Qt::Horizontal);

// `rect` moved and, where it does not fit, shrunk into `area`, but never below `least`: a
// rectangle larger than the area takes the area's size and place.
QRect FitInside(const QRect& rect, const QRect& area, const QSize& least = {});

// Makes `window` (a top-level window) no larger than its screen's available area, less the
// window's frame, and moves it onto that area. Its scrolling pages keep their pages' minimum
// sizes while the window fits the area with them, and shrink only where it does not. A window
// whose minimum size is still larger keeps its minimum (and lies at the area's top left).
void KeepOnScreen(QWidget& window);

// KeepOnScreen at every show of `window`, and again whenever the window manager sets the window's
// frame extents: a window manager frames a window only after it is shown (on a busy machine
// seconds later), so at the show its title bar and borders are not counted yet, and a window that
// just fits would hang past the screen by them. The frame is taken from the window manager's own
// word, which the toolkit may not have read yet.
void KeepOnScreenWhenShown(QWidget& window);

}  // namespace zw
