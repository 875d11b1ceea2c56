#pragma once
// The string grid every Tracewise window shows its tables in, without its widget: cells with
// fixed rows and columns, a colour per row, an alignment per column, the selection, header
// clicks, the text a copy or cut takes, and sorting by text or by number. The Qt grid paints
// this model and routes mouse, keyboard and clipboard commands to it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

enum class CellAlignment : std::uint8_t { Left = 0, Right = 1, Center = 2 };

// Which clipboard commands act.
enum GridEditMode : std::uint8_t { kEditClear = 1, kEditCopy = 2, kEditCut = 4, kEditPaste = 8 };
// What a copy takes.
enum GridCopyMode : std::uint8_t {
  kCopyEntireCols = 1,  // every movable row, not only the selected ones
  kCopyEntireRows = 2,  // every movable column
  kCopyFixedCols = 4,   // each line starts with the fixed columns' texts
  kCopyFixedRows = 8,   // one line first for each fixed row
};

// A rectangle of cells, inclusive.
struct GridRect {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool Contains(int col, int row) const noexcept { return col >= left && col <= right && row >= top && row <= bottom; }
  bool Empty() const noexcept { return right < left || bottom < top; }
  bool operator==(const GridRect&) const = default;
};

class GridModel {
 public:
  static constexpr std::uint32_t kDefaultRowColor = 0xFFFFFF;  // RGB

  GridModel(int cols = 5, int rows = 5, int fixedCols = 0, int fixedRows = 1);

  int ColCount() const noexcept { return cols_; }
  int RowCount() const noexcept { return static_cast<int>(cells_.size()); }
  int FixedCols() const noexcept { return fixedCols_; }
  int FixedRows() const noexcept { return fixedRows_; }
  // New columns are left-aligned, new rows take the default row colour. Fixed counts are cut to
  // leave at least one movable row and column where the size allows.
  void SetColCount(int cols);
  void SetRowCount(int rows);
  void SetFixed(int fixedCols, int fixedRows);

  const std::string& Cell(int col, int row) const;  // "" outside the grid
  void SetCell(int col, int row, std::string text);  // ignored outside the grid
  void SetRow(int row, const std::vector<std::string>& texts);  // from column 0
  std::int64_t RowTag(int row) const;  // the caller's object attached to a row (0 = none)
  void SetRowTag(int row, std::int64_t tag);

  CellAlignment ColumnAlignment(int col) const;
  void SetColumnAlignment(int col, CellAlignment alignment);  // ignored beyond ColCount
  std::uint32_t RowColor(int row) const;
  void SetRowColor(int row, std::uint32_t rgb);  // ignored beyond RowCount
  void SetDefaultRowColor(std::uint32_t rgb) { defaultColor_ = rgb; }

  std::uint8_t editModes = kEditCopy;
  std::uint8_t copyModes = kCopyFixedCols | kCopyFixedRows;
  bool rangeSelect = true;  // Shift extends header selections
  bool editing = false;     // a cut empties the cells it copied

  // Selection (movable cells only).
  const GridRect& Selection() const noexcept { return selection_; }
  void Select(GridRect r);  // clamped to the movable cells
  void SelectAll();
  int CurrentCol() const noexcept { return currentCol_; }
  void SetCurrentCol(int col);

  // A left-button click released on a fixed cell (the one it was pressed on): the corner
  // selects everything, a fixed-column cell its row, a fixed-row cell its column; with Shift
  // the selection spans from the last header clicked. False when the cell is not a header.
  bool HeaderClick(int col, int row, bool shift);

  // The lines of a copy (mode kEditCopy) or cut (kEditCut, which empties the copied movable
  // cells when editing is on). Each line joins its texts with TAB.
  std::vector<std::string> SelectionText(GridEditMode mode = kEditCopy);
  // SelectionText joined with CR LF: what goes to the clipboard. Empty when copying is off.
  std::string CopyText();
  std::string CutText();
  // Empties the selected cells when clearing is on; true when it did.
  bool ClearSelection();

  // Sorts the movable rows by the column's text (ordinal) or number. The selection goes with its
  // rows: selected rows that still lie together stay selected where they went; rows scattered
  // by the sort leave the selection on the row its top row went to. Skipped, returning false,
  // when the column and direction equal those of the last sort and no row moved since.
  bool Sort(bool descending, int col, bool byText);
  // Moves a movable row (the record of the last sort is cleared) or a column (the record
  // follows the column).
  void MoveRow(int from, int to);
  void MoveColumn(int from, int to);
  // Forgets the last sort, as after the rows were refilled.
  void ForgetSort() noexcept { sortCol_ = -1; }

  // The number a numeric sort uses: every "," and the first "%" removed, then converted as far
  // as the text is a number (the longest leading number; 0 when there is none).
  static double SortNumber(std::string_view text);

 private:
  struct Row {
    std::vector<std::string> cells;
    std::uint32_t color;
    std::int64_t tag = 0;
  };
  void SwapMovable(Row& a, Row& b);
  // After a sort: the selection and the header anchor follow their rows (newRow[old] = new).
  void FollowMovedRows(const std::vector<int>& newRow);

  int cols_;
  int fixedCols_;
  int fixedRows_;
  std::vector<Row> cells_;
  std::vector<CellAlignment> alignment_;
  std::uint32_t defaultColor_ = kDefaultRowColor;
  GridRect selection_;
  int currentCol_ = 0;
  int anchorCol_ = -1, anchorRow_ = -1;
  int sortCol_ = -1;
  bool sortDescending_ = false;
};

}  // namespace tw
