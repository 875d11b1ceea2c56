#include "expert/ui/SuperStringGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace tw::ui {

int GridItemModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(grid_.RowCount() - grid_.FixedRows(), 0);
}

int GridItemModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(grid_.ColCount() - grid_.FixedCols(), 0);
}

static Qt::Alignment ToQt(CellAlignment a) {
  switch (a) {
    case CellAlignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case CellAlignment::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case CellAlignment::Left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant GridItemModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int col = index.column() + grid_.FixedCols(), row = index.row() + grid_.FixedRows();
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(grid_.Cell(col, row));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(ToQt(grid_.ColumnAlignment(col)));
    case Qt::BackgroundRole: {
      const std::uint32_t rgb = grid_.RowColor(row);
      return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
    }
    case Qt::ForegroundRole:
      return QColor(Qt::black);
    case Qt::FontRole:
      if (cellFont) {
        QFont f;
        cellFont(f, col, row);
        return f;
      }
      return {};
    default:
      return {};
  }
}

QVariant GridItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    const int col = section + grid_.FixedCols();
    if (role == Qt::DisplayRole) {
      // Several fixed rows show as lines of one header.
      QString text;
      for (int r = 0; r < grid_.FixedRows(); ++r) {
        if (r) text += '\n';
        text += QString::fromStdString(grid_.Cell(col, r));
      }
      return text;
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  } else {
    const int row = section + grid_.FixedRows();
    if (role == Qt::DisplayRole) {
      QStringList parts;
      for (int c = 0; c < grid_.FixedCols(); ++c) parts << QString::fromStdString(grid_.Cell(c, row));
      return parts.join(QStringLiteral("  "));
    }
  }
  return {};
}

SuperStringGrid::SuperStringGrid(QWidget* parent) : QTableView(parent), grid_(5, 5, 0, 1) {
  items_ = new GridItemModel(grid_, this);
  setModel(items_);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(17);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setHighlightSections(false);
  // Header clicks go through the model's rules (its own selection, Shift ranges from the anchor).
  disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
  disconnect(verticalHeader(), &QHeaderView::sectionPressed, this, nullptr);
  disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
  disconnect(verticalHeader(), &QHeaderView::sectionEntered, this, nullptr);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    grid_.HeaderClick(section + grid_.FixedCols(), 0, QApplication::keyboardModifiers() & Qt::ShiftModifier);
    PushSelection();
  });
  connect(verticalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    grid_.HeaderClick(0, section + grid_.FixedRows(), QApplication::keyboardModifiers() & Qt::ShiftModifier);
    PushSelection();
  });
  if (auto* corner = findChild<QAbstractButton*>()) {
    disconnect(corner, nullptr, this, nullptr);
    connect(corner, &QAbstractButton::clicked, this, [this] { SelectAll(); });
  }
  Refresh();
}

void SuperStringGrid::Refresh() {
  items_->Reset();
  verticalHeader()->setVisible(grid_.FixedCols() > 0);
  horizontalHeader()->setVisible(grid_.FixedRows() > 0);
  // Measuring every cell is linear in the rows; big grids size from the visible rows only.
  if (autoWidth) {
    horizontalHeader()->setResizeContentsPrecision(grid_.RowCount() > 2000 ? 200 : -1);
    resizeColumnsToContents();
  }
  PushSelection();
}

void SuperStringGrid::SelectAll() {
  grid_.SelectAll();
  PushSelection();
}

void SuperStringGrid::PushSelection() {
  QItemSelectionModel* sm = selectionModel();
  if (!sm) return;
  const GridRect s = grid_.Selection();
  if (s.Empty()) {
    sm->clearSelection();
    return;
  }
  const int fc = grid_.FixedCols(), fr = grid_.FixedRows();
  const QItemSelection sel(items_->index(s.top - fr, s.left - fc), items_->index(s.bottom - fr, s.right - fc));
  sm->select(sel, QItemSelectionModel::ClearAndSelect);
  sm->setCurrentIndex(items_->index(s.top - fr, s.left - fc), QItemSelectionModel::NoUpdate);
}

void SuperStringGrid::PullSelection() {
  QItemSelectionModel* sm = selectionModel();
  if (!sm) return;
  const QModelIndexList idx = sm->selectedIndexes();
  if (idx.isEmpty()) {
    if (sm->currentIndex().isValid()) {
      const QModelIndex c = sm->currentIndex();
      grid_.Select(GridRect{c.column() + grid_.FixedCols(), c.row() + grid_.FixedRows(), c.column() + grid_.FixedCols(),
                            c.row() + grid_.FixedRows()});
    }
    return;
  }
  int l = idx.front().column(), r = l, t = idx.front().row(), b = t;
  for (const QModelIndex& i : idx) {
    l = std::min(l, i.column());
    r = std::max(r, i.column());
    t = std::min(t, i.row());
    b = std::max(b, i.row());
  }
  const int fc = grid_.FixedCols(), fr = grid_.FixedRows();
  grid_.Select(GridRect{l + fc, t + fr, r + fc, b + fr});
}

bool SuperStringGrid::CopyToClipboard() {
  PullSelection();
  const std::string text = grid_.CopyText();
  if (text.empty()) return false;
  QApplication::clipboard()->setText(QString::fromStdString(text));
  return true;
}

bool SuperStringGrid::Sort(bool descending, int col, bool byText) {
  return Reorder([&](GridModel& grid) { return grid.Sort(descending, col, byText); });
}

bool SuperStringGrid::Reorder(const std::function<bool(GridModel&)>& sort) {
  // The model's selection is the one on screen first, so that the highlight goes with its rows.
  PullSelection();
  if (!sort(grid_)) return false;
  items_->CellsChanged();
  PushSelection();
  // A row that went out of view with the highlight is scrolled back into it.
  const GridRect& s = grid_.Selection();
  if (!s.Empty() && (s.top > grid_.FixedRows() || s.bottom < grid_.RowCount() - 1))
    scrollTo(currentIndex(), QAbstractItemView::EnsureVisible);
  return true;
}

void SuperStringGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyToClipboard();
    return;
  }
  if (event->matches(QKeySequence::Cut)) {
    PullSelection();
    const std::string text = grid_.CutText();
    if (!text.empty()) QApplication::clipboard()->setText(QString::fromStdString(text));
    items_->CellsChanged();
    return;
  }
  if (event->key() == Qt::Key_Delete) {
    PullSelection();
    if (grid_.ClearSelection()) items_->CellsChanged();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace tw::ui
