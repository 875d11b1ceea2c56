#pragma once
// The string grid of Tracewise's windows: a QTableView over a GridModel. The first fixed row is
// the column header and the first fixed column the row header; clicking a header selects its
// column or row (Shift extends), the corner selects everything, Ctrl+C copies the selection as
// tab-separated lines with the headers, Ctrl+X cuts and Delete clears when the model allows.

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>

#include "expert/analysis/GridModel.h"

namespace tw::ui {

// The Qt face of a GridModel: movable cells as items, the fixed row and column as headers.
class GridItemModel : public QAbstractTableModel {
 public:
  explicit GridItemModel(GridModel& grid, QObject* parent = nullptr) : QAbstractTableModel(parent), grid_(grid) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Call after the grid's cells or size changed.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void CellsChanged() {
    if (rowCount() > 0 && columnCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, std::max(columnCount() - 1, 0));
  }
  GridModel& Grid() { return grid_; }

  // Lets a window change the font of a cell (grid coordinates) before it is drawn.
  std::function<void(QFont&, int col, int row)> cellFont;

 private:
  GridModel& grid_;
};

class SuperStringGrid : public QTableView {
 public:
  explicit SuperStringGrid(QWidget* parent = nullptr);

  GridModel& Model() { return grid_; }
  GridItemModel& ItemModel() { return *items_; }
  // After the cells were filled: the view follows, columns sized to their texts (AutoWidth).
  void Refresh();
  bool autoWidth = true;

  void SelectAll();
  // Copies the selection to the clipboard (as Ctrl+C); true when anything was copied.
  bool CopyToClipboard();
  // Sorts the rows; the highlight goes with its rows. False when nothing was sorted.
  bool Sort(bool descending, int col, bool byText);
  // As Sort, with a window's own sort of the model (true when it sorted).
  bool Reorder(const std::function<bool(GridModel&)>& sort);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PushSelection();  // model -> view
  void PullSelection();  // view -> model
  GridModel grid_;
  GridItemModel* items_;
};

}  // namespace tw::ui
