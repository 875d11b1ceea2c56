// The per-packet decoder's first stage: DLC classification, frame classes and sizes, the error
// ring, time accounting and the station and peer accounting.

#include "expert/decode/FrameDecoder.h"

#include <gtest/gtest.h>

#include "expert/testing/DecoderTestSupport.h"
#include "platform/testing/XorShift.h"

namespace tw::test {
namespace {

const Mac kC = MacOf(3);
const Mac kMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// An Ethernet frame of `length` bytes with type/length word `type` and the bytes from offset 14
// given by `rest` (zero padding after them).
Bytes EtherFrame(std::size_t length, std::uint16_t type, const Bytes& rest = {}, const Mac& dst = kB) {
  Bytes f = EthernetHeader(dst, kA, type);
  Append(f, rest);
  f.resize(length, 0);
  return f;
}

Bytes IpxHeaderBytes(std::uint16_t dstSocket) {
  Bytes b(30, 0);
  Put16(b, 0, 0xFFFF);
  Put16(b, 16, dstSocket);
  return b;
}

struct ClassCase {
  const char* name;
  Bytes frame;
  std::uint8_t error;
  ProtocolFamily family;
  int encapsulationRow;  // FrameClassTable row counted, 0 = none
  std::uint8_t encapsulationBits;
  int histogramSlot;
  std::vector<int> errorRows;  // rows 14-17 counted
};

TEST_F(DecoderFixture, ClassifiesEthernetFrames) {
  Bytes ipNetbios = IpDatagram(IpOf(1), IpOf(2), 17, UdpDatagram(137, 137, 40));
  Bytes llcIpx = {0xE0, 0xE0, 0x03};
  Append(llcIpx, IpxHeaderBytes(0x0455));
  Bytes snapArp = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x06};
  const std::vector<ClassCase> cases = {
      {"1518 bytes is the largest normal frame", EtherFrame(1518, 0x0800), 0, kFamilyIp, 12, 0x01, 6, {}},
      {"1519 bytes is oversize", EtherFrame(1519, 0x0800), 0, kFamilyIp, 12, 0x01, 7, {16}},
      {"40 bytes with an error is a fragment", EtherFrame(40, 0x0800), 1, kFamilyIp, 12, 0x01, 0, {15, 17}},
      {"64 bytes with an error", EtherFrame(64, 0x0800), 1, kFamilyIp, 12, 0x01, 1, {14}},
      {"type 1500 is a length: LLC", EtherFrame(100, 1500, {0x42, 0x42, 0x03}), 0, kFamilyBpdu, 10, 0x02, 1, {}},
      {"type 1501 is Ethernet II, unlisted", EtherFrame(100, 1501), 0, kFamilyOther, 12, 0x01, 1, {}},
      {"raw 802.3 to socket 0x0455", EtherFrame(100, 86, IpxHeaderBytes(0x0455)), 0, kFamilyNetbiosIpx, 13, 0x04, 1, {}},
      {"raw 802.3 IPX", EtherFrame(100, 86, IpxHeaderBytes(0x0451)), 0, kFamilyIpx, 13, 0x04, 1, {}},
      {"LLC DSAP 0xE0 stays IPX", EtherFrame(100, 86, llcIpx), 0, kFamilyIpx, 10, 0x02, 1, {}},
      {"SNAP ARP", EtherFrame(100, 86, snapArp), 0, kFamilyArp, 11, 0x08, 1, {}},
      {"UDP from port 137 is NetBIOS-IP", EthernetIp(kB, kA, ipNetbios), 0, kFamilyNetbiosIp, 12, 0x01, 1, {}},
      {"18 bytes: Other, no encapsulation", EtherFrame(18, 0x0800), 0, kFamilyOther, 0, 0x00, 0, {15}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset(kEthernet);
    Feed(c.frame, c.error);
    const ProtocolRow& row = a->protocolTable[c.family];
    EXPECT_EQ(row.packets, 1);
    EXPECT_EQ(row.bytes, static_cast<std::int32_t>(c.frame.size()));
    EXPECT_EQ(row.encapsulations, c.encapsulationBits);
    for (int r : {10, 11, 12, 13}) EXPECT_EQ(a->frameClassTable[r].count, r == c.encapsulationRow ? 1 : 0) << r;
    for (int r : {14, 15, 16, 17}) {
      bool expected = std::find(c.errorRows.begin(), c.errorRows.end(), r) != c.errorRows.end();
      EXPECT_EQ(a->frameClassTable[r].count, expected ? 1 : 0) << r;
    }
    EXPECT_EQ(a->sizeHistogram[c.histogramSlot], 1);
    EXPECT_EQ(a->errorRing.errorsSeen, !c.errorRows.empty());
    if (!c.errorRows.empty()) {
      EXPECT_EQ(a->errorRing.slots[1].kind, c.errorRows.back());
    }
    EXPECT_EQ(a->frameClassTable[6].count, 1);
    EXPECT_EQ(a->frameClassTable[1].count, static_cast<std::int32_t>(c.frame.size()));
    EXPECT_EQ(a->frameClassTable[2].count, static_cast<std::int32_t>(c.frame.size()));
    // Stations: an 18-byte frame is accounted on its station, with no encapsulation.
    DlcTree::Node* src = Station(kA);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->data.encapsulations, c.encapsulationBits);
    EXPECT_EQ(src->data.frameClasses, c.error ? 0x01 : 0x08);
  }
}

TEST_F(DecoderFixture, CountsBroadcastAndMulticastFrames) {
  Feed(EtherFrame(100, 0x0800, {}, kBroadcast));
  Feed(EtherFrame(200, 0x0800, {}, kMulticast));
  Feed(EtherFrame(300, 0x0800, {}, kMulticast));
  EXPECT_EQ(a->frameClassTable[7].count, 1);
  EXPECT_EQ(a->frameClassTable[8].count, 2);
  EXPECT_EQ(a->frameClassTable[3].count, 100);
  EXPECT_EQ(a->frameClassTable[4].count, 300);
  EXPECT_EQ(a->protocolTable[kFamilyIp].groupPackets, 3);
  EXPECT_EQ(Station(kA)->data.groupFramesSent, 3);
  EXPECT_EQ(a->sample.multicastBytes, 500);
  EXPECT_EQ(a->sample.broadcastPackets, 1);
}

TEST_F(DecoderFixture, ErrorRingKeepsTheLastFourErrorFrames) {
  for (std::uint8_t i = 1; i <= 5; ++i) {
    Bytes f = EtherFrame(70, 0x0800);
    f[11] = i;  // a different source per frame
    Feed(f, 1);
  }
  const ErrorRing& ring = a->errorRing;
  EXPECT_EQ(ring.slots[1].source[5], 5) << "the fifth error frame overwrites slot 1";
  EXPECT_EQ(ring.slots[2].source[5], 2);
  EXPECT_EQ(ring.oldest, 2);
  EXPECT_EQ(ring.next, 2);
  EXPECT_EQ(ring.slots[1].kind, 14);
}

TEST_F(DecoderFixture, CountsFramesSentShortlyAfterAFragment) {
  Feed(EtherFrame(40, 0x0800), 1);            // frame 1: a fragment from A
  Bytes fromB = EthernetHeader(kA, kB, 0x0800);
  fromB.resize(100, 0);
  Feed(fromB);                                // frame 2
  Feed(fromB);                                // frame 3
  Feed(fromB);                                // frame 4: three frames later, not counted
  EXPECT_EQ(a->lastFragmentNumber, 1);
  EXPECT_EQ(Station(kB)->data.framesAfterFragment, 2);
  EXPECT_EQ(Station(kA)->data.framesAfterFragment, 0);
  EXPECT_EQ(Station(kA)->data.errorFramesSent, 1);
}

TEST_F(DecoderFixture, AccountsStationsAndPeers) {
  Feed(EtherFrame(100, 0x0800, {}, kB));       // A -> B
  Feed(EtherFrame(200, 0x0800, {}, kC));       // A -> C
  Feed(EtherFrame(300, 0x0800, {}, kB));       // A -> B
  Bytes fromB = EthernetHeader(kA, kB, 0x0806);
  fromB.resize(64, 0);
  Feed(fromB);                                 // B -> A: B was only a destination so far
  DlcStationNode& sa = Station(kA)->data;
  DlcStationNode& sb = Station(kB)->data;
  EXPECT_EQ(sa.framesSent, 3);
  EXPECT_EQ(sa.bytesSent, 600);
  EXPECT_EQ(sa.framesReceived, 1);
  EXPECT_EQ(sa.role, 3);
  EXPECT_EQ(sb.role, 3);
  EXPECT_EQ(sb.framesReceived, 2);
  EXPECT_EQ(sb.bytesReceived, 400);
  EXPECT_EQ(Station(kC)->data.role, 0);
  EXPECT_EQ(sb.families, (1u << kFamilyIp) | (1u << kFamilyArp));
  EXPECT_EQ(sb.familiesCopy, sb.families) << "a sending station's copies equal its sets";
  EXPECT_EQ(Station(kC)->data.families, 1u << kFamilyIp);
  EXPECT_EQ(Station(kC)->data.familiesCopy, 0u) << "a station seen only as destination has empty copies";
  EXPECT_EQ(a->dlcPeers, 3);
  // A's peer chain in order of first use: B, then C.
  const TDLCPeer& first = a->AnalysisHeadList.Get<TDLCPeer>(sa.firstPeer);
  EXPECT_TRUE(first.destination == Address6::From(kB.data(), 6));
  EXPECT_EQ(first.frames, 2);
  EXPECT_EQ(first.bytes, 400);
  EXPECT_EQ(first.framesPerEncapsulation[kEncapEtype], 2);
  EXPECT_EQ(first.framesPerFamily[kFamilyIp], 2);
  ASSERT_GT(first.next, 0);
  const TDLCPeer& second = a->AnalysisHeadList.Get<TDLCPeer>(first.next);
  EXPECT_TRUE(second.destination == Address6::From(kC.data(), 6));
  EXPECT_EQ(second.next, 0);
}

TEST_F(DecoderFixture, AccumulatesTraceTime) {
  struct Step { double time; double elapsed; };
  // Forward, back 10 s (counted as forward), back 60 s (the time base restarted: the frame's
  // own time is added).
  const Step steps[] = {{5e6, 0}, {6e6, 1e6}, {-4e6 + 6e6, 1e6 + 4e6}, {1e6, 1e6 + 4e6 + 1e6}, {70e6, 70e6}};
  Reset(kEthernet);
  double elapsed = 0;
  for (const Step& s : steps) {
    a->time = s.time;
    Bytes f = EtherFrame(64, 0x0800);
    auto copy = f;
    a->capturedLength = static_cast<std::uint16_t>(f.size());
    a->wireLength = a->capturedLength;
    decoder->ProcessFrame(*a, zw::ByteView(copy.data(), copy.size()), counter);
    (void)elapsed;
  }
  // 5 -> 6: +1; 6 -> 2: back 4 s, +4; 2 -> 1: back 1 s, +1; 1 -> 70: +69.
  EXPECT_DOUBLE_EQ(a->elapsedTraceTime, 1e6 + 4e6 + 1e6 + 69e6);
  Reset(kEthernet);
  for (double t : {100e6, 30e6}) {
    a->time = t;
    Bytes f = EtherFrame(64, 0x0800);
    a->capturedLength = 64;
    decoder->ProcessFrame(*a, zw::ByteView(f.data(), f.size()), counter);
  }
  EXPECT_DOUBLE_EQ(a->elapsedTraceTime, 30e6) << "a jump back of 60 s or more restarts the time base";
}

TEST_F(DecoderFixture, ClosesOneUtilisationSamplePerSecond) {
  Feed(EtherFrame(1000, 0x0800), 0, 0);
  Feed(EtherFrame(1000, 0x0800), 0, 500000);
  EXPECT_EQ(a->sampleCount, 0);
  Feed(EtherFrame(1000, 0x0800), 0, 500000);  // one second after the first frame
  EXPECT_EQ(a->sampleCount, 1);
  EXPECT_EQ(a->sample.packets, 1) << "the frame that closed the sample counts in the next one";
}

TEST_F(DecoderFixture, StopsAtTheStopFrameNumber) {
  a->stopFrameNumber = 2;
  EXPECT_FALSE(Feed(EtherFrame(64, 0x0800)));
  EXPECT_TRUE(Feed(EtherFrame(64, 0x0800)));
}

TEST_F(DecoderFixture, ClassifiesTokenRingFrames) {
  Reset(kTokenRing);
  const Mac allOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Mac functional = {0x80, 0x00, 0x00, 0x00, 0x00, 0x01};
  Bytes llcIp = {0x06, 0x06, 0x03};
  llcIp.resize(40, 0);
  Bytes snapIpx = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0x37};
  Append(snapIpx, IpxHeaderBytes(0x0455));
  Bytes routing = {0x06, 0x30, 0x00, 0x10, 0x00, 0x20};  // r = 6
  Feed(TokenRingFrame(0x40, allOnes, kA, {}, llcIp));
  Feed(TokenRingFrame(0x40, functional, kA, {}, llcIp));
  Feed(TokenRingFrame(0x40, kB, kA, routing, snapIpx));
  EXPECT_EQ(a->frameClassTable[8].count, 1) << "all ones counts as multicast";
  EXPECT_EQ(a->frameClassTable[7].count, 1) << "80 00 00 00 00 01 counts as broadcast";
  EXPECT_EQ(a->routedFrames, 1);
  EXPECT_EQ(a->protocolTable[kFamilyIp].packets, 2);
  EXPECT_EQ(a->protocolTable[kFamilyNetbiosIpx].packets, 1) << "SNAP found behind the 6-byte routing field";
  EXPECT_EQ(a->protocolTable[kFamilyNetbiosIpx].encapsulations, 1u << kEncapSnap);
  DlcTree::Node* source = Station(kA);
  ASSERT_NE(source, nullptr) << "the routing indicator is not part of the source address";
  EXPECT_EQ(source->data.framesSent, 3);
  // MAC frame.
  Bytes mac(30, 0);
  Feed(TokenRingFrame(0x00, kB, kA, {}, mac));
  EXPECT_EQ(a->macFrames, 1);
  EXPECT_EQ(a->protocolTable[kFamilyMac].encapsulations, 1u << kEncapMac);
}

TEST_F(DecoderFixture, RegistersNetbiosLlcNames) {
  Bytes netbios = {0xF0, 0xF0, 0x03, 0x2C, 0x00, 0xFF, 0xEF, 0x01};  // command 0x01 at LLC + 4 + 3
  netbios.resize(3 + 28, 0);
  netbios[3 + 4] = 0x01;
  for (char c : std::string("  WORKSTATION1    ")) netbios.push_back(static_cast<std::uint8_t>(c));
  netbios.resize(3 + 28 + 16);
  Bytes f = EthernetHeader(kBroadcast, kA, static_cast<std::uint16_t>(netbios.size()));
  Append(f, netbios);
  f.resize(80, 0);
  Feed(f);
  EXPECT_EQ(LookupName(*a, Address6::From(kA.data(), 6)), "WORKSTATION1");
}

// Every truncation of every kind of frame decodes without reading past the captured bytes
// (the frames are fed from exactly sized heap copies; AddressSanitizer watches).
TEST_F(DecoderFixture, TruncatedFramesStayInsideTheirBytes) {
  IpxAddress server{1, MacOf(9), 0x0452}, client{2, MacOf(8), 0x4001};
  Bytes sap = {0x00, 0x02, 0x00, 0x04};
  sap.resize(2 + 64, 0x41);
  Bytes dns = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 3, 'w', 'w', 'w', 0, 0, 1, 0, 1,
               0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 7};
  const std::vector<Bytes> frames = {
      EthernetIp(kB, kA, IpDatagram(IpOf(1), IpOf(2), 6, TcpSegment(80, 1025, 100, {.flags = kTcpSyn, .mss = 1460}))),
      EthernetIp(kB, kA, IpDatagram(IpOf(1), IpOf(2), 17, UdpDatagram(53, 1025, dns))),
      EthernetIp(kB, kA, IpDatagram(IpOf(1), IpOf(2), 1, IcmpEcho(8, 1))),
      IpxFrame(kB, kA, 4, client, server, sap, 0, 0xFFFF),
      IpxFrame(kB, kA, 17, server, client, Bytes{0x22, 0x22, 0x05, 0x00, 0x01, 0x00, 72}),
      IpxFrame(kB, kA, 4, IpxAddress{1, MacOf(9), 0x0455}, client, Bytes(70, 0x02)),
  };
  for (std::size_t k = 0; k < frames.size(); ++k) {
    for (std::size_t n = 0; n <= frames[k].size(); ++n) {
      Feed(frames[k], 0, 10, static_cast<int>(n));
    }
  }
  Reset(kTokenRing);
  Bytes soft(60, 0x01);
  soft[17 - 14] = 0x29;
  const Mac rem = {0xC0, 0, 0, 0, 0, 0x08};
  const std::vector<Bytes> ring = {
      TokenRingFrame(0x00, rem, kA, {}, soft),
      TokenRingFrame(0x40, kB, kA, {0x1F, 0x30}, Bytes(40, 0xAA)),
  };
  for (const Bytes& f : ring) {
    for (std::size_t n = 0; n <= f.size(); ++n) Feed(f, 0, 10, static_cast<int>(n));
  }
  EXPECT_GT(a->frameClassTable[6].count, 0);
}

// Damaged copies of real-looking frames (random bytes changed, random lengths) on both media:
// the decoder keeps to the captured bytes and its model stays consistent.
TEST_F(DecoderFixture, DamagedFramesStayInsideTheirBytes) {
  Bytes dns = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 3, 0, 0, 0, 0, 3, 'w', 'w', 'w', 0, 0, 1, 0, 1,
               0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 7};
  IpxAddress server{1, MacOf(9), 0x0452}, client{2, MacOf(8), 0x0453};
  const std::vector<Bytes> seeds = {
      EthernetIp(kB, kA, IpDatagram(IpOf(1), IpOf(2), 6, TcpSegment(80, 1025, 40, {.flags = kTcpSyn, .mss = 1460}))),
      EthernetIp(kB, kA, IpDatagram(IpOf(1), IpOf(2), 17, UdpDatagram(53, 1025, dns))),
      EthernetIp(kB, kA, IpDatagram(IpOf(1), IpOf(2), 17, UdpDatagram(1025, 161, 30))),
      IpxFrame(kB, kA, 4, client, server, Bytes(140, 0x41)),
      IpxFrame(kB, kA, 5, server, client, Bytes(20, 0x08)),
      IpxFrame(kB, kA, 17, server, client, Bytes{0x77, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0}),
  };
  zw::test::XorShift64 next(0x2545F4914F6CDD1Dull);
  for (std::uint8_t topology : {kEthernet, kTokenRing}) {
    Reset(topology);
    for (int round = 0; round < 3000; ++round) {
      Bytes f = seeds[next() % seeds.size()];
      if (topology == kTokenRing) f.insert(f.begin(), {0x10, static_cast<std::uint8_t>(next() & 0x7F)});
      for (int k = static_cast<int>(next() % 8); k > 0; --k) f[next() % f.size()] = static_cast<std::uint8_t>(next());
      if (next() % 4 == 0) f.resize(next() % (f.size() + 1));
      Feed(f, static_cast<std::uint8_t>(next() % 8 == 0), 10);
    }
    EXPECT_EQ(a->frameClassTable[6].count, 3000);
    // Every conversation chain links back and forth consistently.
    for (std::size_t i = 0; i < a->AnalysisPacketList.size(); ++i) {
      const TPacket& p = a->AnalysisPacketList[static_cast<std::int32_t>(i)];
      if (p.next >= 0) {
        EXPECT_EQ(a->AnalysisPacketList[p.next].previous, static_cast<std::int32_t>(i));
      }
    }
  }
}

// A short frame decodes the same whatever an earlier, longer frame left in the packet buffer.
TEST_F(DecoderFixture, ShortFramesIgnoreStaleBufferBytes) {
  auto classify = [&](bool stale) {
    Reset(kEthernet);
    a->packetBuffer.fill(0);
    if (stale) {  // an earlier frame left a UDP source port of 137 where a longer frame has it
      a->packetBuffer[34] = 0x00;
      a->packetBuffer[35] = 0x89;
    }
    Bytes f = EtherFrame(20, 0x0800);
    TraceFrame frame;
    frame.bytes = f;
    frame.capturedLength = frame.wireLength = 20;
    decoder->ProcessPacket(*a, frame, counter);
    return a->protocolTable[kFamilyIp].packets;
  };
  EXPECT_EQ(classify(false), 1);
  EXPECT_EQ(classify(true), 1);
}

}  // namespace
}  // namespace tw::test
