// Time bases: the standard zero points, the edges of each conversion, dates after 2038, and
// local wall-clock readings around daylight-saving changes.

#include "analyzer/base/TimeBase.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace zx {
namespace {

// Seconds since 1970 of a UTC calendar time, computed independently of the code under test.
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil (H. Hinnant's algorithm).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Sets TZ for one test and puts the old value back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(TimeBaseTest, ZeroPointsAreTheStandardOnes) {
  EXPECT_EQ(Utc(2000, 1, 1, 0, 0, 0), 946684800);
  EXPECT_EQ(kSeconds1970To2000, Utc(2000, 1, 1, 0, 0, 0));
  EXPECT_EQ(-kSeconds1904To1970, Utc(1904, 1, 1, 0, 0, 0));
  // 1601-01-01 is 11644473600 seconds before 1970.
  EXPECT_EQ(kFileTimeOf1970, static_cast<std::uint64_t>(-Utc(1601, 1, 1, 0, 0, 0)) * 10000000u);
  EXPECT_EQ(kFileTimeOf1970, 116444736000000000u);
}

TEST(TimeBaseTest, Time1904) {
  struct Case {
    std::uint32_t in;
    std::int64_t out;
  };
  const Case cases[] = {
      {2082844800u, 0},
      {2082844801u, 1},
      {100u, 0},
      {0u, 0},
      {2082844799u, 0},
      // The last second the packet files can hold: 2040-02-06 06:28:15.
      {0xFFFFFFFFu, Utc(2040, 2, 6, 6, 28, 15)},
  };
  for (const Case& c : cases) EXPECT_EQ(Time1904ToTimeT(c.in), c.out) << c.in;
}

TEST(TimeBaseTest, Time2000) {
  EXPECT_EQ(Time2000ToTimeT(0), Utc(2000, 1, 1, 0, 0, 0));
  EXPECT_EQ(Time2000ToTimeT(86400), Utc(2000, 1, 2, 0, 0, 0));
  // The whole unsigned range, past 2038, without wrapping.
  EXPECT_EQ(Time2000ToTimeT(0xFFFFFFFFu), Utc(2136, 2, 7, 6, 28, 15));
}

TEST(TimeBaseTest, FileTimeEdges) {
  EXPECT_EQ(TimeTToFileTime(0), 116444736000000000u);
  EXPECT_EQ(FileTimeToTimeT(116444736000000000u), 0);
  EXPECT_EQ(FileTimeToTimeT(116444736000000000u - 1), 0);
  EXPECT_EQ(FileTimeToTimeT(0), 0);
  EXPECT_EQ(FileTimeToTimeT(116444736000000000u + 9999999), 0);  // fractions are dropped
  EXPECT_EQ(FileTimeToTimeT(116444736000000000u + 10000000), 1);
  // Times before 1601 and past the largest count saturate instead of wrapping.
  EXPECT_EQ(TimeTToFileTime(Utc(1601, 1, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(TimeTToFileTime(Utc(1600, 1, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(TimeTToFileTime(std::numeric_limits<std::int64_t>::min()), 0u);
  EXPECT_EQ(TimeTToFileTime(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(FileTimeToTimeT(std::numeric_limits<std::uint64_t>::max()),
            static_cast<std::int64_t>((std::numeric_limits<std::uint64_t>::max() - 116444736000000000u) / 10000000u));
}

TEST(TimeBaseTest, FileTimeKnownValues) {
  // 2024-03-10 12:00:00 UTC: (1710072000 + 11644473600) * 10^7.
  EXPECT_EQ(Utc(2024, 3, 10, 12, 0, 0), 1710072000);
  EXPECT_EQ(TimeTToFileTime(1710072000), 133545456000000000u);
  EXPECT_EQ(FileTimeToTimeT(133545456000000000u), 1710072000);
  // 2000-01-01 00:00:00 UTC.
  EXPECT_EQ(TimeTToFileTime(946684800), 125911584000000000u);
  // Before 1970 the count still converts; the way back gives 0, as for any count below 1970.
  EXPECT_EQ(TimeTToFileTime(-1), 116444736000000000u - 10000000u);
}

TEST(TimeBaseTest, DatesAfter2038RoundTrip) {
  const std::int64_t dates[] = {
      Utc(2038, 1, 19, 3, 14, 7),
      Utc(2038, 1, 19, 3, 14, 8),  // one past the 32-bit limit
      Utc(2106, 2, 7, 6, 28, 16),  // one past the unsigned 32-bit limit
      Utc(2500, 12, 31, 23, 59, 59),
      Utc(9999, 12, 31, 23, 59, 59),
  };
  for (const std::int64_t t : dates) {
    EXPECT_EQ(FileTimeToTimeT(TimeTToFileTime(t)), t) << t;
    EXPECT_GT(TimeTToFileTime(t), TimeTToFileTime(Utc(2038, 1, 1, 0, 0, 0))) << t;
  }
}

struct WallClockCase {
  const char* zone;
  std::int64_t utc;
  std::int64_t local;  // the wall-clock reading, counted as if it were UTC
};

TEST(TimeBaseTest, UtcToLocalAroundDaylightSavingChanges) {
  const WallClockCase cases[] = {
      // Berlin: clocks go from 02:00 CET to 03:00 CEST on 2024-03-31, back on 2024-10-27.
      {"Europe/Berlin", Utc(2024, 3, 31, 0, 59, 59), Utc(2024, 3, 31, 1, 59, 59)},
      {"Europe/Berlin", Utc(2024, 3, 31, 1, 0, 0), Utc(2024, 3, 31, 3, 0, 0)},
      {"Europe/Berlin", Utc(2024, 10, 27, 0, 30, 0), Utc(2024, 10, 27, 2, 30, 0)},
      {"Europe/Berlin", Utc(2024, 10, 27, 1, 30, 0), Utc(2024, 10, 27, 2, 30, 0)},
      {"Europe/Berlin", Utc(2024, 1, 15, 12, 0, 0), Utc(2024, 1, 15, 13, 0, 0)},
      // New York: 02:00 EST to 03:00 EDT on 2024-03-10, back on 2024-11-03.
      {"America/New_York", Utc(2024, 3, 10, 6, 59, 59), Utc(2024, 3, 10, 1, 59, 59)},
      {"America/New_York", Utc(2024, 3, 10, 7, 0, 0), Utc(2024, 3, 10, 3, 0, 0)},
      {"America/New_York", Utc(2024, 11, 3, 5, 30, 0), Utc(2024, 11, 3, 1, 30, 0)},
      {"America/New_York", Utc(2024, 11, 3, 6, 30, 0), Utc(2024, 11, 3, 1, 30, 0)},
      // After 2038 the zone rules still apply.
      {"Europe/Berlin", Utc(2050, 7, 1, 12, 0, 0), Utc(2050, 7, 1, 14, 0, 0)},
      {"UTC", Utc(2024, 7, 1, 12, 0, 0), Utc(2024, 7, 1, 12, 0, 0)},
  };
  for (const WallClockCase& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(UtcToLocalWallClock(c.utc), c.local) << c.zone << " " << c.utc;
  }
}

TEST(TimeBaseTest, LocalToUtcAroundDaylightSavingChanges) {
  const WallClockCase cases[] = {
      {"Europe/Berlin", Utc(2024, 3, 31, 0, 59, 59), Utc(2024, 3, 31, 1, 59, 59)},
      {"Europe/Berlin", Utc(2024, 3, 31, 1, 0, 0), Utc(2024, 3, 31, 3, 0, 0)},
      // Skipped hour: 02:30 never showed; read with the winter offset, i.e. as 03:30 CEST.
      {"Europe/Berlin", Utc(2024, 3, 31, 1, 30, 0), Utc(2024, 3, 31, 2, 30, 0)},
      // Repeated hour: 02:30 showed at 00:30Z and at 01:30Z; the first is taken.
      {"Europe/Berlin", Utc(2024, 10, 27, 0, 30, 0), Utc(2024, 10, 27, 2, 30, 0)},
      {"Europe/Berlin", Utc(2024, 10, 27, 2, 0, 0), Utc(2024, 10, 27, 3, 0, 0)},
      {"America/New_York", Utc(2024, 3, 10, 7, 0, 0), Utc(2024, 3, 10, 3, 0, 0)},
      {"America/New_York", Utc(2024, 3, 10, 7, 30, 0), Utc(2024, 3, 10, 2, 30, 0)},  // skipped
      {"America/New_York", Utc(2024, 11, 3, 5, 30, 0), Utc(2024, 11, 3, 1, 30, 0)},  // repeated
      {"America/New_York", Utc(2024, 11, 3, 7, 0, 0), Utc(2024, 11, 3, 2, 0, 0)},
      {"Europe/Berlin", Utc(2050, 7, 1, 12, 0, 0), Utc(2050, 7, 1, 14, 0, 0)},
  };
  for (const WallClockCase& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(LocalWallClockToUtc(c.local), c.utc) << c.zone << " " << c.local;
  }
}

TEST(TimeBaseTest, RepeatedHourGivesTheSameInstantWhateverCameBefore) {
  ScopedTimeZone zone("Europe/Berlin");
  const std::int64_t repeated = Utc(2024, 10, 27, 2, 30, 0);
  const std::int64_t expected = Utc(2024, 10, 27, 0, 30, 0);
  // Conversions just before, in summer, and just after, in winter, must not sway the answer.
  for (const std::int64_t before : {Utc(2024, 7, 1, 12, 0, 0), Utc(2024, 12, 1, 12, 0, 0),
                                    Utc(2024, 10, 27, 3, 30, 0), Utc(2024, 10, 27, 1, 30, 0)}) {
    (void)LocalWallClockToUtc(before);
    EXPECT_EQ(LocalWallClockToUtc(repeated), expected) << before;
  }
}

TEST(TimeBaseTest, LocalRoundTripOutsideChanges) {
  for (const char* zoneName : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
    ScopedTimeZone zone(zoneName);
    for (std::int64_t t = Utc(2023, 1, 1, 0, 0, 0); t < Utc(2025, 1, 1, 0, 0, 0); t += 7 * 3600 + 13) {
      const std::int64_t local = UtcToLocalWallClock(t);
      const std::int64_t back = LocalWallClockToUtc(local);
      // Inside a repeated hour the first instant is returned, which reads the same.
      EXPECT_EQ(UtcToLocalWallClock(back), local) << zoneName << " " << t;
      if (back != t) {
        EXPECT_LT(back, t) << zoneName << " " << t;
        EXPECT_GE(back, t - 3600) << zoneName << " " << t;
      }
    }
  }
}

// Days since 1970 of a date.
std::int64_t DayNumber(const Date& d) { return Utc(d.year, d.month, d.day, 0, 0, 0) / 86400; }

TEST(TimeBaseTest, TodayIsTheLocalDate) {
  // UTC+14 and UTC-12 are 26 hours apart, so their dates always differ by one or two days;
  // a date taken in UTC would make them equal.
  Date east;
  Date west;
  {
    ScopedTimeZone zone("Etc/GMT-14");
    east = GetToday();
  }
  {
    ScopedTimeZone zone("Etc/GMT+12");
    west = GetToday();
  }
  const std::int64_t difference = DayNumber(east) - DayNumber(west);
  EXPECT_GE(difference, 1);
  EXPECT_LE(difference, 2);
  EXPECT_GE(east.month, 1);
  EXPECT_LE(east.month, 12);
  EXPECT_GE(east.day, 1);
  EXPECT_LE(east.day, 31);
  EXPECT_GE(east.year, 2024);
}

}  // namespace
}  // namespace zx
