#include "expert/shell/Controls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tw {

bool SpinValue::SetValue(int value) {
  if (bounded || minValue != maxValue) value = std::clamp(value, std::min(minValue, maxValue), std::max(minValue, maxValue));
  if (value == value_) return false;
  value_ = value;
  return true;
}

int SpinValue::TextValue(std::string_view text) const {
  if (text.empty()) return value_;
  std::string cleaned(1, text.front());
  for (char c : text.substr(1))
    if (c != '-') cleaned += c;
  // The whole text must be a number; otherwise 0.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(cleaned.c_str(), &end, 10);
  if (end == cleaned.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

bool SpinValue::Step(std::string_view text, int steps, bool fast) {
  const long long next = static_cast<long long>(TextValue(text)) + static_cast<long long>(steps) * (fast ? fastIncrement : increment);
  return SetValue(static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX)));
}

bool SpinValue::IsValidChar(char32_t key, bool editorEnabled) {
  const bool control = key < 0x20 || key == 0x7F;
  if (!editorEnabled) return control && key != 0x08;
  if (key == '\r') return false;  // Enter sets the value from the text
  return control || key == '-' || (key >= '0' && key <= '9');
}

int DualListModel::Move(std::vector<DualListItem>& from, std::vector<DualListItem>& to, std::vector<int> selected) {
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  selected.erase(std::remove_if(selected.begin(), selected.end(),
                                [&](int i) { return i < 0 || static_cast<std::size_t>(i) >= from.size(); }),
                 selected.end());
  const int first = selected.empty() ? 0 : selected.front();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    to.push_back(from[static_cast<std::size_t>(*it)]);
    from.erase(from.begin() + *it);
  }
  if (from.empty()) return -1;
  return std::min(first, static_cast<int>(from.size()) - 1);
}

void DualListModel::MoveAll(std::vector<DualListItem>& from, std::vector<DualListItem>& to) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

}  // namespace tw
