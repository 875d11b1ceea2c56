#pragma once
// The logic of the tree list view: a tree of items shown as the rows of a list, one row per item
// whose ancestors are all expanded, in pre-order, each indented by its depth, with optional tree
// lines and plus/minus boxes left of it. The user expands and collapses items with "+" and "-"
// (Shift: the whole subtree) or a click in the item's indent column; the program adds items,
// finds them by their data pointer, sorts every sibling list, and keeps the rows in step with the
// tree through Refresh.
//
// The rows hold item pointers. Removing an item goes through RemoveItem, which brings the rows
// up to date at once, so no row ever holds an item that is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analyzer/widgets/ListGeometry.h"

namespace zx {

class TTreeListModel;

inline constexpr std::uint8_t TreeItemHasChildren = 2;
inline constexpr std::uint8_t TreeItemExpanded = 4;
inline constexpr std::uint32_t TreeShowExpandBoxes = 1;
inline constexpr std::uint32_t TreeShowLines = 2;

class TTreeListItem {
 public:
  TTreeListItem(TTreeListModel* ownerView, std::uint8_t initialFlags) : owner(ownerView), flags(initialFlags) {}
  // Unlinks the item from its parent and siblings and destroys its children. The parent keeps
  // TreeItemHasChildren.
  virtual ~TTreeListItem();
  TTreeListItem(const TTreeListItem&) = delete;
  TTreeListItem& operator=(const TTreeListItem&) = delete;

  // Appends a fresh, unlinked item as the last child (the item is owned from now on).
  TTreeListItem* AddChild(std::unique_ptr<TTreeListItem> item);
  bool IsFirstChild() const { return parent != nullptr && parent->firstChild == this; }
  bool IsLastChild() const { return parent != nullptr && nextSibling == nullptr; }
  bool HasChildren() const { return (flags & TreeItemHasChildren) != 0; }
  bool Expanded() const { return (flags & TreeItemExpanded) != 0; }

  TTreeListModel* owner;
  std::uint8_t flags;
  int level = 0;
  void* data = nullptr;
  TTreeListItem* parent = nullptr;
  TTreeListItem* firstChild = nullptr;
  TTreeListItem* nextSibling = nullptr;
  TTreeListItem* prevSibling = nullptr;
};

// A line segment of the tree lines, from `a` up to (not including) `b`.
struct TreeLine {
  ListPoint a, b;
  bool operator==(const TreeLine&) const = default;
};

class TTreeListModel {
 public:
  explicit TTreeListModel(std::uint32_t styleFlags = TreeShowExpandBoxes | TreeShowLines);
  virtual ~TTreeListModel();
  TTreeListModel(const TTreeListModel&) = delete;
  TTreeListModel& operator=(const TTreeListModel&) = delete;

  TTreeListItem* Root() { return root_.get(); }
  std::uint32_t StyleFlags() const { return styleFlags_; }
  int indent = 16;
  bool autoRefresh = true;

  // --- rows ---
  int RowCount() const { return int(rows_.size()); }
  // The item in a row; null out of range.
  TTreeListItem* GetItem(int row) const;
  int SelectedRow() const { return selected_; }
  TTreeListItem* GetSelectedItem() const { return GetItem(selected_); }
  // Selects a row (the caret row too); -1 clears.
  void SetSelectedRow(int row);
  // The row that shows an item; -1 when it is not visible.
  int RowOf(const TTreeListItem* item) const;

  // --- the tree ---
  // Adds `item` as the last child of `parent` (null: the top level); refreshes when autoRefresh
  // is set. Returns the item.
  TTreeListItem* AddItem(TTreeListItem* parent, std::unique_ptr<TTreeListItem> item);
  // Destroys `item` with its subtree and brings the rows up to date at once.
  void RemoveItem(TTreeListItem* item);
  // Pre-order search of the sibling list from `first` and everything below it, expanded or not.
  TTreeListItem* FindItem(TTreeListItem* first, const void* data) const;
  // Sorts the sibling list from `first` and every sibling list below it by Compare (a heap
  // sort: items that compare equal may change places).
  void SortItems(TTreeListItem* first);
  // Items a before b: negative; after: positive. The default finds all items equal.
  virtual int Compare(const TTreeListItem* /*a*/, const TTreeListItem* /*b*/) const { return 0; }
  // Destroys the tree, makes a new root and empties the rows.
  void ClearList();

  // Brings the rows in step with the tree; rows are inserted or removed at `row`. With `keep`,
  // the selection moves to the row that shows that item (-1 when it is hidden) before the view
  // hears of the new rows, so that its highlight and the selection stay on one item.
  void Refresh(int row, const TTreeListItem* keep = nullptr);

  // --- user input ---
  // A character typed with the caret on its row; true when it expanded or collapsed the item.
  bool EvChar(char32_t ch, bool shift);
  // A button press at a client point over `row` (the row's rectangle given): true when it hit
  // the item's indent column and toggled it (the press then moves no selection).
  bool HitExpandBox(int row, ListRect rowRect, ListPoint point, bool shift);

  // --- drawing ---
  // The row height: at least 12 pixels.
  static int MeasureItem(int proposed) { return proposed < 12 ? 12 : proposed; }
  // The segments of the tree lines of `item` in a row rectangle (none without TreeShowLines).
  std::vector<TreeLine> TreeLines(const TTreeListItem& item, ListRect row) const;
  // The expand box of `item` (empty without TreeShowExpandBoxes or without children); the
  // minus stroke and, when collapsed, the plus stroke inside it.
  struct ExpandBox {
    ListRect box;  // (x0, y0)-(x1, y1) as drawn: right and bottom are the far corner
    TreeLine minus;
    bool hasPlus = false;
    TreeLine plus;
  };
  std::optional<ExpandBox> ExpandBoxOf(const TTreeListItem& item, ListRect row) const;

  // --- what the view hears ---
  std::function<void(int row, int count)> rowsInserted;
  std::function<void(int row, int count)> rowsRemoved;
  // Every row's item may have changed (repaint all) and the selection is `SelectedRow()`.
  std::function<void()> rowsRefilled;

 private:
  static int CountVisible(const TTreeListItem* first);
  void FillRows(TTreeListItem* first, int& row);
  void HeapSortSiblings(TTreeListItem* first);
  static void SetSubtree(TTreeListItem* first, bool expand);
  bool Toggle(TTreeListItem* item, bool expand, bool shift);

  std::uint32_t styleFlags_;
  std::unique_ptr<TTreeListItem> root_;
  std::vector<TTreeListItem*> rows_;
  int selected_ = -1;
};

}  // namespace zx
