// The web URL plug-in over a fake host: which packets it inspects (every HTTP id and framing,
// Token Ring offsets, cut and short captures), the GET report and its text, the mail, cleaning
// of hostile paths, the count of inspected packets, and the apply and select answers.
#include "plugins/hrefwatch/Hrefwatch.h"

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

FrameSpec Http(std::string payload, Medium medium = Medium::kEthernet, std::uint8_t transport = 6,
               std::uint8_t routing = 0) {
  FrameSpec spec;
  spec.medium = medium;
  spec.routing = routing;
  spec.transport = transport;
  spec.source = {10, 0, 0, 1};       // alpha
  spec.destination = {10, 0, 0, 2};  // beta
  spec.payload = std::move(payload);
  return spec;
}

class HrefwatchTest : public ::testing::Test {
 protected:
  HrefwatchTest() { p.host.names = {{"10.0.0.1", "alpha"}, {"10.0.0.2", "beta"}}; }
  Loaded<Hrefwatch> p;
};

TEST_F(HrefwatchTest, AnnouncesItself) {
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "Web URL");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 0x0F);
  EXPECT_EQ(p.loaded.defaultActions, 3);
}

TEST_F(HrefwatchTest, GetReportsServerPathAndClientInThatOrder) {
  const Bytes record = Record(1418, Frame(Http("GET /index.html HTTP/1.0\r\n\r\n")));
  EXPECT_EQ(p.Packet(record, 0x0E), 0);
  const std::string text = "http://beta/index.html from alpha";
  EXPECT_EQ(p.Logged(), std::vector<std::string>{text});
  EXPECT_EQ(p.host.pages, std::vector<std::string>{text});
  EXPECT_EQ(p.host.mails,
            (std::vector<testing::FakeHost::Mail>{{"Web Access", "From CableVane's Web URL plugin:\r\n" + text}}));
  EXPECT_EQ(p.TextOf(record), "/index.html");
  EXPECT_EQ(p.plugin.UrlCount(), 1u);
}

TEST(Hrefwatch, WhichPacketsAreInspected) {
  struct Case {
    const char* what;
    bool tokenRing;
    Bytes record;
    bool inspected;
    const char* path;  // the GET path seen, "" for none
  };
  const std::string get = "GET /a HTTP/1.1\r\n";
  Bytes tokenRingRouted = Record(2418, Frame(Http(get, Medium::kTokenRing, 6, 10)));
  FrameSpec stamped = Http(get);
  stamped.tcpOptionWords = 3;
  const std::vector<Case> cases = {
      {"HTTP over TCP", false, Record(1418, Frame(Http(get))), true, "/a"},
      {"HTTP proxy over TCP", false, Record(1427, Frame(Http(get))), true, "/a"},
      {"HTTP over UDP (payload at 42)", false, Record(1518, Frame(Http(get, Medium::kEthernet, 17))), true, "/a"},
      {"HTTP proxy over UDP", false, Record(1527, Frame(Http(get, Medium::kEthernet, 17))), true, "/a"},
      {"HTTP behind SNAP (payload at 62)", false, Record(2418, Frame(Http(get, Medium::kSnap))), true, "/a"},
      {"HTTP proxy behind SNAP", false, Record(2427, Frame(Http(get, Medium::kSnap))), true, "/a"},
      {"UDP behind SNAP (payload at 50)", false, Record(2518, Frame(Http(get, Medium::kSnap, 17))), true, "/a"},
      {"UDP proxy behind SNAP", false, Record(2527, Frame(Http(get, Medium::kSnap, 17))), true, "/a"},
      {"Token Ring, no routing field", true, Record(2418, Frame(Http(get, Medium::kTokenRing))), true, "/a"},
      {"Token Ring, 10 routing bytes", true, tokenRingRouted, true, "/a"},
      {"Token Ring UDP, 6 routing bytes", true, Record(2518, Frame(Http(get, Medium::kTokenRing, 17, 6))), true, "/a"},
      {"TCP time stamps before the payload", false, Record(1418, Frame(stamped)), true, "/a"},
      {"not GET", false, Record(1418, Frame(Http("POST /a HTTP/1.1\r\n"))), true, ""},
      {"lower-case get", false, Record(1418, Frame(Http("get /a HTTP/1.1\r\n"))), true, ""},
      {"GET and nothing after", false, Record(1418, Frame(Http("GET "))), true, ""},
      {"an empty payload (a bare ACK)", false, Record(1418, Frame(Http(""))), true, ""},
      {"TCP on another port", false, Record(1400, Frame(Http(get))), false, ""},
      {"Telnet", false, Record(1401, Frame(Http(get))), false, ""},
      {"a record of 25 bytes", false, Record(1418, Frame(Http(get)), 25), false, ""},
      {"a record of 26 bytes (payload would start past the end)", false, Record(1418, Frame(Http(get)), 26), false, ""},
      {"held up to the payload's start", false, Record(1418, Frame(Http(get)), 54), true, ""},
      {"held into the path", false, Record(1418, Frame(Http(get)), 60), true, "/a"},
      {"Token Ring, routed, held only to the moved IP length", true,
       Record(2418, Frame(Http(get, Medium::kTokenRing, 6, 10)), 33), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<Hrefwatch> q;
    if (c.tokenRing) q.host.parents = testing::TokenRingParents();
    const bool isGet = std::string(c.path) != "";
    EXPECT_EQ(q.Packet(c.record), c.inspected ? 0 : -1);
    EXPECT_EQ(q.plugin.UrlCount(), c.inspected ? 1u : 0u);
    EXPECT_EQ(q.Logged(), isGet ? std::vector<std::string>{std::string("http://10.0.0.2") + c.path + " from 10.0.0.1"}
                                : std::vector<std::string>{});
    std::string text;
    EXPECT_EQ(q.Text(c.record, text), c.inspected ? 0 : -1);
    EXPECT_EQ(text, c.path);
    EXPECT_EQ(q.Apply(c.record), isGet ? 0 : -1);
    EXPECT_EQ(q.Select(c.record), isGet ? 0 : -1);
    EXPECT_EQ(q.BareApplyPhases(zx::PlugInMsgApply), 0);
  }
}

TEST_F(HrefwatchTest, TheIpTotalLengthEndsThePayload) {
  // Bytes held after the datagram (padding, a trailer) are not part of the path.
  FrameSpec spec = Http("GET /xyz");
  spec.totalLength = 40 + 8 - 2;
  EXPECT_EQ(p.TextOf(Record(1418, Frame(spec))), "/x");
}

TEST_F(HrefwatchTest, HostilePathsAreCutAndCleaned) {
  // Controls (CR, LF, NUL, DEL) never reach the log, the pager or the mail; the path stops at the
  // first blank only.
  std::string payload = "GET /a\r\nForged:\x01\x7f";
  payload += '\0';
  payload += "z HTTP/1.1\r\n";
  const Bytes record = Record(1418, Frame(Http(payload)));
  p.Packet(record, 0x0E);
  const std::string text = "http://beta/aForged:z from alpha";
  EXPECT_EQ(p.Logged(), std::vector<std::string>{text});
  EXPECT_EQ(p.host.pages, std::vector<std::string>{text});
  EXPECT_EQ(p.host.mails[0].body, "From CableVane's Web URL plugin:\r\n" + text);
  EXPECT_EQ(p.TextOf(record), "/aForged:z");

  // A long path: 1024 characters in the log, 255 in the packet list.
  const std::string longPath = "/" + std::string(1500, 'p');
  const Bytes big = Record(1418, Frame(Http("GET " + longPath + " HTTP/1.1\r\n")));
  p.ClearFindings();
  p.Packet(big);
  EXPECT_EQ(p.Logged(), std::vector<std::string>{"http://beta" + longPath.substr(0, 1024) + " from alpha"});
  EXPECT_EQ(p.TextOf(big), longPath.substr(0, 255));
}

TEST_F(HrefwatchTest, CountsEveryInspectedPacketAndResets) {
  p.Packet(Record(1418, Frame(Http("GET / HTTP/1.1\r\n"))));
  p.Packet(Record(1418, Frame(Http("HTTP/1.1 200 OK\r\n"))));
  p.Packet(Record(1418, Frame(Http(""))));
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  EXPECT_EQ(p.Summary("Web URLs"), 3u);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(p.Summary("Web URLs"), 0u);
  EXPECT_EQ(p.plugin.UrlCount(), 0u);
}

}  // namespace
}  // namespace zxp
