#include "analyzer/widgets/ColumnHeader.h"

namespace zx {

int TColumnHeaderModel::Add(ColumnHeaderItem item) {
  items_.push_back(std::move(item));
  Changed();
  return Count() - 1;
}

int TColumnHeaderModel::Insert(int index, ColumnHeaderItem item) {
  if (index < 0 || index > Count()) return -1;
  items_.insert(items_.begin() + index, std::move(item));
  Changed();
  return index;
}

bool TColumnHeaderModel::Delete(int index) {
  if (!Valid(index)) return false;
  items_.erase(items_.begin() + index);
  Changed();
  return true;
}

void TColumnHeaderModel::Clear() {
  items_.clear();
  Changed();
}

std::optional<int> TColumnHeaderModel::GetWidth(int index) const {
  if (!Valid(index)) return std::nullopt;
  return items_[std::size_t(index)].width;
}

bool TColumnHeaderModel::SetWidth(int index, int width) {
  if (!Valid(index) || width < 0) return false;
  items_[std::size_t(index)].width = width;
  Changed();
  return true;
}

std::optional<std::uint32_t> TColumnHeaderModel::GetValue(int index) const {
  if (!Valid(index)) return std::nullopt;
  return items_[std::size_t(index)].value;
}

bool TColumnHeaderModel::SetValue(int index, std::uint32_t value) {
  if (!Valid(index)) return false;
  items_[std::size_t(index)].value = value;
  return true;
}

const ColumnHeaderItem* TColumnHeaderModel::Item(int index) const {
  return Valid(index) ? &items_[std::size_t(index)] : nullptr;
}

int TColumnHeaderModel::TotalWidth() const { return LeftOf(Count()); }

int TColumnHeaderModel::LeftOf(int index) const {
  int x = 0;
  for (int i = 0; i < index && i < Count(); ++i) x += items_[std::size_t(i)].width;
  return x;
}

}  // namespace zx
