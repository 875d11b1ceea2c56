#include "analyzer/widgets/ui/OwnerDrawList.h"

#include <QFontMetrics>
#include <QPainter>

namespace zx {

void RowCountModel::SetRowCount(int rows) {
  if (rows < 0) rows = 0;
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
}

void RowCountModel::InsertRows(int row, int count) {
  if (count <= 0) return;
  beginInsertRows({}, row, row + count - 1);
  rows_ += count;
  endInsertRows();
}

void RowCountModel::RemoveRows(int row, int count) {
  if (count <= 0) return;
  beginRemoveRows({}, row, row + count - 1);
  rows_ -= count;
  endRemoveRows();
}

void RowCountModel::RowsChanged() {
  if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1));
}

OwnerDrawDelegate::OwnerDrawDelegate(OwnerDrawListView* list) : QStyledItemDelegate(list), list_(list) {}

void OwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  ++list_->rowsPainted_;
  painter->save();
  list_->PaintRow(*painter, option, index.row());
  painter->restore();
}

QSize OwnerDrawDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {list_->RowWidth(), list_->RowHeight()};
}

OwnerDrawListView::OwnerDrawListView(QWidget* parent) : QListView(parent), rows_(new RowCountModel(this)) {
  setUniformItemSizes(true);
  setLayoutMode(QListView::SinglePass);
  setModel(rows_);
  setItemDelegate(new OwnerDrawDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int OwnerDrawListView::RowHeight() const { return fontMetrics().height() + 2; }

QRect OwnerDrawListView::RowRect(int row) const {
  if (row < 0 || row >= rows_->rowCount()) return {};
  QRect r = visualRect(rows_->index(row));
  r.setLeft(0);
  r.setRight(viewport()->width() - 1);
  return r;
}

int OwnerDrawListView::RowAtPoint(const QPoint& p) const {
  const QModelIndex index = indexAt(p);
  return index.isValid() ? index.row() : -1;
}

}  // namespace zx
