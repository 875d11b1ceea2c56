#pragma once
// Conversions between the time bases that packet files, foreign traces and decode scripts use,
// and today's local date.
//
//   seconds since 1970 (time_t, UTC)      the common base everything converts to
//   seconds since 1904 (packet files)     local wall-clock time, unsigned 32-bit
//   seconds since 2000-01-01 00:00 UTC    one decode operation's dates
//   FILETIME (foreign traces)             100 ns ticks since 1601-01-01 00:00 UTC
//
// All bases use the standard zero points, so times read from or written to foreign traces
// agree with other tools. Results are signed 64-bit and do not wrap in 2038.
//
// The 1904-based time stamps of packet records are local wall-clock readings, while time_t and
// FILETIME are UTC: UtcToLocalWallClock and LocalWallClockToUtc move between the two.

#include <cstdint>

namespace zx {

// Seconds from 1904-01-01 00:00 to 1970-01-01 00:00.
inline constexpr std::int64_t kSeconds1904To1970 = 2082844800;
// Seconds from 1970-01-01 00:00 UTC to 2000-01-01 00:00 UTC.
inline constexpr std::int64_t kSeconds1970To2000 = 946684800;
// The FILETIME count of 1970-01-01 00:00 UTC.
inline constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ULL;
// FILETIME ticks (100 ns) per second.
inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// Seconds since 1904 to seconds since 1970: value - 2082844800, or 0 for any value before
// the 1970 zero.
std::int64_t Time1904ToTimeT(std::uint32_t secondsSince1904);

// Seconds since 2000-01-01 00:00 UTC to seconds since 1970.
std::int64_t Time2000ToTimeT(std::uint32_t secondsSince2000);

// Seconds since 1970 to a FILETIME count. Times before the FILETIME zero (1601) give 0 and
// times past the largest count give the largest count, instead of wrapping.
std::uint64_t TimeTToFileTime(std::int64_t seconds);

// A FILETIME count to seconds since 1970, whole seconds (fractions are dropped); 0 for any
// count before the 1970 zero. The exact inverse of TimeTToFileTime for whole-second counts
// from 1970 on.
std::int64_t FileTimeToTimeT(std::uint64_t fileTime);

// The local wall-clock reading of a UTC instant, written as seconds since 1970 as if that
// reading were UTC (so it can be split into fields with gmtime_r). In Berlin in summer,
// 12:00:00Z becomes the count of 14:00:00. A time the C library cannot convert is returned
// unchanged.
std::int64_t UtcToLocalWallClock(std::int64_t utcSeconds);

// The UTC instant of a local wall-clock reading given as seconds since 1970 (as written by
// UtcToLocalWallClock). Around a change of the zone's offset:
//   - a reading inside a repeated hour (clocks set back) happened twice; the earlier instant,
//     still on the offset before the change, is returned, whatever was converted before;
//   - a reading inside a skipped hour (clocks set forward) never happened; it is read with the
//     offset in force before the change, so 02:30 in a skipped 02:00-03:00 hour becomes the
//     instant the clocks show as 03:30.
// A time the C library cannot convert is returned unchanged.
std::int64_t LocalWallClockToUtc(std::int64_t localSeconds);

// A calendar date: year (e.g. 2024), month 1-12, day 1-31.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// Today's date in the local time zone.
Date GetToday();

// Calendar arithmetic without any time zone (proleptic Gregorian), for dates read from files:
// the days from 1970-01-01 to a date (months outside 1-12 carry into the year, days outside
// the month into the next or previous one), and the date of such a day count.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) noexcept;
Date CivilFromDays(std::int64_t days) noexcept;
// A local wall-clock reading as seconds since 1970 written as if it were UTC (the count the
// capture times hold, see UtcToLocalWallClock).
std::int64_t LocalReadingToSeconds(int year, int month, int day, int hour, int minute, int second) noexcept;

}  // namespace zx
