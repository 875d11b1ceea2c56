// The rich-text reader: the engine's own output (prologue, styles, line ends, escapes), the
// control words of the subset, and hostile text that must come out as characters.
#include <gtest/gtest.h>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/RichText.h"

namespace zx {
namespace {

constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kBlue = 0xFF0000;

std::string Wrapped(std::string_view body) {
  return std::string(GetRtfHeader()) + std::string(body) + std::string(GetRtfTrailer());
}

TEST(RichTextReader, PlainCharactersOfTheSubset) {
  struct Case {
    std::string rtf;
    std::string plain;
  };
  const Case cases[] = {
      {Wrapped("Frame:\r\n\\par Size"), "Frame:\nSize"},               // the header's tables are not text
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},                           // escapes
      {"{\\rtf1 x\\tab y\\line z}", "x\ty\nz"},
      {"{\\rtf1 caf\\'e9}", "caf\xC3\xA9"},                             // Windows-1252 byte
      {"{\\rtf1 \\u8364?EUR}", "\xE2\x82\xAC" "EUR"},                   // \uN and its stand-in skipped
      {"{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},             // a surrogate pair
      {"{\\rtf1 \\uc0\\u65 B}", "AB"},
      {"{\\rtf1 a{\\*\\unknown hidden}b{\\fonttbl{\\f0 Courier;}}c}", "abc"},
      {"{\\rtf1 a\\foo123 b\\bar-5c}", "abc"},                           // unknown words are dropped
      {"{\\rtf1 one\r\ntwo\x01}", "onetwo."},                           // raw line ends are no text
      {"}}}{{{abc", "abc"},                                             // unbalanced groups
      {"{\\rtf1 trailing\\", "trailing"},
      {"{\\rtf1 \\'zz ok}", "zz ok"},                                  // a broken hex escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf);
    EXPECT_EQ(RichTextPlain(c.rtf), c.plain);
  }
}

TEST(RichTextReader, FormatsOfTheEngineStyles) {
  const std::vector<RichTextRun> runs = ReadRichText(Wrapped(
      "\\plain\\cf1\\fs18 Label:\\plain\\ul\\b\\cf4\\fs18 Data\\plain\\i\\cf7\\fs16 small\\plain\\cf0\\fs18 auto"
      "{\\cf2 red}back\\b0 \\ul0 \\i0 end"));
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0].text, "Label:");
  EXPECT_TRUE(runs[0].format.hasColor);
  EXPECT_EQ(runs[0].format.color, 0x000000u);
  EXPECT_EQ(runs[0].format.halfPoints, 18);
  EXPECT_EQ(runs[1].text, "Data");
  EXPECT_TRUE(runs[1].format.bold && runs[1].format.underline);
  EXPECT_EQ(runs[1].format.color, kBlue);
  EXPECT_EQ(runs[2].text, "small");
  EXPECT_TRUE(runs[2].format.italic);
  EXPECT_EQ(runs[2].format.halfPoints, 16);
  EXPECT_EQ(runs[2].format.color, 0x008080u);  // olive (128, 128, 0)
  EXPECT_EQ(runs[3].text, "auto");
  EXPECT_FALSE(runs[3].format.hasColor);  // \cf0: the window's own colour
  EXPECT_EQ(runs[4].text, "red");
  EXPECT_EQ(runs[4].format.color, kRed);
  EXPECT_EQ(runs[5].text, "backend");  // the group's colour ended with it
  EXPECT_FALSE(runs[5].format.hasColor);
  // A colour index past the table is the window's colour.
  EXPECT_FALSE(ReadRichText("{\\colortbl;\\red1\\green2\\blue3;}{\\cf9 x}").front().format.hasColor);
}

TEST(RichTextReader, TextFromPacketsAndNamesStaysText) {
  // Names with markup, braces and control words, written the way the engine writes outside
  // text, come back exactly; nothing of them formats or hides anything.
  const std::string hostile[] = {
      "<img src=\"file:///etc/passwd\">", "}{\\rtf1\\b bold", "\\par\\cf2 red", "a\\'41\\u66?",
      "<b>&amp;</b>", "{\\*\\fonttbl x}", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"};
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    DecodeState().rtf = true;
    std::string body = "\\plain\\cf1\\fs18 Name: ";
    AppendEscapedText(body, name);
    AppendLineEnd(body);
    DecodeState().rtf = false;
    const std::vector<RichTextRun> runs = ReadRichText(Wrapped(body));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Name: " + name + "\n");
    EXPECT_FALSE(runs[0].format.bold);
    EXPECT_EQ(runs[0].format.color, 0x000000u);
  }
  // Packet bytes shown as characters are escaped the same way.
  DecodeState().rtf = true;
  std::string bytes;
  for (int b : {int{'{'}, int{'\\'}, int{'}'}, 0x00, int{'A'}, 0x7F}) AppendPacketChar(bytes, b);
  DecodeState().rtf = false;
  EXPECT_EQ(RichTextPlain(Wrapped(bytes)), "{\\}.A.");
}

}  // namespace
}  // namespace zx
