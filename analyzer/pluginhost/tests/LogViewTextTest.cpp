#include "analyzer/pluginhost/LogViewText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "analyzer/pluginhost/NotificationLog.h"

namespace zx {
namespace {

// Line `n` of exactly 100 characters (CRLF included); `wide` puts two-byte characters in it.
std::string Line(int n, bool wide) {
  std::string line = std::to_string(n);
  line = "line " + std::string(5 - std::min<std::size_t>(5, line.size()), '0') + line + " ";
  const std::string filler = wide ? "\xc3\xa9" : "e";
  while (Utf8CharacterCount(line) < 98) line += filler;
  return line + "\r\n";
}

TEST(LogViewTextTest, TrimsAtTheStartOfTheLineHoldingCharacter8000) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "two-byte characters" : "ASCII");
    LogViewText view;
    // 241 lines: 24100 characters, more than the window keeps.
    for (int n = 0; n <= 240; ++n) EXPECT_FALSE(view.AppendText(Line(n, wide)));
    EXPECT_EQ(view.CharacterCount(), 24100u);
    EXPECT_TRUE(view.AppendText(Line(241, wide)));
    // Character 8000 is the first of line 80: lines 0-79 go, the banner comes first.
    std::string expected(kLogBanner);
    for (int n = 80; n <= 241; ++n) expected += Line(n, wide);
    EXPECT_EQ(view.Text(), expected);
    EXPECT_EQ(view.CharacterCount(), Utf8CharacterCount(expected));
  }
}

TEST(LogViewTextTest, TrimKeepsTheWholeLineThatHoldsCharacter8000) {
  LogViewText view;
  view.AppendText(std::string(7990, 'a') + "\r\n");  // line 0: characters 0-7991
  view.AppendText(std::string(20, 'b') + "\r\n");    // line 1: 7992-8013 holds 8000
  view.AppendText(std::string(16000, 'c') + "\r\n");
  view.AppendText("new\r\n");
  EXPECT_EQ(view.Text(), std::string(kLogBanner) + std::string(20, 'b') + "\r\n" + std::string(16000, 'c') +
                             "\r\n" + "new\r\n");
}

TEST(LogViewTextTest, AfterManyLinesBannerThenNewestLinesWithinTheLimit) {
  LogViewText view;
  const int count = 300;  // 30000 characters
  for (int n = 0; n < count; ++n) {
    view.AppendText(Line(n, false));
    ASSERT_LE(view.CharacterCount(), kLogTailBytes + kLogBanner.size() + 100) << n;
  }
  const std::string& text = view.Text();
  ASSERT_EQ(text.rfind(kLogBanner, 0), 0u);
  EXPECT_EQ(text.find(kLogBanner, 1), std::string::npos);  // one banner, however often trimmed
  // The lines after the banner are whole and consecutive up to the newest.
  const std::string rest = text.substr(kLogBanner.size());
  ASSERT_EQ(rest.size() % 100, 0u);
  const int first = count - static_cast<int>(rest.size() / 100);
  for (int n = first; n < count; ++n) EXPECT_EQ(rest.substr(static_cast<std::size_t>(n - first) * 100, 100), Line(n, false));
}

TEST(LogViewTextTest, NoTrimUpToTheLimitAndClearEmpties) {
  LogViewText view;
  view.AppendText(std::string(kLogTailBytes, 'x'));
  EXPECT_FALSE(view.AppendText("y"));  // 24000 characters are not more than the limit
  EXPECT_EQ(view.Text().size(), kLogTailBytes + 1);
  view.ClearText();
  EXPECT_EQ(view.Text(), "");
  EXPECT_EQ(view.CharacterCount(), 0u);
  EXPECT_FALSE(view.AppendText("z\r\n"));
  EXPECT_EQ(view.Text(), "z\r\n");
}

}  // namespace
}  // namespace zx
