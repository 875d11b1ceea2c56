// The AppleTalk details plug-in over the fake host, with crafted AARP, NBP, ATP and ASP frames
// behind SNAP on Ethernet and on Token Ring with and without a routing field, and phase 1 frames
// over Ethernet type 2: the texts, the counters and their summary entries, the multicast test,
// the apply answers, bounded and cleaned name texts, and no read past the captured bytes.
#include "plugins/atalk/AppleTalkDetails.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/testing/PlugInUnderTest.h"

namespace zxp {
namespace {

using namespace testing;

using AtalkPlugIn = PlugInUnderTest<AppleTalkDetails>;

const Mac kNodeMac = {0x02, 0, 0, 0, 0, 0x2a};

struct Carrier {
  const char* what;
  zx::Medium medium;
  std::function<Bytes(const Bytes& llc)> wrap;
};
const std::vector<Carrier> kCarriers = {
    {"Ethernet SNAP", zx::Medium::Ethernet, [](const Bytes& llc) { return Ieee8023(llc); }},
    {"Token Ring", zx::Medium::TokenRing, [](const Bytes& llc) { return TokenRing(llc); }},
    {"Token Ring, routed", zx::Medium::TokenRing, [](const Bytes& llc) { return TokenRing(llc, Routing(10)); }},
};

struct Case {
  const char* what;
  Bytes llc;
  std::uint16_t id;
  const char* text;
  bool applied;
};
const std::vector<Case> kCases = {
    {"AARP request", AarpLlc(Aarp(1, kNodeMac, 100, 7, 65280, 200)), 401, "65280.200 = ?", true},
    {"AARP response", AarpLlc(Aarp(2, kNodeMac, 65281, 12, 100, 7)), 402, "65281.12 = printer-nic", true},
    {"AARP probe", AarpLlc(Aarp(3, kNodeMac, 5, 250, 5, 250)), 403, "5.250 = printer-nic", true},
    {"NBP lookup", DdpLlc(Nbp(Cat({Counted("LaserWriter"), Counted("LaserWriter"), Counted("*")}))), 7106,
     "LaserWriter:LaserWriter@*", true},
    {"NBP name with control characters", DdpLlc(Nbp(Cat({Counted("Evil\x1b]0;x"), Counted("T\n"), Counted("Z")}))),
     7106, "Evil]0;x:T@Z", true},
    {"ATP request", DdpLlc(Atp(0x40, 0x81, 4660, Bytes(4, 0xEE))), 7109, "TransID:  4660 Bmap: %10000001", true},
    {"ATP exactly-once request", DdpLlc(Atp(0x60, 0x01, 7, Bytes(4, 0xEE))), 7110, "TransID:     7 Bmap: %00000001",
     true},
    {"ATP response", DdpLlc(Atp(0x80, 3, 4660, Bytes(4, 0xEE))), 7111, "TransID:  4660 Seq#:   3", true},
    {"ATP release", DdpLlc(Atp(0xC0, 0, 65535, Bytes(4, 0))), 7112, "TransID: 65535", true},
    {"ASP command (AFP)", DdpLlc(Atp(0x40, 0x01, 4660, Cat({{2, 5}, BE16(300), Bytes(6, 0)}))), 7131,
     "TransID:  4660 Seq#:   300 SessID:   5", true},
    {"ASP tickle", DdpLlc(Atp(0x40, 0x01, 9, Cat({{5, 17}, BE16(0)}))), 7127, "TransID:     9 Seq#:     0 SessID:  17",
     true},
    {"RTMP", DdpLlc(Ddp(1, 1, Bytes(8, 0))), 7101, "", false},
};

TEST(AppleTalkDetails, AnnouncesItselfAtLoad) {
  AtalkPlugIn p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "AppleTalk Details");
  EXPECT_EQ(p.loaded.caps, 0x0B);
  EXPECT_EQ(p.loaded.supportedActions, 1);
  EXPECT_EQ(p.loaded.defaultActions, 1);
  EXPECT_EQ(p.plugin.String(kStringAboutCaption), "About AppleTalk Details Plug-In");
  EXPECT_TRUE(p.plugin.String(kStringAboutText)->ends_with("  AppleTalk Session Protocol (ASP)"));
}

TEST(AppleTalkDetails, DescribesAndAppliesOverEveryCarrier) {
  for (const Carrier& carrier : kCarriers) {
    AtalkPlugIn p(carrier.medium);
    p.host.names = {{"02:00:00:00:00:2a", "printer-nic"}};
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(carrier.what) + ": " + c.what);
      const Bytes record = CapturedRecord(carrier.wrap(c.llc), carrier.medium);
      ASSERT_EQ(AsRecord(record).protocol, c.id);
      EXPECT_EQ(p.Text(record), std::make_pair(*c.text != '\0' ? 0 : -1, std::string(c.text)));
      EXPECT_EQ(p.Apply(record), c.applied ? 0 : -1);
      EXPECT_EQ(p.Packet(record), 0);
    }
  }
}

TEST(AppleTalkDetails, NameTextsNeedAWholePacketAndStayInTheirBuffer) {
  AtalkPlugIn p;
  const Bytes frame = Ieee8023(DdpLlc(Nbp(Cat({Counted("Printer"), Counted("LaserWriter"), Counted("Zone")}))));
  EXPECT_EQ(p.Text(CapturedRecord(frame, zx::Medium::Ethernet, static_cast<std::uint16_t>(frame.size() - 1))).first, -1);
  // Three 255-byte names: the text is cut to the buffer.
  const Bytes huge = Ieee8023(DdpLlc(Nbp(Cat({Counted(std::string(255, 'o')), Counted(std::string(255, 't')),
                                                Counted(std::string(255, 'z'))}))));
  const auto [result, text] = p.Text(CapturedRecord(huge));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, std::string(255, 'o'));
  // Lengths that run past the frame give what is there.
  const Bytes lying = Ieee8023(DdpLlc(Nbp(Cat({Counted("Printer"), {200}, Text("Laser")}))));
  EXPECT_EQ(p.Text(CapturedRecord(lying)).second, "Printer:");
}

TEST(AppleTalkDetails, NoTextReadsPastTheCapturedBytes) {
  for (const Carrier& carrier : kCarriers) {
    AtalkPlugIn p(carrier.medium);
    p.host.names = {{"02:00:00:00:00:2a", "printer-nic"}};
    for (const Case& c : kCases) {
      const Bytes frame = carrier.wrap(c.llc);
      for (std::uint16_t cut = 1; cut < frame.size(); ++cut) {
        const Bytes record = CapturedRecord(frame, carrier.medium, cut);
        const std::string text = p.Text(record).second;
        // (A frame cut before its deeper rules is another kind of packet, with its own text.)
        if (AsRecord(record).protocol == c.id) {
          EXPECT_TRUE(text.empty() || text == c.text) << c.what << " " << cut;
        }
        p.Packet(record);
      }
    }
  }
}

TEST(AppleTalkDetails, CountsAarpAndMulticasts) {
  AtalkPlugIn p;
  const Mac kAppleTalkBroadcast = {0x09, 0x00, 0x07, 0xFF, 0xFF, 0xFF};
  const Mac kUnicastOddThirdByte = {0x02, 0x00, 0x01, 0x00, 0x00, 0x05};
  auto snapAarp = [](std::uint16_t function, const Mac& dst) {
    return CapturedRecord(Ieee8023(AarpLlc(Aarp(function, kNodeMac, 1, 2, 3, 4)), dst));
  };
  auto ethernetAarp = [](std::uint16_t function) { return CapturedRecord(EthernetII(0x80F3, Aarp(function, kNodeMac, 1, 2, 3, 4))); };
  const Bytes shortDdp =
      CapturedRecord(EthernetII(0x809B, Cat({{0xFF, 0x01, 0x01}, BE16(13), {4, 4, 1}, Bytes(8, 0)}), kAppleTalkBroadcast));
  ASSERT_EQ(AsRecord(shortDdp).protocol, 7301);
  ASSERT_EQ(AsRecord(ethernetAarp(1)).protocol, 451);

  for (const Bytes& packet : {snapAarp(1, kAppleTalkBroadcast), snapAarp(1, kUnicastOddThirdByte), ethernetAarp(1),
                              snapAarp(2, kNodeMac), ethernetAarp(3), snapAarp(3, kAppleTalkBroadcast), shortDdp}) {
    EXPECT_EQ(p.Packet(packet), 0);
  }
  EXPECT_EQ(p.Packet(CapturedRecord(EthernetII(0x0800, Ipv4(17, Udp(1, 2, {})), kAppleTalkBroadcast))), -1);
  p.Summary();
  const std::uint64_t snapLength = AsRecord(snapAarp(1, kNodeMac)).length;
  const std::uint64_t ethernetLength = AsRecord(ethernetAarp(1)).length;
  EXPECT_EQ(p.Pair("AARP Request"), std::make_pair(2 * snapLength + ethernetLength, std::uint64_t{3}));
  EXPECT_EQ(p.Pair("AARP Response"), std::make_pair(snapLength, std::uint64_t{1}));
  EXPECT_EQ(p.Pair("AARP Probe"), std::make_pair(snapLength + ethernetLength, std::uint64_t{2}));
  // The group bit of the destination: the two broadcasts and the short DDP one, not the unicast
  // whose third byte happens to be odd.
  EXPECT_EQ(p.Pair("ATalk Multicast"),
            std::make_pair(2 * snapLength + AsRecord(shortDdp).length, std::uint64_t{3}));
  EXPECT_EQ(p.Count("AARP Unanswered"), 2u);
  EXPECT_EQ(p.WrittenNames(), (std::vector<std::string>{"AARP Request", "AARP Response", "AARP Probe",
                                                        "ATalk Multicast", "AARP Unanswered"}));
  p.host.summaryWrites.clear();
  p.Reset();
  EXPECT_EQ(p.host.summaryWrites.size(), 5u);
  EXPECT_EQ(p.Count("AARP Unanswered"), 0u);
}

TEST(AppleTalkDetails, TokenRingMulticastsAreTheFunctionalAddresses) {
  AtalkPlugIn p(zx::Medium::TokenRing);
  const Mac kAppleTalkFunctional = {0xC0, 0x00, 0x40, 0x00, 0x00, 0x00};
  const Mac kUnicast = {0x40, 0x00, 0x01, 0x00, 0x00, 0x05};
  p.Packet(CapturedRecord(TokenRing(AarpLlc(Aarp(1, kNodeMac, 1, 2, 3, 4)), Routing(2), kAppleTalkFunctional), zx::Medium::TokenRing));
  p.Packet(CapturedRecord(TokenRing(AarpLlc(Aarp(1, kNodeMac, 1, 2, 3, 4)), {}, kUnicast), zx::Medium::TokenRing));
  EXPECT_EQ(p.plugin.Counters().Count(kAtalkMulticast), 1u);
  EXPECT_EQ(p.plugin.Counters().Count(kAarpRequest), 2u);
}

}  // namespace
}  // namespace zxp
