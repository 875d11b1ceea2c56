// Tests of the locale number formatter: grouping, separators, rounding, signs and the texts it
// refuses, with settings injected per case, and the reading of the user's locale.

#include "analyzer/base/NumberFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zx {
namespace {

NumberFormatSettings EnUs() { return {}; }
NumberFormatSettings DeDe() { return {",", ".", 1, 3, 1}; }
NumberFormatSettings Fr() { return {",", "\u202F", 1, 3, 1}; }  // narrow no-break space
NumberFormatSettings With(int leadingZero, int grouping, int negativeOrder) {
  return {".", ",", leadingZero, grouping, negativeOrder};
}

class NumberFormat : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentNumberFormatSettings(); }
  void TearDown() override { SetNumberFormatSettings(saved_); }

 private:
  NumberFormatSettings saved_;
};

struct TextCase {
  NumberFormatSettings settings;
  const char* input;
  int decimals;
  const char* expected;
};

TEST_F(NumberFormat, FormatsPlainDecimalTexts) {
  const TextCase cases[] = {
      // Grouping and separators.
      {EnUs(), "1234567", 0, "1,234,567"},
      {EnUs(), "123", 0, "123"},
      {EnUs(), "1234", 0, "1,234"},
      {EnUs(), "123456", 0, "123,456"},
      {EnUs(), "1234567.891", 2, "1,234,567.89"},
      {EnUs(), "-1234567.5", 1, "-1,234,567.5"},
      {EnUs(), "007", 0, "7"},
      {EnUs(), "0000", 0, "0"},
      {EnUs(), ".5", 2, "0.50"},
      {EnUs(), "5.", 1, "5.0"},
      {EnUs(), "12.3", 4, "12.3000"},
      {DeDe(), "1234567.891", 2, "1.234.567,89"},
      {DeDe(), "-0.5", 1, "-0,5"},
      {Fr(), "1234567.25", 1, "1\u202F234\u202F567,3"},
      {Fr(), "-1234", 0, "-1\u202F234"},
      {With(1, 0, 1), "1234567.5", 1, "1234567.5"},
      {With(1, 2, 1), "1234567", 0, "1,23,45,67"},
      {With(1, 4, 1), "123456789", 0, "1,2345,6789"},
      // Rounding half away from zero on the text, with the carry running through nines.
      {EnUs(), "2.5", 0, "3"},
      {EnUs(), "-2.5", 0, "-3"},
      {EnUs(), "1.25", 1, "1.3"},
      {EnUs(), "1.23456", 3, "1.235"},
      {EnUs(), "1.2344999", 3, "1.234"},
      {EnUs(), "0.4", 0, "0"},
      {EnUs(), "0.5", 0, "1"},
      {EnUs(), "9.995", 2, "10.00"},
      {EnUs(), "999.5", 0, "1,000"},
      {EnUs(), "999999.995", 2, "1,000,000.00"},
      {EnUs(), "0.999", 2, "1.00"},
      {EnUs(), "-99.96", 1, "-100.0"},
      {EnUs(), "1.5", 0, "2"},  // FormatNumberText rounds to whole numbers too
      // Zero never carries a minus sign; a value that rounds away from zero keeps it.
      {EnUs(), "-0.001", 2, "0.00"},
      {EnUs(), "-0", 0, "0"},
      {EnUs(), "-0.4", 0, "0"},
      {EnUs(), "-.000", 3, "0.000"},
      {With(1, 3, 0), "-0.001", 2, "0.00"},
      {EnUs(), "-0.005", 2, "-0.01"},
      // Negative orders; positives are unaffected.
      {With(1, 3, 0), "-1.1", 1, "(1.1)"},
      {With(1, 3, 1), "-1.1", 1, "-1.1"},
      {With(1, 3, 2), "-1.1", 1, "- 1.1"},
      {With(1, 3, 3), "-1.1", 1, "1.1-"},
      {With(1, 3, 4), "-1.1", 1, "1.1 -"},
      {With(1, 3, 0), "-1234", 0, "(1,234)"},
      {With(1, 3, 0), "1.1", 1, "1.1"},
      {With(1, 3, 4), "1.1", 1, "1.1"},
      // Leading zero.
      {With(0, 3, 1), "0.5", 1, ".5"},
      {With(0, 3, 1), "-0.5", 1, "-.5"},
      {With(0, 3, 1), "0.25", 0, "0"},
      {With(0, 3, 1), "0", 2, ".00"},
      {With(0, 3, 1), "0.999", 2, "1.00"},
      {With(1, 3, 1), "0.5", 1, "0.5"},
      // Texts the formatter refuses come back unchanged.
      {EnUs(), "", 2, ""},
      {EnUs(), "-", 0, "-"},
      {EnUs(), ".", 0, "."},
      {EnUs(), "-.", 0, "-."},
      {EnUs(), "1e5", 0, "1e5"},
      {EnUs(), "abc", 0, "abc"},
      {EnUs(), "1.2.3", 2, "1.2.3"},
      {EnUs(), " 1", 0, " 1"},
      {EnUs(), "1 ", 0, "1 "},
      {EnUs(), "+1", 0, "+1"},
      {EnUs(), "--1", 0, "--1"},
      {EnUs(), "1,000", 0, "1,000"},
      {EnUs(), "nan", 2, "nan"},
      {EnUs(), "-inf", 2, "-inf"},
      {EnUs(), "12345", -1, "12345"},
      {EnUs(), "12345", 101, "12345"},
      // Settings outside their ranges make the formatter refuse every number.
      {With(1, 3, 5), "-12345", 0, "-12345"},
      {With(1, 3, -1), "12345", 0, "12345"},
      {With(2, 3, 1), "12345", 0, "12345"},
      {With(1, -3, 1), "12345", 0, "12345"},
  };
  for (const TextCase& tc : cases) {
    SetNumberFormatSettings(tc.settings);
    EXPECT_EQ(FormatNumberTextDecimals(tc.input, tc.decimals), tc.expected)
        << '"' << tc.input << "\" with " << tc.decimals << " decimals, grouping " << tc.settings.grouping
        << ", negative order " << tc.settings.negativeOrder << ", leading zero " << tc.settings.leadingZero;
  }
}

TEST_F(NumberFormat, ManyDecimalsArePaddedWithinTheLimit) {
  SetNumberFormatSettings(EnUs());
  EXPECT_EQ(FormatNumberTextDecimals("1", 100), "1." + std::string(100, '0'));
}

TEST_F(NumberFormat, IntegerFormsCoverTheirWholeRange) {
  SetNumberFormatSettings(EnUs());
  EXPECT_EQ(FormatNumberText("1234567"), "1,234,567");
  EXPECT_EQ(FormatNumberShort(std::numeric_limits<std::int16_t>::min()), "-32,768");
  EXPECT_EQ(FormatNumberShort(999), "999");
  EXPECT_EQ(FormatNumberUShort(65535), "65,535");
  EXPECT_EQ(FormatNumberInt(std::numeric_limits<std::int32_t>::min()), "-2,147,483,648");
  EXPECT_EQ(FormatNumberInt(0), "0");
  EXPECT_EQ(FormatNumberUInt(1234567), "1,234,567");
  EXPECT_EQ(FormatNumberUInt(std::numeric_limits<std::uint32_t>::max()), "4,294,967,295");
  EXPECT_EQ(FormatNumberInt64(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  EXPECT_EQ(FormatNumberUInt64(std::numeric_limits<std::uint64_t>::max()), "18,446,744,073,709,551,615");

  SetNumberFormatSettings(With(1, 3, 0));
  EXPECT_EQ(FormatNumberInt64(std::numeric_limits<std::int64_t>::min()), "(9,223,372,036,854,775,808)");
  SetNumberFormatSettings(DeDe());
  EXPECT_EQ(FormatNumberUInt(1234567), "1.234.567");
}

// Whole numbers take a short way past the parser: they come out as the general formatter writes
// their decimal text, under every kind of settings (refused ones too).
TEST_F(NumberFormat, IntegerFormsAgreeWithTheGeneralFormatter) {
  const NumberFormatSettings settings[] = {EnUs(),          DeDe(),          Fr(),
                                           With(0, 0, 1),   With(1, 1, 3),   With(1, 2, 0),
                                           With(0, 4, 4),   With(2, 3, 1),   With(1, -1, 1)};
  const std::uint64_t values[] = {0, 1, 9, 10, 99, 100, 999, 1000, 1001, 12345, 999999, 1000000, 4294967295u,
                                  std::numeric_limits<std::uint64_t>::max()};
  for (const NumberFormatSettings& s : settings) {
    SetNumberFormatSettings(s);
    for (const std::uint64_t value : values) {
      SCOPED_TRACE(::testing::Message() << "grouping " << s.grouping << " leading zero " << s.leadingZero << " value "
                                        << value);
      const std::string plain = std::to_string(value);
      EXPECT_EQ(FormatNumberUInt64(value), FormatNumberText(plain));
      if (value <= std::numeric_limits<std::uint32_t>::max()) {
        EXPECT_EQ(FormatNumberUInt(static_cast<std::uint32_t>(value)), FormatNumberText(plain));
      }
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        const std::int64_t negative = -static_cast<std::int64_t>(value);
        EXPECT_EQ(FormatNumberInt64(negative), FormatNumberText(std::to_string(negative)));
      }
    }
  }
}

TEST_F(NumberFormat, FloatingFormsRoundTheSixDecimalText) {
  SetNumberFormatSettings(EnUs());
  EXPECT_EQ(FormatNumberDouble(2.5, 0), "3");
  EXPECT_EQ(FormatNumberDouble(-2.5, 0), "-3");
  EXPECT_EQ(FormatNumberDouble(1234.5678, 2), "1,234.57");
  EXPECT_EQ(FormatNumberDouble(-0.0001, 2), "0.00");
  EXPECT_EQ(FormatNumberDouble(-0.0, 1), "0.0");
  EXPECT_EQ(FormatNumberDouble(0.0000004, 6), "0.000000");  // below "%f"'s resolution
  EXPECT_EQ(FormatNumberDouble(1.0, 8), "1.00000000");
  EXPECT_EQ(FormatNumberFloat(0.1f, 2), "0.10");
  EXPECT_EQ(FormatNumberFloat(16777216.0f, 0), "16,777,216");
  SetNumberFormatSettings(DeDe());
  EXPECT_EQ(FormatNumberDouble(1234.5, 1), "1.234,5");
}

// The digits of a grouped integer text: checks that every group after the first has
// `group` digits and the first 1 to `group`, and returns the digits without separators.
std::optional<std::string> UngroupedDigits(const std::string& text, char sep, std::size_t group) {
  std::string digits;
  std::size_t run = 0;
  bool first = true;
  for (char c : text) {
    if (c == sep) {
      if (run == 0 || run > group || (!first && run != group)) return std::nullopt;
      first = false;
      run = 0;
    } else {
      digits += c;
      ++run;
    }
  }
  if (run == 0 || run > group || (!first && run != group)) return std::nullopt;
  return digits;
}

TEST_F(NumberFormat, HugeDoublesAreFormattedWhole) {
  SetNumberFormatSettings(EnUs());

  const std::string big = FormatNumberDouble(1e300, 0);
  const auto bigDigits = UngroupedDigits(big, ',', 3);
  ASSERT_TRUE(bigDigits) << big;
  EXPECT_EQ(bigDigits->size(), 301u);
  EXPECT_EQ(bigDigits->front(), '1');

  const std::string lowest = FormatNumberDouble(-DBL_MAX, 2);
  ASSERT_EQ(lowest.substr(0, 2), "-1");
  ASSERT_EQ(lowest.substr(lowest.size() - 3), ".00");
  const auto lowestDigits = UngroupedDigits(lowest.substr(1, lowest.size() - 4), ',', 3);
  ASSERT_TRUE(lowestDigits) << lowest;
  EXPECT_EQ(lowestDigits->size(), 309u);

  const std::string highest = FormatNumberDouble(DBL_MAX, 6);
  EXPECT_EQ(highest.size(), 309u + 102u + 7u);

  // Rounding that overflows into a new digit still fits: 9.9999999 -> "10" with 0 decimals.
  EXPECT_EQ(FormatNumberDouble(9.9999999, 0), "10");
  EXPECT_EQ(FormatNumberFloat(std::numeric_limits<float>::max(), 0).size(), 39u + 12u);
}

TEST_F(NumberFormat, NonFiniteValuesShowAsPrintfWritesThem) {
  SetNumberFormatSettings(With(1, 3, 0));
  for (double value : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    char printed[64];
    std::snprintf(printed, sizeof printed, "%f", value);
    EXPECT_EQ(FormatNumberDouble(value, 2), printed);
    EXPECT_EQ(FormatNumberFloat(static_cast<float>(value), 0), printed);
  }
}

// --- Reading the locale --------------------------------------------------------------------

struct LocaleCase {
  const char* name;
  std::string radix;
  std::string thousands;
  std::string grouping;  // the locale's grouping bytes
  NumberFormatSettings expected;
};

TEST(NumberFormatLocale, LocaleItemsBecomeSettings) {
  const LocaleCase cases[] = {
      {"C", ".", "", "", NumberFormatSettings{}},
      {"C with CHAR_MAX grouping", ".", "", "\x7f", NumberFormatSettings{}},
      {"en_US", ".", ",", "\x03\x03", {".", ",", 1, 3, 1}},
      {"de_DE", ",", ".", "\x03\x03", {",", ".", 1, 3, 1}},
      {"fr_FR.UTF-8", ",", "\u202F", "\x03\x03", {",", "\u202F", 1, 3, 1}},
      {"en_IN (3;2)", ".", ",", "\x03\x02", {".", ",", 1, 3, 1}},
      {"separator without grouping", ".", "'", "", {".", "'", 1, 0, 1}},
      {"grouping ends at once", ".", "'", "\x7f", {".", "'", 1, 0, 1}},
      {"8-bit locale", ",", "\xa0", "\x03", {",", "\u00A0", 1, 3, 1}},
      {"8-bit Windows-1252 byte", ",", "\x92", "\x03", {",", "\u2019", 1, 3, 1}},
      {"empty radix", "", ".", "\x03", {".", ".", 1, 3, 1}},
  };
  for (const LocaleCase& tc : cases) {
    EXPECT_EQ(NumberFormatSettingsFromLocale(tc.radix, tc.thousands, tc.grouping), tc.expected) << tc.name;
  }
}

// Sets LC_ALL for one test and puts the old value back.
class ScopedLcAll {
 public:
  explicit ScopedLcAll(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", value, 1);
  }
  ~ScopedLcAll() {
    if (old_) {
      ::setenv("LC_ALL", old_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(NumberFormat, CLocaleAndUnknownLocalesGiveTheDefaults) {
  for (const char* locale : {"C", "POSIX", "xx_NOWHERE.UTF-8"}) {
    SetNumberFormatSettings(Fr());
    {
      ScopedLcAll scoped(locale);
      InitNumberFormat();
    }
    EXPECT_EQ(CurrentNumberFormatSettings(), NumberFormatSettings{}) << locale;
    EXPECT_EQ(FormatNumberUInt(1234567), "1,234,567") << locale;
  }
}

}  // namespace
}  // namespace zx
