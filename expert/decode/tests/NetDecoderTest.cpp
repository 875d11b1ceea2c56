// The per-packet decoder's network stage: transport kinds, checksums, request and reply,
// network stations and peers, conversations, packet records, retransmissions, missing
// packets and names.

#include "expert/decode/NetDecoder.h"

#include <gtest/gtest.h>

#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {

const Mac kRouter = MacOf(3);

Bytes Tcp(const Ip4& src, const Ip4& dst, std::uint16_t sport, std::uint16_t dport, std::size_t payload,
          TcpOptions o = {}, IpOptions ip = {}, const Mac& srcMac = kA) {
  return EthernetIp(kB, srcMac, IpDatagram(src, dst, 6, TcpSegment(sport, dport, payload, o), ip));
}
Bytes Udp(const Ip4& src, const Ip4& dst, std::uint16_t sport, std::uint16_t dport, std::size_t payload,
          IpOptions ip = {}) {
  return EthernetIp(kB, kA, IpDatagram(src, dst, 17, UdpDatagram(sport, dport, payload), ip));
}

TEST(TransportKindTest, MapsIpProtocolsAndIpxPackets) {
  EXPECT_EQ(IpTransportKind(1), kKindIcmp);
  EXPECT_EQ(IpTransportKind(6), kKindTcp);
  EXPECT_EQ(IpTransportKind(17), kKindUdp);
  EXPECT_EQ(IpTransportKind(88), kKindIgrp);
  EXPECT_EQ(IpTransportKind(50), kKindIpUnknown);
  struct Case { std::uint8_t type; std::uint16_t src, dst; std::uint16_t word; TransportKind kind; };
  const Case cases[] = {
      {0, 0x0451, 0x4000, 0, kKindNcp},       {4, 0x4000, 0x0452, 0, kKindSap},
      {0, 0x4000, 0x0453, 0, kKindRip},       {4, 0x0455, 0x0453, 0, kKindNetbios},
      {0, 0x4000, 0x0553, 0, kKindSmb},       {0, 0x4000, 0x4001, 0, kKindIpxUnknown},
      {1, 0, 0, 0, kKindRip},                 {2, 0, 0, 0, kKindEcho},
      {3, 0, 0, 0, kKindError},               {5, 0, 0, 0x0000, kKindSpx},
      {5, 0, 0, 0x0800, kKindSpxII},          {17, 0x4001, 0x4002, 0x1111, kKindLipEcho},
      {17, 0x0451, 0x4002, 0x1111, kKindNcp}, {17, 0, 0, 0x7777, kKindPBurst},
      {17, 0, 0, 0x2222, kKindNcp},           {20, 0, 0, 0, kKindWanBroadcast},
      {25, 0, 0, 0, kKindNetwareLite},        {26, 0, 0, 0, kKindNetwareLite},
      {9, 0, 0, 0, kKindIpxUnknown},
  };
  for (const Case& c : cases) {
    Bytes ipx(32, 0);
    ipx[5] = c.type;
    Put16(ipx, 16, c.dst);
    Put16(ipx, 28, c.src);
    Put16(ipx, 30, c.word);
    EXPECT_EQ(IpxTransportKind(FrameBytes(zw::ByteView(ipx.data(), ipx.size())), 0), c.kind)
        << int(c.type) << " " << c.src << " " << c.dst << " " << c.word;
  }
}

TEST_F(DecoderFixture, BuildsStationsPeersAndConversations) {
  Feed(Tcp(kClient, kServer, 1025, 80, 0, {.seq = 100, .flags = kTcpSyn, .mss = 1460}));
  Feed(Tcp(kServer, kClient, 80, 1025, 0, {.seq = 500, .ack = 101, .flags = kTcpSyn | kTcpAck}));
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 101, .ack = 501}));
  Feed(Udp(kClient, kServer, 1030, 7000, 20));
  NetTree::Node* client = NetStation(kClient);
  NetTree::Node* server = NetStation(kServer);
  ASSERT_TRUE(client && server);
  EXPECT_EQ(client->data.packetsSent, 3);
  EXPECT_EQ(client->data.role, 3);
  EXPECT_EQ(client->data.family, kFamilyIp);
  EXPECT_EQ(client->data.transportKinds, (1u << kKindTcp) | (1u << kKindUdp));
  EXPECT_EQ(server->data.packetsReceived, 3);
  EXPECT_EQ(client->data.firstDlcStation, Station(kA));
  EXPECT_EQ(a->ipAddresses, 2);
  EXPECT_EQ(a->ipSenders, 2);

  const TNetPeer* forward = NetPeer(kClient, kServer);
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(forward->packets, 3);
  EXPECT_EQ(forward->packetsPerKind[kKindTcp], 2);
  EXPECT_EQ(forward->hops, 64);
  auto heads = Heads(forward);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(Head(heads[0]).transportKind, kKindTcp);
  EXPECT_EQ(Head(heads[0]).firstPort, 1025);
  EXPECT_EQ(Head(heads[0]).secondPort, 80);
  EXPECT_EQ(Head(heads[1]).transportKind, kKindUdp);
  auto packets = Packets(heads[0]);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0]->tcpMss, 1460);
  EXPECT_EQ(packets[0]->packetNumber, 1);
  EXPECT_EQ(packets[1]->packetNumber, 3);
  EXPECT_EQ(packets[1]->previous, heads.size() ? a->AnalysisHeadList.Get<TTransHead>(heads[0]).firstPacket : -1);
  EXPECT_EQ(packets[1]->sequence, 101);
  EXPECT_EQ(packets[1]->acknowledgement, 501);
  EXPECT_EQ(packets[1]->networkLength, 140);
  EXPECT_EQ(packets[1]->networkHeaderLength, 20);
  EXPECT_EQ(packets[1]->transportHeaderLength, 20);
  EXPECT_EQ(packets[1]->networkHeaderIndex, 15);
  EXPECT_EQ(packets[1]->flags & (kPacketRequest | kPacketReply), kPacketRequest);  // 80 < 1025
  EXPECT_EQ(packets[1]->flags & 0xF000, 0) << "correct checksums";
  EXPECT_TRUE(a->listeningPorts.none()) << "port 80 is below 1024";
}

TEST_F(DecoderFixture, SetsTheListeningPortOfASyn) {
  Feed(Tcp(kClient, kServer, 40000, 5001, 0, {.flags = kTcpSyn}));
  Feed(Tcp(kServer, kClient, 5001, 40000, 0, {.flags = kTcpSyn | kTcpAck}));
  EXPECT_TRUE(a->listeningPorts.test(5001));
  EXPECT_EQ(a->listeningPorts.count(), 1u);
}

TEST_F(DecoderFixture, FlagsChecksumErrors) {
  struct Case { const char* name; Bytes frame; int captured; std::uint16_t flags; };
  Bytes badTcp = Tcp(kClient, kServer, 1025, 80, 10);
  badTcp[14 + 20 + 20] ^= 0xFF;  // a payload byte
  Bytes badIp = Tcp(kClient, kServer, 1025, 80, 10);
  badIp[14 + 8] = 1;  // TTL changed after the checksum
  Bytes badUdp = Udp(kClient, kServer, 1025, 7000, 10);
  badUdp[14 + 20 + 8] ^= 0xFF;
  Bytes zeroUdp = badUdp;
  zeroUdp[14 + 20 + 6] = zeroUdp[14 + 20 + 7] = 0;  // no checksum sent
  Bytes noFcs = Tcp(kClient, kServer, 1025, 80, 10);
  noFcs.resize(noFcs.size() - 4);  // the datagram reaches into the last 4 bytes: not checked
  noFcs[14 + 20 + 20] ^= 0xFF;
  const Case cases[] = {
      {"good TCP", Tcp(kClient, kServer, 1025, 80, 10), -1, 0},
      {"bad TCP", badTcp, -1, kPacketTcpChecksumError},
      {"bad IP header", badIp, -1, kPacketIpChecksumError},
      {"good UDP", Udp(kClient, kServer, 1025, 7000, 10), -1, 0},
      {"bad UDP", badUdp, -1, kPacketUdpChecksumError},
      {"UDP without checksum", zeroUdp, -1, 0},
      {"sliced frame", badTcp, 60, 0},
      {"no room for the FCS", noFcs, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(kEthernet);
    Feed(c.frame, 0, 1000, c.captured);
    ASSERT_EQ(a->AnalysisPacketList.size(), 1u);
    EXPECT_EQ(a->AnalysisPacketList[0].flags & 0x7000, c.flags);
  }
  Reset(kEthernet);
  Feed(Tcp(kClient, kServer, 1025, 80, 10), 1);
  EXPECT_EQ(a->AnalysisPacketList[0].flags & kPacketFrameError, kPacketFrameError);
}

TEST_F(DecoderFixture, TellsRequestsFromRepliesByPort) {
  struct Case { std::uint16_t sport, dport; Bytes payload; std::uint16_t direction; };
  Bytes query(12, 0), response(12, 0);
  response[2] = 0x80;
  Bytes snmpGet(14, 0), snmpResponse(14, 0);
  snmpGet[13] = 0xA0;
  snmpResponse[13] = 0xA2;
  const Case cases[] = {
      {1025, 53, query, kPacketRequest}, {53, 1025, response, kPacketReply}, {5000, 5000, Bytes(20, 0), 0},
      {40000, 7000, Bytes(20, 0), kPacketRequest}, {7000, 40000, Bytes(20, 0), kPacketReply},
      {1025, 137, response, kPacketReply}, {1025, 137, query, kPacketRequest},
      {1025, 161, snmpGet, kPacketRequest}, {161, 1025, snmpResponse, kPacketReply},
  };
  for (const Case& c : cases) {
    Reset(kEthernet);
    Feed(EthernetIp(kB, kA, IpDatagram(kClient, kServer, 17, UdpDatagram(c.sport, c.dport, c.payload))));
    ASSERT_EQ(a->AnalysisPacketList.size(), 1u) << c.sport;
    EXPECT_EQ(a->AnalysisPacketList[0].flags & 3, c.direction) << c.sport << " -> " << c.dport;
  }
}

TEST_F(DecoderFixture, LaterFragmentsTakeTheFirstFragmentsPorts) {
  Feed(Udp(kClient, kServer, 1025, 7000, 100, {.identification = 77}));
  Feed(EthernetIp(kB, kA, IpDatagram(kClient, kServer, 17, Bytes(100, 1), {.identification = 77, .fragmentOffset = 14})));
  Feed(EthernetIp(kB, kA, IpDatagram(kClient, kServer, 17, Bytes(100, 1), {.identification = 99, .fragmentOffset = 14})));
  auto heads = Heads(NetPeer(kClient, kServer));
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(Packets(heads[0]).size(), 2u) << "the second fragment joins the first one's conversation";
  EXPECT_EQ(Head(heads[1]).firstPort, 0);
  EXPECT_EQ(Head(heads[1]).secondPort, 0) << "a fragment whose first part was not seen has ports 0";
}

TEST_F(DecoderFixture, MatchesConversationsByPortsOrKind) {
  // A TCP segment with the ports of an existing UDP conversation joins it.
  Feed(Udp(kClient, kServer, 4000, 5000, 20));
  Feed(Tcp(kClient, kServer, 4000, 5000, 10));
  EXPECT_EQ(Heads(NetPeer(kClient, kServer)).size(), 1u);
  // SPXII conversations match by kind, SPX ones by connection ids.
  Reset(kEthernet);
  IpxAddress x{1, MacOf(10), 0x4001}, y{1, MacOf(11), 0x4002};
  auto spx = [&](bool two, std::uint16_t connection) {
    Bytes d(12, 0);
    d[0] = two ? 0x08 : 0x00;
    Put16(d, 2, connection);
    Put16(d, 4, 0x9999);
    return IpxFrame(kB, kA, 5, y, x, d);
  };
  Feed(spx(true, 1));
  Feed(spx(true, 2));
  Feed(spx(false, 3));
  Feed(spx(false, 4));
  auto heads = Heads(NetPeer(IpxKey(x), IpxKey(y)));
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(Head(heads[0]).transportKind, kKindSpxII);
  EXPECT_EQ(Packets(heads[0]).size(), 2u);
  EXPECT_EQ(Head(heads[1]).firstPort, 3);
  EXPECT_EQ(Head(heads[2]).firstPort, 4);
  EXPECT_EQ(a->ipxAddresses, 2);
  EXPECT_EQ(NetStation(IpxKey(x))->data.family, kFamilyIpx);
}

TEST_F(DecoderFixture, MarksTcpRetransmissionsAndLocallyRoutedCopies) {
  std::uint32_t seq = 1000;
  for (int i = 0; i < 11; ++i, seq += 100) Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = seq}));
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 1000 + 100 * 9}));  // 2 back
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 1000}));            // 12 back: not found
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 1000 + 100 * 10}, {.ttl = 63}, kRouter));  // routed copy
  Feed(Tcp(kClient, kServer, 1025, 80, 0, {.seq = 5000, .window = 0}));
  auto all = Packets(Heads(NetPeer(kClient, kServer))[0]);
  std::vector<const TPacket*> packets;  // without the missing-packet records the gaps added
  for (const TPacket* p : all) {
    if (p->flags != kPacketMissing) packets.push_back(p);
  }
  ASSERT_EQ(packets.size(), 15u);
  EXPECT_EQ(all.size(), 17u) << "jumps back and forth in sequence numbers leave gaps";
  EXPECT_EQ(packets[11]->flags & kPacketRetransmission, kPacketRetransmission);
  EXPECT_EQ(packets[11]->retransmissionDistance, 2);
  EXPECT_EQ(packets[12]->flags & (kPacketRetransmission | kPacketLocallyRouted), 0);
  EXPECT_EQ(packets[13]->flags & (kPacketRetransmission | kPacketLocallyRouted), kPacketLocallyRouted);
  EXPECT_EQ(packets[13]->retransmissionDistance, 4) << "the missing-packet record counts as one examination";
  EXPECT_EQ(packets[14]->flags & kPacketZeroWindow, kPacketZeroWindow);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(packets[i]->flags & 0x0C00, 0) << i;
}

TEST_F(DecoderFixture, InsertsMissingPacketRecords) {
  IpxAddress ws{1, MacOf(10), 0x4003}, server{1, MacOf(11), 0x0451};
  auto ncp = [&](std::uint8_t sequence) {
    Bytes d = {0x22, 0x22, sequence, 0x00, 0x01, 0x00, 72};
    return IpxFrame(kB, kA, 17, server, ws, d);
  };
  Feed(ncp(5));
  Feed(ncp(7));
  Feed(ncp(255));
  Feed(ncp(1));
  auto packets = Packets(Heads(NetPeer(IpxKey(ws), IpxKey(server)))[0]);
  ASSERT_EQ(packets.size(), 6u);  // 5, missing, 7, missing, 255, 1
  EXPECT_EQ(packets[1]->flags, kPacketMissing);
  EXPECT_EQ(packets[1]->capturedLength, 512);
  EXPECT_EQ(packets[1]->packetNumber, 2);
  EXPECT_EQ(packets[2]->sequence, 7);
  EXPECT_EQ(packets[2]->flags & (kPacketRequest | kPacketNcpRead), kPacketRequest | kPacketNcpRead);
  EXPECT_EQ(packets[3]->flags, kPacketMissing);
  EXPECT_EQ(packets[5]->sequence, 1) << "255 then 1 inserts no record";
  // TCP: a gap of more than one byte beyond the expected sequence number.
  Reset(kEthernet);
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 1000}));
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 1101}));  // seq + payload + 1: no gap
  Feed(Tcp(kClient, kServer, 1025, 80, 100, {.seq = 1500}));
  auto tcp = Packets(Heads(NetPeer(kClient, kServer))[0]);
  ASSERT_EQ(tcp.size(), 4u);
  EXPECT_EQ(tcp[2]->flags, kPacketMissing);
}

TEST_F(DecoderFixture, NcpRetransmissions) {
  IpxAddress ws{1, MacOf(10), 0x4003}, server{1, MacOf(11), 0x0451};
  auto ncp = [&](std::uint8_t sequence, std::uint8_t hops) {
    return IpxFrame(kB, kA, 17, server, ws, Bytes{0x22, 0x22, sequence, 0x00, 0x01, 0x00, 72}, hops);
  };
  Feed(ncp(5, 0));
  Feed(ncp(5, 0), 0, 2000000);   // again within 10 s
  Feed(ncp(5, 1));               // one more hop
  Feed(ncp(5, 1), 0, 20000000);  // after 20 s
  auto packets = Packets(Heads(NetPeer(IpxKey(ws), IpxKey(server)))[0]);
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[1]->flags & 0x0C00, kPacketRetransmission);
  EXPECT_EQ(packets[2]->flags & 0x0C00, kPacketLocallyRouted);
  EXPECT_EQ(packets[3]->flags & 0x0C00, 0);
}

TEST_F(DecoderFixture, RegistersNamesFromDnsAnswers) {
  // Response: question "www.example", a CNAME answer, then an A record for the CNAME's target.
  Bytes dns = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0};
  Append(dns, {3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 1, 0, 1});
  Append(dns, {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 6, 4, 'h', 'o', 's', 't', 0});   // CNAME
  Append(dns, {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 9});              // A 10.0.0.9
  Feed(EthernetIp(kB, kA, IpDatagram(kServer, kClient, 17, UdpDatagram(53, 1025, dns))));
  // The walk goes on 16 bytes after a CNAME's type field, which fits 6 bytes of CNAME data; with
  // 4 bytes it lands 2 bytes late and the A record behind is not read.
  Bytes dns2 = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0};
  Append(dns2, {3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 1, 0, 1});
  Append(dns2, {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 4, 1, 'h', 0xC0, 0x0C});       // CNAME
  Append(dns2, {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 8});              // A 10.0.0.8
  Feed(EthernetIp(kB, kA, IpDatagram(kServer, kClient, 17, UdpDatagram(53, 1025, dns2))));
  const std::uint8_t nine[] = {10, 0, 0, 9}, eight[] = {10, 0, 0, 8};
  EXPECT_EQ(LookupName(*a, std::span<const std::uint8_t>(nine, 4)), "www.example");
  EXPECT_EQ(LookupName(*a, std::span<const std::uint8_t>(eight, 4)), "");
  // A second name for the same address is ignored.
  AddNameEntry(*a, "other", std::span<const std::uint8_t>(nine, 4));
  EXPECT_EQ(LookupName(*a, std::span<const std::uint8_t>(nine, 4)), "www.example");
}

TEST_F(DecoderFixture, RegistersSapAndNetbiosNames) {
  IpxAddress server{0x10, MacOf(20), 0x0452}, client{0x10, MacOf(21), 0x0452};
  Bytes sap = {0x00, 0x02};  // response type
  auto entry = [&](const std::string& name, std::uint8_t node, std::uint16_t hops) {
    Bytes e(64, 0);
    Put16(e, 0, 0x0004);
    std::copy(name.begin(), name.end(), e.begin() + 2);
    Put32(e, 50, 0x10);
    e[54 + 5] = node;
    Put16(e, 62, hops);
    return e;
  };
  Append(sap, entry("FS1", 0x31, 1));
  Append(sap, entry("PRINTQ", 0x32, 2));
  // An IPX length far beyond the frame: the walk stops at the captured bytes.
  Feed(IpxFrame(kB, kA, 4, client, server, sap, 0, 0xFFFF));
  Bytes fs1 = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0x31};
  Bytes printq = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0x32};
  EXPECT_EQ(LookupName(*a, fs1), "FS1");
  EXPECT_EQ(LookupName(*a, printq), "PRINTQ");
  EXPECT_EQ(LookupName(*a, Address6::From(kA.data(), 6)), "FS1") << "a server one hop away names its DLC address";
  // NetBIOS over IPX: a name claim registers the name for the sender's network address.
  IpxAddress nbSource{0x10, MacOf(22), 0x0455}, nbTarget{0x10, MacOf(23), 0x0455};
  Bytes nb(34 + 16, 0);
  nb[1] = 2;  // name type: claim
  const std::string name = "PC22            ";
  std::copy(name.begin(), name.end(), nb.begin() + 34);
  Feed(IpxFrame(kB, kA, 4, nbTarget, nbSource, nb));
  EXPECT_EQ(LookupName(*a, IpxKey(nbSource)), "PC22");
  // A name padded with NULs and holding control bytes: shown as the analyzer's name table shows
  // it, never as raw bytes; a name of NULs and blanks alone names nothing.
  IpxAddress padded{0x10, MacOf(24), 0x0455}, blank{0x10, MacOf(25), 0x0455};
  Bytes nul(34 + 16, 0);
  nul[1] = 2;
  nul[34] = 'P';
  nul[35] = 'C';
  nul[36] = 0x07;
  Feed(IpxFrame(kB, kA, 4, nbTarget, padded, nul));
  EXPECT_EQ(LookupName(*a, IpxKey(padded)), "PC??????????????");
  Bytes none(34 + 16, ' ');
  std::fill(none.begin(), none.begin() + 34, 0);
  none[1] = 2;
  Feed(IpxFrame(kB, kA, 4, nbTarget, blank, none));
  EXPECT_EQ(LookupName(*a, IpxKey(blank)), "");
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// The IP header's checksum made right again after a field changed.
void FixIpChecksum(Bytes& frame, std::size_t ip = 14) {
  frame[ip + 10] = frame[ip + 11] = 0;
  const std::size_t length = static_cast<std::size_t>(frame[ip] & 0x0F) * 4;
  Put16(frame, ip + 10, zw::InternetChecksum(zw::ByteView(frame.data() + ip, length), true, 0));
}

// Faults seen reading real Linux captures: a host's own unpadded short frames, NetBIOS ports
// judged at a fixed offset, a first fragment's transport checksum.
TEST_F(DecoderFixture, LinuxCaptureFramesReachTheNetworkStage) {
  struct Case {
    const char* name;
    Bytes frame;
    ProtocolFamily family;
    std::uint16_t flags;  // checksum flags of the packet record
  };
  // A UDP datagram without data: 42 bytes and the check sequence, under 58.
  const Bytes shortUdp = Udp(kClient, kServer, 1025, 7000, 0);
  // Replies of a server on port 139, and a land packet to and from port 139.
  const Bytes netbiosReply = Tcp(kServer, kClient, 139, 40000, 10);
  const Bytes land = Tcp(kClient, kClient, 139, 139, 0, {.flags = kTcpSyn});
  // IP options: the word at offset 20 of the header is not a port.
  Bytes withOptions = EthernetIp(kB, kA, IpDatagram(kClient, kServer, 6, TcpSegment(1025, 80, 10), {.headerLength = 24}));
  withOptions[14 + 20] = 0;
  withOptions[14 + 21] = 139;
  FixIpChecksum(withOptions);
  // An ICMP echo whose type and code read 137 as a word.
  Bytes icmp = EthernetIp(kB, kA, IpDatagram(kClient, kServer, 1, IcmpEcho(0, 0x89, 8)));
  icmp[14 + 20] = 0x00;
  icmp[14 + 21] = 0x89;
  // A first fragment: its UDP checksum covers data in later fragments.
  Bytes firstFragment = Udp(kClient, kServer, 1025, 7000, 100);
  firstFragment[14 + 6] |= 0x20;
  firstFragment[14 + 20 + 8] ^= 0xFF;
  FixIpChecksum(firstFragment);
  Bytes unfragmentedBad = Udp(kClient, kServer, 1025, 7000, 100);
  unfragmentedBad[14 + 20 + 8] ^= 0xFF;
  const Case cases[] = {
      {"short UDP", shortUdp, kFamilyIp, 0},
      {"reply from port 139", netbiosReply, kFamilyNetbiosIp, 0},
      {"land packet on port 139", land, kFamilyNetbiosIp, 0},
      {"IP options before the ports", withOptions, kFamilyIp, 0},
      {"ICMP reading 137", icmp, kFamilyIp, 0},
      {"UDP first fragment", firstFragment, kFamilyIp, 0},
      {"UDP whole datagram, bad checksum", unfragmentedBad, kFamilyIp, kPacketUdpChecksumError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(kEthernet);
    Feed(c.frame);
    EXPECT_EQ(a->protocolTable[c.family].packets, 1);
    // In the IP peers and conversations.
    ASSERT_EQ(a->AnalysisPacketList.size(), 1u);
    EXPECT_EQ(a->AnalysisPacketList[0].flags & 0x7000, c.flags);
    const Ip4 src{c.frame[26], c.frame[27], c.frame[28], c.frame[29]};
    const Ip4 dst{c.frame[30], c.frame[31], c.frame[32], c.frame[33]};
    EXPECT_NE(NetPeer(src, dst), nullptr);
  }
}

}  // namespace
}  // namespace tw::test
