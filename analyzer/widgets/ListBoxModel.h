#pragma once
// TMyListBoxModel: the logic of the owner-drawn list under nearly every list window of the
// analyzer (packet list, filters, names, statistics, plug-ins). It holds no row data (the
// window's own model does): it keeps the selection, the caret row and the look of the rows, and
// answers the list commands.
//
// - The selection is a sorted set of disjoint row ranges, so Select All is one range and Invert
//   is the complement of the ranges, whatever the row count. Its count is cached and forgotten
//   on every change, so the enablers of Select All (1106), Select None (1107) and Invert (1108),
//   which run on every menu opening, cost nothing.
// - Every change made by code ends in SelectionChanged: the cache is dropped and the parent is
//   told (`selectionChanged`, the list's ControlChangedCode notice). Changes made on screen come
//   in through SetSelectionFromView, which drops the cache without a notice (the view tells its
//   parent itself).
// - The look: the six Display values through TListDisplayPrefs (repaint on a change of one of
//   them).
// - The context-menu decision for a keyboard request (the caret row's centre) or a mouse request
//   (the row under the pointer is made the selection when it was not selected).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/widgets/ListDisplay.h"
#include "analyzer/widgets/ListGeometry.h"

namespace zx {

// The notice code a list sends its parent after its selection was changed by code.
inline constexpr int ControlChangedCode = 1;

// Rows first..last inclusive.
struct RowRange {
  int first = 0;
  int last = 0;
  bool operator==(const RowRange&) const = default;
};

// Where the rows of a list lie on screen, as its window knows it.
class ListGeometryPort {
 public:
  virtual ~ListGeometryPort() = default;
  // The row under a client point, -1 when none.
  virtual int RowAt(ListPoint p) const = 0;
  // The rectangle of a row in client coordinates; nullopt when it cannot be had.
  virtual std::optional<ListRect> RowRect(int row) const = 0;
  virtual ListRect ClientRect() const = 0;
  // Scrolls until the row is at least partly visible.
  virtual void EnsureVisible(int row) = 0;
  // Gives the list the keyboard focus.
  virtual void TakeFocus() = 0;
};

// Rows of one height from the top of the client area, scrolled by `scrollRows` rows: the
// geometry of a list with uniform rows.
class UniformRowGeometry : public ListGeometryPort {
 public:
  UniformRowGeometry(int rowHeight, ListRect client, std::function<int()> rowCount)
      : rowHeight_(rowHeight), client_(client), rowCount_(std::move(rowCount)) {}
  int RowAt(ListPoint p) const override;
  std::optional<ListRect> RowRect(int row) const override;
  ListRect ClientRect() const override { return client_; }
  void EnsureVisible(int row) override;
  void TakeFocus() override { focused = true; }

  int scrollRows = 0;
  bool focused = false;

 private:
  int rowHeight_;
  ListRect client_;
  std::function<int()> rowCount_;
};

class TMyListBoxModel {
 public:
  // `multipleSelection`: an extended-selection list (most are); otherwise one row at most.
  explicit TMyListBoxModel(bool multipleSelection = true) : multiple_(multipleSelection) {}
  virtual ~TMyListBoxModel() = default;

  // --- rows ---
  int RowCount() const { return rowCount_; }
  // Rows were added or removed at the end (selected rows past the new end are dropped).
  void SetRowCount(int rows);
  // Empties the list.
  void ClearList();

  // --- selection ---
  bool MultipleSelection() const { return multiple_; }
  // The number of selected rows, counted at most once between changes.
  int GetSelCount() const;
  // How often the count was actually taken (the cache's witness).
  int SelCountComputations() const { return countComputations_; }
  bool IsSelected(int row) const;
  const std::vector<RowRange>& Ranges() const { return ranges_; }
  // The selected rows in order (for small selections; the packet list keeps ranges).
  std::vector<int> SelectedRows() const;

  void SelectAll();
  void ClearSelection();
  void InvertSelection();
  // Selects or deselects one row by code (no notice: callers finish with SelectionChanged).
  void SetSel(int row, bool selected);
  // Drops the count and tells the parent.
  void SelectionChanged();
  // Replaces the selection by code with `ranges` (any order, may overlap) and shows it, in one
  // step whatever the number of rows (callers finish with SelectionChanged).
  void SelectRanges(std::vector<RowRange> ranges);
  // The view's own selection after a change on screen (ranges in any order, may overlap).
  void SetSelectionFromView(std::vector<RowRange> ranges);

  // The first row whose item data is `data` (a linear search: not for the packet list); -1 when
  // none is, or the list has no item data.
  int FindItemData(const void* data) const;
  // The item data of a row, as the window that owns the rows gives it.
  std::function<const void*(int row)> itemData;

  int CaretRow() const { return caret_; }
  void SetCaretRow(int row) { caret_ = row < 0 || row >= rowCount_ ? -1 : row; }

  // --- commands 1106-1108 ---
  bool CanSelectAll() const { return rowCount_ - GetSelCount() > 0; }
  bool CanSelectNone() const { return GetSelCount() > 0; }
  bool CanInvert() const { return GetSelCount() > 0; }
  // Enters the three commands with their enablers into `table`.
  void InstallCommands(CommandTable& table);

  // --- context menu ---
  // A context-menu request from the keyboard (`keyboard`) or the mouse at client point `point`
  // (`insideWindow`: whether it lies in the list's window). Answers the client point at which
  // the menu opens, or nullopt when no menu is to be shown.
  std::optional<ListPoint> GetContextMenuPoint(ListGeometryPort& geometry, bool keyboard, ListPoint point,
                                               bool insideWindow);

  // --- look ---
  TListDisplayPrefs& Display() { return display_; }
  const ListDisplaySettings& DisplaySettings() const { return display_.Settings(); }
  // Narrows a row rectangle to the part that shows the selection; the default keeps it.
  virtual ListRect AdjustFocusRect(ListRect rowRect) const { return rowRect; }

  // Told after every change of the selection made by code (ControlChangedCode to the parent).
  std::function<void()> selectionChanged;
  // Told when the selection changed by code, so that the view shows it.
  std::function<void()> selectionApplied;

 private:
  void Normalize();
  void Applied();

  bool multiple_;
  int rowCount_ = 0;
  int caret_ = -1;
  std::vector<RowRange> ranges_;
  mutable int selCount_ = -1;
  mutable int countComputations_ = 0;
  TListDisplayPrefs display_;
};

}  // namespace zx
