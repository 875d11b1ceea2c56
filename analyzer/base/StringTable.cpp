#include "analyzer/base/StringTable.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/Utf8.h"

namespace zx {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<int, std::string> texts;
};

Table& TheTable() {
  static Table table;
  return table;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Widths and precisions up to this many digits are accepted; a wider field is not a
// conversion this formatter fills in.
constexpr std::size_t kMaxFieldDigits = 4;

// One accepted integer conversion, rebuilt from its parts for snprintf.
struct Conversion {
  std::string format;   // "%" flags width precision [h|hh] conversion
  bool isSigned = true;
  std::size_t length = 0;  // characters of the text it takes
};

// Reads an integer conversion at the start of `text` (which starts with '%'); false when the
// text there is anything else.
bool ParseIntConversion(std::string_view text, Conversion& conversion) {
  std::size_t i = 1;
  std::string flags;
  while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) {
    flags += text[i++];
  }
  std::string width;
  while (i < text.size() && IsDigit(text[i])) width += text[i++];
  std::string precision;
  bool hasPrecision = false;
  if (i < text.size() && text[i] == '.') {
    hasPrecision = true;
    ++i;
    while (i < text.size() && IsDigit(text[i])) precision += text[i++];
  }
  if (width.size() > kMaxFieldDigits || precision.size() > kMaxFieldDigits) return false;

  std::string shortMark;
  if (text.substr(i, 2) == "hh") {
    shortMark = "hh";
    i += 2;
  } else if (text.substr(i, 2) == "ll") {
    i += 2;  // the texts' integers are 32-bit, whatever the mark says
  } else if (i < text.size() && (text[i] == 'h' || text[i] == 'l')) {
    if (text[i] == 'h') shortMark = "h";
    ++i;
  }
  if (i >= text.size()) return false;
  const char type = text[i];
  if (std::string_view("diuxX").find(type) == std::string_view::npos) return false;
  conversion.isSigned = type == 'd' || type == 'i';
  if (type != 'x' && type != 'X') {
    // '#' means nothing for decimal conversions.
    std::erase(flags, '#');
  }
  conversion.format = "%" + flags + width + (hasPrecision ? "." + precision : std::string()) + shortMark + type;
  conversion.length = i + 1;
  return true;
}

std::string FormatConversion(const Conversion& conversion, int value) {
  const unsigned unsignedValue = static_cast<unsigned>(value);
  const int needed = conversion.isSigned ? std::snprintf(nullptr, 0, conversion.format.c_str(), value)
                                         : std::snprintf(nullptr, 0, conversion.format.c_str(), unsignedValue);
  if (needed <= 0) return {};
  std::string result(static_cast<std::size_t>(needed) + 1, '\0');
  if (conversion.isSigned) {
    std::snprintf(result.data(), result.size(), conversion.format.c_str(), value);
  } else {
    std::snprintf(result.data(), result.size(), conversion.format.c_str(), unsignedValue);
  }
  result.resize(static_cast<std::size_t>(needed));
  return result;
}

}  // namespace

void RegisterStringTable(std::span<const StringEntry> entries) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (const StringEntry& entry : entries) table.texts[entry.id].assign(entry.text);
}

std::optional<std::string> LoadString(int id) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto found = table.texts.find(id);
  if (found == table.texts.end()) return std::nullopt;
  return found->second;
}

std::string FormatWithOneInt(std::string_view text, int value) {
  std::string out;
  bool filled = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Conversion conversion;
    if (!filled && ParseIntConversion(text.substr(i), conversion)) {
      out += FormatConversion(conversion, value);
      filled = true;
      i += conversion.length;
      continue;
    }
    out += '%';  // not a conversion this formatter fills: copied as written
    ++i;
  }
  return out;
}

void LoadStringFormat(std::string& out, int id, int value) {
  const std::optional<std::string> text = LoadString(id);
  if (!text) return;
  out.assign(zw::Utf8Prefix(FormatWithOneInt(*text, value), kMaxFormattedChars));
}

}  // namespace zx
