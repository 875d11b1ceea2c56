// The NetWare details plug-in over the fake host, with crafted IPX frames in every encapsulation
// the protocol tree knows (Ethernet type 2, raw 802.3, 802.2, SNAP, Token Ring with and without a
// routing field): the texts, the unanswered-request counters and their summary entries, the
// select and apply answers, and no read past the captured bytes at any length.
#include "plugins/netware/NetwareDetails.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/testing/PlugInUnderTest.h"

namespace zxp {
namespace {

using namespace testing;

using NetwarePlugIn = PlugInUnderTest<NetwareDetails>;

struct Encapsulation {
  const char* what;
  zx::Medium medium;
  std::uint16_t root;
  std::function<Bytes(const Bytes& ipx)> wrap;
};
// Ethernet addresses whose bytes 1 and 8 would pass for a routed Token Ring frame.
const Mac kRoutedLookingDst = {0x02, 0x50, 0, 0, 0, 1};
const Mac kRoutedLookingSrc = {0x02, 0x00, 0x80, 0, 0, 2};
const std::vector<Encapsulation> kEncapsulations = {
    {"Ethernet type 2", zx::Medium::Ethernet, kTaxonIpxEthernet, [](const Bytes& ipx) { return EthernetII(0x8137, ipx); }},
    {"raw 802.3", zx::Medium::Ethernet, kTaxonIpxRaw8023, [](const Bytes& ipx) { return Ieee8023(ipx); }},
    {"802.2", zx::Medium::Ethernet, kTaxonIpxLsap, [](const Bytes& ipx) { return Ieee8023(Cat({{0xE0, 0xE0, 0x03}, ipx})); }},
    {"SNAP", zx::Medium::Ethernet, kTaxonIpxSnap, [](const Bytes& ipx) { return Ieee8023(Snap(0, 0x8137, ipx)); }},
    {"SNAP, addresses that look routed", zx::Medium::Ethernet, kTaxonIpxSnap,
     [](const Bytes& ipx) { return Ieee8023(Snap(0, 0x8137, ipx), kRoutedLookingDst, kRoutedLookingSrc); }},
    {"Token Ring 802.2", zx::Medium::TokenRing, kTaxonIpxLsap,
     [](const Bytes& ipx) { return TokenRing(Cat({{0xE0, 0xE0, 0x03}, ipx})); }},
    {"Token Ring SNAP, routed", zx::Medium::TokenRing, kTaxonIpxSnap,
     [](const Bytes& ipx) { return TokenRing(Snap(0, 0x8137, ipx), Routing(8)); }},
};

struct Case {
  const char* what;
  Bytes ipx;
  std::uint16_t member;  // id minus the family root
  const char* text;
  bool selected;
};
const std::vector<Case> kCases = {
    {"SPX", Ipx(5, 0x8060, Cat({{0x80, 0}, BE16(0x1234), BE16(0x5678), BE16(7), BE16(9), BE16(3)})), 1,
     "Seq#:      7 Ack#:      9", true},
    {"RIP request", Ipx(1, 0x0453, Cat({BE16(1), BE32(51617), BE16(0xFFFF), BE16(0xFFFF)})), 37,
     "0x0000c9a1 = ? hops, ? ticks", true},
    {"RIP response", Ipx(1, 0x0453, Cat({BE16(2), BE32(51617), BE16(2), BE16(3)})), 38, "0x0000c9a1 = 2 hops, 3 ticks",
     true},
    {"SAP general query", Ipx(4, 0x0452, Cat({BE16(1), BE16(4)})), 33, "SAP Query General Svc# 4", true},
    {"SAP nearest query", Ipx(4, 0x0452, Cat({BE16(3), BE16(632)})), 33, "SAP Query Nearest Svc# 632", true},
    {"SAP general response", Ipx(4, 0x0452, Cat({BE16(2), BE16(4), SapName("FS1")})), 34, "SAP General Svc# 4=FS1",
     true},
    {"SAP nearest response", Ipx(4, 0x0452, Cat({BE16(4), BE16(4), SapName("PRINT\x07Q")})), 34,
     "SAP Nearest Svc# 4=PRINTQ", true},
    {"NCP create connection", Ipx(17, 0x0451, Cat({BE16(0x1111), {0x05, 0xFF, 0x01, 0x00}})), 14, "Req Conn: Seq#005",
     true},
    {"NCP request", Ipx(17, 0x0451, Cat({BE16(0x2222), {0x12, 0x01, 0x02, 0x00, 0x48}})), 15, "Req Seq#12, Fcn#48",
     true},
    {"NCP reply", Ipx(17, 0x0451, Cat({BE16(0x3333), {0x12, 0x01, 0x02, 0x00, 0x89, 0x00}})), 16,
     "Reply Seq#12, Code=89", true},
    {"NCP destroy", Ipx(17, 0x0451, Cat({BE16(0x5555), {0x13, 0x07, 0x02, 0x00}})), 17, "Destroy Seq#13, Con#07", true},
    {"NCP burst", Ipx(17, 0x0451, Cat({BE16(0x7777), {0x00, 0x00}})), 18, "Burst", true},
    {"NCP server busy", Ipx(17, 0x0451, Cat({BE16(0x9999), {0x14, 0x07}})), 19, "Server Delay Seq#14", true},
    {"NCP of an unknown kind", Ipx(17, 0x0451, Cat({BE16(0x4444), {0x14, 0x07}})), 4, "", true},
    {"diagnostics", Ipx(4, 0x0456, Bytes(8, 0)), 25, "", true},
    {"other IPX", Ipx(4, 0x9000, Bytes(8, 0)), 0, "", false},
};

TEST(NetwareDetails, AnnouncesItselfAtLoad) {
  NetwarePlugIn p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "NetWare Details");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 1);
  EXPECT_EQ(p.loaded.defaultActions, 1);
  EXPECT_EQ(p.plugin.String(kStringAboutCaption), "About NetWare Details Plug-In");
  EXPECT_EQ(p.plugin.String(kStringAboutText), "Displays significant information\r\nfor NetWare packets.");
}

TEST(NetwareDetails, DescribesSelectsAndAppliesInEveryEncapsulation) {
  for (const Encapsulation& e : kEncapsulations) {
    NetwarePlugIn p(e.medium);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(e.what) + ": " + c.what);
      const Bytes record = CapturedRecord(e.wrap(c.ipx), e.medium);
      ASSERT_EQ(AsRecord(record).protocol, e.root + c.member);
      EXPECT_EQ(p.Text(record), std::make_pair(0, std::string(c.text)));
      EXPECT_EQ(p.Select(record), c.selected ? 0 : -1);
      EXPECT_EQ(p.Apply(record), c.selected ? 0 : -1);
      EXPECT_EQ(p.Packet(record), 0);
    }
  }
}

TEST(NetwareDetails, OtherPacketsAreNotItsOwn) {
  NetwarePlugIn p;
  const Bytes ip = CapturedRecord(EthernetII(0x0800, Ipv4(17, Udp(1, 2, Bytes(8, 0)))));
  EXPECT_EQ(p.Packet(ip), -1);
  EXPECT_EQ(p.Text(ip), std::make_pair(-1, std::string()));
  EXPECT_EQ(p.Select(ip), -1);
  EXPECT_EQ(p.Apply(ip), -1);
}

TEST(NetwareDetails, AServerNameNotWhollyCapturedShowsNoServiceAndNoName) {
  NetwarePlugIn p;
  const Bytes frame = EthernetII(0x8137, Ipx(4, 0x0452, Cat({BE16(2), BE16(4), SapName("FS1")})));
  EXPECT_EQ(p.Text(CapturedRecord(frame, zx::Medium::Ethernet, 80)).second, "SAP General Svc# 0=(null)");
  EXPECT_EQ(p.Text(CapturedRecord(frame, zx::Medium::Ethernet, 95)).second, "SAP General Svc# 0=(null)");
  EXPECT_EQ(p.Text(CapturedRecord(frame, zx::Medium::Ethernet, 96)).second, "SAP General Svc# 4=FS1");
}

TEST(NetwareDetails, NoTextReadsPastTheCapturedBytes) {
  // Every case cut at every length: the text is the full one, the short form of a SAP answer,
  // or nothing (a sanitizer build catches any read past the record).
  for (const Encapsulation& e : kEncapsulations) {
    NetwarePlugIn p(e.medium);
    for (const Case& c : kCases) {
      const Bytes frame = e.wrap(c.ipx);
      for (std::uint16_t cut = 1; cut < frame.size(); ++cut) {
        const std::string text = p.Text(CapturedRecord(frame, e.medium, cut)).second;
        if (!text.empty() && text != c.text) {
          EXPECT_NE(text.find("=(null)"), std::string::npos) << c.what << " " << cut;
        }
        p.Packet(CapturedRecord(frame, e.medium, cut));
      }
    }
  }
}

Bytes Rip(std::uint16_t operation) {
  return CapturedRecord(EthernetII(0x8137, Ipx(1, 0x0453, Cat({BE16(operation), BE32(1), BE16(1), BE16(1)}))));
}
Bytes Sap(std::uint16_t type) { return CapturedRecord(EthernetII(0x8137, Ipx(4, 0x0452, Cat({BE16(type), BE16(4)})))); }
Bytes Ncp(std::uint16_t type) {
  return CapturedRecord(EthernetII(0x8137, Ipx(17, 0x0451, Cat({BE16(type), {1, 1, 1, 0, 0x48}}))));
}

TEST(NetwareDetails, CountsRequestsStillWaitingForTheirAnswer) {
  struct Sequence {
    const char* what;
    std::vector<Bytes> packets;
    std::uint64_t rip, sap, ncp;
  };
  const std::vector<Sequence> sequences = {
      {"RIP request and reply", {Rip(1), Rip(2)}, 0, 0, 0},
      {"two RIP requests", {Rip(1), Rip(1)}, 2, 0, 0},
      {"a reply first never goes below 0", {Rip(2), Sap(2), Ncp(0x3333), Rip(1)}, 1, 0, 0},
      {"SAP nearest query and answer, general query", {Sap(3), Sap(4), Sap(1)}, 0, 1, 0},
      {"NCP requests and a reply", {Ncp(0x2222), Ncp(0x2222), Ncp(0x3333), Ncp(0x1111)}, 0, 0, 1},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.what);
    NetwarePlugIn p;
    for (const Bytes& packet : s.packets) EXPECT_EQ(p.Packet(packet), 0);
    EXPECT_EQ(p.plugin.Counters().Count(kNwRipUnanswered), s.rip);
    EXPECT_EQ(p.plugin.Counters().Count(kNwSapUnanswered), s.sap);
    EXPECT_EQ(p.plugin.Counters().Count(kNwNcpUnanswered), s.ncp);
    // The summary gets the counts that are not 0, as plain counts.
    EXPECT_EQ(p.Summary(), 0);
    EXPECT_EQ(p.Count("NW RIP Unanswered"), s.rip != 0 ? std::optional<std::uint64_t>(s.rip) : std::nullopt);
    EXPECT_EQ(p.Count("NW NCP Unanswered"), s.ncp != 0 ? std::optional<std::uint64_t>(s.ncp) : std::nullopt);
  }
}

TEST(NetwareDetails, AResetPushesZeroForEveryCountThatWasNotZero) {
  NetwarePlugIn p;
  for (const Bytes& packet : {Rip(1), Sap(1), Ncp(0x2222)}) p.Packet(packet);
  p.Summary();
  EXPECT_EQ(p.WrittenNames(), (std::vector<std::string>{"NW RIP Unanswered", "NW SAP Unanswered", "NW NCP Unanswered"}));
  p.host.summaryWrites.clear();
  EXPECT_EQ(p.Reset(), 0);
  EXPECT_EQ(p.WrittenNames(), (std::vector<std::string>{"NW RIP Unanswered", "NW SAP Unanswered", "NW NCP Unanswered"}));
  EXPECT_EQ(p.Count("NW RIP Unanswered"), 0u);
  EXPECT_EQ(p.Count("NW NCP Unanswered"), 0u);
  // Nothing left to push or to reset.
  p.host.summaryWrites.clear();
  p.Reset();
  p.Summary();
  EXPECT_TRUE(p.host.summaryWrites.empty());
}

}  // namespace
}  // namespace zxp
