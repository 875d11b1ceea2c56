// The capture clock (see CaptureClock.h).

#include "analyzer/capture/CaptureClock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <string_view>

#include "analyzer/base/TimeBase.h"

namespace zx {

namespace {

constexpr std::uint64_t kMicrosPerSecond = 1000000;
constexpr std::uint64_t kNanosPerMicro = 1000;
constexpr std::uint64_t kFirstSecond1970 = static_cast<std::uint64_t>(kSeconds1904To1970);

class SystemClockSource : public CaptureClockSource {
 public:
  Timestamp LocalNow() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t local = UtcToLocalWallClock(static_cast<std::int64_t>(now.tv_sec)) + kSeconds1904To1970;
    if (local < 0) return 0;
    return static_cast<Timestamp>(local) * kMicrosPerSecond + static_cast<Timestamp>(now.tv_nsec) / kNanosPerMicro;
  }
  std::uint64_t DriverNow() override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
  }
};

SystemClockSource gSystemClock;
std::atomic<CaptureClockSource*> gSource{&gSystemClock};

// Written by SyncCaptureClock before a receive thread starts (thread creation orders the
// stores before the thread's reads); atomics keep a late reader well defined all the same.
std::atomic<Timestamp> gSyncMoment{0};
std::atomic<std::uint64_t> gSyncDriverTime{0};

// Calendar fields of a stamp from 1970 on; the stamp is already local, so no zone shift.
struct StampFields {
  std::uint64_t year;
  unsigned month;  // 1-12
  unsigned day;    // 1-31
  unsigned hour, minute, second;
};

// The Gregorian calendar (as gmtime counts it, leap rules of 4, 100 and 400 years) worked out
// directly: the decode text shows a date and a time for every packet, and the C library's
// conversion costs more than the rest of the line. Days are counted from 1 March of year 0, so
// that the leap day ends a year; a 400-year era holds 146097 days.
bool SplitStamp(std::uint64_t seconds1904, StampFields& fields) {
  if (seconds1904 < kFirstSecond1970) return false;
  const std::uint64_t since1970 = seconds1904 - kFirstSecond1970;
  const std::uint64_t secondOfDay = since1970 % 86400;
  fields.hour = static_cast<unsigned>(secondOfDay / 3600);
  fields.minute = static_cast<unsigned>(secondOfDay % 3600 / 60);
  fields.second = static_cast<unsigned>(secondOfDay % 60);
  const std::uint64_t days = since1970 / 86400 + 719468;  // 1970-01-01 from 0000-03-01
  const std::uint64_t era = days / 146097;
  const std::uint64_t dayOfEra = days % 146097;
  const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  fields.day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  fields.month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  fields.year = yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0);
  return true;
}

// Whole seconds and the fraction shown at `precision`: microseconds (1), or milliseconds (0)
// rounded to the nearest, where 999.5 ms and more carry into the seconds (never "1000ms").
struct SecondsAndFraction {
  std::uint64_t seconds;
  std::uint64_t fraction;
};
SecondsAndFraction SplitMicroseconds(std::uint64_t us, int precision) {
  SecondsAndFraction out{us / kMicrosPerSecond, us % kMicrosPerSecond};
  if (precision == 0) {
    out.fraction = (out.fraction + 500) / 1000;
    if (out.fraction == 1000) {
      out.fraction = 0;
      ++out.seconds;
    }
  }
  return out;
}

}  // namespace

CaptureClockSource* SetCaptureClockSource(CaptureClockSource* source) {
  return gSource.exchange(source ? source : &gSystemClock);
}

Timestamp GetCurrentTimestamp() { return gSource.load()->LocalNow(); }

void SyncCaptureClock() {
  CaptureClockSource* source = gSource.load();
  // The two readings are taken back to back, the driver clock last, so that a frame stamped
  // after this call never maps before the moment noted.
  const Timestamp moment = source->LocalNow();
  const std::uint64_t driverTime = source->DriverNow();
  gSyncMoment.store(moment, std::memory_order_relaxed);
  gSyncDriverTime.store(driverTime, std::memory_order_release);
}

Timestamp DriverTimeToTimestamp(std::uint64_t driverTime) noexcept {
  const std::uint64_t base = gSyncDriverTime.load(std::memory_order_acquire);
  const Timestamp moment = gSyncMoment.load(std::memory_order_relaxed);
  // The signed distance in nanoseconds; two's complement makes the unsigned difference exact
  // for any two times less than 292 years apart.
  const std::int64_t ns = static_cast<std::int64_t>(driverTime - base);
  // Floor to microseconds (the divisor is a constant: the compiler multiplies).
  std::int64_t us = ns / 1000;
  if (ns % 1000 < 0) --us;
  if (us < 0) {
    const std::uint64_t back = static_cast<std::uint64_t>(-(us + 1)) + 1;
    return back > moment ? 0 : moment - back;
  }
  const std::uint64_t ahead = static_cast<std::uint64_t>(us);
  if (ahead > std::numeric_limits<Timestamp>::max() - moment) return std::numeric_limits<Timestamp>::max();
  return moment + ahead;
}

std::uint64_t GetTimeSinceSync() {
  const Timestamp now = GetCurrentTimestamp();
  const Timestamp moment = gSyncMoment.load(std::memory_order_relaxed);
  return now > moment ? now - moment : 0;
}

namespace {

// `value` in decimal, at least `width` digits (zeros in front), as "%0*llu" writes it; returns
// the end. The decode text asks for these forms for every packet, where snprintf would cost
// more than the rest of the line.
char* PutDigits(char* at, unsigned long long value, int width) {
  // Most fields are two digits wide (months, days, hours, minutes, seconds).
  if (width == 2 && value < 100) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
  }
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto n = end - digits; n < width; ++n) *at++ = '0';
  return std::copy(static_cast<const char*>(digits), end, at);
}

}  // namespace

std::string FormatTimestampDate(Timestamp t) {
  StampFields fields{};
  if (!SplitStamp(t / kMicrosPerSecond, fields)) return {};
  char text[48];
  char* end = PutDigits(text, fields.month, 2);
  *end++ = '/';
  end = PutDigits(end, fields.day, 2);
  *end++ = '/';
  end = PutDigits(end, fields.year, 4);
  return std::string(text, end);
}

std::string FormatTimestampTime(Timestamp t, int precision) {
  if (precision != 0 && precision != 1) return {};
  if (t / kMicrosPerSecond < kFirstSecond1970) return {};
  const auto [seconds, fraction] = SplitMicroseconds(t, precision);
  StampFields fields{};
  if (!SplitStamp(seconds, fields)) return {};
  char text[64];
  char* end = PutDigits(text, fields.hour, 2);
  *end++ = ':';
  end = PutDigits(end, fields.minute, 2);
  *end++ = ':';
  end = PutDigits(end, fields.second, 2);
  *end++ = '.';
  end = PutDigits(end, static_cast<unsigned long long>(fraction), precision == 1 ? 6 : 3);
  return std::string(text, end);
}

bool FormatTimestampDelta(Timestamp a, Timestamp b, int precision, std::string& text) {
  if (precision != 0 && precision != 1) return false;
  const std::uint64_t d = a > b ? a - b : b - a;
  const auto [s, f] = SplitMicroseconds(d, precision);
  const std::uint64_t days = s / 86400;
  const unsigned hours = static_cast<unsigned>(s % 86400 / 3600);
  const unsigned minutes = static_cast<unsigned>(s % 3600 / 60);
  const unsigned seconds = static_cast<unsigned>(s % 60);
  // "[<days>d ][<hh>h ][<mm>m ]<ss>s <fraction><unit>": the larger fields from the first one
  // that is not zero.
  char out[96];
  char* end = out;
  auto field = [&end](unsigned long long value, int width, char unit) {
    end = PutDigits(end, value, width);
    *end++ = unit;
    *end++ = ' ';
  };
  if (days != 0) field(days, 1, 'd');
  if (days != 0 || hours != 0) field(hours, 2, 'h');
  if (days != 0 || hours != 0 || minutes != 0) field(minutes, 2, 'm');
  field(seconds, 2, 's');
  end = PutDigits(end, static_cast<unsigned long long>(f), precision == 1 ? 6 : 3);
  const std::string_view unit = precision == 1 ? "\xC2\xB5" : "ms";  // the micro sign, UTF-8
  end = std::copy(unit.begin(), unit.end(), end);
  text.assign(out, end);
  return true;
}

}  // namespace zx
