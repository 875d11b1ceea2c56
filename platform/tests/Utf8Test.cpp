// UTF-8 helpers: sequence validity, Windows-1252 fallback and cutting without splitting.

#include "platform/Utf8.h"

#include <gtest/gtest.h>

namespace zw {
namespace {

TEST(Utf8Test, SequenceValidity) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\xB5", true},              // µ
      {"\xE2\x82\xAC", true},          // €
      {"\xF0\x9F\x93\xA6", true},      // U+1F4E6
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xE2\x82", false},              // cut short
      {"\x80", false},                  // stray continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8Test, TextThatIsNotUtf8IsReadAsWindows1252) {
  EXPECT_EQ(TextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");         // already UTF-8: kept
  EXPECT_EQ(TextToUtf8("caf\xE9"), "caf\xC3\xA9");              // é in Windows-1252
  EXPECT_EQ(TextToUtf8("\x80 \x92 \x9F"), "\u20AC \u2019 \u0178");
  EXPECT_EQ(TextToUtf8("\x81\xB5"), "\u0081\u00B5");            // unassigned byte keeps its value
  std::string out;
  AppendUtf8(out, U'\U0001F4E6');
  EXPECT_EQ(out, "\xF0\x9F\x93\xA6");
}

TEST(Utf8Test, Utf8CutInsideItsLastCharacterStaysUtf8) {
  // "Größe Ê.txt" and other texts cut inside their last character: the characters before the cut
  // are kept and the cut one is marked, never the whole read as Windows-1252. A lone first byte
  // at the end counts as cut only after a character of several bytes: alone it may as well be a
  // Windows-1252 letter.
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Gr\xC3\xB6\xC3", "Gr\xC3\xB6\xEF\xBF\xBD"},             // cut inside the "ß"
      {"Gr\xC3\xB6\xC3\x9F" "e \xC3", "Gr\xC3\xB6\xC3\x9F" "e \xEF\xBF\xBD"},  // inside the "Ê"
      {"Gr\xC3\xB6\xC3\x9F" "e \xC3\x8A.txt", "Gr\xC3\xB6\xC3\x9F" "e \xC3\x8A.txt"},  // whole
      {"\xE2\x82", "\xEF\xBF\xBD"},                    // € after two of its three bytes
      {"a\xF0\x9F\x93", "a\xEF\xBF\xBD"},              // a 4-byte character after three
      {"Gr\xC3", "Gr\xC3\x83"},                        // a lone first byte, nothing before it: Windows-1252
      {"caf\xE9", "caf\xC3\xA9"},                      // Windows-1252 é
      {"a\xE0\x80", "a\xC3\xA0\xE2\x82\xAC"},          // no character starts E0 80: Windows-1252
      {"\xE9t\xC3", "\xC3\xA9t\xC3\x83"},              // not UTF-8 before the end: Windows-1252 throughout
      {"\xC3\xA9\x80", "\xC3\x83\xC2\xA9\xE2\x82\xAC"},  // a stray byte at the end is no cut
  };
  for (const Case& c : cases) EXPECT_EQ(TextToUtf8(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(Utf8Test, PrefixCountsCharacters) {
  struct Case {
    std::string_view text;
    std::size_t maxChars;
    std::string_view expected;
  };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"", 5, ""},
      {"abc", 0, ""},
      {"a\xC2\xB5" "b", 2, "a\xC2\xB5"},                   // µ is one character
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},     // €
      {"\xF0\x9F\x93\xA6x", 1, "\xF0\x9F\x93\xA6"},        // a 4-byte character
      {"\xE2\x82x", 1, "\xE2"},                            // a broken sequence counts byte by byte
      {"\xE2\x82x", 2, "\xE2\x82"},
      {"\x80\x80z", 2, "\x80\x80"},                        // stray continuation bytes
      {"ab\xE2\x82", 3, "ab\xE2"},                         // cut off at the end of the text
      {"\xFF\xFE", 1, "\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Prefix(c.text, c.maxChars), c.expected) << c.text << " " << c.maxChars;
  }
}

TEST(Utf8, PrefixByBytesNeverSplitsACharacter) {
  struct Case {
    std::string_view text;
    std::size_t maxBytes;
    std::string_view expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa9" "b", 2, "a"},          // the two-byte character does not fit
      {"a\xc3\xa9" "b", 3, "a\xc3\xa9"},
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
      {"\xff\xfe", 1, "\xff"},         // a stray byte counts as one
      {"x", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8PrefixBytes(c.text, c.maxBytes), c.expected) << c.maxBytes;
}

}  // namespace
}  // namespace zw
