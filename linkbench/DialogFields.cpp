#include "linkbench/DialogFields.h"

namespace zwl {

std::string RangeMessage(long low, long high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

std::optional<long> ParseDialogInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  text = text.substr(i, end - i);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::size_t p = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    p = 1;
  }
  if (p >= text.size() || text.size() - p > 10) return std::nullopt;
  long long value = 0;
  for (; p < text.size(); ++p) {
    if (text[p] < '0' || text[p] > '9') return std::nullopt;
    value = value * 10 + (text[p] - '0');
  }
  if (value > 0x7FFFFFFFLL + (negative ? 1 : 0)) return std::nullopt;
  return static_cast<long>(negative ? -value : value);
}

std::optional<long> ParseRangedInteger(std::string_view text, long low, long high) {
  const auto value = ParseDialogInteger(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace zwl
