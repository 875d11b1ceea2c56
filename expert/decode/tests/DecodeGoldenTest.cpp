// Pins the whole decoded model of a few traces: every record of both lists, every tree node
// (key, payload, shape) and every table of the analysis state, folded into one digest. The
// decoder's look-ups and storage may change; what it produces may not. A changed digest means
// a changed result: find the field that moved before updating a pinned value.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "expert/decode/FrameDecoder.h"
#include "expert/model/Model.h"
#include "expert/readers/TraceReader.h"
#include "expert/benchmarks/MixedTrace.h"
#include "platform/MessageBox.h"
#include "platform/testing/XorShift.h"

namespace tw::test {
namespace {

// FNV-1a over the values fed to it one by one (never over raw structs: padding is not data).
class Digest {
 public:
  template <typename T>
  void Add(const T& v) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    for (unsigned char c : raw) {
      h_ ^= c;
      h_ *= 0x100000001B3ull;
    }
  }
  template <std::size_t N>
  void Add(const ShortString<N>& s) {
    Add(s.length);
    for (std::size_t i = 0; i < s.length; ++i) Add(s.bytes[i]);
  }
  template <typename T, std::size_t N>
  void Add(const std::array<T, N>& values) {
    for (const T& v : values) Add(v);
  }
  std::uint64_t value() const noexcept { return h_; }

 private:
  std::uint64_t h_ = 0xCBF29CE484222325ull;
};

void AddRecord(Digest& d, const TMACInfo& m) {
  d.Add(m.upstreamNeighbour); d.Add(static_cast<std::int16_t>(m.vendorIndex)); d.Add(m.softErrors); d.Add(m.next);
}
void AddRecord(Digest& d, const TDLCPeer& p) {
  d.Add(p.destination); d.Add(p.frameClasses); d.Add(p.families); d.Add(p.encapsulations); d.Add(p.frames);
  d.Add(p.bytes); d.Add(p.framesPerEncapsulation); d.Add(p.framesPerFamily); d.Add(p.next);
}
void AddRecord(Digest& d, const TNetPeer& p) {
  d.Add(p.destination); d.Add(p.transportKinds); d.Add(p.hops); d.Add(p.firstTransHead); d.Add(p.packets);
  d.Add(p.bytes); d.Add(p.packetsPerKind); d.Add(p.next);
}
void AddRecord(Digest& d, const TTransHead& t) {
  d.Add(t.transportKind); d.Add(t.firstPort); d.Add(t.secondPort); d.Add(t.firstPacket); d.Add(t.next);
}
void AddRecord(Digest& d, const TNameHead& n) { d.Add(n.name); }
void AddRecord(Digest& d, const TPacket& p) {
  d.Add(p.time); d.Add(p.capturedLength); d.Add(p.packetNumber); d.Add(p.sourceDlc); d.Add(p.networkHeaderIndex);
  d.Add(p.networkHeaderLength); d.Add(p.networkLength); d.Add(p.ipIdentification); d.Add(p.transportHeaderLength);
  d.Add(p.sequence); d.Add(p.acknowledgement); d.Add(p.window); d.Add(p.tcpFlags); d.Add(p.hops);
  d.Add(p.ncpFunction); d.Add(p.flags); d.Add(p.tcpMss); d.Add(p.retransmissionDistance); d.Add(p.previous);
  d.Add(p.next);
}
void AddPayload(Digest& d, const DlcStationNode& s) {
  d.Add(static_cast<std::int16_t>(s.vendorIndex)); d.Add(s.framesSent); d.Add(s.bytesSent); d.Add(s.framesReceived); d.Add(s.bytesReceived);
  d.Add(s.groupFramesSent); d.Add(s.errorFramesSent); d.Add(s.framesAfterFragment); d.Add(s.firstPeer);
  d.Add(s.role); d.Add(s.frameClasses); d.Add(s.frameClassesCopy); d.Add(s.softErrorKinds); d.Add(s.families);
  d.Add(s.familiesCopy); d.Add(s.encapsulations); d.Add(s.encapsulationsCopy); d.Add(s.firstMacInfo);
}
void AddPayload(Digest& d, const NetStationNode& s) {
  d.Add(s.firstDlcStation != nullptr);
  if (s.firstDlcStation) d.Add(s.firstDlcStation->key);
  d.Add(s.packetsSent); d.Add(s.bytesSent); d.Add(s.packetsReceived); d.Add(s.bytesReceived); d.Add(s.firstPeer);
  d.Add(s.role); d.Add(s.transportKinds); d.Add(s.transportKindsCopy); d.Add(s.family);
}
void AddPayload(Digest& d, const NameNode& s) { d.Add(s.nameHead); }

// Every node in key order with its payload, its colour and its children's keys (the in-order
// keys and each node's children fix the shape).
template <typename Tree>
void AddTree(Digest& d, const Tree& tree) {
  d.Add(tree.size());
  tree.ForEachInOrder([&](auto& node) {
    d.Add(node.key);
    AddPayload(d, node.data);
    d.Add(node.red);
    for (auto* child : {node.left, node.right}) {
      d.Add(child == tree.sentinel());
      if (child != tree.sentinel()) d.Add(child->key);
    }
  });
}

// Vendor entry numbers are hashed at 16 bits, the width the digests below were taken with (the
// vendor table has no cap now; these traces carry no vendor).
std::uint64_t ModelDigest(const TracewiseAnalysis& a) {
  Digest d;
  d.Add(a.AnalysisHeadList.size());
  for (std::size_t i = 0; i < a.AnalysisHeadList.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    if (const auto* m = a.AnalysisHeadList.TryGet<TMACInfo>(index)) { d.Add(0); AddRecord(d, *m); }
    if (const auto* p = a.AnalysisHeadList.TryGet<TDLCPeer>(index)) { d.Add(1); AddRecord(d, *p); }
    if (const auto* p = a.AnalysisHeadList.TryGet<TNetPeer>(index)) { d.Add(2); AddRecord(d, *p); }
    if (const auto* t = a.AnalysisHeadList.TryGet<TTransHead>(index)) { d.Add(3); AddRecord(d, *t); }
    if (const auto* n = a.AnalysisHeadList.TryGet<TNameHead>(index)) { d.Add(4); AddRecord(d, *n); }
  }
  d.Add(a.AnalysisPacketList.size());
  for (std::size_t i = 0; i < a.AnalysisPacketList.size(); ++i) AddRecord(d, a.AnalysisPacketList[static_cast<std::int32_t>(i)]);
  AddTree(d, a.dlcTree);
  AddTree(d, a.netTree);
  AddTree(d, a.nameTree);

  for (const FrameClassRow& r : a.frameClassTable) { d.Add(r.count); d.Add(r.second); d.Add(r.third); d.Add(r.fourth); }
  d.Add(a.sizeHistogram);
  for (const ProtocolRow& r : a.protocolTable) {
    d.Add(r.packets); d.Add(r.groupPackets); d.Add(r.bytes); d.Add(r.encapsulations); d.Add(r.otherSet);
  }
  for (const ErrorRingSlot& s : a.errorRing.slots) { d.Add(s.source); d.Add(s.kind); }
  d.Add(a.errorRing.oldest); d.Add(a.errorRing.next); d.Add(a.errorRing.errorsSeen);
  for (const SoftErrorTotal& s : a.softErrorTotals) { d.Add(s.sum); d.Add(s.second); d.Add(s.third); d.Add(s.fourth); }
  d.Add(a.ringPollTable.count);
  for (const RingPollEntry& e : a.ringPollTable.entries) {
    d.Add(e.address); d.Add(e.flags); d.Add(e.seenThisCycle); d.Add(e.vendorIndex); d.Add(e.firstMacInfo);
    d.Add(e.x); d.Add(e.y);
  }
  for (const FragmentPortEntry& e : a.fragmentPortTable.entries) {
    d.Add(e.ipIdentification); d.Add(e.sourcePort); d.Add(e.destinationPort);
  }
  d.Add(a.fragmentPortTable.last);
  d.Add(a.dlcStations); d.Add(a.dlcPeers); d.Add(a.routedFrames); d.Add(a.macFrames); d.Add(a.lastFragmentNumber);
  d.Add(a.stationAccounting); d.Add(a.networkHeaderIndex); d.Add(a.ipAddresses); d.Add(a.ipSenders);
  d.Add(a.ipxAddresses); d.Add(a.ipxSenders);
  for (std::size_t port = 0; port < a.listeningPorts.size(); ++port) {
    if (a.listeningPorts.test(port)) d.Add(port);
  }
  d.Add(a.sampleCount);
  d.Add(a.sample.packets); d.Add(a.sample.broadcastPackets); d.Add(a.sample.multicastPackets);
  d.Add(a.sample.errorPackets); d.Add(a.sample.bytes); d.Add(a.sample.broadcastBytes); d.Add(a.sample.multicastBytes);
  d.Add(a.totalBytes); d.Add(a.totalBroadcastBytes); d.Add(a.totalMulticastBytes);
  for (const UtilizationEntry& e : a.utilizationTable) { d.Add(e.figure); d.Add(e.second); d.Add(e.further); }
  d.Add(a.packetsProcessed); d.Add(a.elapsedTraceTime); d.Add(a.previousFrameTime); d.Add(a.sampleStartTime);
  d.Add(a.errorFlag);
  return d.value();
}

struct Frames {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<double> times;
  std::vector<std::uint8_t> errors;
};

Frames MixedFrames(std::size_t count) {
  bench::MixedTrace t;
  bench::Generator(t).Run(count);
  Frames f;
  for (std::size_t i = 0; i < t.size(); ++i) {
    f.bytes.emplace_back(t.bytes.begin() + static_cast<std::ptrdiff_t>(t.offsets[i]),
                         t.bytes.begin() + static_cast<std::ptrdiff_t>(t.offsets[i + 1]));
    f.times.push_back(t.times[i]);
    f.errors.push_back(0);
  }
  return f;
}

// The mixed frames damaged and repeated from a fixed seed: earlier frames sent again (the
// retransmission, routed-copy and gap tests), frames cut short, header bytes changed, error
// frames and time steps backwards.
Frames DamagedFrames(std::size_t count) {
  Frames in = MixedFrames(count);
  Frames out;
  zw::test::XorShift64 next(0x2545F4914F6CDD1Dull);
  for (std::size_t i = 0; i < in.bytes.size(); ++i) {
    std::vector<std::uint8_t> frame = in.bytes[i];
    double time = in.times[i];
    std::uint8_t error = 0;
    const std::uint64_t r = next() % 100;
    if (r < 10 && i > 0) {
      std::size_t back = 1 + next() % std::min<std::size_t>(i, 40);
      frame = in.bytes[i - back];
      if (next() % 2 && frame.size() > 22) frame[22] = static_cast<std::uint8_t>(frame[22] + 1);  // TTL
      if (next() % 2) frame[6 + next() % 6] ^= 0x40;  // another sender
    } else if (r < 16) {
      frame.resize(next() % (frame.size() + 1));
    } else if (r < 26) {
      for (int k = 0; k < 3 && !frame.empty(); ++k) frame[next() % std::min<std::size_t>(frame.size(), 80)] = static_cast<std::uint8_t>(next());
    } else if (r < 29) {
      error = 1;
    } else if (r < 30) {
      time -= static_cast<double>(next() % 120000000);
    } else if (r < 32) {
      frame.resize(frame.size() + 1500 + next() % 200, 0x55);  // oversized
    } else if (r < 35 && i > 2) {
      std::vector<std::uint8_t> previous = in.bytes[i - 1 - next() % 3];  // a stretch skipped
      frame = previous;
      if (frame.size() > 41) frame[41] = static_cast<std::uint8_t>(frame[41] + 7);  // TCP sequence, low byte
    }
    out.bytes.push_back(std::move(frame));
    out.times.push_back(time);
    out.errors.push_back(error);
  }
  return out;
}

std::uint64_t DecodeDigest(const Frames& frames, std::uint8_t topology) {
  auto a = std::make_unique<TracewiseAnalysis>();
  a->topology = topology;
  FrameDecoder decoder;
  decoder.StartRead(*a);
  std::int32_t counter = 0;
  for (std::size_t i = 0; i < frames.bytes.size(); ++i) {
    const auto& b = frames.bytes[i];
    // An exactly sized copy, so that AddressSanitizer sees a read past the frame.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[b.size() + (b.empty() ? 1 : 0)]);
    if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
    a->time = frames.times[i];
    a->capturedLength = static_cast<std::uint16_t>(b.size());
    a->wireLength = static_cast<std::uint16_t>(b.size() + (i % 7 == 0 ? 4 : 0));
    a->errorFlag = frames.errors[i];
    decoder.ProcessFrame(*a, zw::ByteView(copy.get(), b.size()), counter);
  }
  MarkAllServerDirections(*a, a->netTree.root());
  return ModelDigest(*a);
}

TEST(DecodeGoldenTest, GeneratedMixedTrace) {
  EXPECT_EQ(DecodeDigest(MixedFrames(40000), kEthernet), 0x601D5A242058B096ull);
}

TEST(DecodeGoldenTest, DamagedAndRepeatedFrames) {
  const Frames frames = DamagedFrames(30000);
  // Damaged frames under 58 bytes reach the network stage as well. The skipped stretches make
  // missing-packet records, which keep their flags when the directions are marked.
  EXPECT_EQ(DecodeDigest(frames, kEthernet), 0xC7C7167C5854DD55ull);
  EXPECT_EQ(DecodeDigest(frames, kTokenRing), 0xD6210EFDAB020C1Full);
}

TEST(DecodeGoldenTest, FixtureTraces) {
  struct Case {
    const char* file;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"conversation_trace.enc", 0x98C4C2D890DD4C2Aull},
      {"tokenring.trc", 0x70DC035F569C4C6ull},
      {"veth.enc", 0xC8F2C6C1D1A5F725ull},
      {"veth-sliced.enc", 0xC8F2C6C1D1A5F725ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto a = std::make_unique<TracewiseAnalysis>();
    FrameDecoder decoder;
    zw::RecordingMessageSink messages;
    TraceEnvironment env;
    env.sink = &decoder;
    env.messages = &messages;
    a->tracePath = std::string(ZW_EXPERT_TEST_DATA) + "/" + c.file;
    bool error = false;
    a->formatCode = DetectTraceFormat(*a, a->tracePath, error, env);
    ASSERT_FALSE(error);
    a->topology = DetectTraceTopology(*a, a->formatCode, a->tracePath, error, env);
    ASSERT_FALSE(error);
    ReadTraceFile(*a, false, env);
    EXPECT_GT(a->framesRead, 0);
    EXPECT_EQ(ModelDigest(*a), c.digest);
  }
}

}  // namespace
}  // namespace tw::test
