// The Telnet plug-in over a fake host: the shown text (commands skipped, unprintable bytes as
// "."), the 255-byte limit, Ethernet, SNAP and Token Ring offsets, cut captures, apply answers.
#include "plugins/telnet/TelnetWatch.h"

#include <gtest/gtest.h>

#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::FrameSpec;
using testing::Loaded;
using testing::Medium;
using testing::Record;

Bytes Telnet(std::uint16_t protocol, const std::string& payload, Medium medium = Medium::kEthernet,
             std::uint8_t routing = 0, std::uint16_t slice = 0, std::uint8_t tcpOptionWords = 0) {
  FrameSpec spec;
  spec.tcpOptionWords = tcpOptionWords;
  spec.medium = medium;
  spec.routing = routing;
  spec.destinationPort = 23;
  spec.payload = payload;
  return Record(protocol, Frame(spec), slice);
}

TEST(TelnetWatch, AnnouncesItself) {
  Loaded<TelnetWatch> p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "Telnet");
  EXPECT_EQ(p.loaded.caps, 2);
  EXPECT_EQ(p.loaded.supportedActions, 1);
  EXPECT_EQ(p.loaded.defaultActions, 1);
}

TEST(TelnetWatch, ShownText) {
  struct Case {
    const char* what;
    std::string payload;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a command, then ls", "\xFF\xFD\x01ls", "ls"},
      {"a line", "login: ", "login: "},
      {"line ends and tabs as dots", "a\r\n\tb", "a...b"},
      {"bytes above 126 as dots", "\x7F\x80z", "..z"},
      {"two commands in a row", "\xFF\xFB\x03\xFF\xFB\x01", ""},
      {"a command cut by the payload's end", "x\xFF\xFB", "x"},
      {"NUL", std::string("a\0b", 3), "a.b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TelnetText(c.payload), c.text);
    Loaded<TelnetWatch> p;
    std::string text;
    EXPECT_EQ(p.Text(Telnet(1401, c.payload), text), c.text.empty() ? -1 : 0);
    EXPECT_EQ(text, c.text);
  }
  // Only the first 255 payload bytes are looked at.
  EXPECT_EQ(TelnetText(std::string(300, 'k')), std::string(255, 'k'));
  EXPECT_EQ(TelnetText(std::string(254, 'k') + "\xFF\x01\x01zz"), std::string(254, 'k'));
}

TEST(TelnetWatch, WhereThePayloadIs) {
  struct Case {
    const char* what;
    bool tokenRing;
    Bytes record;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"Ethernet type 2 (payload at 54)", false, Telnet(1401, "hello"), "hello"},
      {"SNAP (payload at 62)", false, Telnet(2401, "hello", Medium::kSnap), "hello"},
      {"Token Ring (payload at 62)", true, Telnet(2401, "hello", Medium::kTokenRing), "hello"},
      {"Token Ring with 14 routing bytes (payload at 76)", true, Telnet(2401, "hello", Medium::kTokenRing, 14),
       "hello"},
      {"held up to the third character", false, Telnet(1401, "hello", Medium::kEthernet, 0, 57), "hel"},
      {"held up to the payload only", false, Telnet(1401, "hello", Medium::kEthernet, 0, 54), ""},
      {"Ethernet padding is not text", false, Telnet(1401, "ab"), "ab"},
      {"TCP options are not text", false, Telnet(1401, "hello", Medium::kEthernet, 0, 0, 3), "hello"},
      {"Token Ring, routed, with TCP options", true, Telnet(2401, "hello", Medium::kTokenRing, 6, 0, 2), "hello"},
      {"not Telnet", false, Telnet(1418, "hello"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<TelnetWatch> p;
    if (c.tokenRing) p.host.parents = testing::TokenRingParents();
    EXPECT_EQ(p.TextOf(c.record), c.text);
  }
}

TEST(TelnetWatch, ApplyAnswersForTelnetOnly) {
  Loaded<TelnetWatch> p;
  EXPECT_EQ(p.Apply(Telnet(1401, "x")), 0);
  EXPECT_EQ(p.Apply(Telnet(2401, "x", Medium::kSnap)), 0);
  EXPECT_EQ(p.Apply(Telnet(1418, "x")), -1);
  EXPECT_EQ(p.BareApplyPhases(zx::PlugInMsgApply), 0);
  EXPECT_EQ(p.Packet(Telnet(1401, "x")), -1);  // no packet handler
}

}  // namespace
}  // namespace zxp
