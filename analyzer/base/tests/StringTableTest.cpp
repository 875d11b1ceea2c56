// The string table and its checked one-integer formatting.

#include "analyzer/base/StringTable.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zx {
namespace {

TEST(StringTableTest, FormatCases) {
  struct Case {
    const char* text;
    int value;
    const char* expected;
  };
  const Case cases[] = {
      {"%d packets", 42, "42 packets"},
      {"%i", -7, "-7"},
      {"%u", -1, "4294967295"},
      {"%x", 255, "ff"},
      {"%X", 255, "FF"},
      {"%04x", 0xAB, "00ab"},
      {"%#06X", 0xAB, "0X00AB"},
      {"%-5d|", 3, "3    |"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%.3d", 7, "007"},
      {"%ld items", 123, "123 items"},
      {"%lx", -1, "ffffffff"},  // the texts' integers are 32-bit
      {"%llu", -1, "4294967295"},
      {"%hx", 0x12345, "2345"},
      {"%hhd", 0x1FF, "-1"},
      {"%#d", 5, "5"},
      {"100%%", 1, "100%"},
      {"%d%%", 50, "50%"},
      {"%%d", 50, "%d"},
      {"no conversion", 9, "no conversion"},
      {"", 9, ""},
      // Anything but one integer conversion is copied as written.
      {"%d and %d", 1, "1 and %d"},
      {"%s", 1, "%s"},
      {"%s then %d", 4, "%s then 4"},
      {"%n", 1, "%n"},
      {"%p", 1, "%p"},
      {"%5.2f", 1, "%5.2f"},
      {"%*d", 3, "%*d"},
      {"%.*d", 3, "%.*d"},
      {"%c", 65, "%c"},
      {"%o", 8, "%o"},
      {"%lld %d", 2, "2 %d"},
      {"%", 1, "%"},
      {"50%", 1, "50%"},
      {"%l", 1, "%l"},
      {"%-", 1, "%-"},
      {"%99999d", 1, "%99999d"},  // a field wider than four digits is not filled in
      {"%1$d", 1, "%1$d"},
      {"%5d", 12, "   12"},
      {"Error %d: \xC2\xB5s", 3, "Error 3: \xC2\xB5s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatWithOneInt(c.text, c.value), c.expected) << c.text;
}

TEST(StringTableTest, RegisterLoadAndFormat) {
  static constexpr std::array<StringEntry, 3> kTexts = {{
      {910001, "Captured %d packets."},
      {910002, "Plain text"},
      {910003, "%s is not %d"},
  }};
  RegisterStringTable(kTexts);
  EXPECT_EQ(LoadString(910002), "Plain text");
  EXPECT_EQ(LoadString(910099), std::nullopt);

  std::string out = "old";
  LoadStringFormat(out, 910001, 17);
  EXPECT_EQ(out, "Captured 17 packets.");
  LoadStringFormat(out, 910003, 2);
  EXPECT_EQ(out, "%s is not 2");

  // A missing text leaves the string as it was.
  out = "kept";
  LoadStringFormat(out, 910099, 1);
  EXPECT_EQ(out, "kept");

  // A later registration replaces the text, and the table keeps its own copy.
  std::string replacement = "Now %x";
  const StringEntry again[] = {{910002, replacement}};
  RegisterStringTable(again);
  replacement = "changed";
  LoadStringFormat(out, 910002, 255);
  EXPECT_EQ(out, "Now ff");
}

TEST(StringTableTest, ResultIsCutByCharacters) {
  // 1020 letters, then the number and more: the result stops at 1024 characters.
  static const std::string longText = std::string(1020, 'a') + "%d tail";
  static const std::string micros = std::string(1023, 'b') + "\xC2\xB5\xC2\xB5";
  static const StringEntry texts[] = {{910101, longText}, {910102, micros}};
  RegisterStringTable(texts);

  std::string out;
  LoadStringFormat(out, 910101, 123456);
  EXPECT_EQ(out, std::string(1020, 'a') + "1234");

  // A two-byte character at the limit stays whole.
  LoadStringFormat(out, 910102, 0);
  EXPECT_EQ(out, std::string(1023, 'b') + "\xC2\xB5");
}

}  // namespace
}  // namespace zx
