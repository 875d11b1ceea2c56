// The mini grid's cell arithmetic, the bar cell's filled part and the numeric static's text.

#include "analyzer/base/GridGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analyzer/base/NumberFormat.h"

namespace zx {
namespace {

TEST(GridGeometryTest, CellsShareTheirFrameLines) {
  struct Case {
    std::vector<int> sizes;
    std::vector<int> starts;
    int extent;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{10}, {0}, 10},
      {{10, 10, 10}, {0, 9, 18}, 28},  // n(w - 1) + 1
      {{5, 7, 3}, {0, 4, 10}, 13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellStarts(c.sizes), c.starts);
    EXPECT_EQ(GridExtent(c.sizes), c.extent);
  }
}

TEST(GridGeometryTest, BarNeverPassesTheInnerEdgeAndShowsAnyPositiveValue) {
  const CellRect outer{0, 0, 104, 20};  // inner 2 ... 102: 100 pixels
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double fraction;
    std::uint32_t scale;
    int right;
  };
  const Case cases[] = {
      {0.0, 1, 2},      {1e-9, 1, 3},  {0.5, 1, 52},  {1.0, 1, 102},   {1.7, 1, 102},
      {-0.2, 1, 2},     {nan, 1, 2},   {inf, 1, 102}, {-inf, 1, 2},    {0.25, 2, 52},
      {0.5, 0xFFFFFFFFu, 102}, {0.004, 1, 2 + 1},  // truncates to the inner edge: one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    EXPECT_EQ(BarRight(outer, c.scale, c.fraction), c.right);
  }
}

class StaticNumTextTest : public ::testing::Test {
 protected:
  void TearDown() override { SetNumberFormatSettings(NumberFormatSettings{}); }
};

TEST_F(StaticNumTextTest, LocaleFormsWithoutAFormat) {
  SetNumberFormatSettings(NumberFormatSettings{});
  EXPECT_EQ(StaticNumText(false, 1234567, 0, std::nullopt), "1,234,567");
  EXPECT_EQ(StaticNumText(true, 0, 1.5, std::nullopt), "1.500");
  NumberFormatSettings german;
  german.decimalSep = ",";
  german.thousandSep = ".";
  SetNumberFormatSettings(german);
  EXPECT_EQ(StaticNumText(false, 1234567, 0, std::nullopt), "1.234.567");
  EXPECT_EQ(StaticNumText(true, 0, 1.5, std::nullopt), "1,500");
}

TEST_F(StaticNumTextTest, FormatsAreAppliedOnlyWhenTheyFitTheNumber) {
  SetNumberFormatSettings(NumberFormatSettings{});
  struct Case {
    const char* format;
    bool isDouble;
    std::uint32_t value;
    double dvalue;
    std::string expected;
  };
  const Case cases[] = {
      {"%lu packets", false, 42, 0, "42 packets"},
      {"%dx", false, 3, 0, "3x"},
      {"%d", false, 3000000000u, 0, "3000000000"},  // never shown negative
      {"%08X", false, 0xBEEF, 0, "0000BEEF"},
      {"%5.1f%%", true, 0, 12.34, " 12.3%"},
      {"%Lg", true, 0, 0.25, "0.25"},
      // Not applied: the locale's form is shown instead.
      {"%s", false, 1234, 0, "1,234"},
      {"%n", false, 1234, 0, "1,234"},
      {"%*d", false, 1234, 0, "1,234"},
      {"%d of %d", false, 1234, 0, "1,234"},
      {"no conversion", false, 1234, 0, "1,234"},
      {"%f", false, 1234, 0, "1,234"},
      {"%d", true, 0, 2.5, "2.500"},
      {"trailing %", false, 7, 0, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(StaticNumText(c.isDouble, c.value, c.dvalue, std::string(c.format)), c.expected);
  }
  EXPECT_EQ(StaticNumText(false, 1, 0, std::string("%0300d")).size(), 255u);
}

}  // namespace
}  // namespace zx
