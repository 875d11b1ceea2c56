#include "analyzer/widgets/ui/PacketColumnList.h"

#include <QMouseEvent>
#include <QPainter>

#include "analyzer/widgets/ui/QtColors.h"

namespace zx {

TPacketColumnList::TPacketColumnList(TPacketColumnListModel& columns, QWidget* parent)
    : TMyDragList(parent, false), columns_(columns) {
  UseDragState(columns_.Drag());
  columns_.invalidate = [this](int) { viewport()->update(); };
  SetRowCount(columns_.RowCount());
}

QRect TPacketColumnList::CheckBoxRect(int row) const {
  const QRect r = RowRect(row);
  return r.isEmpty() ? QRect() : ToQRect(GetCheckBoxRect(FromQRect(r)));
}

void TPacketColumnList::PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) {
  const QRect rect = option.rect;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QRect focus = ToQRect(TPacketColumnListModel::AdjustFocusRect(FromQRect(rect)));
  const QPalette& pal = palette();
  painter.fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
  painter.fillRect(QRect(rect.left(), rect.top(), focus.left() - rect.left(), rect.height()),
                   pal.color(QPalette::Base));
  DrawCheckBox(painter, ToQRect(GetCheckBoxRect(FromQRect(rect))), true, columns_.CheckState(row));
  const std::string_view title = PacketColumnTitle(columns_.Columns()[std::size_t(row)].columnId);
  if (!title.empty()) {
    painter.setPen(selected ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
    painter.drawText(rect.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QString::fromUtf8(title.data(), qsizetype(title.size())));
  }
  if ((option.state & QStyle::State_HasFocus) != 0 && hasFocus()) DrawFocusRect(painter, focus, selected);
}

bool TPacketColumnList::BeginDrag(int row, const QPoint& p) {
  return columns_.BeginDrag(row, FromQRect(RowRect(row)), FromQPoint(p));
}

void TPacketColumnList::Dragging(int row, const QPoint&) { columns_.Dragging(row); }

void TPacketColumnList::Dropped(int row, const QPoint&, bool overList) {
  const int from = columns_.Drag().dragSourceRow;
  columns_.Dropped(row, overList);
  // The moved column stays selected at its new place.
  if (overList && row >= 0 && from >= 0 && row != from) {
    Model().ClearSelection();
    Model().SetSel(row, true);
    Model().SetCaretRow(row);
    Model().SelectionChanged();
  }
}

void TPacketColumnList::CancelDrag() { columns_.CancelDrag(); }

void TPacketColumnList::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const int row = RowAtPoint(p);
  if (row >= 0) columns_.DoubleClick(row, FromQRect(RowRect(row)), FromQPoint(p));
}

}  // namespace zx
