#include "analyzer/widgets/ui/DragList.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zx {

TMyDragList::TMyDragList(QWidget* parent, bool multipleSelection)
    : TMyListBox(parent, multipleSelection), drag_(&ownDrag_) {
  line_ = new QWidget(viewport());
  line_->setAutoFillBackground(true);
  QPalette p = line_->palette();
  p.setColor(QPalette::Window, Qt::black);
  line_->setPalette(p);
  line_->setAttribute(Qt::WA_TransparentForMouseEvents);
  line_->hide();
  UseDragState(ownDrag_);
}

void TMyDragList::UseDragState(TMyDragListState& state) {
  drag_ = &state;
  drag_->showInsertLine = [this](int, int newRow) { ShowLine(newRow); };
}

bool TMyDragList::InsertLineShown() const { return line_ != nullptr && !line_->isHidden(); }

void TMyDragList::ShowLine(int row) {
  const QRect r = RowRect(row);
  if (row < 0 || r.isEmpty()) {
    line_->hide();
    return;
  }
  line_->setGeometry(r.left(), r.bottom() - 0, r.width(), 2);
  line_->show();
  line_->raise();
}

bool TMyDragList::BeginDrag(int row, const QPoint&) {
  drag_->BeginDrag(row, row);
  return true;
}

void TMyDragList::Dragging(int row, const QPoint&) { drag_->DrawInsertMark(row); }

void TMyDragList::Dropped(int, const QPoint&, bool) { drag_->EndDrag(); }

void TMyDragList::CancelDrag() { drag_->CancelDrag(); }

void TMyDragList::mousePressEvent(QMouseEvent* event) {
  TMyListBox::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int row = RowAtPoint(event->position().toPoint());
  pressed_ = row >= 0 && BeginDrag(row, event->position().toPoint());
}

void TMyDragList::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) {
    TMyListBox::mouseMoveEvent(event);
    return;
  }
  setCursor(Qt::SizeVerCursor);
  Dragging(RowAtPoint(event->position().toPoint()), event->position().toPoint());
}

void TMyDragList::mouseReleaseEvent(QMouseEvent* event) {
  TMyListBox::mouseReleaseEvent(event);
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  unsetCursor();
  const QPoint p = event->position().toPoint();
  Dropped(RowAtPoint(p), p, viewport()->rect().contains(p));
}

void TMyDragList::keyPressEvent(QKeyEvent* event) {
  if (pressed_ && event->key() == Qt::Key_Escape) {
    pressed_ = false;
    unsetCursor();
    CancelDrag();
    return;
  }
  TMyListBox::keyPressEvent(event);
}

}  // namespace zx
