// The client/server expert page's rows and verdicts over conversations built by the decoder.

#include "expert/analysis/ServerGrid.h"

#include <gtest/gtest.h>

#include "expert/model/Format.h"
#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {


class ServerGridTest : public DecoderFixture {
 protected:
  void Tcp(bool fromClient, std::uint32_t seq, std::uint32_t ack, std::size_t payload, double step) {
    ClientServerTcp(fromClient, seq, ack, payload, step);
  }
  // `pairs` requests of 100 bytes, each answered after `responseMs` with `replyBytes` bytes.
  void Exchange(int pairs, double responseMs, std::size_t replyBytes, double gapMs) {
    std::uint32_t c = 1000, s = 1;
    for (int i = 0; i < pairs; ++i) {
      Tcp(true, c, s, 100, gapMs * 1000);
      c += 100;
      Tcp(false, s, c, replyBytes, responseMs * 1000);
      s += static_cast<std::uint32_t>(replyBytes);
    }
    a->framesRead = counter;
    MarkAllServerDirections(*a, a->netTree.root());
  }
};

TEST_F(ServerGridTest, NoIpOrIpxTraffic) {
  Reset(kEthernet);
  EXPECT_TRUE(BuildServerGrid(*a, {}).noIpOrIpx);
}

TEST_F(ServerGridTest, SlowServerRowAndVerdicts) {
  Reset(kEthernet);
  Exchange(8, 200, 500, 10);
  ServerGrid grid = BuildServerGrid(*a, {});
  ASSERT_FALSE(grid.noIpOrIpx);
  ASSERT_EQ(grid.rows.size(), 1u);
  const ServerGridRow& row = grid.rows[0];
  EXPECT_EQ(row[6], "10.0.0.1");
  EXPECT_EQ(row[7], "10.0.0.2");
  EXPECT_EQ(row[8], "TCP/" + PortServiceName(40000) + "<->" + PortServiceName(80));
  EXPECT_EQ(row[9], "16");
  EXPECT_EQ(row[12], " 200.000");
  const std::string bullet(1, kVerdictBullet);
  EXPECT_EQ(row[1], bullet);  // 200 ms: slow
  EXPECT_EQ(row[2], "");      // the minimum is the average: not busy
  EXPECT_EQ(row[17], "02005E000001");
  EXPECT_EQ(row[18], "02005E000002");
  // The duration shown is the server's direction: 1.47 s, rounded to 1 s.
  EXPECT_EQ(row[11], "00:00:01");
  EXPECT_NE(row[13], "-");
  ToolboxPreselection pre;
  ASSERT_TRUE(ServerGridPreselection(*a, row, pre));
  EXPECT_EQ(pre.clientText, "10.0.0.1");
  EXPECT_EQ(pre.serverText, "10.0.0.2");
  EXPECT_EQ(pre.appText, row[8]);
}

TEST_F(ServerGridTest, FastShortConversationHasNoVerdictsAndInsufficientThroughput) {
  Reset(kEthernet);
  Exchange(3, 1, 60, 1);
  ServerGrid grid = BuildServerGrid(*a, {});
  ASSERT_EQ(grid.rows.size(), 1u);
  const ServerGridRow& row = grid.rows[0];
  for (int c = 0; c < 4; ++c) EXPECT_EQ(row[static_cast<std::size_t>(c)], "") << c;
  EXPECT_EQ(row[11], "< 00:00:01");
  EXPECT_EQ(row[13], "-");
  EXPECT_EQ(row[14], "-");
}

TEST_F(ServerGridTest, UnansweredConversationHasNoRowAndNamesFollowSmartNames) {
  Reset(kEthernet);
  Tcp(true, 1000, 1, 100, 1000);
  Tcp(true, 1100, 1, 100, 1000);
  a->framesRead = counter;
  MarkAllServerDirections(*a, a->netTree.root());
  EXPECT_TRUE(BuildServerGrid(*a, {}).rows.empty());

  Reset(kEthernet);
  Exchange(4, 5, 100, 5);
  AddNameEntry(*a, "WEBSERVER", std::span<const std::uint8_t>(kServer.data(), 4));
  ServerGrid grid = BuildServerGrid(*a, {});
  ASSERT_EQ(grid.rows.size(), 1u);
  EXPECT_EQ(grid.rows[0][7], "WEBSERVER");
  UpdateServerGridNames(*a, grid, {.smartNames = false});
  EXPECT_EQ(grid.rows[0][7], "10.0.0.2");
}

// Every fragment of an echo or echo reply counts with its datagram, in whatever order the
// fragments of several datagrams come: interleaved (two pings at once) or a datagram's later
// fragments before its first. Not counted: an ICMP error between them, and a later fragment of a datagram
// whose first fragment is not there, although its data starts like an echo's header.
TEST_F(ServerGridTest, EchoRowCountsEveryFragmentOfItsDatagramsInAnyOrder) {
  // One datagram of an echo (type 8) or reply (type 0): its first fragment and two later ones.
  auto fragments = [](bool request, std::uint16_t id) {
    const Ip4& from = request ? kClient : kServer;
    const Ip4& to = request ? kServer : kClient;
    const Mac& dst = request ? kB : kA;
    const Mac& src = request ? kA : kB;
    std::vector<Bytes> frames;
    const std::uint8_t type = request ? 8 : 0;
    frames.push_back(EthernetIp(dst, src, IpDatagram(from, to, 1, IcmpEcho(type, id, 1472), {.identification = id})));
    for (const std::uint16_t offset : {std::uint16_t{185}, std::uint16_t{370}}) {  // 8-byte units: 1480 bytes each
      frames.push_back(
          EthernetIp(dst, src, IpDatagram(from, to, 1, Bytes(1480, 0x61), {.identification = id, .fragmentOffset = offset})));
    }
    return frames;
  };
  const auto r1 = fragments(true, 11), r2 = fragments(true, 12), a1 = fragments(false, 21), a2 = fragments(false, 22);
  Bytes unreachable = {3, 3, 0, 0, 0, 0, 0, 0};
  unreachable.resize(36, 0);
  const Bytes error = EthernetIp(kA, kB, IpDatagram(kServer, kClient, 1, unreachable, {.identification = 11}));
  const Bytes stray = EthernetIp(kB, kA, IpDatagram(kClient, kServer, 1, IcmpEcho(8, 99, 1472), {.identification = 99, .fragmentOffset = 185}));
  const struct {
    const char* order;
    std::vector<Bytes> frames;
  } cases[] = {
      {"in order", {r1[0], r1[1], r1[2], a1[0], a1[1], a1[2], r2[0], r2[1], r2[2], a2[0], a2[1], a2[2], error, stray}},
      {"interleaved", {r1[0], r2[0], r1[1], stray, r1[2], r2[1], r2[2], a1[0], a2[0], a1[1], a2[1], a1[2], a2[2], error}},
      {"later fragments first", {r1[0], r1[1], r1[2], r2[2], r2[1], r2[0], error, a1[0], a1[1], a1[2], a2[2], stray, a2[1], a2[0]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    Reset(kEthernet);
    std::size_t echoBytes = 0;
    for (const Bytes& frame : c.frames) {
      Feed(frame);
      if (frame != error && frame != stray) echoBytes += frame.size();
    }
    a->framesRead = counter;
    MarkAllServerDirections(*a, a->netTree.root());
    const ServerGrid grid = BuildServerGrid(*a, {});
    const ServerGridRow* ping = nullptr;
    for (const ServerGridRow& row : grid.rows)
      if (row[8] == "ICMP Echo (Ping)") ping = &row;
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ((*ping)[9], "12");
    EXPECT_EQ((*ping)[10], ThousandsText(static_cast<std::int64_t>(echoBytes)));
  }
}

}  // namespace
}  // namespace tw::test
