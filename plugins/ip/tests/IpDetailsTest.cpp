// The IP details plug-in over the fake host, with crafted ARP, RARP, DNS and TCP frames over
// Ethernet type 2, behind SNAP and on Token Ring with a routing field: the texts with the host's
// names, the counters and their summary entries, the apply answers, bounded and cleaned texts,
// and no read past the captured bytes at any length.
#include "plugins/ip/IpDetails.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/testing/PlugInUnderTest.h"

namespace zxp {
namespace {

using namespace testing;

using IpPlugIn = PlugInUnderTest<IpDetails>;

const Mac kAsker = {0x02, 0, 0, 0, 0, 0x0a};
const Mac kAnswerer = {0x02, 0, 0, 0, 0, 0x0b};
const Ip4 kAskerIp = {10, 1, 0, 10};
const Ip4 kAnswererIp = {10, 1, 0, 11};

// An ARP packet for Ethernet and IPv4 addresses.
Bytes Arp(std::uint16_t operation, const Mac& senderMac, const Ip4& senderIp, const Mac& targetMac, const Ip4& targetIp) {
  return Cat({BE16(1), BE16(0x0800), {6, 4}, BE16(operation), Of(senderMac), Of(senderIp), Of(targetMac), Of(targetIp)});
}
Bytes DnsQuery(const std::vector<std::string>& labels) {
  Bytes message = Cat({BE16(0x4242), BE16(0x0100), BE16(1), BE16(0), BE16(0), BE16(0)});
  for (const std::string& label : labels) message = Cat({message, Counted(label)});
  return Cat({message, {0}, BE16(1), BE16(1)});
}
Bytes TcpDns(const Bytes& query, const Bytes& options = {}) {
  return Tcp(40000, 53, 7, 8, 0x18, Cat({BE16(static_cast<std::uint16_t>(query.size())), query}), kSrcIp, kDstIp, options);
}
const Bytes kTimestamps = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};

// How an IP or ARP packet travels: its id offset from the Ethernet type 2 id, and the frame.
struct Carrier {
  const char* what;
  zx::Medium medium;
  bool snap;
  std::function<Bytes(std::uint16_t type, const Bytes& payload)> wrap;
};
const std::vector<Carrier> kCarriers = {
    {"Ethernet type 2", zx::Medium::Ethernet, false,
     [](std::uint16_t type, const Bytes& payload) { return EthernetII(type, payload); }},
    {"SNAP", zx::Medium::Ethernet, true,
     [](std::uint16_t type, const Bytes& payload) { return Ieee8023(Snap(0, type, payload)); }},
    {"Token Ring, routed", zx::Medium::TokenRing, true,
     [](std::uint16_t type, const Bytes& payload) { return TokenRing(Snap(0, type, payload), Routing(6)); }},
    {"Token Ring", zx::Medium::TokenRing, true,
     [](std::uint16_t type, const Bytes& payload) { return TokenRing(Snap(0, type, payload)); }},
};

struct Case {
  const char* what;
  std::uint16_t type;
  Bytes payload;
  std::uint16_t id;  // over Ethernet type 2
  std::uint16_t snapId;
  const char* text;
  bool applied;
};
const std::vector<Case> kCases = {
    {"ARP request", 0x0806, Arp(1, kAsker, kAskerIp, Mac{}, kAnswererIp), 501, 521, "server = ?", true},
    {"ARP response", 0x0806, Arp(2, kAnswerer, kAnswererIp, kAsker, kAskerIp), 502, 522, "server-nic = server", true},
    {"RARP request", 0x8035, Arp(3, kAsker, Ip4{}, kAsker, Ip4{}), 513, 533, "? = 02:00:00:00:00:0a", true},
    {"RARP response", 0x8035, Arp(4, kAnswerer, kAnswererIp, kAsker, kAskerIp), 514, 534, "server = server-nic", true},
    {"DNS over UDP", 0x0800, Ipv4(17, Udp(40000, 53, DnsQuery({"www", "example", "com"}))), 1513, 2513,
     "www.example.com.", true},
    {"DNS over TCP with options", 0x0800, Ipv4(6, TcpDns(DnsQuery({"zw", "test"}), kTimestamps)), 1413, 2413,
     "zw.test.", true},
    {"DNS name with control characters", 0x0800, Ipv4(17, Udp(40000, 53, DnsQuery({"a\x1b[2J", "b\r\n"}))), 1513, 2513,
     "a[2J.b.", true},
    {"DNS without a question", 0x0800, Ipv4(17, Udp(40000, 53, Cat({Bytes(12, 0), {0}}))), 1513, 2513, "", true},
    {"TCP", 0x0800, Ipv4(6, Tcp(40000, 5000, 1000, 2000, 0x10)), 1400, 2400, "Seq#:       1000 Ack#:       2000", true},
    {"TCP behind IP options", 0x0800, Ipv4(6, Tcp(40000, 5000, 4294967295u, 1, 0x10), kSrcIp, kDstIp, {1, 1, 1, 0}),
     1400, 2400, "Seq#: 4294967295 Ack#:          1", true},
    {"UDP", 0x0800, Ipv4(17, Udp(40000, 5000, Bytes(20, 6))), 1500, 2500, "", false},
};

TEST(IpDetails, AnnouncesItselfAtLoad) {
  IpPlugIn p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "IP Details");
  EXPECT_EQ(p.loaded.caps, 0x0B);
  EXPECT_EQ(p.loaded.supportedActions, 1);
  EXPECT_EQ(p.loaded.defaultActions, 1);
  EXPECT_EQ(p.plugin.String(kStringAboutText), "Displays significant information\r\nfor IP, ARP, and RARP packets.");
}

TEST(IpDetails, DescribesAndAppliesOverEveryCarrier) {
  for (const Carrier& carrier : kCarriers) {
    IpPlugIn p(carrier.medium);
    p.host.names = {{"10.1.0.11", "server"}, {"02:00:00:00:00:0b", "server-nic"}};
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(carrier.what) + ": " + c.what);
      const Bytes record = CapturedRecord(carrier.wrap(c.type, c.payload), carrier.medium);
      ASSERT_EQ(AsRecord(record).protocol, carrier.snap ? c.snapId : c.id);
      EXPECT_EQ(p.Text(record), std::make_pair(*c.text != '\0' ? 0 : -1, std::string(c.text)));
      EXPECT_EQ(p.Apply(record), c.applied ? 0 : -1);
    }
  }
}

TEST(IpDetails, BytesThatOnlyLookLikeTcpGetNoText) {
  // An IPX frame with 6 where an IP header would hold its protocol.
  IpPlugIn p;
  Bytes ipx(40, 0);
  ipx[9] = 6;
  ipx[0] = ipx[1] = 0xFF;
  EXPECT_EQ(p.Text(CapturedRecord(EthernetII(0x8137, ipx))).first, -1);
  EXPECT_EQ(p.Packet(CapturedRecord(EthernetII(0x8137, ipx))), -1);
}

TEST(IpDetails, LongNamesAreCutToTheTextBuffer) {
  IpPlugIn p;
  std::vector<std::string> labels(10, std::string(60, 'x'));
  const auto [result, text] = p.Text(CapturedRecord(EthernetII(0x0800, Ipv4(17, Udp(40000, 53, DnsQuery(labels))))));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text.size(), zx::kPlugInTextSize - 1);
}

TEST(IpDetails, NoTextReadsPastTheCapturedBytes) {
  for (const Carrier& carrier : kCarriers) {
    IpPlugIn p(carrier.medium);
    for (const Case& c : kCases) {
      const Bytes frame = carrier.wrap(c.type, c.payload);
      for (std::uint16_t cut = 1; cut < frame.size(); ++cut) {
        const Bytes record = CapturedRecord(frame, carrier.medium, cut);
        const std::string text = p.Text(record).second;
        // A cut ARP packet has no text; a cut name is a beginning of the whole one.
        if (c.type != 0x0800) {
          EXPECT_TRUE(text.empty() || text == c.text) << c.what << " " << cut;
        }
        p.Packet(record);
      }
    }
  }
}

Bytes ArpRecord(std::uint16_t operation, bool snap = false) {
  const std::uint16_t type = operation <= 2 ? 0x0806 : 0x8035;
  const Bytes arp = Arp(operation, kAsker, kAskerIp, kAnswerer, kAnswererIp);
  return CapturedRecord(snap ? Ieee8023(Snap(0, type, arp)) : EthernetII(type, arp));
}
Bytes TcpRecord(std::uint8_t flags, bool snap = false) {
  const Bytes ip = Ipv4(6, Tcp(40000, 5000, 1, 1, flags));
  return CapturedRecord(snap ? Ieee8023(Snap(0, 0x0800, ip)) : EthernetII(0x0800, ip));
}

TEST(IpDetails, CountsRequestsResponsesAndTcpFlags) {
  IpPlugIn p;
  const std::vector<Bytes> packets = {ArpRecord(1), ArpRecord(1, true), ArpRecord(2), ArpRecord(3), ArpRecord(4),
                                      ArpRecord(4), TcpRecord(0x02), TcpRecord(0x03, true), TcpRecord(0x04),
                                      TcpRecord(0x10)};
  for (const Bytes& packet : packets) EXPECT_EQ(p.Packet(packet), 0);
  EXPECT_EQ(p.Packet(CapturedRecord(EthernetII(0x0800, Ipv4(17, Udp(1, 2, {}))))), -1);
  p.Summary();
  const std::uint64_t arp = AsRecord(ArpRecord(1)).length;
  const std::uint64_t snapArp = AsRecord(ArpRecord(1, true)).length;
  EXPECT_EQ(p.Pair("ARP Requests"), std::make_pair(arp + snapArp, std::uint64_t{2}));
  EXPECT_EQ(p.Pair("ARP Responses"), std::make_pair(arp, std::uint64_t{1}));
  EXPECT_EQ(p.Count("ARPs Unanswered"), 1u);
  EXPECT_EQ(p.Pair("RARP Requests"), std::make_pair(arp, std::uint64_t{1}));
  EXPECT_EQ(p.Pair("RARP Responses"), std::make_pair(2 * arp, std::uint64_t{2}));
  EXPECT_EQ(p.Count("RARPs Unanswered"), std::nullopt);  // 0: never pushed
  EXPECT_EQ(p.Count("TCP SYNs Seen"), 2u);  // SYN+FIN counts in both
  EXPECT_EQ(p.Count("TCP FINs Seen"), 1u);
  EXPECT_EQ(p.Count("TCP RSTs Seen"), 1u);
  EXPECT_EQ(p.WrittenNames(), (std::vector<std::string>{"ARP Requests", "ARP Responses", "ARPs Unanswered",
                                                        "TCP SYNs Seen", "TCP FINs Seen", "TCP RSTs Seen",
                                                        "RARP Requests", "RARP Responses"}));

  p.host.summaryWrites.clear();
  p.Reset();
  EXPECT_EQ(p.host.summaryWrites.size(), 8u);
  EXPECT_EQ(p.Pair("ARP Requests"), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(p.Count("TCP SYNs Seen"), 0u);
}

TEST(IpDetails, TcpFlagsOutsideTheCapturedBytesAreNotCounted) {
  IpPlugIn p;
  const Bytes frame = EthernetII(0x0800, Ipv4(6, Tcp(40000, 5000, 1, 1, 0x02)));
  EXPECT_EQ(p.Packet(CapturedRecord(frame, zx::Medium::Ethernet, 14 + 20 + 13)), 0);
  EXPECT_EQ(p.plugin.Counters().Count(kTcpSyns), 0u);
  EXPECT_EQ(p.Packet(CapturedRecord(frame, zx::Medium::Ethernet, 14 + 20 + 14)), 0);
  EXPECT_EQ(p.plugin.Counters().Count(kTcpSyns), 1u);
}

}  // namespace
}  // namespace zxp
