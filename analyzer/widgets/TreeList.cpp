#include "analyzer/widgets/TreeList.h"

#include <algorithm>

namespace zx {

TTreeListItem::~TTreeListItem() {
  if (parent != nullptr && parent->firstChild == this) parent->firstChild = nextSibling;
  if (prevSibling != nullptr) prevSibling->nextSibling = nextSibling;
  if (nextSibling != nullptr) nextSibling->prevSibling = prevSibling;
  parent = nullptr;
  while (firstChild != nullptr) delete firstChild;  // each child unlinks itself
}

TTreeListItem* TTreeListItem::AddChild(std::unique_ptr<TTreeListItem> owned) {
  TTreeListItem* item = owned.release();
  TTreeListItem* last = firstChild;
  while (last != nullptr && last->nextSibling != nullptr) last = last->nextSibling;
  item->parent = this;
  item->prevSibling = last;
  item->nextSibling = nullptr;
  if (last == nullptr) {
    firstChild = item;
  } else {
    last->nextSibling = item;
  }
  item->level = level + 1;
  flags |= TreeItemHasChildren;
  return item;
}

TTreeListModel::TTreeListModel(std::uint32_t styleFlags)
    : styleFlags_(styleFlags), root_(std::make_unique<TTreeListItem>(this, 1)) {}

TTreeListModel::~TTreeListModel() = default;

TTreeListItem* TTreeListModel::GetItem(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  return rows_[std::size_t(row)];
}

void TTreeListModel::SetSelectedRow(int row) { selected_ = row < 0 || row >= RowCount() ? -1 : row; }

int TTreeListModel::RowOf(const TTreeListItem* item) const {
  const auto it = std::find(rows_.begin(), rows_.end(), item);
  return it == rows_.end() ? -1 : int(it - rows_.begin());
}

TTreeListItem* TTreeListModel::AddItem(TTreeListItem* parent, std::unique_ptr<TTreeListItem> item) {
  if (parent == nullptr) parent = root_.get();
  TTreeListItem* added = parent->AddChild(std::move(item));
  if (autoRefresh) Refresh(0);
  return added;
}

void TTreeListModel::RemoveItem(TTreeListItem* item) {
  if (item == nullptr || item == root_.get()) return;
  int row = RowOf(item);
  if (row < 0) {
    // Hidden inside a collapsed item: the rows change below its nearest visible ancestor.
    for (TTreeListItem* p = item->parent; p != nullptr && row < 0; p = p->parent) row = RowOf(p);
  }
  delete item;
  Refresh(std::max(row, 0));
}

TTreeListItem* TTreeListModel::FindItem(TTreeListItem* first, const void* data) const {
  for (TTreeListItem* item = first; item != nullptr; item = item->nextSibling) {
    if (item->data == data) return item;
    if (TTreeListItem* found = FindItem(item->firstChild, data)) return found;
  }
  return nullptr;
}

void TTreeListModel::SortItems(TTreeListItem* first) {
  if (first == nullptr) return;
  TTreeListItem* parent = first->parent;
  HeapSortSiblings(first);
  TTreeListItem* head = parent != nullptr ? parent->firstChild : first;
  for (TTreeListItem* item = head; item != nullptr; item = item->nextSibling) SortItems(item->firstChild);
}

void TTreeListModel::HeapSortSiblings(TTreeListItem* first) {
  int n = 0;
  for (TTreeListItem* item = first; item != nullptr; item = item->nextSibling) ++n;
  if (n < 2) return;
  std::vector<TTreeListItem*> a(std::size_t(n) + 1);
  {
    int k = 1;
    for (TTreeListItem* item = first; item != nullptr; item = item->nextSibling) a[std::size_t(k++)] = item;
  }
  auto at = [&a](int i) -> TTreeListItem*& { return a[std::size_t(i)]; };
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    TTreeListItem* t;
    if (l > 1) {
      t = at(--l);
    } else {
      t = at(ir);
      at(ir) = at(1);
      if (--ir == 1) {
        at(1) = t;
        break;
      }
    }
    int i = l;
    int j = 2 * l;
    while (j <= ir) {
      if (j < ir && Compare(at(j), at(j + 1)) < 0) ++j;
      if (Compare(t, at(j)) < 0) {
        at(i) = at(j);
        i = j;
        j = 2 * j;
      } else {
        break;
      }
    }
    at(i) = t;
  }
  TTreeListItem* parent = first->parent;
  if (parent != nullptr) parent->firstChild = at(1);
  at(1)->prevSibling = nullptr;
  for (int k = 2; k <= n; ++k) {
    at(k - 1)->nextSibling = at(k);
    at(k)->prevSibling = at(k - 1);
  }
  at(n)->nextSibling = nullptr;
}

void TTreeListModel::ClearList() {
  const int removed = RowCount();
  root_ = std::make_unique<TTreeListItem>(this, 1);
  rows_.clear();
  selected_ = -1;
  if (removed > 0 && rowsRemoved) rowsRemoved(0, removed);
  if (rowsRefilled) rowsRefilled();
}

int TTreeListModel::CountVisible(const TTreeListItem* first) {
  int n = 0;
  for (const TTreeListItem* item = first; item != nullptr; item = item->nextSibling) {
    ++n;
    if (item->Expanded()) n += CountVisible(item->firstChild);
  }
  return n;
}

void TTreeListModel::FillRows(TTreeListItem* first, int& row) {
  for (TTreeListItem* item = first; item != nullptr; item = item->nextSibling) {
    rows_[std::size_t(row++)] = item;
    if (item->Expanded()) FillRows(item->firstChild, row);
  }
}

void TTreeListModel::Refresh(int r, const TTreeListItem* keep) {
  const int v = CountVisible(root_->firstChild);
  const int c = RowCount();
  int s = selected_;
  if (c < v) {
    r = std::clamp(r, 0, c);
    const int n = v - c;
    rows_.insert(rows_.begin() + r, std::size_t(n), nullptr);
    if (rowsInserted) rowsInserted(r, n);
    if (s > r) s += n;
  } else if (c > v) {
    const int n = c - v;
    r = std::clamp(r, 0, v);
    rows_.erase(rows_.begin() + r, rows_.begin() + r + n);
    if (rowsRemoved) rowsRemoved(r, n);
    if (s > r) s = s > r + n ? s - n : r;
  }
  if (v > 0) {
    int row = 0;
    FillRows(root_->firstChild, row);
    selected_ = s < v ? s : -1;
    if (keep != nullptr) selected_ = RowOf(keep);
  } else {
    selected_ = -1;
  }
  if (rowsRefilled) rowsRefilled();
}

void TTreeListModel::SetSubtree(TTreeListItem* first, bool expand) {
  for (TTreeListItem* item = first; item != nullptr; item = item->nextSibling) {
    if (item->HasChildren()) {
      item->flags =
          expand ? std::uint8_t(item->flags | TreeItemExpanded) : std::uint8_t(item->flags & ~TreeItemExpanded);
    }
    SetSubtree(item->firstChild, expand);
  }
}

bool TTreeListModel::Toggle(TTreeListItem* item, bool expand, bool shift) {
  if (expand == item->Expanded()) return false;
  if (shift) SetSubtree(item->firstChild, expand);
  item->flags = expand ? std::uint8_t(item->flags | TreeItemExpanded) : std::uint8_t(item->flags & ~TreeItemExpanded);
  return true;
}

bool TTreeListModel::EvChar(char32_t ch, bool shift) {
  TTreeListItem* item = GetItem(selected_);
  if (item == nullptr || !item->HasChildren()) return false;
  bool changed = false;
  if (ch == U'+') changed = Toggle(item, true, shift);
  if (ch == U'-') changed = Toggle(item, false, shift);
  if (changed) Refresh(selected_);
  return changed;
}

bool TTreeListModel::HitExpandBox(int row, ListRect rowRect, ListPoint point, bool shift) {
  TTreeListItem* item = GetItem(row);
  if (item == nullptr || !item->HasChildren()) return false;
  const int left = indent * (item->level - 1);
  const int right = indent * item->level;
  if (point.x < left || point.x >= right || point.y < rowRect.top || point.y >= rowRect.bottom) return false;
  Toggle(item, !item->Expanded(), shift);
  Refresh(row);
  return true;
}

std::vector<TreeLine> TTreeListModel::TreeLines(const TTreeListItem& item, ListRect row) const {
  std::vector<TreeLine> lines;
  if ((styleFlags_ & TreeShowLines) == 0) return lines;
  const int top = row.top;
  const int bottom = row.bottom;
  const int midY = top + (bottom - top) / 2 - 1;
  auto lineX = [this](int k) {
    const int left = indent * (k - 1);
    const int right = indent * k;
    return left + (right - left) / 2 - 1;
  };
  const int level = item.level;
  if (level >= 1) {
    const int x = lineX(level);
    const int colRight = indent * level;
    if (item.IsFirstChild() && level == 1) {
      lines.push_back({{x, bottom}, {x, midY}});
      lines.push_back({{x, midY}, {colRight, midY}});
    } else if (item.IsLastChild()) {
      lines.push_back({{x, top}, {x, midY}});
      lines.push_back({{x, midY}, {colRight, midY}});
    } else {
      lines.push_back({{x, top}, {x, bottom}});
      lines.push_back({{x, midY}, {colRight, midY}});
    }
  }
  const TTreeListItem* p = &item;
  for (int k = level - 1; k >= 1; --k) {
    p = p->parent;
    if (p == nullptr) break;
    if (!p->IsLastChild()) lines.push_back({{lineX(k), top}, {lineX(k), bottom}});
  }
  return lines;
}

std::optional<TTreeListModel::ExpandBox> TTreeListModel::ExpandBoxOf(const TTreeListItem& item, ListRect row) const {
  if ((styleFlags_ & TreeShowExpandBoxes) == 0 || !item.HasChildren()) return std::nullopt;
  const int level = item.level;
  const int x0 = indent * (level - 1) + indent / 2 - 5;
  const int x1 = indent * level - indent / 2 + 4;
  const int h = (row.bottom - row.top) / 2;
  const int y0 = row.top + h - 5;
  const int y1 = row.bottom - h + 4;
  ExpandBox box;
  box.box = {x0, y0, x1, y1};
  const int midY = y0 + (y1 - y0) / 2;
  box.minus = {{x0 + 2, midY}, {x1 - 2, midY}};
  if (!item.Expanded()) {
    box.hasPlus = true;
    const int midX = x0 + (x1 - x0) / 2;
    box.plus = {{midX, y0 + 2}, {midX, y1 - 2}};
  }
  return box;
}

}  // namespace zx
