#pragma once
// The capture window's packet list on screen: a table over the plain packet list (one row per
// visible packet) with its column header kept apart, so that the list layout window can place
// the header above the list. The selection made on screen is copied into the packet list, and
// the list's row changes are shown as they happen.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <functional>

#include "analyzer/capture/BasicPktList.h"

namespace zx {

class PacketListModel : public QAbstractTableModel {
 public:
  explicit PacketListModel(BasicPktList& list, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The list appended rows (told once per batch) / changed as a whole.
  void RowsAppended();
  void Reset();

 private:
  BasicPktList& list_;
  int shownRows_ = 0;  // the row count the views were last told
};

class PacketListView : public QTableView {
 public:
  // The header is made as a sibling under `headerParent` (the list layout window).
  PacketListView(BasicPktList& list, QWidget* parent);
  ~PacketListView() override;  // the list's hook is cleared

  QHeaderView* ColumnHeader() const { return header_; }
  PacketListModel* Model() const { return model_; }
  BasicPktList& List() { return list_; }

  // The selection changed on screen (after it was copied into the list); a row was
  // double-clicked.
  std::function<void()> selectionChanged;
  std::function<void()> doubleClicked;

  // Shows the list's selection (after the list changed it).
  void ShowListSelection();

 private:
  void CopySelectionToList();

  BasicPktList& list_;
  PacketListModel* model_;
  QHeaderView* header_;
  bool syncing_ = false;
};

}  // namespace zx
