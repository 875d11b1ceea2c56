#pragma once
// The items of a column header above a list: each has a title, a width in pixels, an alignment
// and a 32-bit value of the owner's. Items are added at the end or inserted at a position,
// deleted, and their width and value read and set by index; an index that does not exist fails.
// The list below paints its cells from these items.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zx {

enum class ColumnAlign { Left, Centre, Right };

struct ColumnHeaderItem {
  std::string title;
  int width = 0;
  ColumnAlign align = ColumnAlign::Left;
  std::uint32_t value = 0;
  bool operator==(const ColumnHeaderItem&) const = default;
};

class TColumnHeaderModel {
 public:
  int Count() const { return int(items_.size()); }
  const std::vector<ColumnHeaderItem>& Items() const { return items_; }

  // Appends an item; answers its index.
  int Add(ColumnHeaderItem item);
  // Inserts before `index` (Count() appends); -1 when the index is out of range.
  int Insert(int index, ColumnHeaderItem item);
  bool Delete(int index);
  void Clear();

  std::optional<int> GetWidth(int index) const;
  bool SetWidth(int index, int width);
  std::optional<std::uint32_t> GetValue(int index) const;
  bool SetValue(int index, std::uint32_t value);
  const ColumnHeaderItem* Item(int index) const;

  // The sum of the widths (a list's horizontal extent).
  int TotalWidth() const;
  // The left edge of item `index` (the sum of the widths before it).
  int LeftOf(int index) const;

  // Told when the items change (the header paints again).
  std::function<void()> changed;
  // The parent's notices: an item was clicked; a divider drag ended (the item's new width set).
  std::function<void(int index)> itemClicked;
  std::function<void(int index, int width)> dividerDragEnded;

 private:
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  void Changed() {
    if (changed) changed();
  }
  std::vector<ColumnHeaderItem> items_;
};

}  // namespace zx
