// The watchers' shared text and payload helpers: cleaning, decoding and cutting packet text, and
// where a session's payload lies (length guards, IP total length, held bytes).
#include "plugins/watchkit/SessionPayload.h"

#include <gtest/gtest.h>

#include "plugins/framework/PlugInBase.h"
#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {

// The framework's export needs this library's plug-in; these tests have none of their own.
PlugInBase& ThePlugIn() {
  struct None final : PlugInBase {
    None() : PlugInBase({}) {}
    void GetName(char* buffer) override { LoadNameString(buffer); }
    std::uint16_t GetCaps() override { return 0; }
    std::uint16_t GetSupportedActions() override { return 0; }
    std::uint16_t GetDefaultActions() override { return 0; }
  };
  static None instance;
  return instance;
}

namespace {

using testing::Frame;
using testing::FrameSpec;
using testing::Record;

TEST(CleanText, RemovesControlsAndCuts) {
  struct Case {
    std::string raw;
    std::size_t limit;
    std::string clean;
  };
  const std::vector<Case> cases = {
      {"plain text", 100, "plain text"},
      {"line\r\nforged", 100, "lineforged"},
      {std::string("a\0b\x1f" "c\x7f" "d", 7), 100, "abcd"},
      {"\t\x1b[31mred", 100, "[31mred"},
      // Packet bytes that are not UTF-8 are characters of the Windows code page; UTF-8 is kept.
      {"caf\xE9 \x80\x9C\xCA", 100, "café €œÊ"},
      {"café", 100, "café"},
      {"caf\xE9 café", 100, "café cafÃ©"},  // not UTF-8 as a whole: every byte is a character
      // Cut between characters: an "é" that does not fit whole is left out.
      {"abcé", 4, "abc"},
      {"ab\xE9", 4, "abé"},
      {"abcdef", 3, "abc"},
      {"\r\n\r\nabcdef", 3, "abc"},  // cut counts what is kept
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(CleanText(c.raw, c.limit), c.clean);
  }
}

TEST(CleanName, DropsThePaddingAroundANameAndKeepsItsInnerBlanks) {
  struct Case {
    std::string raw;
    std::size_t limit;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"SERVER          ", 100, "SERVER"},       // a name padded to its field's width
      {"   comp.lang.c  ", 100, "comp.lang.c"},
      {std::string("FILE SERVER\0\0\0 ", 15), 100, "FILE SERVER"},  // padded with NULs and blanks
      {"a b", 100, "a b"},
      {"                ", 100, ""},
      {"  \r\n  ", 100, ""},
      {"abcdef   ", 3, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(CleanName(c.raw, c.limit), c.name);
  }
}

TEST(CodePageText, ReadsBytesAsWindows1252) {
  EXPECT_EQ(CodePageText("\xC3\x89\xCA\x80\x41"), "Ã‰Ê€A");  // even where the bytes look like UTF-8
  EXPECT_EQ(CodePageText("\xCA\xCA\xCA", 5), "ÊÊ");
}

TEST(PutPacketText, FillsThePacketListBuffer) {
  char buffer[zx::kPlugInTextSize];
  std::fill(std::begin(buffer), std::end(buffer), 'X');
  PutPacketText(buffer, std::string(400, 'a'));
  EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  PutPacketText(buffer, "x" + accents);  // 255 bytes would cut the 128th "é" in half
  EXPECT_EQ(std::string(buffer), "x" + accents.substr(0, 2 * 127));
  PutPacketText(buffer, "");
  EXPECT_EQ(buffer[0], '\0');
  PutPacketText(nullptr, "x");  // nothing to fill
}

TEST(FindSessionPayload, LimitsAndEnds) {
  struct Case {
    const char* what;
    FrameSpec spec;
    std::uint16_t slice;
    Transport transport;
    std::optional<std::string> payload;
  };
  FrameSpec tcp;
  tcp.payload = "hello world";
  FrameSpec udp = tcp;
  udp.transport = 17;
  FrameSpec shortLength = tcp;
  shortLength.totalLength = 39;  // ends before the TCP header does
  FrameSpec withOptions = tcp;
  withOptions.tcpOptionWords = 3;  // time stamps: a 32-byte TCP header
  FrameSpec longLength = tcp;
  longLength.totalLength = 1500;  // says more than the frame holds
  const std::vector<Case> cases = {
      {"TCP", tcp, 0, Transport::kTcp, "hello world"},
      {"UDP", udp, 0, Transport::kUdp, "hello world"},
      {"held 25 bytes", tcp, 25, Transport::kTcp, std::nullopt},
      {"held 53 bytes", tcp, 53, Transport::kTcp, std::nullopt},
      {"held 54 bytes: empty", tcp, 54, Transport::kTcp, ""},
      {"held 59 bytes", tcp, 59, Transport::kTcp, "hello"},
      {"total length before the payload", shortLength, 0, Transport::kTcp, std::nullopt},
      {"TCP options move the payload", withOptions, 0, Transport::kTcp, "hello world"},
      {"held up to the options' end: empty", withOptions, 66, Transport::kTcp, ""},
      {"held into the options", withOptions, 60, Transport::kTcp, std::nullopt},
      {"total length past the held bytes", longLength, 0, Transport::kTcp, "hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto record = Record(1418, Frame(c.spec), c.slice);
    const auto found = FindSessionPayload(*reinterpret_cast<const zx::PacketRecord*>(record.data()), 14, c.transport);
    ASSERT_EQ(found.has_value(), c.payload.has_value());
    if (found) {
      EXPECT_EQ(found->ipHeader, 14u);
      EXPECT_EQ(found->bytes, *c.payload);
    }
  }
  // An IP header placed past the held bytes gives nothing.
  const auto record = Record(1418, Frame(tcp));
  EXPECT_FALSE(FindSessionPayload(*reinterpret_cast<const zx::PacketRecord*>(record.data()), 4000, Transport::kTcp));
}

}  // namespace
}  // namespace zxp
