#include "analyzer/base/TimeBase.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace zx {

namespace {

// The zone's offset (local minus UTC, in seconds) at a UTC instant; false when the C library
// cannot convert the instant.
bool LocalOffsetAt(std::int64_t utcSeconds, std::int64_t& offset) {
  const time_t t = static_cast<time_t>(utcSeconds);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) return false;
  const time_t asIfUtc = timegm(&fields);
  if (asIfUtc == static_cast<time_t>(-1) && utcSeconds != -1) return false;
  offset = static_cast<std::int64_t>(asIfUtc) - utcSeconds;
  return true;
}

// Instants this far from 1970 (about 35 million years) are left alone; the margin keeps every
// sum below far from overflow.
constexpr std::int64_t kConvertibleRange = std::int64_t{1} << 50;
constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::int64_t Time1904ToTimeT(std::uint32_t secondsSince1904) {
  const std::int64_t value = secondsSince1904;
  return value >= kSeconds1904To1970 ? value - kSeconds1904To1970 : 0;
}

std::int64_t Time2000ToTimeT(std::uint32_t secondsSince2000) {
  return std::int64_t{secondsSince2000} + kSeconds1970To2000;
}

std::uint64_t TimeTToFileTime(std::int64_t seconds) {
  constexpr std::int64_t kEarliest = -static_cast<std::int64_t>(kFileTimeOf1970 / kFileTimeTicksPerSecond);
  constexpr std::int64_t kLatest = static_cast<std::int64_t>(
      (std::numeric_limits<std::uint64_t>::max() - kFileTimeOf1970) / kFileTimeTicksPerSecond);
  if (seconds <= kEarliest) return 0;
  if (seconds > kLatest) return std::numeric_limits<std::uint64_t>::max();
  if (seconds >= 0) return kFileTimeOf1970 + static_cast<std::uint64_t>(seconds) * kFileTimeTicksPerSecond;
  return kFileTimeOf1970 - static_cast<std::uint64_t>(-seconds) * kFileTimeTicksPerSecond;
}

std::int64_t FileTimeToTimeT(std::uint64_t fileTime) {
  if (fileTime < kFileTimeOf1970) return 0;
  // At most (2^64 - 1) / 10^7, which fits a signed 64-bit value.
  return static_cast<std::int64_t>((fileTime - kFileTimeOf1970) / kFileTimeTicksPerSecond);
}

std::int64_t UtcToLocalWallClock(std::int64_t utcSeconds) {
  if (utcSeconds > kConvertibleRange || utcSeconds < -kConvertibleRange) return utcSeconds;
  std::int64_t offset = 0;
  if (!LocalOffsetAt(utcSeconds, offset)) return utcSeconds;
  return utcSeconds + offset;
}

std::int64_t LocalWallClockToUtc(std::int64_t localSeconds) {
  if (localSeconds > kConvertibleRange || localSeconds < -kConvertibleRange) return localSeconds;

  // A reading is at most a day away from its UTC instant, so the offsets in force a day before
  // and a day after it are the only ones that can apply (zones change offset months apart).
  // Asking mktime with tm_isdst = -1 instead would settle a repeated hour by whatever it was
  // asked before, so the same reading could give two instants within one run.
  std::int64_t offsetBefore = 0;
  std::int64_t offsetAfter = 0;
  if (!LocalOffsetAt(localSeconds - kSecondsPerDay, offsetBefore) ||
      !LocalOffsetAt(localSeconds + kSecondsPerDay, offsetAfter)) {
    return localSeconds;
  }
  const std::int64_t early = localSeconds - offsetBefore;
  const std::int64_t late = localSeconds - offsetAfter;
  const bool earlyFits = UtcToLocalWallClock(early) == localSeconds;
  const bool lateFits = UtcToLocalWallClock(late) == localSeconds;
  if (earlyFits && lateFits) return std::min(early, late);  // a repeated hour: the first pass
  if (lateFits) return late;
  // Either the reading lies before the change (early fits) or in a skipped hour (neither
  // fits): read it with the offset in force before the change.
  return early;
}

Date GetToday() {
  const time_t now = time(nullptr);
  struct tm fields {};
  if (localtime_r(&now, &fields) == nullptr) return {};
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) noexcept {
  // Months outside 1-12 carry into the year.
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  year += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
  m0 = ((m0 % 12) + 12) % 12;
  const std::int64_t m = m0 + 1;
  const std::int64_t y = m <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;  // first day of the month
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + static_cast<std::int64_t>(day) - 1;
}

std::int64_t LocalReadingToSeconds(int year, int month, int day, int hour, int minute, int second) noexcept {
  return DaysFromCivil(year, static_cast<unsigned>(std::max(month, 0)), static_cast<unsigned>(std::max(day, 0))) * 86400 +
         static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second;
}

Date CivilFromDays(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

}  // namespace zx
