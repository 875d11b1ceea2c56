#pragma once
// The drag state of a list whose rows the user reorders with the mouse: the row being dragged
// and the row under whose bottom edge the insertion line is shown. Drawing the line is left to
// the window (`showInsertLine`); this state makes sure that at most one line is ever shown and
// that none is left behind when a drag ends, whichever way it ends.

#include <functional>

namespace zx {

class TMyDragListState {
 public:
  // The drag of `row` starts; the line goes under `rowUnderPointer`.
  void BeginDrag(int row, int rowUnderPointer);
  // Moves the line under `row`; -1 removes it. The same row twice does nothing.
  void DrawInsertMark(int row);
  // Ends the drag without a drop.
  void CancelDrag();
  // Ends a drag after its drop was handled.
  void EndDrag() { CancelDrag(); }

  bool Dragging() const { return dragSourceRow >= 0; }

  int insertMarkRow = -1;  // -1: no line
  int dragSourceRow = -1;  // -1: no drag

  // The window removes the line under `oldRow` (-1: none was shown) and shows one under
  // `newRow` (-1: none).
  std::function<void(int oldRow, int newRow)> showInsertLine;
};

}  // namespace zx
