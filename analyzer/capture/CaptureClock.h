#pragma once
// The capture clock: time stamps in microseconds since 1904-01-01 00:00 local time, made from
// the driver's frame times, and their three text forms.
//
// The driver stamps each frame with nanoseconds of CLOCK_MONOTONIC (vane::kDriverTimeFrequency).
// SyncCaptureClock notes, once before a capture starts, the local wall-clock time and the
// monotonic time of the same moment; DriverTimeToTimestamp maps a frame time onto the wall
// clock from there with signed arithmetic, so a frame stamped a little before the
// synchronisation lies a little before it and never far in the future.
//
// The clock state is written only by SyncCaptureClock (window thread, before the receive
// channel starts) and read by the receive thread.

#include <cstdint>
#include <string>

namespace zx {

// Microseconds since 1904-01-01 00:00 local time (the packet record's time stamp).
using Timestamp = std::uint64_t;

// Where the clock reads "now". Tests install a fixed source; the default reads the system.
class CaptureClockSource {
 public:
  virtual ~CaptureClockSource() = default;
  // Local wall-clock time now, in microseconds since 1904.
  virtual Timestamp LocalNow() = 0;
  // The driver's clock now (nanoseconds of CLOCK_MONOTONIC).
  virtual std::uint64_t DriverNow() = 0;
};
// Installs `source` (null restores the system clock); returns the previous one.
CaptureClockSource* SetCaptureClockSource(CaptureClockSource* source);

// Local time now as a time stamp.
Timestamp GetCurrentTimestamp();
// Notes the moment of synchronisation and the driver time that belongs to it.
void SyncCaptureClock();
// A driver frame time (ns of CLOCK_MONOTONIC) as a time stamp: the moment of synchronisation
// plus the signed difference from the driver time noted then. Never wraps: a result before
// 1904 gives 0. No division on the way.
Timestamp DriverTimeToTimestamp(std::uint64_t driverTime) noexcept;
// Microseconds since the last synchronisation; 0 when not positive.
std::uint64_t GetTimeSinceSync();
// seconds × 1,000,000 + milliseconds × 1000, in 64-bit arithmetic.
constexpr Timestamp MsTimeToTimestamp(std::uint32_t milliseconds, std::uint32_t seconds) noexcept {
  return static_cast<Timestamp>(seconds) * 1000000u + static_cast<Timestamp>(milliseconds) * 1000u;
}

// Text forms. Precision 1 = microseconds, 0 = milliseconds.
// "MM/DD/YYYY"; empty before 1970-01-01.
std::string FormatTimestampDate(Timestamp t);
// "HH:MM:SS.uuuuuu" or "HH:MM:SS.mmm"; empty before 1970 and for any other precision.
std::string FormatTimestampTime(Timestamp t, int precision);
// The distance between two stamps ("1d 01h 01m 01s 000001µ", "01m 01s 001ms"). With a precision
// other than 0 or 1, `text` is left as it was and false is returned.
bool FormatTimestampDelta(Timestamp a, Timestamp b, int precision, std::string& text);

}  // namespace zx
