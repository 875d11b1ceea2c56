#include "analyzer/widgets/DragList.h"

namespace zx {

void TMyDragListState::BeginDrag(int row, int rowUnderPointer) {
  DrawInsertMark(-1);
  dragSourceRow = row;
  DrawInsertMark(rowUnderPointer);
}

void TMyDragListState::DrawInsertMark(int row) {
  if (row < -1) row = -1;
  if (row == insertMarkRow) return;
  const int old = insertMarkRow;
  insertMarkRow = row;
  if (showInsertLine) showInsertLine(old, row);
}

void TMyDragListState::CancelDrag() {
  DrawInsertMark(-1);
  dragSourceRow = -1;
}

}  // namespace zx
