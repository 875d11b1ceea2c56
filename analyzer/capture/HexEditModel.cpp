#include "analyzer/capture/HexEditModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zx {
namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

struct Rule {
  int pattern;
  const char* replacement;  // "%c" is the digit; nullptr: no replacement
  int step;
};

// The regrouping after a digit, by the pattern of the five characters around it (two before,
// the digit, two after; hex digit = 1, first character most significant).
constexpr Rule kRules[] = {
    {13, nullptr, 2},  {14, "%c 0", 2}, {15, "%c ", 2}, {21, "%c0", 1},    {22, nullptr, 1},   {23, "%c0 ", 1},
    {25, "", 0},       {26, " 0", 0},   {29, " %c0", 2}, {30, " %c", 2}, {31, " %c0 ", 2},
};

}  // namespace

void HexEditModel::LoadText(std::span<const std::uint8_t> bytes) {
  text_.clear();
  char group[4];
  for (std::uint8_t b : bytes) {
    if (text_.size() + 3 > kHexEditTextLimit) break;
    std::snprintf(group, sizeof group, "%2.2X ", b);
    text_ += group;
  }
  selStart_ = selEnd_ = 0;
  modified_ = false;
}

std::vector<std::uint8_t> HexEditModel::ParseText() const {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text_.size() && bytes.size() < kHexEditTextLimit / 3) {
    while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
    if (i >= text_.size() || !IsHex(text_[i])) break;  // like a scan for "%x": stops at anything else
    unsigned value = 0;
    for (; i < text_.size() && IsHex(text_[i]); ++i) value = (value << 4 | static_cast<unsigned>(HexValue(text_[i]))) & 0xFFF;
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return bytes;
}

void HexEditModel::SetText(std::string text) {
  if (text.size() > kHexEditTextLimit) text.resize(kHexEditTextLimit);
  text_ = std::move(text);
  SetSelection(selStart_, selEnd_);
  modified_ = true;
}

void HexEditModel::SetSelection(std::size_t start, std::size_t end) {
  selStart_ = std::min(start, text_.size());
  selEnd_ = std::min(std::max(end, selStart_), text_.size());
}

std::string HexEditModel::SelectionText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%d through %d", static_cast<int>(selStart_ / 3), static_cast<int>(selEnd_ / 3));
  return text;
}

bool HexEditModel::EvChar(char c) {
  if (escape_) {
    escape_ = false;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%2.2x", static_cast<unsigned char>(c));
    const bool first = EvChar(digits[0]);
    const bool second = EvChar(digits[1]);
    return first || second;
  }
  if (c == ' ') {
    const std::size_t to = std::min(selEnd_ + 1, text_.size());
    selStart_ = selEnd_ = to;
    return true;
  }
  if (c == '\\') {
    escape_ = true;
    return true;
  }
  return TypeDigitOrChar(c);
}

bool HexEditModel::TypeDigitOrChar(char c) {
  if (!IsHex(c)) return false;  // only hex digits are let into the text
  // The edit's limit, with room for the regrouping to add a few characters.
  const std::size_t after = text_.size() - (selEnd_ - selStart_) + 1;
  if (after + 4 > kHexEditTextLimit) return false;
  text_.replace(selStart_, selEnd_ - selStart_, 1, c);
  const std::size_t s = selStart_ + 1;  // the caret after the insertion

  // The five characters around the new digit.
  std::string window;
  for (long p = static_cast<long>(s) - 3; p <= static_cast<long>(s) + 1; ++p) {
    if (p < 0) {
      window += p == -2 ? 'F' : ' ';  // "F " before the start
    } else if (static_cast<std::size_t>(p) < text_.size()) {
      window += text_[static_cast<std::size_t>(p)];
    }
  }
  if (window.size() < 5) window += "FF ";
  int pattern = 0;
  for (int k = 0; k < 5; ++k) pattern = pattern << 1 | (IsHex(window[static_cast<std::size_t>(k)]) ? 1 : 0);

  std::size_t start = s - 1, end = s;  // the new digit, selected
  int step = 0;
  for (const Rule& rule : kRules) {
    if (rule.pattern != pattern) continue;
    step = rule.step;
    if (rule.replacement != nullptr) {
      std::string replacement;
      for (const char* r = rule.replacement; *r != '\0'; ++r) {
        if (r[0] == '%' && r[1] == 'c') {
          replacement += c;
          ++r;
        } else {
          replacement += *r;
        }
      }
      text_.replace(start, 1, replacement);
    }
    break;
  }
  start += static_cast<std::size_t>(step);
  end += static_cast<std::size_t>(step);
  modified_ = true;
  const std::size_t last = text_.empty() ? 0 : text_.size() - 1;
  selStart_ = std::min(start, last);
  selEnd_ = std::min(end, last);
  return true;
}

}  // namespace zx
