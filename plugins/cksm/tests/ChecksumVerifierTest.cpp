// The checksum plug-in over the fake host, with crafted IP and AppleTalk frames whose checksums
// are right, spoiled, absent or out of the captured bytes, over Ethernet type 2, SNAP and Token
// Ring: what is reported, counted, logged, selected and applied.
#include "plugins/cksm/ChecksumVerifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugins/testing/PlugInUnderTest.h"

namespace zxp {
namespace {

using namespace testing;

using CksmPlugIn = PlugInUnderTest<ChecksumVerifier>;

std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// The datagram with the 16-bit field at `at` replaced.
Bytes With(Bytes bytes, std::size_t at, std::uint16_t value) {
  PutBE16(bytes, at, value);
  return bytes;
}
// A UDP datagram whose checksum computes to 0, which is sent as 0xFFFF.
Bytes UdpSummingToZero() {
  Bytes data(8, 0);
  const std::uint16_t first = Word(Udp(1000, 2000, data), 6);
  PutBE16(data, 0, first == 0xFFFF ? 0 : first);
  return Udp(1000, 2000, data);
}

std::string BadText(const char* what, std::uint16_t stored, std::uint16_t correct) {
  char text[96];
  std::snprintf(text, sizeof text, "Bad %s checksum: 0x%4.4x, should be: 0x%4.4x", what, stored, correct);
  return text;
}

const Bytes kUdp = Udp(1000, 2000, Text("checksummed payload"));
const Bytes kTcp = Tcp(40000, 80, 1, 2, 0x18, Text("GET / HTTP/1.0\r\n\r\n"));
const Bytes kIcmp = Icmp(8, 0, Cat({BE16(1), BE16(1), Text("ping")}));
const Bytes kIgmp = Icmp(0x16, 0, BE32(0xE0000016));  // a membership report: same sum layout
const std::uint16_t kUdpSum = Word(kUdp, 6), kTcpSum = Word(kTcp, 16), kIcmpSum = Word(kIcmp, 2);
const std::uint16_t kIgmpSum = Word(kIgmp, 2);

struct Case {
  const char* what;
  Bytes ip;  // the IPv4 datagram
  std::string text;  // "" when nothing is bad
  std::vector<ChecksumCounter> counted;
};
std::vector<Case> Cases() {
  const Bytes goodUdp = Ipv4(17, kUdp);
  const std::uint16_t headerSum = Word(goodUdp, 10);
  const Bytes badHeader = With(goodUdp, 10, static_cast<std::uint16_t>(headerSum + 1));
  return {
      {"right UDP", goodUdp, "", {}},
      {"UDP without a checksum", Ipv4(17, With(kUdp, 6, 0)), "", {}},
      {"UDP whose checksum computes to 0", Ipv4(17, UdpSummingToZero()), "", {}},
      {"bad UDP", Ipv4(17, With(kUdp, 6, 0x1234)), BadText("UDP", 0x1234, kUdpSum), {kUdpError}},
      {"bad TCP", Ipv4(6, With(kTcp, 16, 0xBEEF)), BadText("TCP", 0xBEEF, kTcpSum), {kTcpError}},
      {"TCP with a stored 0", Ipv4(6, With(kTcp, 16, 0)), "", {}},
      {"bad ICMP", Ipv4(1, With(kIcmp, 2, 0x0001)), BadText("ICMP", 0x0001, kIcmpSum), {kIcmpError}},
      {"bad IGMP", Ipv4(2, With(kIgmp, 2, 0xFFFF)), BadText("IGMP", 0xFFFF, kIgmpSum), {kIgmpError}},
      {"bad IP header", badHeader, BadText("IP header", static_cast<std::uint16_t>(headerSum + 1), headerSum),
       {kIpError}},
      {"bad header and bad UDP", With(Ipv4(17, With(kUdp, 6, 0x1234)), 10, 0x0101), BadText("UDP", 0x1234, kUdpSum),
       {kIpError, kUdpError}},
      {"a fragment has only its header checked", Ipv4(17, With(kUdp, 6, 0x1234), kSrcIp, kDstIp, {}, 0x2000), "", {}},
      {"a later fragment", Ipv4(17, With(kUdp, 6, 0x1234), kSrcIp, kDstIp, {}, 0x0010), "", {}},
      {"IP options", Ipv4(17, With(kUdp, 6, 0x1234), kSrcIp, kDstIp, {1, 1, 1, 0}), BadText("UDP", 0x1234, kUdpSum),
       {kUdpError}},
      {"header length below 5 words", With(Ipv4(17, With(kUdp, 6, 0x1234)), 0, 0x4400), "", {}},
  };
}

struct Carrier {
  const char* what;
  zx::Medium medium;
  Bytes (*wrap)(const Bytes& ip);
};
const Carrier kCarriers[] = {
    {"Ethernet type 2", zx::Medium::Ethernet, [](const Bytes& ip) { return EthernetII(0x0800, ip); }},
    {"SNAP", zx::Medium::Ethernet, [](const Bytes& ip) { return Ieee8023(Snap(0, 0x0800, ip)); }},
    {"Token Ring, routed", zx::Medium::TokenRing, [](const Bytes& ip) { return TokenRing(Snap(0, 0x0800, ip), Routing(8)); }},
};

TEST(ChecksumVerifier, TheZeroSumDatagramIsWhatItClaims) {
  EXPECT_EQ(Word(UdpSummingToZero(), 6), 0xFFFF);
}

TEST(ChecksumVerifier, AnnouncesItselfAtLoad) {
  CksmPlugIn p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "Checksums");
  EXPECT_EQ(p.loaded.caps, 0x0F);
  EXPECT_EQ(p.loaded.supportedActions, 3);
  EXPECT_EQ(p.loaded.defaultActions, 0);
  EXPECT_EQ(p.plugin.String(kStringAboutText), "Computes and verifies checksums\r\nfor IP and AppleTalk packets.");
}

TEST(ChecksumVerifier, ReportsCountsLogsAndSelectsBadChecksums) {
  for (const Carrier& carrier : kCarriers) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(carrier.what) + ": " + c.what);
      CksmPlugIn p(carrier.medium);
      const Bytes record = CapturedRecord(carrier.wrap(c.ip), carrier.medium);
      const bool bad = !c.text.empty();
      EXPECT_EQ(p.Text(record), std::make_pair(bad ? 0 : -1, c.text));
      EXPECT_EQ(p.Select(record), bad ? 0 : -1);
      EXPECT_EQ(p.Apply(record, zx::PlugInActions::kDisplay), bad ? 0 : -1);
      EXPECT_TRUE(p.host.logLines.empty());
      EXPECT_EQ(p.Apply(record, zx::PlugInActions::kLog), bad ? 0 : -1);
      EXPECT_EQ(p.Packet(record, zx::PlugInActions::kLog), bad ? 0 : -1);
      EXPECT_EQ(p.Packet(record, zx::PlugInActions::kDisplay), bad ? 0 : -1);
      const std::vector<std::string> logged = bad ? std::vector<std::string>{c.text, c.text} : std::vector<std::string>{};
      EXPECT_EQ(p.LoggedTexts(), logged);
      // Only the packet message counts: two packets, each in every counter of the case.
      for (std::size_t counter = 0; counter < p.plugin.Counters().Size(); ++counter) {
        const bool expected = std::find(c.counted.begin(), c.counted.end(), counter) != c.counted.end();
        EXPECT_EQ(p.plugin.Counters().Count(counter), expected ? 2u : 0u) << p.plugin.Counters().At(counter).name;
        EXPECT_EQ(p.plugin.Counters().Bytes(counter), expected ? 2u * AsRecord(record).length : 0u);
      }
    }
  }
}

TEST(ChecksumVerifier, ADatagramNotWhollyCapturedHasOnlyItsHeaderChecked) {
  CksmPlugIn p;
  const Bytes badUdp = EthernetII(0x0800, Ipv4(17, With(kUdp, 6, 0x1234)));
  EXPECT_EQ(p.Text(CapturedRecord(badUdp)).first, 0);
  for (std::uint16_t cut = 1; cut < badUdp.size(); ++cut) {
    EXPECT_EQ(p.Text(CapturedRecord(badUdp, zx::Medium::Ethernet, cut)).first, -1) << cut;
  }
  const Bytes badBoth = EthernetII(0x0800, With(Ipv4(17, With(kUdp, 6, 0x1234)), 10, 0x0101));
  EXPECT_EQ(p.Text(CapturedRecord(badBoth, zx::Medium::Ethernet, 40)).second.substr(0, 26), "Bad IP header checksum: 0x");
  EXPECT_EQ(p.Text(CapturedRecord(badBoth, zx::Medium::Ethernet, 33)).first, -1);
}

// A live frame taken before its sender's adapter made the transport sum (the record's checksum
// mark): that sum is no error anywhere (count, log, select, apply), the packet text says so,
// and a wrong IP header sum, which the host makes itself, is still one.
TEST(ChecksumVerifier, ATransportSumStillToBeMadeIsNoError) {
  struct Row {
    const char* what;
    Bytes ip;
    std::string text;
    std::vector<std::size_t> counted;
  };
  const Bytes badHeader = With(Ipv4(17, With(kUdp, 6, 0x1234)), 10, 0x0101);
  const std::uint16_t headerSum = Word(Ipv4(17, kUdp), 10);
  const Row rows[] = {
      {"UDP sum not made", Ipv4(17, With(kUdp, 6, 0x1234)), "checksum offloaded", {}},
      {"TCP sum not made", Ipv4(6, With(kTcp, 16, 0xBEEF)), "checksum offloaded", {}},
      {"sum right after all", Ipv4(17, kUdp), "", {}},
      {"wrong header too", badHeader, BadText("IP header", 0x0101, headerSum), {kIpError}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CksmPlugIn p;
    Bytes record = CapturedRecord(EthernetII(0x0800, row.ip));
    record[7] |= zx::PacketRecord::kFlag2ChecksumNotReady;
    const bool error = !row.counted.empty();
    EXPECT_EQ(p.Text(record), std::make_pair(row.text.empty() ? -1 : 0, row.text));
    EXPECT_EQ(p.Select(record), error ? 0 : -1);
    EXPECT_EQ(p.Apply(record, zx::PlugInActions::kLog), error ? 0 : -1);
    EXPECT_EQ(p.Packet(record, zx::PlugInActions::kLog), error ? 0 : -1);
    EXPECT_EQ(p.LoggedTexts().size(), error ? 2u : 0u);
    for (std::size_t counter = 0; counter < p.plugin.Counters().Size(); ++counter) {
      const bool expected = std::find(row.counted.begin(), row.counted.end(), counter) != row.counted.end();
      EXPECT_EQ(p.plugin.Counters().Count(counter), expected ? 1u : 0u) << p.plugin.Counters().At(counter).name;
    }
  }
}

// A long DDP datagram behind SNAP with its checksum (add, rotate left; 0 becomes 0xFFFF).
Bytes Ddp(const Bytes& data, std::optional<std::uint16_t> stored = std::nullopt) {
  Bytes d = Cat({BE16(static_cast<std::uint16_t>(13 + data.size())), BE16(0), BE16(100), BE16(200), {7, 9, 4, 4, 4}, data});
  std::uint32_t sum = 0;
  for (std::size_t i = 4; i < d.size(); ++i) {
    sum = (sum + d[i]) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  PutBE16(d, 2, stored ? *stored : static_cast<std::uint16_t>(sum == 0 ? 0xFFFF : sum));
  return d;
}

TEST(ChecksumVerifier, AppleTalkDatagrams) {
  const Bytes right = Ddp(Text("echo echo echo"));
  const std::uint16_t sum = Word(right, 2);
  struct DdpCase {
    const char* what;
    Bytes ddp;
    std::string text;
  };
  const DdpCase cases[] = {
      {"right", right, ""},
      {"without a checksum", Ddp(Text("echo echo echo"), 0), ""},
      {"bad", Ddp(Text("echo echo echo"), 0x4242), BadText("AppleTalk", 0x4242, sum)},
      {"length past the frame", With(Ddp(Text("echo echo echo"), 0x4242), 0, 200), ""},
  };
  for (const DdpCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      CksmPlugIn p;
      const Bytes record = CapturedRecord(Ieee8023(Snap(0x080007, 0x809B, c.ddp)));
      ASSERT_EQ(AsRecord(record).protocol, 7103);  // AEP
      EXPECT_EQ(p.Text(record).second, c.text);
      EXPECT_EQ(p.Packet(record), c.text.empty() ? -1 : 0);
      EXPECT_EQ(p.plugin.Counters().Count(kDdpError), c.text.empty() ? 0u : 1u);
    }
    CksmPlugIn ring(zx::Medium::TokenRing);
    EXPECT_EQ(ring.Text(CapturedRecord(TokenRing(Snap(0x080007, 0x809B, c.ddp), Routing(4)), zx::Medium::TokenRing)).second,
              c.text);
  }
}

TEST(ChecksumVerifier, SummaryPairsAndReset) {
  CksmPlugIn p;
  const Bytes badUdp = CapturedRecord(EthernetII(0x0800, Ipv4(17, With(kUdp, 6, 0x1234))));
  const Bytes badIcmp = CapturedRecord(EthernetII(0x0800, Ipv4(1, With(kIcmp, 2, 1))));
  p.Packet(badUdp);
  p.Packet(badUdp);
  p.Packet(badIcmp);
  p.Summary();
  EXPECT_EQ(p.WrittenNames(), (std::vector<std::string>{"UDP Checksum Error", "ICMP Checksum Error"}));
  EXPECT_EQ(p.Pair("UDP Checksum Error"), std::make_pair(std::uint64_t{2u * AsRecord(badUdp).length}, std::uint64_t{2}));
  p.host.summaryWrites.clear();
  p.Reset();
  EXPECT_EQ(p.WrittenNames(), (std::vector<std::string>{"UDP Checksum Error", "ICMP Checksum Error"}));
  EXPECT_EQ(p.Pair("ICMP Checksum Error"), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

}  // namespace
}  // namespace zxp
