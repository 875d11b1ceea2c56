#pragma once
// Text measures for layout tests without a display: each character 3/4 of the point size wide,
// "0" three pixels taller than the point size.

#include <string_view>

#include "expert/analysis/RingMap.h"

namespace tw::test {

class FixedMetrics : public TextMetrics {
 public:
  int Height(int pointSize) const override { return pointSize + 3; }
  int Width(std::string_view text, int pointSize) const override {
    return static_cast<int>(text.size()) * pointSize * 3 / 4;
  }
};

}  // namespace tw::test
