// The land attack plug-in over a fake host: the land rule and its exceptions, Ethernet, SNAP and
// Token Ring offsets (with and without a routing field), the report, text, apply and select
// answers, and its summary count.
#include "plugins/land/Land.h"

#include <gtest/gtest.h>

#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::FrameSpec;
using testing::Ip4;
using testing::Loaded;
using testing::Medium;
using testing::Record;

Bytes LandFrame(Ip4 source, Ip4 destination, Medium medium = Medium::kEthernet, std::uint8_t routing = 0) {
  FrameSpec spec;
  spec.medium = medium;
  spec.routing = routing;
  spec.source = source;
  spec.destination = destination;
  spec.tcpFlags = 0x02;
  spec.destinationPort = 139;
  spec.sourcePort = 139;
  return Frame(spec);
}

TEST(Land, AnnouncesItself) {
  Loaded<Land> p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "Land Attack");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 0x0F);
  EXPECT_EQ(p.loaded.defaultActions, 3);
}

TEST(Land, LandRuleOnEveryFraming) {
  const Ip4 a = {10, 0, 0, 1};
  struct Case {
    const char* what;
    bool tokenRing;  // the host's tree puts SNAP IP below the Token Ring root
    Bytes record;
    bool land;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1 to itself", false, Record(1000, LandFrame(a, a)), true},
      {"below IP (a TCP id)", false, Record(1401, LandFrame(a, a)), true},
      {"10.0.0.1 to 10.0.0.2", false, Record(1000, LandFrame(a, {10, 0, 0, 2})), false},
      {"10.0.0.255 to itself", false, Record(1000, LandFrame({10, 0, 0, 255}, {10, 0, 0, 255})), false},
      {"0.0.0.0 to itself", false, Record(1000, LandFrame({0, 0, 0, 0}, {0, 0, 0, 0})), false},
      {"1.1.1.1 to itself", false, Record(1000, LandFrame({1, 1, 1, 1}, {1, 1, 1, 1})), false},
      {"255.255.255.255 to itself", false, Record(1000, LandFrame({255, 255, 255, 255}, {255, 255, 255, 255})), false},
      {"not IP", false, Record(500, LandFrame(a, a)), false},
      {"SNAP on Ethernet (IP at 22)", false, Record(2000, LandFrame(a, a, Medium::kSnap)), true},
      {"SNAP on Ethernet, not land", false, Record(2000, LandFrame(a, {10, 0, 0, 9}, Medium::kSnap)), false},
      {"Token Ring without routing (IP at 22)", true, Record(2000, LandFrame(a, a, Medium::kTokenRing)), true},
      {"Token Ring with 6 routing bytes (IP at 28)", true, Record(2000, LandFrame(a, a, Medium::kTokenRing, 6)), true},
      {"Token Ring with 18 routing bytes, not land", true,
       Record(2000, LandFrame(a, {10, 0, 0, 7}, Medium::kTokenRing, 18)), false},
      {"held bytes end inside the destination", false, Record(1000, LandFrame(a, a), 33), false},
      {"held bytes just reach the destination", false, Record(1000, LandFrame(a, a), 34), true},
      {"Token Ring, routed, held bytes end before the moved destination", true,
       Record(2000, LandFrame(a, a, Medium::kTokenRing, 6), 44), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<Land> p;
    if (c.tokenRing) p.host.parents = testing::TokenRingParents();
    EXPECT_EQ(p.Packet(c.record), c.land ? 0 : -1);
    EXPECT_EQ(p.plugin.AttackCount(), c.land ? 1u : 0u);
    EXPECT_EQ(p.Logged(), c.land ? std::vector<std::string>{"Possible Land attack on: 10.0.0.1"}
                                 : std::vector<std::string>{});
    std::string text;
    EXPECT_EQ(p.Text(c.record, text), c.land ? 0 : -1);
    EXPECT_EQ(text, c.land ? "Possible Land Attack!" : "");
    EXPECT_EQ(p.Select(c.record), c.land ? 0 : -1);
    p.ClearFindings();
    EXPECT_EQ(p.Apply(c.record), c.land ? 0 : -1);
    EXPECT_EQ(p.host.logLines.size(), c.land ? 1u : 0u);
    EXPECT_EQ(p.plugin.AttackCount(), c.land ? 1u : 0u);  // apply does not count
  }
}

TEST(Land, RoutingBytesOfAnEthernetFrameAreNotARoutingField) {
  // An 802.3 SNAP frame whose address bytes look like a Token Ring LLC frame with the routing
  // bit: on Ethernet the IP header still starts at 22.
  Bytes frame = LandFrame({10, 0, 0, 1}, {10, 0, 0, 1}, Medium::kSnap);
  frame[1] = 0x40;
  frame[8] = 0x80;
  frame[14] = 0xAA;  // the SNAP header's first byte has low bits 0x0A
  Loaded<Land> p;
  EXPECT_EQ(p.Packet(Record(2000, frame)), 0);
  EXPECT_EQ(p.Logged(), std::vector<std::string>{"Possible Land attack on: 10.0.0.1"});
}

TEST(Land, ReportUsesNamesAndActions) {
  Loaded<Land> p;
  p.host.names = {{"10.0.0.1", "fileserver"}};
  p.Packet(Record(1000, LandFrame({10, 0, 0, 1}, {10, 0, 0, 1})), 0x0E);
  const std::string text = "Possible Land attack on: fileserver";
  EXPECT_EQ(p.Logged(), std::vector<std::string>{text});
  EXPECT_EQ(p.host.pages, std::vector<std::string>{text});
  EXPECT_EQ(p.host.mails, (std::vector<testing::FakeHost::Mail>{{"Land Attack", text}}));
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  EXPECT_EQ(p.Summary("Land Attacks"), 1u);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(p.Summary("Land Attacks"), 0u);
}

}  // namespace
}  // namespace zxp
