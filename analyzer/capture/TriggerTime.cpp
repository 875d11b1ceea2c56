#include "analyzer/capture/TriggerTime.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <limits>

namespace zx {

namespace {

constexpr std::array<const char*, 12> kMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};

std::int32_t WrapTimeOfDay(std::int64_t seconds) {
  std::int64_t wrapped = seconds % kSecondsPerDay;
  if (wrapped < 0) wrapped += kSecondsPerDay;
  return static_cast<std::int32_t>(wrapped);
}

}  // namespace

// --- Time of day ---------------------------------------------------------------------------

TimeField TimeFieldAtCaret(int caret) {
  if (caret < 3) return TimeField::Hours;
  if (caret < 6) return TimeField::Minutes;
  return TimeField::Seconds;
}

std::string FormatTimeOfDay(std::int32_t secondsOfDay) {
  const std::int32_t s = WrapTimeOfDay(secondsOfDay);
  char text[16];
  std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", s / 3600, s / 60 % 60, s % 60);
  return text;
}

TimeStep StepTimeOfDay(std::int32_t secondsOfDay, int caret, bool up) {
  std::int32_t unit = 1;
  int start = 6;
  switch (TimeFieldAtCaret(caret)) {
    case TimeField::Hours:
      unit = 3600;
      start = 0;
      break;
    case TimeField::Minutes:
      unit = 60;
      start = 3;
      break;
    case TimeField::Seconds:
      break;
  }
  const std::int32_t stepped = WrapTimeOfDay(std::int64_t{secondsOfDay} + (up ? unit : -unit));
  return {stepped, FormatTimeOfDay(stepped), start, start + 2};
}

std::optional<bool> StepUpFromUpDownDelta(int delta) {
  if (delta == 0) return std::nullopt;
  return delta < 0;
}

// --- Date ------------------------------------------------------------------------------------

std::chrono::year_month_day StepDate(std::chrono::year_month_day date, bool up) {
  const std::chrono::sys_days day{date};
  return std::chrono::year_month_day{day + std::chrono::days{up ? 1 : -1}};
}

std::string FormatTriggerDate(std::chrono::year_month_day date) {
  const unsigned month = static_cast<unsigned>(date.month());
  const char* name = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
  char text[48];
  std::snprintf(text, sizeof text, "%s %u, %04d", name, static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
  return text;
}

// --- Conversion --------------------------------------------------------------------------

std::optional<LocalDateTime> LocalDateTimeOf(std::int64_t calendarTime) {
  const std::time_t t = static_cast<std::time_t>(calendarTime);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
  LocalDateTime local;
  local.date = std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                           std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  local.secondsOfDay = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return local;
}

std::int32_t CalendarTimeFromLocal(const LocalDateTime& local, std::int32_t unchanged) {
  if (!local.date.ok()) return unchanged;
  const std::int32_t s = WrapTimeOfDay(local.secondsOfDay);
  std::tm tm{};
  tm.tm_year = static_cast<int>(local.date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(local.date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(local.date.day()));
  tm.tm_hour = s / 3600;
  tm.tm_min = s / 60 % 60;
  tm.tm_sec = s % 60;
  tm.tm_isdst = -1;

  // mktime answers -1 both for failure and for the second before 1970; only the unchanged
  // sentinel in tm_wday tells them apart.
  tm.tm_wday = -1;
  std::time_t first = std::mktime(&tm);
  if (first == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return unchanged;
  std::tm again{};
  if (::localtime_r(&first, &again) == nullptr) return unchanged;
  again.tm_wday = -1;
  const std::time_t second = std::mktime(&again);
  if (second == static_cast<std::time_t>(-1) && again.tm_wday == -1) return unchanged;
  if (second < std::numeric_limits<std::int32_t>::min() || second > std::numeric_limits<std::int32_t>::max())
    return unchanged;
  return static_cast<std::int32_t>(second);
}

}  // namespace zx
