#include "platform/Utf8.h"

#include <algorithm>

namespace zw {

namespace {

// How far the UTF-8 sequence that starts at text[i] is well formed: the length its first byte
// calls for (0 when that byte starts none) and how many of its bytes, from the first, are right
// before a wrong byte or the end of the text.
struct SequenceCheck {
  std::size_t length = 0;
  std::size_t good = 0;
};

SequenceCheck CheckSequence(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {};
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = byte(i);
  if (c < 0x80) return {1, 1};
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};
  }
  std::size_t good = 1;
  for (; good < n && i + good < s.size(); ++good) {
    const unsigned next = byte(i + good);
    if (good == 1 ? next < lo || next > hi : next < 0x80 || next > 0xBF) break;
  }
  return {n, good};
}

// The end of the longest start of `text` made of well-formed UTF-8 sequences.
std::size_t Utf8WellFormedEnd(std::string_view text) {
  std::size_t i = 0;
  for (std::size_t n; (n = Utf8SequenceLength(text, i)) != 0;) i += n;
  return i;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const SequenceCheck check = CheckSequence(s, i);
  return check.good == check.length ? check.length : 0;
}

bool IsValidUtf8(std::string_view text) { return Utf8WellFormedEnd(text) == text.size(); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  // 0x80-0x9F; everything else is the code point of the same number.
  static constexpr char16_t k1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto byte = static_cast<unsigned char>(ch);
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? char32_t{k1252[byte - 0x80]} : char32_t{byte});
  }
  return out;
}

std::string TextToUtf8(std::string_view bytes) {
  const std::size_t end = Utf8WellFormedEnd(bytes);
  if (end == bytes.size()) return std::string(bytes);
  // UTF-8 up to a character whose last bytes were cut off (a sliced frame, a full buffer):
  // still UTF-8, the cut character marked as the replacement character. A lone first byte at
  // the end is taken for a cut one only after a character of several bytes; otherwise it is as
  // likely a Windows-1252 letter ("caf\xE9").
  const SequenceCheck cut = CheckSequence(bytes, end);
  const auto multiByte = [&] {
    return std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
  };
  if (cut.good != 0 && end + cut.good == bytes.size() && (cut.good >= 2 || multiByte())) {
    std::string out(bytes.substr(0, end));
    AppendUtf8(out, U'\uFFFD');
    return out;
  }
  return Windows1252ToUtf8(bytes);
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxChars) {
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars) {
    std::size_t n = Utf8SequenceLength(text, pos);
    pos += n == 0 ? 1 : n;
  }
  return text.substr(0, pos);
}

std::string_view Utf8PrefixBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = Utf8SequenceLength(text, pos);
    const std::size_t step = n == 0 ? 1 : n;
    if (pos + step > maxBytes) break;
    pos += step;
  }
  return text.substr(0, pos);
}

std::string CleanNetworkName(std::string_view name, std::size_t maxBytes) {
  std::string text = TextToUtf8(name);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(Utf8PrefixBytes(std::string_view(text).substr(first, last - first + 1), maxBytes));
}

}  // namespace zw
