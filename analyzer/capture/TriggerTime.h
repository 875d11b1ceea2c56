#pragma once
// The trigger dialog's date and time entry: the logic behind its two small edit controls and
// behind the conversion of what they show into the trigger's calendar time. Everything here is
// plain arithmetic on values; the controls only show the texts and place the selection.
//
// The time control holds a time of day in seconds since midnight and is stepped with the arrow
// keys or its up-down: the field under the caret (hours, minutes or seconds) moves by one, the
// time of day wraps at midnight (the date is not touched), the text is "hh:mm:ss" and the two
// digits of the stepped field are selected. The date control holds a day and is stepped one day
// at a time; its text is "February 3, 2001" and a step selects all of it.
//
// On OK the dialog turns the shown local date and time into a calendar time with mktime,
// converts that to local time and back once more, and keeps the trigger's time unchanged when
// the conversion fails. Local time is always read with localtime_r (never the shared buffer).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zx {

inline constexpr std::int32_t kSecondsPerDay = 86400;

// --- Time of day ---------------------------------------------------------------------------

enum class TimeField { Hours, Minutes, Seconds };

// The field a step moves for caret position p: p < 3 hours, p < 6 minutes, else seconds.
TimeField TimeFieldAtCaret(int caret);

// "%2.2d:%2.2d:%2.2d" of the hour, minute and second of the day (the value is first brought
// into 0-86399).
std::string FormatTimeOfDay(std::int32_t secondsOfDay);

struct TimeStep {
  std::int32_t secondsOfDay;  // 0-86399
  std::string text;           // FormatTimeOfDay of it
  int selectionStart;         // the stepped field's two digits: [start, end)
  int selectionEnd;
};

// One step of the field under the caret: `up` adds 3600, 60 or 1 seconds, otherwise subtracts
// them, wrapping around midnight.
TimeStep StepTimeOfDay(std::int32_t secondsOfDay, int caret, bool up);

// The up-down control's notification gives a delta: a positive delta steps down, a negative one
// steps up (the control's own position is not used). Nothing for 0.
std::optional<bool> StepUpFromUpDownDelta(int delta);

// --- Date ------------------------------------------------------------------------------------

// One day later (`up`) or earlier.
std::chrono::year_month_day StepDate(std::chrono::year_month_day date, bool up);

// The full English month name, a blank, the day, a comma and a blank, the four-digit year:
// "February 3, 2001".
std::string FormatTriggerDate(std::chrono::year_month_day date);

// --- Conversion --------------------------------------------------------------------------

// A moment as the two controls show it.
struct LocalDateTime {
  std::chrono::year_month_day date;
  std::int32_t secondsOfDay = 0;
};

// The local date and time of a calendar time (localtime_r); nothing when it cannot be
// converted.
std::optional<LocalDateTime> LocalDateTimeOf(std::int64_t calendarTime);

// The calendar time of a shown local date and time: mktime (the daylight-saving state left to
// the C library), then to local time and back once more. `unchanged` when a step fails or the
// result does not fit the trigger's 32-bit time.
std::int32_t CalendarTimeFromLocal(const LocalDateTime& local, std::int32_t unchanged);

}  // namespace zx
