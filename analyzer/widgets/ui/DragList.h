#pragma once
// TMyDragList: a striped list whose rows the user drags to another place. A 2-pixel line under
// the row the pointer is over shows where the row will land; what a drop does is the
// subclass's (Dropped). The line is an overlay widget kept by the drag state, so at most one is
// shown and none is left behind when the drag ends.
#include <QPointer>

#include "analyzer/widgets/DragList.h"
#include "analyzer/widgets/ui/MyListBox.h"

namespace zx {

class TMyDragList : public TMyListBox {
 public:
  explicit TMyDragList(QWidget* parent = nullptr, bool multipleSelection = false);

  TMyDragListState& DragState() { return *drag_; }
  // Whether the insertion line is on screen (and under which row).
  bool InsertLineShown() const;

  // A press over `row` at viewport point `p`: true starts a drag.
  virtual bool BeginDrag(int row, const QPoint& p);
  virtual void Dragging(int row, const QPoint& p);
  // The drop: `row` under the pointer (-1 none), `overList` whether the pointer is over the list.
  virtual void Dropped(int row, const QPoint& p, bool overList);
  virtual void CancelDrag();

 protected:
  // A subclass that keeps its own drag state (its model's) hands it over.
  void UseDragState(TMyDragListState& state);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowLine(int row);

  TMyDragListState ownDrag_;
  TMyDragListState* drag_;
  QPointer<QWidget> line_;
  bool pressed_ = false;
};

}  // namespace zx
