#pragma once
// ZWListItem and ZWItemList: the small general list classes the port description table is built
// on. A ZWItemList holds item references in order and, when it owns its items, deletes them when
// they are removed or the list goes.

#include <cstddef>
#include <vector>

namespace zwl {

class ZWListItem {
 public:
  virtual ~ZWListItem() = default;
  virtual bool IsValid() const { return true; }
};

class ZWItemList {
 public:
  explicit ZWItemList(bool ownsItems = true) : owns_(ownsItems) {}
  virtual ~ZWItemList() { RemoveAll(); }
  ZWItemList(const ZWItemList&) = delete;
  ZWItemList& operator=(const ZWItemList&) = delete;

  virtual bool IsValid() const { return true; }
  bool OwnsItems() const { return owns_; }

  // Appends; false for an absent item.
  bool Add(ZWListItem* item) {
    if (!item) return false;
    items_.push_back(item);
    return true;
  }
  // Finds the item by identity; false when absent; else deleted when owned and taken out.
  bool Remove(ZWListItem* item) {
    const int index = IndexOf(item);
    if (index < 0) return false;
    items_.erase(items_.begin() + index);
    if (owns_) delete item;
    return true;
  }
  void RemoveAll() {
    if (owns_)
      for (ZWListItem* item : items_) delete item;
    items_.clear();
  }
  int IndexOf(const ZWListItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int>(i);
    return -1;
  }
  // None for an index outside 0..count-1.
  ZWListItem* GetAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
  }
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Swaps the contents (items and ownership) of two lists.
  void SwapWith(ZWItemList& other) noexcept {
    items_.swap(other.items_);
    std::swap(owns_, other.owns_);
  }

 private:
  std::vector<ZWListItem*> items_;
  bool owns_;
};

}  // namespace zwl
