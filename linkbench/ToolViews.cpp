#include "linkbench/ToolViews.h"

#include <algorithm>
#include <utility>

namespace zwl {

void TextField::SetText(std::string_view text) {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    if (text_ == text) return;
    text_.assign(text);
    callback = onChange_;
  }
  if (callback) callback();
}

std::string TextField::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void TextField::SetChangeCallback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(callback);
}

int ListView::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

int ListView::InsertRow(int row, std::string_view text) {
  int index;
  {
    std::lock_guard lock(mutex_);
    index = std::clamp(row, 0, static_cast<int>(rows_.size()));
    Row entry;
    entry.texts.emplace_back(text);
    rows_.insert(rows_.begin() + index, std::move(entry));
  }
  Changed();
  return index;
}

int ListView::AppendRow(std::vector<std::string> texts) {
  int index;
  {
    std::lock_guard lock(mutex_);
    index = static_cast<int>(rows_.size());
    rows_.push_back(Row{std::move(texts), 0});
  }
  Changed();
  return index;
}

bool ListView::SetText(int row, int column, std::string_view text) {
  if (column < 0) return false;
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    auto& texts = rows_[static_cast<std::size_t>(row)].texts;
    if (texts.size() <= static_cast<std::size_t>(column)) texts.resize(static_cast<std::size_t>(column) + 1);
    texts[static_cast<std::size_t>(column)].assign(text);
  }
  Changed();
  return true;
}

std::string ListView::Text(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return {};
  const auto& texts = rows_[static_cast<std::size_t>(row)].texts;
  return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : std::string();
}

std::uintptr_t ListView::ItemData(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
  return rows_[static_cast<std::size_t>(row)].data;
}

bool ListView::SetItemData(int row, std::uintptr_t data) {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  rows_[static_cast<std::size_t>(row)].data = data;
  return true;
}

bool ListView::DeleteRow(int row) {
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    rows_.erase(rows_.begin() + row);
  }
  Changed();
  return true;
}

void ListView::Clear() {
  {
    std::lock_guard lock(mutex_);
    rows_.clear();
  }
  Changed();
}

std::vector<std::vector<std::string>> ListView::Rows() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(rows_.size());
  for (const auto& row : rows_) rows.push_back(row.texts);
  return rows;
}

void ListView::SetChangeCallback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(callback);
}

void ListView::Changed() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    callback = onChange_;
  }
  if (callback) callback();
}

namespace {
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

void AddToRecentCombo(ComboBox& combo, std::string_view text, int maxEntries) {
  auto& entries = combo.entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (EqualNoCase(*it, text)) {
      entries.erase(it);
      break;
    }
  }
  entries.insert(entries.begin(), std::string(text));
  if (static_cast<long>(entries.size()) > maxEntries && entries.size() > 1) entries.pop_back();
  combo.selected = 0;
}

void FillComboFromRecentList(ComboBox& combo, const std::vector<std::string>& list) {
  combo.entries.insert(combo.entries.end(), list.begin(), list.end());
}

}  // namespace zwl
