// The capture clock: driver times onto the local wall clock, and the three text forms.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureClock.h"
#include "analyzer/base/TimeBase.h"
#include "platform/testing/XorShift.h"

namespace zx {
namespace {

constexpr std::uint64_t kSecond = 1000000;            // µs
constexpr std::uint64_t kNsPerSecond = 1000000000;    // driver ticks
// 2024-02-29 13:45:07 as a local stamp.
constexpr Timestamp kLeapDay = (1709214307ull + 2082844800ull) * kSecond;

class FixedClock : public CaptureClockSource {
 public:
  Timestamp local = 0;
  std::uint64_t driver = 0;
  Timestamp LocalNow() override { return local; }
  std::uint64_t DriverNow() override { return driver; }
};

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetCaptureClockSource(&clock_); }
  void TearDown() override { SetCaptureClockSource(previous_); }
  FixedClock clock_;
  CaptureClockSource* previous_ = nullptr;
};

TEST_F(ClockTest, DriverTimesMapExactlyAroundTheSynchronisation) {
  // A monotonic clock far past the point where a naive ns × 1,000,000 product overflows.
  clock_.driver = 40ull * 24 * 3600 * kNsPerSecond + 123;
  clock_.local = kLeapDay + 250;
  SyncCaptureClock();
  const std::uint64_t d = clock_.driver;
  struct Case {
    std::int64_t offsetNs;
    std::int64_t expectedUs;
  } cases[] = {
      {0, 0},
      {3ll * 3600 * 1000000000, 3ll * 3600 * 1000000},            // +3 h
      {30ll * 86400 * 1000000000, 30ll * 86400 * 1000000},        // +30 days
      {999, 0},                                                    // under a microsecond
      {1000, 1},
      {-1000000, -1000},                                           // stamped 1 ms before the sync
      {-1, -1},                                                    // just before: never rounds up to it
      {-3ll * 3600 * 1000000000, -3ll * 3600 * 1000000},
  };
  for (const auto& c : cases) {
    const Timestamp got = DriverTimeToTimestamp(d + static_cast<std::uint64_t>(c.offsetNs));
    EXPECT_EQ(static_cast<std::int64_t>(got - clock_.local), c.expectedUs) << "offset " << c.offsetNs << " ns";
  }
}

TEST_F(ClockTest, DriverTimesBefore1904ClampToZero) {
  clock_.driver = 10 * kNsPerSecond;
  clock_.local = 5 * kSecond;
  SyncCaptureClock();
  EXPECT_EQ(DriverTimeToTimestamp(0), 0u);                             // 10 s back from 5 s
  EXPECT_EQ(DriverTimeToTimestamp(5 * kNsPerSecond), 0u);              // exactly the zero
  EXPECT_EQ(DriverTimeToTimestamp(6 * kNsPerSecond), 1 * kSecond);
}

TEST_F(ClockTest, TimeSinceSyncIsNeverNegative) {
  clock_.local = kLeapDay;
  SyncCaptureClock();
  clock_.local = kLeapDay + 1500;
  EXPECT_EQ(GetTimeSinceSync(), 1500u);
  EXPECT_EQ(GetCurrentTimestamp(), kLeapDay + 1500);
  clock_.local = kLeapDay - 1;  // the wall clock was set back
  EXPECT_EQ(GetTimeSinceSync(), 0u);
}

TEST(CaptureClockSystem, CurrentTimestampIsTheLocalWallClockSince1904) {
  const std::int64_t before = UtcToLocalWallClock(std::time(nullptr)) + kSeconds1904To1970;
  const Timestamp now = GetCurrentTimestamp();
  const std::int64_t after = UtcToLocalWallClock(std::time(nullptr)) + kSeconds1904To1970;
  EXPECT_GE(static_cast<std::int64_t>(now / kSecond), before);
  EXPECT_LE(static_cast<std::int64_t>(now / kSecond), after);
}

TEST(CaptureClockSystem, MsTimeToTimestampDoesNotOverflow32Bits) {
  EXPECT_EQ(MsTimeToTimestamp(999, 0xFFFFFFFFu), 0xFFFFFFFFull * kSecond + 999000);
  EXPECT_EQ(MsTimeToTimestamp(0, 0), 0u);
}

TEST(CaptureClockFormat, DateAndTime) {
  const Timestamp epoch1970 = 2082844800ull * kSecond;
  struct Case {
    Timestamp t;
    const char* date;
    const char* micro;
    const char* milli;
  } cases[] = {
      {kLeapDay + 123456, "02/29/2024", "13:45:07.123456", "13:45:07.123"},
      {kLeapDay + 123500, "02/29/2024", "13:45:07.123500", "13:45:07.124"},
      // 999.5 ms and more carry into the seconds, and on into the date.
      {kLeapDay + 999500, "02/29/2024", "13:45:07.999500", "13:45:08.000"},
      {epoch1970 - 1 + 86400 * kSecond, "01/01/1970", "23:59:59.999999", "00:00:00.000"},
      {epoch1970, "01/01/1970", "00:00:00.000000", "00:00:00.000"},
      {epoch1970 - 1, "", "", ""},  // before 1970
      {0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(FormatTimestampDate(c.t), c.date);
    EXPECT_EQ(FormatTimestampTime(c.t, 1), c.micro);
    EXPECT_EQ(FormatTimestampTime(c.t, 0), c.milli);
    EXPECT_EQ(FormatTimestampTime(c.t, 2), "");
  }
}

// The calendar against the C library's: century and leap-day edges, the largest stamp, and a
// spread of stamps from 1970 on far into the future.
TEST(CaptureClockFormat, CalendarMatchesGmtime) {
  const auto expected = [](Timestamp t, std::string& date, std::string& time) {
    const time_t since1970 = static_cast<time_t>(t / kSecond - 2082844800ull);
    tm f{};
    ASSERT_NE(gmtime_r(&since1970, &f), nullptr);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04lld", f.tm_mon + 1, f.tm_mday, static_cast<long long>(f.tm_year) + 1900);
    date = text;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06llu", f.tm_hour, f.tm_min, f.tm_sec,
                  static_cast<unsigned long long>(t % kSecond));
    time = text;
  };
  const auto at = [](long long since1970) { return (static_cast<Timestamp>(since1970) + 2082844800ull) * kSecond; };
  std::vector<Timestamp> stamps = {
      at(0),          at(68169599),   at(68169600),   at(951782399),  at(951782400),  at(951868800),
      at(978307199),  at(4107542399), at(4107542400), at(4107628800), at(13574563200), at(13574649600),
      at(253402300799), at(253402300800), std::numeric_limits<Timestamp>::max()};
  zw::test::XorShift64 random(0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t x = random();
    const std::uint64_t seconds = i % 2 == 0 ? x % 8000000000ull : x % 18000000000000ull;  // to 2223, or any
    stamps.push_back(at(0) + seconds * kSecond + x % kSecond);
  }
  for (const Timestamp t : stamps) {
    if (t / kSecond < 2082844800ull) continue;
    std::string date, time;
    expected(t, date, time);
    ASSERT_EQ(FormatTimestampDate(t), date) << t;
    ASSERT_EQ(FormatTimestampTime(t, 1), time) << t;
  }
}

TEST(CaptureClockFormat, Delta) {
  struct Case {
    std::uint64_t d;
    int precision;
    const char* text;
  } cases[] = {
      {90061000001ull, 1, "1d 01h 01m 01s 000001\u00B5"},
      {61000500ull, 0, "01m 01s 001ms"},
      {3723000000ull, 1, "01h 02m 03s 000000\u00B5"},
      {3723000400ull, 0, "01h 02m 03s 000ms"},
      {0, 1, "00s 000000\u00B5"},
      {0, 0, "00s 000ms"},
      {999499ull, 0, "00s 999ms"},
      {999500ull, 0, "01s 000ms"},                       // never "1000ms"
      {86399999600ull, 0, "1d 00h 00m 00s 000ms"},       // the carry reaches the days
      {86399999600ull, 1, "23h 59m 59s 999600\u00B5"},
      {12ull * 86400 * kSecond, 1, "12d 00h 00m 00s 000000\u00B5"},
  };
  const Timestamp base = kLeapDay;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    std::string text = "old";
    ASSERT_TRUE(FormatTimestampDelta(base + c.d, base, c.precision, text));
    EXPECT_EQ(text, c.text);
    std::string reversed;
    ASSERT_TRUE(FormatTimestampDelta(base, base + c.d, c.precision, reversed));
    EXPECT_EQ(reversed, c.text);
  }
}

TEST(CaptureClockFormat, DeltaWithAnotherPrecisionLeavesTheText) {
  std::string text = "as it was";
  EXPECT_FALSE(FormatTimestampDelta(5, 1, 2, text));
  EXPECT_FALSE(FormatTimestampDelta(5, 1, -1, text));
  EXPECT_EQ(text, "as it was");
}

}  // namespace
}  // namespace zx
