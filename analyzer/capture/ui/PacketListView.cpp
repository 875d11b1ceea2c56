#include "analyzer/capture/ui/PacketListView.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include "analyzer/base/ui/LayoutDialog.h"

namespace zx {

PacketListModel::PacketListModel(BasicPktList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), shownRows_(static_cast<int>(list.RowCount())) {}

int PacketListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int PacketListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : BasicPktList::kColumnCount;
}

QVariant PacketListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shownRows_) return {};
  if (role == Qt::DisplayRole) {
    return QString::fromStdString(list_.CellText(static_cast<std::uint32_t>(index.row()), index.column()));
  }
  if (role == Qt::TextAlignmentRole && index.column() < 2) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  }
  return {};
}

QVariant PacketListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromStdString(BasicPktList::ColumnTitle(section));
}

void PacketListModel::RowsAppended() {
  const int rows = static_cast<int>(list_.RowCount());
  if (rows <= shownRows_) return;
  beginInsertRows({}, shownRows_, rows - 1);
  shownRows_ = rows;
  endInsertRows();
}

void PacketListModel::Reset() {
  beginResetModel();
  shownRows_ = static_cast<int>(list_.RowCount());
  endResetModel();
}

PacketListView::PacketListView(BasicPktList& list, QWidget* parent)
    : QTableView(parent), list_(list), model_(new PacketListModel(list, this)) {
  setModel(model_);
  SetControlId(this, TListLayoutWindow::kListId);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  horizontalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);

  header_ = new QHeaderView(Qt::Horizontal, parent);
  SetControlId(header_, TListLayoutWindow::kHeaderId);
  header_->setModel(model_);
  header_->setSectionsClickable(false);
  const int widths[BasicPktList::kColumnCount] = {70, 60, 120};
  for (int c = 0; c < BasicPktList::kColumnCount; ++c) {
    header_->resizeSection(c, widths[c]);
    setColumnWidth(c, widths[c]);
  }
  connect(header_, &QHeaderView::sectionResized, this,
          [this](int section, int, int newSize) { setColumnWidth(section, newSize); });

  list_.rowsReset = [this] {
    model_->Reset();
    ShowListSelection();
  };
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncing_) return;
    CopySelectionToList();
    if (selectionChanged) selectionChanged();
  });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
    if (doubleClicked) doubleClicked();
  });
}

PacketListView::~PacketListView() { list_.rowsReset = {}; }

void PacketListView::CopySelectionToList() {
  list_.SelectNone();
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    list_.SetSelected(static_cast<std::uint32_t>(index.row()), true);
  }
}

void PacketListView::ShowListSelection() {
  syncing_ = true;
  QItemSelection selection;
  const int columns = BasicPktList::kColumnCount;
  for (std::uint32_t row : list_.SelectedRows()) {
    const int r = static_cast<int>(row);
    selection.select(model_->index(r, 0), model_->index(r, columns - 1));
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

}  // namespace zx
