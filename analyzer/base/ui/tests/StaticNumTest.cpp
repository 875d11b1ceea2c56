// The numeric static: one repaint per batch of changes, and its text.

#include "analyzer/base/ui/StaticNum.h"

#include <gtest/gtest.h>

#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/ui/tests/UiTestApp.h"

namespace zx {
namespace {

class CountingNum : public TStaticNum {
 public:
  using TStaticNum::TStaticNum;
  int requests = 0;

 protected:
  void RequestRepaint() override {
    ++requests;
    TStaticNum::RequestRepaint();
  }
};

TEST(StaticNumTest, ABatchOfChangesRequestsOneRepaint) {
  test::UiTestApp();
  CountingNum num(nullptr);
  num.resize(80, 20);
  EXPECT_TRUE(num.RepaintPending());
  for (std::uint32_t i = 0; i < 1000; ++i) num.SetValue(i);
  EXPECT_EQ(num.requests, 0);  // never painted yet: the first paint shows the last value anyway

  (void)num.grab();
  EXPECT_FALSE(num.RepaintPending());
  for (std::uint32_t i = 0; i < 1000; ++i) num.SetValue(i);
  EXPECT_EQ(num.requests, 1);
  EXPECT_TRUE(num.RepaintPending());

  (void)num.grab();
  num.SetDouble(2.5);
  EXPECT_EQ(num.requests, 2);
  std::uint32_t v = 0;
  double d = 0;
  num.GetValue(&v);
  num.GetDouble(&d);
  num.GetValue(nullptr);
  num.GetDouble(nullptr);
  EXPECT_EQ(v, 999u);
  EXPECT_EQ(d, 2.5);
  EXPECT_TRUE(num.IsDouble());
}

TEST(StaticNumTest, TextFollowsTheLocaleOrTheFormat) {
  test::UiTestApp();
  TStaticNum plain(nullptr);
  plain.SetValue(1234567);
  EXPECT_EQ(plain.Text(), "1,234,567");
  plain.SetDouble(1.5);
  EXPECT_EQ(plain.Text(), "1.500");
  NumberFormatSettings german;
  german.decimalSep = ",";
  german.thousandSep = ".";
  SetNumberFormatSettings(german);
  EXPECT_EQ(plain.Text(), "1,500");
  plain.SetValue(1234567);
  EXPECT_EQ(plain.Text(), "1.234.567");
  SetNumberFormatSettings(NumberFormatSettings{});

  TStaticNum scale(nullptr, std::string("%dx"));
  scale.SetValue(4);
  EXPECT_EQ(scale.Text(), "4x");
}

}  // namespace
}  // namespace zx
