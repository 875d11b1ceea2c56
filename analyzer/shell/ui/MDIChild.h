#pragma once
// TVaneMDIChild: the frame around one document view or other window in the main window's client
// area, carrying the window's control id (2100 capture, 24000 filters ...).
#include <QMdiSubWindow>

#include <string>

class QCloseEvent;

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
};

}  // namespace zx
