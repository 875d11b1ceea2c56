#pragma once
// NumberFormat: every number shown to the user passes through here, so that it appears with
// the user's decimal separator, thousands separator and digit grouping.
//
// The formatter takes a plain decimal text (an optional "-", digits, an optional "." and more
// digits; at least one digit), rounds it half away from zero to the wanted number of decimals,
// groups the integer digits and writes the sign in the configured place. A text it does not
// accept (empty, "1e5", " 1", "nan", ...) comes back unchanged, so callers always get something
// to show. A value that rounds to zero shows without a minus sign.
//
// The locale data is read once (lazily, on first use) and cached; InitNumberFormat reads it
// again when the system settings change. Formatting a number makes no locale calls and
// allocates nothing but the returned text. Call it from the user-interface thread; reading the
// cached settings is also safe from other threads.

#include <cstdint>
#include <string>
#include <string_view>

namespace zx {

struct NumberFormatSettings {
  std::string decimalSep = ".";   // UTF-8; may be several bytes
  std::string thousandSep = ",";  // UTF-8; may be several bytes (e.g. U+202F)
  int leadingZero = 1;            // 1: "0.5", 0: ".5"
  int grouping = 3;               // digits per group, repeated; 0: no grouping
  // Where the minus goes: 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -".
  int negativeOrder = 1;

  bool operator==(const NumberFormatSettings&) const = default;
};

// Reads the user's numeric locale (LC_ALL / LC_NUMERIC / LANG) and makes it current. Called on
// first use and again whenever the system settings change.
void InitNumberFormat();
// Makes `settings` current (tests, and user overrides of the locale). A leadingZero other than
// 0 or 1, a negative grouping or a negativeOrder outside 0-4 makes the formatter refuse every
// number, which then shows as its plain text.
void SetNumberFormatSettings(const NumberFormatSettings& settings);
// The settings in force (read from the locale first when nothing was set yet).
const NumberFormatSettings& CurrentNumberFormatSettings();

// Turns the locale's own items into settings: the radix character, the thousands separator
// and the grouping bytes (group sizes, the first one counts; CHAR_MAX or an empty text mean no
// grouping). Separators that are not valid UTF-8 (an 8-bit locale) are read as Windows-1252.
// A locale without a thousands separator and without grouping (the C/POSIX locale, i.e. no
// locale set up) gives the defaults.
NumberFormatSettings NumberFormatSettingsFromLocale(std::string_view radix, std::string_view thousandsSep,
                                                    std::string_view groupingBytes);

// A plain decimal text with no decimals, and with `decimals` decimals (0 or more).
std::string FormatNumberText(std::string_view plainDecimal);
std::string FormatNumberTextDecimals(std::string_view plainDecimal, int decimals);

std::string FormatNumberShort(std::int16_t value);
std::string FormatNumberUShort(std::uint16_t value);
std::string FormatNumberInt(std::int32_t value);
std::string FormatNumberUInt(std::uint32_t value);
std::string FormatNumberInt64(std::int64_t value);
std::string FormatNumberUInt64(std::uint64_t value);
// The value is first written with six decimals ("%f"), which is then rounded to `decimals`;
// NaN and infinities show as "nan", "-nan", "inf", "-inf".
std::string FormatNumberFloat(float value, int decimals);
std::string FormatNumberDouble(double value, int decimals);

}  // namespace zx
