#include "analyzer/base/NumberFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/Utf8.h"

namespace zx {
namespace {

// More decimals than this are refused (the text comes back unchanged): no caller wants them,
// and a wild count must not turn into a huge allocation.
constexpr int kMaxDecimals = 100;

// --- The cached settings ----------------------------------------------------------------
// The settings in force are an immutable object reached through one atomic pointer, so a
// number costs one load and readers on any thread see a whole object. Replaced settings are
// kept (settings change a handful of times per run), so a reference handed out stays valid.

std::atomic<const NumberFormatSettings*> g_current{nullptr};
std::mutex g_publishMutex;

std::vector<std::unique_ptr<const NumberFormatSettings>>& Published() {
  // Never destroyed, so that formatting stays safe during static destruction.
  static auto* published = new std::vector<std::unique_ptr<const NumberFormatSettings>>;
  return *published;
}

void Publish(const NumberFormatSettings& settings) {
  std::lock_guard lock(g_publishMutex);
  const NumberFormatSettings* current = g_current.load(std::memory_order_acquire);
  if (current != nullptr && *current == settings) return;
  Published().push_back(std::make_unique<const NumberFormatSettings>(settings));
  g_current.store(Published().back().get(), std::memory_order_release);
}

const NumberFormatSettings& Current() {
  const NumberFormatSettings* current = g_current.load(std::memory_order_acquire);
  if (current == nullptr) {
    InitNumberFormat();
    current = g_current.load(std::memory_order_acquire);
  }
  return *current;
}

// --- Formatting ---------------------------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SettingsUsable(const NumberFormatSettings& s) {
  return (s.leadingZero == 0 || s.leadingZero == 1) && s.grouping >= 0 && s.negativeOrder >= 0 &&
         s.negativeOrder <= 4;
}

std::string Format(const NumberFormatSettings& s, std::string_view text, int decimals) {
  if (!SettingsUsable(s) || decimals < 0 || decimals > kMaxDecimals) return std::string(text);

  // Parse: optional "-", digits, optional "." and digits, at least one digit in all.
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  const std::size_t intStart = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  std::string_view intPart = text.substr(intStart, pos - intStart);
  std::string_view fracPart;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fracStart = ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    fracPart = text.substr(fracStart, pos - fracStart);
  }
  if (pos != text.size() || (intPart.empty() && fracPart.empty())) return std::string(text);
  while (!intPart.empty() && intPart.front() == '0') intPart.remove_prefix(1);

  // The kept digits: the integer digits, then `decimals` fraction digits padded with zeros.
  const std::size_t intLen = intPart.size();
  const auto dec = static_cast<std::size_t>(decimals);
  const std::size_t kept = intLen + dec;
  auto keptDigit = [&](std::size_t i) -> char {
    if (i < intLen) return intPart[i];
    const std::size_t f = i - intLen;
    return f < fracPart.size() ? fracPart[f] : '0';
  };

  // Round half away from zero: the first dropped digit decides; the carry runs back over nines.
  const bool roundUp = fracPart.size() > dec && fracPart[dec] >= '5';
  std::size_t bumped = kept;  // index of the digit that gets one more; the ones after become 0
  bool grows = false;         // every kept digit was 9: a leading 1 is added
  if (roundUp) {
    std::size_t p = kept;
    while (p > 0 && keptDigit(p - 1) == '9') --p;
    if (p == 0) {
      grows = true;
    } else {
      bumped = p - 1;
    }
  }
  // The rounded digits, `grows` more than `kept`.
  auto digit = [&](std::size_t j) -> char {
    if (grows) return j == 0 ? '1' : '0';
    if (!roundUp || j < bumped) return keptDigit(j);
    return j == bumped ? static_cast<char>(keptDigit(j) + 1) : '0';
  };

  // Leading zeros are gone, so the value is zero only when there are no integer digits, nothing
  // was rounded up and every kept fraction digit is 0. Zero shows without a sign.
  if (negative && !roundUp && intLen == 0) {
    bool allZero = true;
    for (std::size_t i = 0; i < dec && allZero; ++i) allZero = keptDigit(i) == '0';
    if (allZero) negative = false;
  }

  const std::size_t intDigits = intLen + (grows ? 1 : 0);
  const bool lonelyZero = intDigits == 0 && (s.leadingZero == 1 || dec == 0);
  const auto grouping = static_cast<std::size_t>(s.grouping);
  const std::size_t separators = grouping > 0 && intDigits > 0 ? (intDigits - 1) / grouping : 0;

  std::string_view prefix;
  std::string_view suffix;
  if (negative) {
    static constexpr std::string_view kPrefix[5] = {"(", "-", "- ", "", ""};
    static constexpr std::string_view kSuffix[5] = {")", "", "", "-", " -"};
    prefix = kPrefix[s.negativeOrder];
    suffix = kSuffix[s.negativeOrder];
  }

  std::string out(prefix.size() + intDigits + separators * s.thousandSep.size() + (lonelyZero ? 1 : 0) +
                      (dec > 0 ? s.decimalSep.size() + dec : 0) + suffix.size(),
                  '\0');
  char* w = out.data();
  auto put = [&w](std::string_view part) { w = std::copy(part.begin(), part.end(), w); };
  put(prefix);
  for (std::size_t j = 0; j < intDigits; ++j) {
    if (j > 0 && grouping > 0 && (intDigits - j) % grouping == 0) put(s.thousandSep);
    *w++ = digit(j);
  }
  if (lonelyZero) *w++ = '0';
  if (dec > 0) {
    put(s.decimalSep);
    for (std::size_t j = intDigits; j < intDigits + dec; ++j) *w++ = digit(j);
  }
  put(suffix);
  return out;
}

// The digits of a whole number that is not negative (no leading zeros, "0" for zero) with the
// thousands separators: what Format makes of them, without parsing or rounding. The packet
// list shows two such numbers in every row.
std::string GroupedDigits(const NumberFormatSettings& s, std::string_view digits) {
  const auto grouping = static_cast<std::size_t>(s.grouping);
  const std::size_t separators = grouping > 0 ? (digits.size() - 1) / grouping : 0;
  std::string out;
  out.reserve(digits.size() + separators * s.thousandSep.size());
  for (std::size_t j = 0; j < digits.size(); ++j) {
    if (j > 0 && grouping > 0 && (digits.size() - j) % grouping == 0) out += s.thousandSep;
    out += digits[j];
  }
  return out;
}

template <typename Int>
std::string FormatInteger(Int value) {
  char buffer[24];  // enough for any 64-bit value with its sign
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const NumberFormatSettings& settings = Current();
  bool negative = false;
  if constexpr (std::is_signed_v<Int>) negative = value < 0;
  if (!negative && SettingsUsable(settings)) return GroupedDigits(settings, digits);
  return Format(settings, digits, 0);
}

}  // namespace

// --- Settings -------------------------------------------------------------------------------

NumberFormatSettings NumberFormatSettingsFromLocale(std::string_view radix, std::string_view thousandsSep,
                                                    std::string_view groupingBytes) {
  NumberFormatSettings settings;
  const bool noGrouping =
      groupingBytes.empty() || static_cast<unsigned char>(groupingBytes.front()) == static_cast<unsigned char>(CHAR_MAX);
  // The C/POSIX locale (no thousands separator, no grouping) means that no locale was set up
  // for this user. Numbers then look as they did where the program comes from when it could not
  // read the user's settings: "." for decimals and "," between groups of three.
  if (thousandsSep.empty() && noGrouping) return settings;
  if (!radix.empty()) settings.decimalSep = zw::TextToUtf8(radix);
  settings.thousandSep = zw::TextToUtf8(thousandsSep);
  // Only the first group size counts: "3;2" (as in en-IN) groups every three digits.
  settings.grouping = noGrouping ? 0 : static_cast<unsigned char>(groupingBytes.front());
  // Linux locales have no leading-zero or negative-format settings: "0.5" and "-1.1".
  settings.leadingZero = 1;
  settings.negativeOrder = 1;
  return settings;
}

void InitNumberFormat() {
  // The user's numeric locale is read into a locale object of its own: setlocale would change
  // how the whole program parses and prints numbers. A locale that cannot be made (not
  // installed, misspelt) leaves the defaults, as does the C locale (see above).
  NumberFormatSettings settings;
  const locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (locale != static_cast<locale_t>(nullptr)) {
    settings = NumberFormatSettingsFromLocale(nl_langinfo_l(RADIXCHAR, locale), nl_langinfo_l(THOUSEP, locale),
                                              nl_langinfo_l(GROUPING, locale));
    freelocale(locale);
  }
  Publish(settings);
}

void SetNumberFormatSettings(const NumberFormatSettings& settings) { Publish(settings); }

const NumberFormatSettings& CurrentNumberFormatSettings() { return Current(); }

// --- Formatting -----------------------------------------------------------------------------

std::string FormatNumberText(std::string_view plainDecimal) { return Format(Current(), plainDecimal, 0); }

std::string FormatNumberTextDecimals(std::string_view plainDecimal, int decimals) {
  return Format(Current(), plainDecimal, decimals);
}

std::string FormatNumberShort(std::int16_t value) { return FormatInteger(value); }
std::string FormatNumberUShort(std::uint16_t value) { return FormatInteger(value); }
std::string FormatNumberInt(std::int32_t value) { return FormatInteger(value); }
std::string FormatNumberUInt(std::uint32_t value) { return FormatInteger(value); }
std::string FormatNumberInt64(std::int64_t value) { return FormatInteger(value); }
std::string FormatNumberUInt64(std::uint64_t value) { return FormatInteger(value); }

std::string FormatNumberFloat(float value, int decimals) {
  return FormatNumberDouble(static_cast<double>(value), decimals);
}

std::string FormatNumberDouble(double value, int decimals) {
  // "%f": six decimals, no exponent. The longest such text (-DBL_MAX) has 317 characters.
  char buffer[352];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return std::to_string(value);  // cannot happen with this buffer
  return Format(Current(), std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), decimals);
}

}  // namespace zx
