#pragma once
// The packet list's column table: which of the 18 packet-list columns are shown, in which order
// and how wide. One table serves the whole process; every packet list reads it when it builds
// its header, the Packet List page of the display options edits a copy of it, and it is kept in
// the settings as one 72-byte binary value ("PacketListColumns" in the key of the same name
// under the preference root): 18 entries of {u8 column id, u8 shown, u16 little-endian width}.
//
// A stored value is outside input: it is taken only when it is exactly 72 bytes long and every
// column id 0-17 appears exactly once; anything else leaves the table as it is.
//
// TPacketColumnListModel is the logic of the list that edits a table: the check box of each
// row, drag to reorder, and the change notice after every change.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/widgets/DragList.h"
#include "analyzer/widgets/ListGeometry.h"

namespace zx {

inline constexpr int kPacketColumnCount = 18;
inline constexpr std::size_t kPacketColumnBlobSize = 4 * kPacketColumnCount;  // 72
inline constexpr std::string_view kPacketListColumnsName = "PacketListColumns";

struct PacketColumnEntry {
  std::uint8_t columnId = 0;  // 0-17
  std::uint8_t visible = 0;   // 0 hidden, any other value shown
  std::uint16_t width = 0;    // pixels
  bool operator==(const PacketColumnEntry&) const = default;
};

using PacketColumnArray = std::array<PacketColumnEntry, kPacketColumnCount>;

// The column titles by id ("Packet", "Source", ... "Plug-In Name"); empty for an unknown id.
std::string_view PacketColumnTitle(int columnId);
// Columns 0 ("Packet") and 11 ("Size") are right-aligned, the others left-aligned.
bool PacketColumnRightAligned(int columnId);

// The table's initial contents for an edition (only the "Size" width differs).
PacketColumnArray DefaultPacketColumns(Medium medium);

// The 72 bytes of the stored form.
std::array<std::uint8_t, kPacketColumnBlobSize> SerializePacketColumns(const PacketColumnArray& table);
// The table a stored value holds; nullopt when it is not 72 bytes long or its column ids are not
// each of 0-17 exactly once.
std::optional<PacketColumnArray> ParsePacketColumns(std::span<const std::uint8_t> blob);

// The process's one table (the edition's defaults until a stored value replaces it).
PacketColumnArray& PacketColumnTable();
// Resets the process table to `medium`'s defaults (start-up, tests).
void ResetPacketColumnTable(Medium medium);
// Replaces the process table with the stored value when there is a well-formed one; true when it
// did.
bool LoadPacketColumnTable();
// Writes the process table as the stored value; false when the settings could not be saved.
bool StorePacketColumnTable();

// The shown entries of a table in table order (what a packet list builds its header from).
std::vector<PacketColumnEntry> VisiblePacketColumns(const PacketColumnArray& table);

// Moves entry `from` to position `to`, shifting the entries in between; false (and nothing
// moved) when either is out of range or they are equal.
bool MovePacketColumn(PacketColumnArray& table, int from, int to);

// The list that edits a table (a working copy it does not own): row i shows entry i.
class TPacketColumnListModel {
 public:
  explicit TPacketColumnListModel(PacketColumnArray& columns) : columns_(&columns) {}

  PacketColumnArray& Columns() { return *columns_; }
  int RowCount() const { return kPacketColumnCount; }
  // The check box state of row i: 0 clear, 1 checked, 2 indeterminate (a stored value other
  // than 0 or 1).
  int CheckState(int row) const;

  // Flips entry `row`'s shown flag between 0 and 1 and notifies; nothing for a bad row.
  void Toggle(int row);

  // A button press at `point` over `row` (the row's rectangle given): a press inside the
  // row's check box toggles it and answers false (no drag starts); otherwise the drag starts
  // (true). A row of -1 starts no drag.
  bool BeginDrag(int row, ListRect rowRect, ListPoint point);
  // The pointer moved over `row` during a drag (-1: over no row).
  void Dragging(int row) { drag_.DrawInsertMark(row); }
  // The drop: over the list at `row` (-1 over no row), or outside the list. Moves the dragged
  // entry to `row` and notifies when they differ; the drag ends in every case.
  void Dropped(int row, bool overList);
  void CancelDrag() { drag_.CancelDrag(); }
  // A double click at `point` over `row`: toggles when it is inside the row's check box.
  void DoubleClick(int row, ListRect rowRect, ListPoint point);

  const TMyDragListState& Drag() const { return drag_; }
  TMyDragListState& Drag() { return drag_; }

  // The left edge of the selection and focus: the row's rectangle moved right by its height.
  static ListRect AdjustFocusRect(ListRect rowRect);

  // Told after every change of the table (toggle or move).
  std::function<void()> changed;
  // Told when rows need painting again: one row, or -1 for the whole list.
  std::function<void(int row)> invalidate;

 private:
  void Notify(int row);

  PacketColumnArray* columns_;
  TMyDragListState drag_;
};

}  // namespace zx
