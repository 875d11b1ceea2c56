#include "analyzer/widgets/ListBoxModel.h"

#include <algorithm>

#include "analyzer/base/CommandIds.h"

namespace zx {

int UniformRowGeometry::RowAt(ListPoint p) const {
  if (!client_.Contains(p) || rowHeight_ <= 0) return -1;
  const int row = (p.y - client_.top) / rowHeight_ + scrollRows;
  return row < rowCount_() ? row : -1;
}

std::optional<ListRect> UniformRowGeometry::RowRect(int row) const {
  if (row < 0 || row >= rowCount_()) return std::nullopt;
  const int top = client_.top + (row - scrollRows) * rowHeight_;
  return ListRect{client_.left, top, client_.right, top + rowHeight_};
}

void UniformRowGeometry::EnsureVisible(int row) {
  if (rowHeight_ <= 0) return;
  const int visible = std::max(1, client_.Height() / rowHeight_);
  if (row < scrollRows) scrollRows = row;
  if (row >= scrollRows + visible) scrollRows = row - visible + 1;
}

void TMyListBoxModel::SetRowCount(int rows) {
  rowCount_ = std::max(0, rows);
  std::vector<RowRange> kept;
  for (RowRange r : ranges_) {
    if (r.first >= rowCount_) break;
    r.last = std::min(r.last, rowCount_ - 1);
    kept.push_back(r);
  }
  ranges_ = std::move(kept);
  if (caret_ >= rowCount_) caret_ = -1;
  selCount_ = -1;
}

void TMyListBoxModel::ClearList() {
  rowCount_ = 0;
  ranges_.clear();
  caret_ = -1;
  selCount_ = -1;
}

int TMyListBoxModel::GetSelCount() const {
  if (selCount_ < 0) {
    long long n = 0;
    for (const RowRange& r : ranges_) n += r.last - r.first + 1;
    selCount_ = int(n);
    ++countComputations_;
  }
  return selCount_;
}

bool TMyListBoxModel::IsSelected(int row) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), row,
                             [](int r, const RowRange& range) { return r < range.first; });
  if (it == ranges_.begin()) return false;
  --it;
  return row <= it->last;
}

std::vector<int> TMyListBoxModel::SelectedRows() const {
  std::vector<int> rows;
  for (const RowRange& r : ranges_) {
    for (int i = r.first; i <= r.last; ++i) rows.push_back(i);
  }
  return rows;
}

int TMyListBoxModel::FindItemData(const void* data) const {
  if (!itemData) return -1;
  for (int row = 0; row < rowCount_; ++row) {
    if (itemData(row) == data) return row;
  }
  return -1;
}

void TMyListBoxModel::SelectAll() {
  ranges_.clear();
  if (rowCount_ > 0) {
    if (multiple_) {
      ranges_.push_back({0, rowCount_ - 1});
    } else if (caret_ >= 0) {
      ranges_.push_back({caret_, caret_});
    }
  }
  Applied();
  SelectionChanged();
}

void TMyListBoxModel::ClearSelection() {
  ranges_.clear();
  Applied();
  SelectionChanged();
}

void TMyListBoxModel::InvertSelection() {
  std::vector<RowRange> inverted;
  int next = 0;
  for (const RowRange& r : ranges_) {
    if (r.first > next) inverted.push_back({next, r.first - 1});
    next = r.last + 1;
  }
  if (next < rowCount_) inverted.push_back({next, rowCount_ - 1});
  if (!multiple_ && inverted.size() > 0) inverted = {{inverted.front().first, inverted.front().first}};
  ranges_ = std::move(inverted);
  Applied();
  SelectionChanged();
}

void TMyListBoxModel::SetSel(int row, bool selected) {
  if (row < 0 || row >= rowCount_) return;
  if (selected) {
    if (!multiple_) ranges_.clear();
    ranges_.push_back({row, row});
  } else {
    std::vector<RowRange> kept;
    for (const RowRange& r : ranges_) {
      if (row < r.first || row > r.last) {
        kept.push_back(r);
        continue;
      }
      if (r.first < row) kept.push_back({r.first, row - 1});
      if (row < r.last) kept.push_back({row + 1, r.last});
    }
    ranges_ = std::move(kept);
  }
  Normalize();
  Applied();
}

void TMyListBoxModel::SelectionChanged() {
  selCount_ = -1;
  if (selectionChanged) selectionChanged();
}

void TMyListBoxModel::SelectRanges(std::vector<RowRange> ranges) {
  ranges_ = std::move(ranges);
  if (!multiple_ && ranges_.size() > 1) ranges_.resize(1);
  Normalize();
  if (!multiple_ && !ranges_.empty()) ranges_.front().last = ranges_.front().first;
  Applied();
}

void TMyListBoxModel::SetSelectionFromView(std::vector<RowRange> ranges) {
  ranges_ = std::move(ranges);
  Normalize();
}

void TMyListBoxModel::Normalize() {
  for (RowRange& r : ranges_) {
    r.first = std::max(r.first, 0);
    r.last = std::min(r.last, rowCount_ - 1);
  }
  std::erase_if(ranges_, [](const RowRange& r) { return r.first > r.last; });
  std::sort(ranges_.begin(), ranges_.end(), [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
  std::vector<RowRange> merged;
  for (const RowRange& r : ranges_) {
    if (!merged.empty() && r.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
  selCount_ = -1;
}

void TMyListBoxModel::Applied() {
  selCount_ = -1;
  if (selectionApplied) selectionApplied();
}

void TMyListBoxModel::InstallCommands(CommandTable& table) {
  table.Add(
      cmd::SelectAll, [this](int) { SelectAll(); }, [this](int, CommandState& s) { s.enabled = CanSelectAll(); });
  table.Add(
      cmd::SelectNone, [this](int) { ClearSelection(); },
      [this](int, CommandState& s) { s.enabled = CanSelectNone(); });
  table.Add(
      cmd::InvertSelection, [this](int) { InvertSelection(); },
      [this](int, CommandState& s) { s.enabled = CanInvert(); });
}

std::optional<ListPoint> TMyListBoxModel::GetContextMenuPoint(ListGeometryPort& geometry, bool keyboard,
                                                              ListPoint point, bool insideWindow) {
  if (keyboard) {
    if (caret_ < 0) return std::nullopt;
    geometry.EnsureVisible(caret_);
    const auto rect = geometry.RowRect(caret_);
    if (!rect) return std::nullopt;
    const ListRect r = AdjustFocusRect(*rect);
    const ListPoint centre{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
    if (!geometry.ClientRect().Contains(centre)) return std::nullopt;
    return centre;
  }
  if (!insideWindow) return std::nullopt;
  const int row = geometry.RowAt(point);
  const auto rect = row >= 0 ? geometry.RowRect(row) : std::nullopt;
  if (rect && rect->Contains(point)) {
    geometry.TakeFocus();
    if (multiple_) {
      if (!IsSelected(row)) {
        ClearSelection();
        SetSel(row, true);
        SelectionChanged();
      }
    } else if (!IsSelected(row)) {
      // The single selection moves to the row; the cache and the parent hear of it like any
      // other change made by code.
      ranges_ = {{row, row}};
      Applied();
      SelectionChanged();
    }
    caret_ = row;
    geometry.EnsureVisible(row);
  }
  return point;
}

}  // namespace zx
