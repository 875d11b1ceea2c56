#pragma once
// TPacketColumnList: the list on the Packet List page with which the user edits the packet
// column table: a check box and the title per row; a click in the check box shows or hides the
// column, a drag moves it. It paints and routes input only; TPacketColumnListModel decides.
#include "analyzer/widgets/PacketColumns.h"
#include "analyzer/widgets/ui/DragList.h"

namespace zx {

class TPacketColumnList : public TMyDragList {
 public:
  TPacketColumnList(TPacketColumnListModel& columns, QWidget* parent = nullptr);

  TPacketColumnListModel& Columns() { return columns_; }
  // The check box square of a row in viewport coordinates.
  QRect CheckBoxRect(int row) const;

  void PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) override;
  bool BeginDrag(int row, const QPoint& p) override;
  void Dragging(int row, const QPoint& p) override;
  void Dropped(int row, const QPoint& p, bool overList) override;
  void CancelDrag() override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TPacketColumnListModel& columns_;
};

}  // namespace zx
