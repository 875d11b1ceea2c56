#pragma once
// TVaneMDIChild: the frame around one document view or other window in the main window's client
// area, carrying the window's control id (2100 capture, 24000 filters ...). The window stands in a
// scrolling viewport of the frame: a frame made smaller than the window's least size (tiled
// beside many others, or cut to a small client area) shows part of the window with scroll bars
// instead of cutting it off or standing over its neighbours.
#include <QMdiSubWindow>

#include <string>

class QCloseEvent;
class QScrollArea;

namespace zx {

class TView;

// The capture window's control id; the client and the application commands treat it apart.
inline constexpr int kCaptureWindowControlId = 2100;

class TVaneMDIChild : public QMdiSubWindow {
 public:
  // `client` becomes the child's widget; `view` (may be null) is the logic half whose commands
  // the child offers and whose document gives the caption.
  TVaneMDIChild(QWidget* client, TView* view, int controlId, QWidget* parent = nullptr);

  QWidget* ClientWindow() const { return widget(); }
  // The scrolling viewport the client window stands in (null without a client window).
  QScrollArea* Scroller() const { return scroller_; }
  TView* View() const { return view_; }
  // The client window's control id (2100, 24000, 2600, 1002-1017 …); 0 for other windows.
  int ControlId() const { return controlId_; }
  // Title, and " - " with the document title (":n" for the view index n above 0) when the child
  // frames a view.
  static std::string Caption(const std::string& windowTitle, const std::string& docTitle, int viewIndex);
  void UpdateCaption();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TView* view_;
  int controlId_;
  QScrollArea* scroller_ = nullptr;
};

}  // namespace zx
