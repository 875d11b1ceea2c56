// Conversation statistics over conversations built by the decoder: pairing of requests and
// responses, response times, sliding-window throughput, counts and the result states.

#include "expert/analysis/ConversationStats.h"

#include <gtest/gtest.h>

#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {


class ConversationStatsTest : public DecoderFixture {
 protected:
  std::uint16_t id = 100;

  void Tcp(bool fromClient, std::uint32_t seq, std::uint32_t ack, std::size_t payload, double step,
           std::uint8_t flags = kTcpAck) {
    ClientServerTcp(fromClient, seq, ack, payload, step, flags);
  }
  void Udp(bool fromClient, std::size_t payload, double step, bool broadcast = false) {
    const Ip4& s = fromClient ? kClient : kServer;
    const Ip4& d = fromClient ? kServer : kClient;
    std::uint16_t sp = fromClient ? 40000 : 7000, dp = fromClient ? 7000 : 40000;
    const Mac& dstMac = broadcast ? kBroadcast : (fromClient ? kB : kA);
    Feed(EthernetIp(dstMac, fromClient ? kA : kB,
                    IpDatagram(s, d, 17, UdpDatagram(sp, dp, payload), {.identification = id++})),
         0, step);
  }

  // The selection of the client's first conversation towards the server.
  ConversationSelection Select(const Ip4& from = kClient, const Ip4& to = kServer) {
    ConversationSelection s;
    s.source = NetStation(from);
    s.destination = NetStation(to);
    const TNetPeer* peer = NetPeer(from, to);
    s.forwardPeer = NetPeerIndex(peer);
    s.forwardTransHead = peer ? peer->firstTransHead : -1;
    return s;
  }
  ConversationResults Run(ConversationSelection s, ConversationOptions o) { return ComputeConversationStats(*a, s, o); }
};

TEST_F(ConversationStatsTest, TcpDelayedAcknowledgementGetsNoResponseTime) {
  Tcp(true, 1000, 1, 100, 1000);    // 1
  Tcp(true, 1100, 1, 100, 1000);    // 2
  Tcp(false, 1, 1200, 0, 5000);     // 3: acknowledges both
  Tcp(true, 1200, 1, 100, 1000);    // 4
  Tcp(false, 1, 1300, 0, 3000);     // 5
  Tcp(true, 1300, 1, 0, 1000);      // 6: a pure acknowledgement
  ConversationResults r = Run(Select(), {.responseTimeMode = true});
  EXPECT_EQ(r.state, kConversationOk);
  EXPECT_EQ(r.responseCount, 2);
  EXPECT_DOUBLE_EQ(r.responseMin, 3000);  // 4 -> 5
  EXPECT_DOUBLE_EQ(r.responseMax, 5000);  // 2 -> 3; 1 gets none
  EXPECT_DOUBLE_EQ(r.responseSum, 8000);
  EXPECT_EQ(r.forwardPackets, 4);
  EXPECT_EQ(r.reversePackets, 2);
  EXPECT_EQ(r.forwardBytes, 3 * 158 + 64);
  EXPECT_DOUBLE_EQ(r.duration, 1000 + 6000 + 4000);
}

TEST_F(ConversationStatsTest, UdpPairingStartsAtTheFirstUnicastRequest) {
  Udp(true, 20, 1000, true);   // 1: broadcast request
  Udp(true, 20, 1000, true);   // 2
  Udp(false, 20, 700);         // 3
  Udp(true, 20, 1000);         // 4: the first unicast request
  Udp(false, 20, 2500);        // 5
  Udp(true, 20, 1000);         // 6
  ConversationResults r = Run(Select(), {.responseTimeMode = true});
  EXPECT_EQ(r.state, kConversationOk);
  EXPECT_EQ(r.responseCount, 1);
  EXPECT_DOUBLE_EQ(r.responseMin, 2500);
  EXPECT_EQ(r.forwardPackets, 4);
}

TEST_F(ConversationStatsTest, SubtractsTheResponsesTransmissionTime) {
  Udp(true, 20, 1000);
  Udp(false, 1518 - 4 - 14 - 20 - 8, 5000);  // a 1518-byte response
  Udp(true, 20, 1000);
  ConversationResults with = Run(Select(), {.responseTimeMode = true});
  ConversationResults without = Run(Select(), {.responseTimeMode = true, .includeLocalMediaTime = false});
  EXPECT_DOUBLE_EQ(with.responseMin, 5000);
  EXPECT_DOUBLE_EQ(without.responseMin, 5000 - 1214.4);
  EXPECT_EQ(Run(Select(), {.responseTimeMode = true, .smallResponsesOnly = true}).responseCount, 0);
  EXPECT_EQ(Run(Select(), {.responseTimeMode = true, .largeResponsesOnly = true}).responseCount, 1);
}

TEST_F(ConversationStatsTest, SlidingWindowThroughput) {
  for (int i = 0; i < 7; ++i) Udp(true, 1000 - 46, 1000);  // 1000-byte frames, 1 ms apart
  ConversationResults seven = Run(Select(), {.throughputMode = true, .windowSize = 8});
  EXPECT_EQ(seven.throughputPackets, 7);
  EXPECT_EQ(seven.windowMin, kConversationMinimumStart) << "too few packets for one window";
  EXPECT_EQ(seven.windowMax, 0);
  Udp(true, 1000 - 46, 1000);
  ConversationResults eight = Run(Select(), {.throughputMode = true, .windowSize = 8});
  // 8000 bytes over 7 ms plus the first packet's transmission time (1020 x 8 / 10 µs).
  EXPECT_NEAR(eight.windowMax, 8000 / (7816e-6), 1e-6);
  EXPECT_DOUBLE_EQ(eight.windowMin, eight.windowMax);
  EXPECT_EQ(eight.throughputBytes, 8000);
  EXPECT_EQ(eight.payloadBytes, 8 * (1000 - 4 - 14 - 20));
  EXPECT_DOUBLE_EQ(eight.duration, 816 + 7000);
}

// IPX frames whose header gives a length below the header's 30 bytes (0 here, as in raw frames
// of a capture) carry no payload: the payload sum never goes below zero.
TEST_F(ConversationStatsTest, ANetworkLengthBelowItsHeaderCountsNoPayload) {
  const IpxAddress x{.network = 1, .node = kA, .socket = 0x4000}, y{.network = 1, .node = kB, .socket = 0x4000};
  for (int i = 0; i < 4; ++i) Feed(IpxFrame(kB, kA, 4, y, x, Bytes(20, 0), 0, 0));   // IPX length 0
  for (int i = 0; i < 4; ++i) Feed(IpxFrame(kB, kA, 4, y, x, Bytes(20, 0)));        // 50 bytes: 20 of payload
  ConversationSelection s;
  s.source = NetStation(IpxKey(x));
  const TNetPeer* peer = NetPeer(IpxKey(x), IpxKey(y));
  ASSERT_NE(peer, nullptr);
  s.forwardPeer = NetPeerIndex(peer);
  s.forwardTransHead = peer->firstTransHead;
  const ConversationResults r = Run(s, {.throughputMode = true, .windowSize = 8});
  EXPECT_EQ(r.throughputPackets, 8);
  EXPECT_EQ(r.payloadBytes, 4 * 20);
}

TEST_F(ConversationStatsTest, ReportsWhyNoPairingIsPossible) {
  // One-way: the server never sent; the selection remembers it.
  Udp(true, 20, 1000);
  ConversationSelection s = Select();
  EXPECT_EQ(ComputeConversationStats(*a, s, {.responseTimeMode = true}).state, kConversationOneWay);
  EXPECT_TRUE(s.noReverseDirection);
  Udp(false, 20, 1000);
  EXPECT_EQ(ComputeConversationStats(*a, s, {.responseTimeMode = true}).state, kConversationOneWay);

  // No reverse conversation: the server answers on other ports.
  Reset(kEthernet);
  Udp(true, 20, 1000);
  Feed(EthernetIp(kA, kB, IpDatagram(kServer, kClient, 17, UdpDatagram(7001, 40001, 20))));
  EXPECT_EQ(Run(Select(), {.responseTimeMode = true}).state, kConversationNoReverse);

  // Kind not handled in response-time mode.
  Reset(kEthernet);
  Feed(EthernetIp(kB, kA, IpDatagram(kClient, kServer, 2, Bytes(20, 0))));
  EXPECT_EQ(Run(Select(), {.responseTimeMode = true}).state, kConversationKindNotHandled);
  EXPECT_EQ(Run(Select(), {}).state, kConversationOneWay);

  // ICMP without an echo request from the sender.
  Reset(kEthernet);
  Feed(EthernetIp(kB, kA, IpDatagram(kClient, kServer, 1, IcmpEcho(0, 1))));
  Feed(EthernetIp(kA, kB, IpDatagram(kServer, kClient, 1, IcmpEcho(8, 1))));
  EXPECT_EQ(Run(Select(), {.problemMode = true}).state, kConversationNoEchoRequest);

  // TCP: the sender sent only acknowledgements.
  Reset(kEthernet);
  Tcp(true, 1000, 1, 0, 1000);
  Tcp(false, 1, 1000, 10, 1000);
  Tcp(true, 1000, 11, 0, 1000);
  EXPECT_EQ(Run(Select(), {.responseTimeMode = true}).state, kConversationNoTcpData);

  // TCP: the responder acknowledged none of the sender's data.
  Reset(kEthernet);
  Tcp(true, 1000, 1, 100, 1000);
  Tcp(false, 1, 900, 0, 1000);
  Tcp(true, 1100, 1, 100, 1000);
  EXPECT_EQ(Run(Select(), {.responseTimeMode = true}).state, kConversationNoTcpAcknowledgement);
}

TEST_F(ConversationStatsTest, IcmpEchoResponseTimes) {
  for (std::uint16_t seq = 1; seq <= 3; ++seq) {
    Feed(EthernetIp(kB, kA, IpDatagram(kClient, kServer, 1, IcmpEcho(8, seq))), 0, 10000);
    Feed(EthernetIp(kA, kB, IpDatagram(kServer, kClient, 1, IcmpEcho(0, seq))), 0, 100 * seq);
  }
  ConversationResults r = Run(Select(), {.responseTimeMode = true});
  EXPECT_EQ(r.state, kConversationOk);
  EXPECT_EQ(r.responseCount, 2) << "the last request of the range gets none";
  EXPECT_DOUBLE_EQ(r.responseMin, 100);
  EXPECT_DOUBLE_EQ(r.responseMax, 200);
  EXPECT_EQ(r.reversePackets, 3);
}

TEST_F(ConversationStatsTest, RangeLimitsTheCounts) {
  for (int i = 0; i < 10; ++i) {
    Udp(true, 20, 1000);   // odd packet numbers
    Udp(false, 20, 1000);  // even packet numbers
  }
  ConversationSelection s = Select();
  s.packetRangeFrom = 5;
  s.packetRangeTo = 14;
  ConversationResults r = ComputeConversationStats(*a, s, {.responseTimeMode = true});
  EXPECT_EQ(r.forwardPackets, 5);  // 5, 7, 9, 11, 13
  EXPECT_EQ(r.reversePackets, 5);  // 6, 8, 10, 12, 14
}

TEST_F(ConversationStatsTest, CountsBeyond65535Packets) {
  for (int i = 0; i < 70000; ++i) Udp(true, 20, 100);
  Udp(false, 20, 100);
  ConversationResults r = Run(Select(), {.throughputMode = true});
  EXPECT_EQ(r.forwardPackets, 70000);
  EXPECT_EQ(r.throughputPackets, 70000);
  EXPECT_EQ(r.throughputBytes, 70000 * 66);
}

}  // namespace
}  // namespace tw::test
