#include "expert/analysis/GridModel.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace tw {

namespace {
const std::string kEmpty;
}

GridModel::GridModel(int cols, int rows, int fixedCols, int fixedRows) : cols_(0), fixedCols_(0), fixedRows_(0) {
  SetColCount(cols);
  SetRowCount(rows);
  SetFixed(fixedCols, fixedRows);
}

void GridModel::SetColCount(int cols) {
  cols_ = std::max(cols, 0);
  alignment_.resize(static_cast<std::size_t>(cols_), CellAlignment::Left);
  for (Row& r : cells_) r.cells.resize(static_cast<std::size_t>(cols_));
  fixedCols_ = std::min(fixedCols_, std::max(cols_ - 1, 0));
  if (sortCol_ >= cols_) sortCol_ = -1;
  Select(selection_);
}

void GridModel::SetRowCount(int rows) {
  rows = std::max(rows, 0);
  const std::size_t n = static_cast<std::size_t>(rows);
  while (cells_.size() < n) cells_.push_back(Row{std::vector<std::string>(static_cast<std::size_t>(cols_)), defaultColor_, 0});
  cells_.resize(n);
  fixedRows_ = std::min(fixedRows_, std::max(rows - 1, 0));
  Select(selection_);
}

void GridModel::SetFixed(int fixedCols, int fixedRows) {
  fixedCols_ = std::clamp(fixedCols, 0, std::max(cols_ - 1, 0));
  fixedRows_ = std::clamp(fixedRows, 0, std::max(RowCount() - 1, 0));
  Select(selection_);
}

const std::string& GridModel::Cell(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= RowCount()) return kEmpty;
  return cells_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)];
}

void GridModel::SetCell(int col, int row, std::string text) {
  if (col < 0 || col >= cols_ || row < 0 || row >= RowCount()) return;
  cells_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)] = std::move(text);
}

void GridModel::SetRow(int row, const std::vector<std::string>& texts) {
  for (std::size_t c = 0; c < texts.size(); ++c) SetCell(static_cast<int>(c), row, texts[c]);
}

std::int64_t GridModel::RowTag(int row) const {
  return row < 0 || row >= RowCount() ? 0 : cells_[static_cast<std::size_t>(row)].tag;
}

void GridModel::SetRowTag(int row, std::int64_t tag) {
  if (row >= 0 && row < RowCount()) cells_[static_cast<std::size_t>(row)].tag = tag;
}

CellAlignment GridModel::ColumnAlignment(int col) const {
  return col < 0 || col >= cols_ ? CellAlignment::Left : alignment_[static_cast<std::size_t>(col)];
}

void GridModel::SetColumnAlignment(int col, CellAlignment alignment) {
  if (col >= 0 && col < cols_) alignment_[static_cast<std::size_t>(col)] = alignment;
}

std::uint32_t GridModel::RowColor(int row) const {
  return row < 0 || row >= RowCount() ? defaultColor_ : cells_[static_cast<std::size_t>(row)].color;
}

void GridModel::SetRowColor(int row, std::uint32_t rgb) {
  if (row >= 0 && row < RowCount()) cells_[static_cast<std::size_t>(row)].color = rgb;
}

void GridModel::Select(GridRect r) {
  const int lastCol = cols_ - 1, lastRow = RowCount() - 1;
  if (lastCol < fixedCols_ || lastRow < fixedRows_) {
    selection_ = GridRect{};
    return;
  }
  if (r.Empty()) {
    selection_ = GridRect{fixedCols_, fixedRows_, fixedCols_, fixedRows_};
    return;
  }
  r.left = std::clamp(r.left, fixedCols_, lastCol);
  r.right = std::clamp(r.right, fixedCols_, lastCol);
  r.top = std::clamp(r.top, fixedRows_, lastRow);
  r.bottom = std::clamp(r.bottom, fixedRows_, lastRow);
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  selection_ = r;
}

void GridModel::SelectAll() { Select(GridRect{fixedCols_, fixedRows_, cols_ - 1, RowCount() - 1}); }

void GridModel::SetCurrentCol(int col) {
  if (col >= 0 && col < cols_) currentCol_ = col;
}

bool GridModel::HeaderClick(int col, int row, bool shift) {
  if (col < 0 || row < 0 || col >= cols_ || row >= RowCount()) return false;
  const bool fixedCol = col < fixedCols_, fixedRow = row < fixedRows_;
  if (fixedCol && fixedRow) {
    SelectAll();
    return true;
  }
  if (fixedCol) {
    if (shift && rangeSelect && anchorCol_ == 0 && anchorRow_ >= fixedRows_) {
      Select(GridRect{selection_.left, std::min(anchorRow_, row), selection_.right, std::max(anchorRow_, row)});
    } else {
      Select(GridRect{fixedCols_, row, cols_ - 1, row});
      anchorCol_ = col;
      anchorRow_ = row;
    }
    return true;
  }
  if (fixedRow) {
    if (shift && rangeSelect && anchorRow_ == 0 && anchorCol_ >= fixedCols_) {
      Select(GridRect{std::min(anchorCol_, col), selection_.top, std::max(anchorCol_, col), selection_.bottom});
    } else {
      Select(GridRect{col, fixedRows_, col, RowCount() - 1});
      anchorCol_ = col;
      anchorRow_ = row;
    }
    return true;
  }
  return false;
}

std::vector<std::string> GridModel::SelectionText(GridEditMode mode) {
  std::vector<std::string> lines;
  if (selection_.Empty()) return lines;
  const int firstRow = (copyModes & kCopyEntireCols) ? fixedRows_ : selection_.top;
  const int lastRow = (copyModes & kCopyEntireCols) ? RowCount() - 1 : selection_.bottom;
  const int firstCol = (copyModes & kCopyEntireRows) ? fixedCols_ : selection_.left;
  const int lastCol = (copyModes & kCopyEntireRows) ? cols_ - 1 : selection_.right;
  auto line = [&](int row) {
    std::string text;
    bool first = true;
    auto add = [&](int col) {
      if (!first) text += '\t';
      first = false;
      text += Cell(col, row);
    };
    if (copyModes & kCopyFixedCols)
      for (int c = 0; c < fixedCols_; ++c) add(c);
    for (int c = firstCol; c <= lastCol; ++c) add(c);
    return text;
  };
  if (copyModes & kCopyFixedRows)
    for (int r = 0; r < fixedRows_; ++r) lines.push_back(line(r));
  for (int r = firstRow; r <= lastRow; ++r) lines.push_back(line(r));
  if (mode == kEditCut && editing)
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = firstCol; c <= lastCol; ++c) SetCell(c, r, {});
  return lines;
}

static std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string GridModel::CopyText() { return (editModes & kEditCopy) ? JoinLines(SelectionText(kEditCopy)) : std::string(); }
std::string GridModel::CutText() { return (editModes & kEditCut) ? JoinLines(SelectionText(kEditCut)) : std::string(); }

bool GridModel::ClearSelection() {
  if (!(editModes & kEditClear) || selection_.Empty()) return false;
  for (int r = selection_.top; r <= selection_.bottom; ++r)
    for (int c = selection_.left; c <= selection_.right; ++c) SetCell(c, r, {});
  return true;
}

double GridModel::SortNumber(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  bool percentRemoved = false;
  for (char ch : text) {
    if (ch == ',') continue;
    if (ch == '%' && !percentRemoved) {
      percentRemoved = true;
      continue;
    }
    cleaned += ch;
  }
  // strtod converts the longest leading number and ignores the rest; no number reads as 0.
  return std::strtod(cleaned.c_str(), nullptr);
}

void GridModel::SwapMovable(Row& a, Row& b) {
  for (int c = fixedCols_; c < cols_; ++c) std::swap(a.cells[static_cast<std::size_t>(c)], b.cells[static_cast<std::size_t>(c)]);
  std::swap(a.color, b.color);
  std::swap(a.tag, b.tag);
}

bool GridModel::Sort(bool descending, int col, bool byText) {
  if (col < 0 || col >= cols_) return false;
  if (byText) currentCol_ = col;
  if (sortCol_ == col && sortDescending_ == descending) return false;
  const int first = fixedRows_, count = RowCount() - fixedRows_;
  if (count > 1) {
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), first);
    auto cell = [&](int r) -> const std::string& { return cells_[static_cast<std::size_t>(r)].cells[static_cast<std::size_t>(col)]; };
    if (byText) {
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return descending ? cell(b) < cell(a) : cell(a) < cell(b);
      });
    } else {
      std::vector<double> key(cells_.size());
      for (int r = first; r < RowCount(); ++r) key[static_cast<std::size_t>(r)] = SortNumber(cell(r));
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const double x = key[static_cast<std::size_t>(a)], y = key[static_cast<std::size_t>(b)];
        return descending ? y < x : x < y;
      });
    }
    // Rebuild the movable part of each row from the sorted order; fixed columns stay in place.
    std::vector<Row> sorted;
    sorted.reserve(static_cast<std::size_t>(count));
    for (int r : order) sorted.push_back(cells_[static_cast<std::size_t>(r)]);
    for (int i = 0; i < count; ++i) {
      Row& target = cells_[static_cast<std::size_t>(first + i)];
      SwapMovable(target, sorted[static_cast<std::size_t>(i)]);
    }
    std::vector<int> newRow(cells_.size());
    for (int i = 0; i < count; ++i) newRow[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = first + i;
    FollowMovedRows(newRow);
  }
  sortCol_ = col;
  sortDescending_ = descending;
  return true;
}

void GridModel::FollowMovedRows(const std::vector<int>& newRow) {
  auto moved = [&](int row) { return newRow[static_cast<std::size_t>(row)]; };
  if (anchorRow_ >= fixedRows_ && anchorRow_ < RowCount()) anchorRow_ = moved(anchorRow_);
  if (selection_.Empty() || selection_.top < fixedRows_) return;
  // The selected rows where they went: a block when they still lie together (one row, or every
  // row), else the selection's top row alone, the row the window's commands read.
  int top = RowCount(), bottom = -1;
  for (int r = selection_.top; r <= selection_.bottom; ++r) {
    top = std::min(top, moved(r));
    bottom = std::max(bottom, moved(r));
  }
  if (bottom - top != selection_.bottom - selection_.top) top = bottom = moved(selection_.top);
  selection_.top = top;
  selection_.bottom = bottom;
}

void GridModel::MoveRow(int from, int to) {
  if (from < fixedRows_ || to < fixedRows_ || from >= RowCount() || to >= RowCount() || from == to) return;
  const auto f = cells_.begin() + from, t = cells_.begin() + to;
  if (from < to) std::rotate(f, f + 1, t + 1); else std::rotate(t, f, f + 1);
  sortCol_ = -1;
}

void GridModel::MoveColumn(int from, int to) {
  if (from < 0 || to < 0 || from >= cols_ || to >= cols_ || from == to) return;
  auto move = [&](auto& v) {
    const auto f = v.begin() + from, t = v.begin() + to;
    if (from < to) std::rotate(f, f + 1, t + 1); else std::rotate(t, f, f + 1);
  };
  for (Row& r : cells_) move(r.cells);
  move(alignment_);
  if (sortCol_ == from) sortCol_ = to;
  else if (sortCol_ > from && sortCol_ <= to) --sortCol_;
  else if (sortCol_ < from && sortCol_ >= to) ++sortCol_;
}

}  // namespace tw
