#pragma once
// The window bases of the analyzer's resizable windows:
//
// - LayoutDialog: a form whose controls follow it when it is resized (by the rules that
//   AnchorChild, StretchChild and AnchorChildRight give them), that saves its frame's placement
//   under a name when it is cleaned up, that closes on Escape only when it has a Cancel control
//   (control id 2), whose Enter presses the focused push button or else its default one, and
//   that answers the printing hooks of the child frame's printout.
// - TDialogView: a LayoutDialog that is the window of a document view; it closes only when it
//   and the document agree.
// - TListLayoutWindow: a container that keeps a column header (id 200) above a list (id 201),
//   scrolls the header with the list, shows a line across the list where a column edge being
//   dragged will land, keeps the list's horizontal extent equal to the sum of the column
//   widths, widens a column to the text the list paints in it (ColumnFit.h), and is never
//   lower than the header and a few rows.
//
// Control ids are kept in the widgets' "controlId" property.

#include <functional>
#include <string_view>
#include <vector>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPointer>
#include <QWidget>

class QMdiSubWindow;

#include "analyzer/base/LayoutRules.h"

namespace zx {

class TView;

// The property that carries a widget's control id.
inline constexpr const char* kControlIdProperty = "controlId";
// Gives `w` the control id `id`.
void SetControlId(QWidget* w, int id);
// The child frame in the main window's client area that frames `window` (which may stand in the
// frame's scrolling viewport, not directly in the frame); null when `window` is not the window
// of a child frame (a top-level window, or a form inside another window).
QMdiSubWindow* ChildFrameOf(const QWidget& window);
// The control id of `w`; 0 when it has none.
int ControlIdOf(const QWidget* w);

class LayoutDialog : public QWidget {
 public:
  LayoutDialog(QWidget* parent, int resourceId);
  ~LayoutDialog() override;

  int ResourceId() const { return resourceId_; }

  // The name the frame's placement is saved under; null keeps none.
  virtual const char* GetPlacementName() const { return nullptr; }
  // The printing hooks of the child frame's printout. A page count of 0 means the window
  // cannot print.
  virtual int GetPrintPageCount() { return 0; }
  virtual int BeginPrint() { return 0; }
  virtual QWidget* GetPrintWindow(int /*page*/) { return nullptr; }
  virtual void EndPrint() {}

  // The layout helpers: measure `child` now and keep it following the dialog.
  virtual void AnchorChild(QWidget* child, bool verticalOnly);
  virtual void StretchChild(QWidget* child);
  virtual void AnchorChildRight(QWidget* child);
  // The rules a child follows (the default rules when no helper measured it).
  ChildRules RulesOf(QWidget* child) const;
  // Places every measured child for the dialog's current size.
  void RelayoutChildren();

  // Idle-time work of the window; true asks for more idle calls.
  virtual bool IdleAction(long /*idleCount*/) { return false; }

  // Names the dialog's Cancel control (also found as a child with control id 2).
  void SetCancelControl(QWidget* w);
  bool HasCancelControl() const;
  // The Cancel command (and Escape): closes the window only when it has a Cancel control.
  virtual void CmCancel();

  // Whether the child frame around the window can be resized: the form decides. A frame of a
  // form that cannot be resized keeps the size it has when the form is first shown.
  virtual bool IsSizable() const { return true; }

  // Whether the window may close now; the default agrees.
  virtual bool CanClose() { return true; }

  // Saves the frame's placement when the window has a placement name; done once (later calls
  // do nothing). Called when the window closes; a frame that destroys the window without
  // closing it calls it first.
  void CleanupWindow();
  bool CleanedUp() const { return cleanedUp_; }

  // The frame the window lives in: its parent (the child frame), or itself without one.
  QWidget* Frame();

 protected:
  // Closes the child frame around the window (or the window without one).
  void CloseFrame();
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Measured {
    QPointer<QWidget> child;
    ChildRules rules;
  };
  Measured& Entry(QWidget* child);

  int resourceId_;
  QPointer<QWidget> cancel_;
  std::vector<Measured> measured_;
  bool cleanedUp_ = false;
  bool frameStyled_ = false;
};

class TDialogView : public LayoutDialog {
 public:
  // The name views shown in a dialog report.
  static constexpr std::string_view kViewName = "DialogView";

  TDialogView(TView& view, QWidget* parent, int resourceId);

  TView& View() { return view_; }
  // The window's own check and the document's must both agree.
  bool CanClose() override;
  // Whether `w` is this window or one of its direct children.
  bool OwnsWindow(const QWidget* w) const;

 private:
  TView& view_;
};

class TListLayoutWindow : public QWidget {
 public:
  inline static constexpr int kHeaderId = 200;
  inline static constexpr int kListId = 201;
  // The rows the window keeps room for under the header, however low its window is made.
  inline static constexpr int kLeastRows = 3;

  explicit TListLayoutWindow(QWidget* parent);

  // The header and the list, both children of this window (made by the caller, who gives them
  // the ids 200 and 201). Until both are set, size changes and tracking do nothing.
  void SetWindows(QHeaderView* header, QAbstractItemView* list);
  QHeaderView* Header() const { return header_; }
  QAbstractItemView* List() const { return list_; }

  // Header at (-S, 0) with width CW + S, list below it over the rest (S = the list's horizontal
  // scroll position).
  void Layout();
  // Sets the list's horizontal extent to the sum of the column widths, when the list has a
  // horizontal scroll bar.
  void UpdateHorizontalExtent();
  // The extent last set; -1 when none was.
  int HorizontalExtent() const { return extent_; }
  // Where the resize line is drawn (list x), -1 when none.
  int TrackLineX() const { return trackLineX_; }

  // The parent's veto: true refuses the drag of that column's edge.
  std::function<bool(int section)> refuseBeginTrack;
  // Told at the end of a drag, with the column's new width.
  std::function<void(int section, int newWidth)> columnResized;
  // Sets the list's horizontal extent; empty: the list's horizontal scroll range is set from it.
  std::function<void(int extent)> setHorizontalExtent;

  // The drag of a column edge, as the header's event handling drives it (list coordinates for
  // x). BeginTrack answers false when the drag was refused.
  bool BeginTrack(int section, int cursorX);
  void Track(int cursorX);
  void EndTrack(int section, int newWidth);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyExtent(int extent);
  bool ListHasHorizontalBar() const;
  void ShowLine(int x);
  int HandleAt(int headerX) const;
  int HeaderToListX(int headerX) const;

  QPointer<QHeaderView> header_;
  QPointer<QAbstractItemView> list_;
  QPointer<QWidget> line_;
  QMetaObject::Connection scrollFollow_;
  int trackLineX_ = -1;
  int trackOffset_ = 0;
  int trackMinX_ = 0;
  int trackSection_ = -1;
  int extent_ = -1;
};

}  // namespace zx
