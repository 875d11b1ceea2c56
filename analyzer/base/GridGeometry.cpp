#include "analyzer/base/GridGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analyzer/base/NumberFormat.h"

namespace zx {

std::vector<int> CellStarts(std::span<const int> sizes) {
  std::vector<int> starts;
  starts.reserve(sizes.size());
  int pos = 0;
  for (int size : sizes) {
    starts.push_back(pos);
    pos += size - 1;
  }
  return starts;
}

int GridExtent(std::span<const int> sizes) {
  if (sizes.empty()) return 0;
  int pos = 0;
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) pos += sizes[i] - 1;
  return pos + sizes.back();
}

int BarRight(const CellRect& outer, std::uint32_t scale, double fraction) {
  const int innerLeft = outer.left + 2;
  const int innerRight = outer.right - 2;
  // A fraction that is not a positive number shows no bar.
  if (!(fraction > 0.0)) return innerLeft;
  const double span = double(innerRight - innerLeft);
  const double raw = std::trunc(span * fraction * double(scale) + double(innerLeft));
  if (raw > double(innerRight)) return innerRight;
  int right = int(std::max(raw, double(innerLeft)));
  if (right == innerLeft && innerRight > innerLeft) right = innerLeft + 1;
  return right;
}

namespace {

enum class ArgKind { None, Integer, Floating };

// The format rewritten with a length modifier that matches the argument we pass (long long
// for integers, none for doubles), or nothing when the format is not one we can apply.
struct SafeFormat {
  std::string text;
  ArgKind kind = ArgKind::None;
  char conversion = 0;
};

bool Parse(const std::string& format, SafeFormat& out) {
  std::string result;
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char ch = format[i];
    if (ch != '%') {
      result += ch;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      result += "%%";
      ++i;
      continue;
    }
    std::string spec = "%";
    std::size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0'", format[j]) != nullptr) spec += format[j++];
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') spec += format[j++];
    if (j < format.size() && format[j] == '.') {
      spec += format[j++];
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') spec += format[j++];
    }
    while (j < format.size() && std::strchr("hlLqjzt", format[j]) != nullptr) ++j;  // replaced below
    if (j >= format.size()) return false;
    const char conv = format[j];
    if (std::strchr("diuoxX", conv) != nullptr) {
      out.kind = ArgKind::Integer;
      spec += "ll";
    } else if (std::strchr("fFeEgGaA", conv) != nullptr) {
      out.kind = ArgKind::Floating;
    } else {
      return false;  // "*", "%n", "%s", "%c", "%p" ... are never applied
    }
    spec += conv;
    out.conversion = conv;
    result += spec;
    ++conversions;
    i = j;
  }
  if (conversions != 1) return false;
  out.text = std::move(result);
  return true;
}

std::string Clip(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

}  // namespace

std::string StaticNumText(bool isDouble, std::uint32_t value, double doubleValue,
                          const std::optional<std::string>& format) {
  if (format) {
    SafeFormat safe;
    if (Parse(*format, safe)) {
      char buffer[256];
      int n = -1;
      if (isDouble && safe.kind == ArgKind::Floating) {
        n = std::snprintf(buffer, sizeof buffer, safe.text.c_str(), doubleValue);
      } else if (!isDouble && safe.kind == ArgKind::Integer) {
        if (safe.conversion == 'd' || safe.conversion == 'i') {
          n = std::snprintf(buffer, sizeof buffer, safe.text.c_str(), static_cast<long long>(value));
        } else {
          n = std::snprintf(buffer, sizeof buffer, safe.text.c_str(), static_cast<unsigned long long>(value));
        }
      }
      if (n >= 0) return std::string(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
    }
  }
  return Clip(isDouble ? FormatNumberDouble(doubleValue, 3) : FormatNumberUInt(value));
}

}  // namespace zx
