#pragma once
// The string table: texts the program shows (messages, titles, column headings), looked up by
// number. Each module registers its own texts as C++ data at start-up; LoadStringFormat fills
// in one integer.
//
// LoadStringFormat does not hand table texts to printf. It accepts at most one integer
// conversion (%d, %i, %u, %x or %X, with flags, width, precision and the length marks h, hh,
// l and ll) and "%%"; any other conversion, and any conversion after the first, is copied into
// the result as written. Integers are 32-bit, as the texts were written for: %lx of -1 gives
// ffffffff.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zx {

struct StringEntry {
  int id;
  std::string_view text;
};

// Adds texts to the table (the texts are copied). A text registered again under an id already
// in the table replaces the earlier one.
void RegisterStringTable(std::span<const StringEntry> entries);

// The text with this id, or nothing when no module registered it.
std::optional<std::string> LoadString(int id);

// Results of LoadStringFormat are cut to this many characters.
inline constexpr std::size_t kMaxFormattedChars = 1024;

// Formats the text `id` with `value` into `out`, cut to kMaxFormattedChars characters; leaves
// `out` unchanged when the text is missing.
void LoadStringFormat(std::string& out, int id, int value);

// The checked formatting LoadStringFormat applies (the text is not cut).
std::string FormatWithOneInt(std::string_view text, int value);

}  // namespace zx
