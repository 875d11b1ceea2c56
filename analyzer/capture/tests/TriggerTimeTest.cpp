// The trigger dialog's time and date entry: stepping the field under the caret, the date step
// and its text, and turning the shown local date and time into the trigger's calendar time.

#include "analyzer/capture/TriggerTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace std::chrono;

constexpr std::int32_t Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

TEST(TriggerTimeStepTest, StepTable) {
  struct Case {
    std::int32_t from;
    int caret;
    bool up;
    const char* text;
    int selStart;
  };
  const Case cases[] = {
      {Hms(23, 59, 30), 7, true, "23:59:31", 6},   // seconds
      {Hms(23, 59, 30), 6, false, "23:59:29", 6},
      {Hms(23, 0, 0), 0, true, "00:00:00", 0},     // hours wrap past midnight
      {Hms(23, 0, 0), 2, true, "00:00:00", 0},     // p = 2 is still the hour field
      {Hms(0, 30, 0), 1, false, "23:30:00", 0},    // and back before midnight
      {Hms(10, 59, 0), 3, true, "11:00:00", 3},    // minutes carry into the hour
      {Hms(10, 59, 0), 5, true, "11:00:00", 3},
      {Hms(0, 0, 30), 4, false, "23:59:30", 3},    // minutes wrap before midnight
      {Hms(23, 59, 59), 8, true, "00:00:00", 6},   // seconds wrap at midnight
      {Hms(0, 0, 0), 6, false, "23:59:59", 6},
      {Hms(9, 5, 7), 100, true, "09:05:08", 6},    // a caret past the end steps seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FormatTimeOfDay(c.from)) + " caret " + std::to_string(c.caret) + (c.up ? " up" : " down"));
    const TimeStep step = StepTimeOfDay(c.from, c.caret, c.up);
    EXPECT_EQ(step.text, c.text);
    EXPECT_EQ(FormatTimeOfDay(step.secondsOfDay), c.text);
    EXPECT_GE(step.secondsOfDay, 0);
    EXPECT_LT(step.secondsOfDay, kSecondsPerDay);
    EXPECT_EQ(step.selectionStart, c.selStart);
    EXPECT_EQ(step.selectionEnd, c.selStart + 2);
  }
}

TEST(TriggerTimeStepTest, FieldBoundariesAndUpDownDirection) {
  EXPECT_EQ(TimeFieldAtCaret(0), TimeField::Hours);
  EXPECT_EQ(TimeFieldAtCaret(2), TimeField::Hours);
  EXPECT_EQ(TimeFieldAtCaret(3), TimeField::Minutes);
  EXPECT_EQ(TimeFieldAtCaret(5), TimeField::Minutes);
  EXPECT_EQ(TimeFieldAtCaret(6), TimeField::Seconds);

  // The up-down's delta: positive steps down, negative steps up.
  EXPECT_EQ(StepUpFromUpDownDelta(1), std::optional<bool>(false));
  EXPECT_EQ(StepUpFromUpDownDelta(-1), std::optional<bool>(true));
  EXPECT_EQ(StepUpFromUpDownDelta(0), std::nullopt);
}

TEST(TriggerDateTest, StepAndTextTable) {
  struct Case {
    year_month_day from;
    bool up;
    const char* text;
  };
  const Case cases[] = {
      {2001y / February / 3, true, "February 4, 2001"},
      {2001y / January / 31, true, "February 1, 2001"},
      {2001y / March / 1, false, "February 28, 2001"},   // not a leap year
      {2000y / February / 28, true, "February 29, 2000"}, // leap year (divisible by 400)
      {2100y / February / 28, true, "March 1, 2100"},     // not a leap year (divisible by 100)
      {2024y / March / 1, false, "February 29, 2024"},
      {1999y / December / 31, true, "January 1, 2000"},
      {2000y / January / 1, false, "December 31, 1999"},
      {2037y / September / 30, true, "October 1, 2037"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatTriggerDate(StepDate(c.from, c.up)), c.text);
  }
  EXPECT_EQ(FormatTriggerDate(1970y / May / 9), "May 9, 1970");
  EXPECT_EQ(FormatTriggerDate(999y / July / 1), "July 1, 0999");
}

// The conversion runs in a chosen time zone (POSIX rules, so no zone files are needed).
class TriggerLocalTimeTest : public ::testing::Test {
 protected:
  void UseZone(const char* tz) {
    zone_.reset();
    zone_.emplace("TZ", tz);
    ::tzset();
  }
  void TearDown() override {
    zone_.reset();
    ::tzset();
  }

 private:
  std::optional<zw::test::ScopedEnv> zone_;
};

TEST_F(TriggerLocalTimeTest, ShownLocalTimeBecomesTheCalendarTime) {
  UseZone("UTC0");
  struct Case {
    LocalDateTime local;
    std::int32_t expected;
  };
  const Case cases[] = {
      {{2001y / February / 3, Hms(4, 5, 6)}, 981173106},
      {{1970y / January / 1, 0}, 0},
      {{2038y / January / 19, Hms(3, 14, 7)}, 2147483647},  // the last second the trigger can keep
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalendarTimeFromLocal(c.local, -7), c.expected) << FormatTriggerDate(c.local.date);
    const std::optional<LocalDateTime> back = LocalDateTimeOf(c.expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->date, c.local.date);
    EXPECT_EQ(back->secondsOfDay, c.local.secondsOfDay);
  }

  UseZone("EST5");
  EXPECT_EQ(CalendarTimeFromLocal({2001y / February / 3, Hms(4, 5, 6)}, -7), 981173106 + 5 * 3600);
}

TEST_F(TriggerLocalTimeTest, FailedConversionKeepsTheTimeUnchanged) {
  UseZone("UTC0");
  struct Case {
    const char* what;
    LocalDateTime local;
  };
  const Case cases[] = {
      {"no such day", {2001y / February / 30, 0}},
      {"past the 32-bit time", {2038y / January / 19, Hms(3, 14, 8)}},
      {"far future", {2100y / January / 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(CalendarTimeFromLocal(c.local, 12345), 12345) << c.what;
  // The second before 1970 is a real time, not a failure.
  EXPECT_EQ(CalendarTimeFromLocal({1969y / December / 31, Hms(23, 59, 59)}, 12345), -1);
}

TEST_F(TriggerLocalTimeTest, DaylightSavingChangesGiveAStableTime) {
  // Central European rules: on 28 March 2021 the clocks go from 02:00 straight to 03:00, on
  // 31 October 2021 the hour from 02:00 to 03:00 comes twice.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::int32_t summer = CalendarTimeFromLocal({2021y / July / 1, Hms(12, 0, 0)}, -7);
  EXPECT_EQ(summer, 1625133600);  // 10:00 UTC
  const std::int32_t winter = CalendarTimeFromLocal({2021y / January / 1, Hms(12, 0, 0)}, -7);
  EXPECT_EQ(winter, 1609498800);  // 11:00 UTC

  struct Case {
    LocalDateTime local;
    std::int32_t asSummerTime;  // the shown time read with the summer offset (UTC+2)
    std::int32_t asWinterTime;  // and with the winter offset (UTC+1)
  };
  const Case cases[] = {
      {{2021y / March / 28, Hms(2, 30, 0)}, 1616891400, 1616895000},    // does not exist
      {{2021y / October / 31, Hms(2, 30, 0)}, 1635640200, 1635643800},  // exists twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatTriggerDate(c.local.date));
    const std::int32_t t = CalendarTimeFromLocal(c.local, -7);
    EXPECT_TRUE(t == c.asSummerTime || t == c.asWinterTime) << t;
    // Showing the result and converting it once more gives the same moment.
    const std::optional<LocalDateTime> shown = LocalDateTimeOf(t);
    ASSERT_TRUE(shown);
    EXPECT_EQ(CalendarTimeFromLocal(*shown, -7), t);
  }
}

}  // namespace
}  // namespace zx
