#pragma once
// The base of the kit's owner-drawn lists: a QListView over a model that holds nothing but a row
// count, and one delegate that hands each visible row to the list's PaintRow. No item, string or
// widget exists per row, so a list of a million rows costs what a list of ten does; only the rows
// on screen are ever painted.
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace zx {

// Rows 0..n-1 without data: the list paints them from its own source.
class RowCountModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  // Rows added or removed at the end, told to the view as one change.
  void SetRowCount(int rows);
  // Rows inserted or removed at a place.
  void InsertRows(int row, int count);
  void RemoveRows(int row, int count);
  // Every row may show something else now.
  void RowsChanged();

 private:
  int rows_ = 0;
};

class OwnerDrawListView;

class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  explicit OwnerDrawDelegate(OwnerDrawListView* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  OwnerDrawListView* list_;
};

class OwnerDrawListView : public QListView {
 public:
  explicit OwnerDrawListView(QWidget* parent = nullptr);

  RowCountModel* Rows() const { return rows_; }
  // Paints row `row` completely in `rect` (`option.state` tells selection and focus).
  virtual void PaintRow(QPainter& painter, const QStyleOptionViewItem& option, int row) = 0;
  // The height of every row.
  virtual int RowHeight() const;
  // The width of every row (a list wider than its window scrolls sideways); 1 by default.
  virtual int RowWidth() const { return 1; }
  // The rectangle of a row in viewport coordinates (empty when the row does not exist).
  QRect RowRect(int row) const;
  // The row under a viewport point; -1 when none.
  int RowAtPoint(const QPoint& p) const;
  // How many times the delegate painted a row (the paint benchmark's and tests' witness).
  long long RowsPainted() const { return rowsPainted_; }

 private:
  friend class OwnerDrawDelegate;
  RowCountModel* rows_;
  long long rowsPainted_ = 0;
};

}  // namespace zx
