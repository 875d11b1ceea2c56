// The per-packet decoder, first stage: entry, time accounting, the Ethernet and Token Ring DLC
// stages, the protocol families and the station accounting.

#include "expert/decode/FrameDecoder.h"

#include <algorithm>
#include <cstdlib>

#include "expert/decode/NetDecoder.h"
#include "expert/decode/TokenRingMac.h"

namespace tw {
namespace {

constexpr double kSampleInterval = 1000000.0;   // one utilisation sample per second
constexpr double kTimeRestart = 60000000.0;     // a backward jump this large restarts the time base

// The frame-class set bit of a frame class.
std::uint8_t ClassBit(std::uint8_t frameClass) { return static_cast<std::uint8_t>(1u << (frameClass & 7)); }

bool IsNetbiosPort(std::uint16_t port) { return port >= 137 && port <= 139; }

// NetBIOS over IP: a TCP or UDP first fragment from or to port 137-139, its ports read after
// the header's real length.
bool IsNetbiosIp(const FrameBytes& frame, std::size_t ip) {
  const std::uint8_t protocol = frame.U8(ip + 9);
  if (protocol != 6 && protocol != 17) return false;
  if ((frame.BE16(ip + 6) & 0x1FFF) != 0) return false;
  const std::size_t ports = ip + static_cast<std::size_t>(frame.U8(ip) & 0x0F) * 4;
  return IsNetbiosPort(frame.BE16(ports)) || IsNetbiosPort(frame.BE16(ports + 2));
}

ProtocolFamily IpxOrNetbios(const FrameBytes& frame, std::size_t ipx) {
  return frame.BE16(ipx + 16) == 0x0455 ? kFamilyNetbiosIpx : kFamilyIpx;
}

// Trailing and leading blanks removed.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

ProtocolFamily EthertypeFamily(std::uint16_t type, const FrameBytes& frame, std::size_t networkHeader) {
  if (type == 0x0600 || type == 0x0601 || type == 0x0807) return kFamilyXns;
  if (type == 0x0800) return IsNetbiosIp(frame, networkHeader) ? kFamilyNetbiosIp : kFamilyIp;
  if (type == 0x0806 || type == 0x8035) return kFamilyArp;
  if (type == 0x0BAD) return kFamilyVines;
  if (type == 0x6004) return kFamilyLat;
  if (type == 0x6007) return kFamilyLavc;
  if ((type >= 0x6000 && type <= 0x6009) || (type >= 0x8039 && type <= 0x8042) || type == 0x9000) return kFamilyDecnet;
  if (type == 0x8038) return kFamilyBpdu;
  if (type == 0x809B || (type >= 0x80F2 && type <= 0x80F4)) return kFamilyAppletalk;
  if (type == 0x8137) return IpxOrNetbios(frame, networkHeader);
  return kFamilyOther;
}

ProtocolFamily SapFamily(std::uint8_t dsap, const FrameBytes& frame, std::size_t networkHeader) {
  switch (dsap) {
    case 0x03: case 0x04: case 0x05: case 0x08: case 0x0C: return kFamilySna;
    case 0x06: return kFamilyIp;
    case 0x10: return IpxOrNetbios(frame, networkHeader);
    case 0x20: case 0x34: case 0xEC: case 0xFE: return kFamilyIso;
    case 0x42: return kFamilyBpdu;
    case 0x80: return kFamilyXns;
    case 0x98: return kFamilyArp;
    case 0xBC: return kFamilyVines;
    case 0xE0: return kFamilyIpx;
    case 0xF0: return kFamilyNetbiosLlc;
    default: return kFamilyOther;
  }
}

void FrameDecoder::StartRead(TracewiseAnalysis& analysis) {
  analysis_ = &analysis;
  index_.Clear();
  index_.headListSize = analysis.AnalysisHeadList.size();
  index_.packetListSize = analysis.AnalysisPacketList.size();
}

void FrameDecoder::CheckFreshRead(TracewiseAnalysis& a) {
  if (&a != analysis_ || a.packetsProcessed == 0 || a.AnalysisHeadList.size() < index_.headListSize ||
      a.AnalysisPacketList.size() < index_.packetListSize) {
    StartRead(a);
  }
}

bool FrameDecoder::ProcessPacket(TracewiseAnalysis& a, const TraceFrame& frame, std::int32_t& frameCounter) {
  PlaceFrame(a, frame);
  std::size_t captured = std::min<std::size_t>(a.capturedLength, a.packetBuffer.size());
  return ProcessFrame(a, zw::ByteView(a.packetBuffer.data(), captured), frameCounter);
}

void FrameDecoder::AccumulateTraceTime() {
  TracewiseAnalysis& a_ = *analysis_;
  double t = a_.time;
  if (a_.packetsProcessed == 1) {
    a_.elapsedTraceTime = 0;
    a_.previousFrameTime = t;
    a_.sampleStartTime = t;
  } else {
    double prev = a_.previousFrameTime;
    if (prev <= t) {
      a_.elapsedTraceTime += t - prev;
    } else if (prev - t < kTimeRestart) {
      a_.elapsedTraceTime += prev - t;
    } else {
      a_.elapsedTraceTime += t;  // the time base restarted
    }
    a_.previousFrameTime = t;
  }
  if (t - a_.sampleStartTime >= kSampleInterval) {
    CloseUtilizationSample(a_);
    a_.sampleStartTime = t;
  }
}

bool FrameDecoder::ProcessFrame(TracewiseAnalysis& analysis, zw::ByteView bytes, std::int32_t& frameCounter) {
  CheckFreshRead(analysis);
  TracewiseAnalysis& a_ = *analysis_;
  if (a_.probeOnly) {
    ++frameCounter;
    AddCount(a_.packetsProcessed, 1);
    return true;
  }
  ++frameCounter;
  AddCount(a_.packetsProcessed, 1);
  AccumulateTraceTime();

  FrameContext f;
  // The frame's whole length is counted; a frame longer than the buffer is analysed from the
  // bytes the buffer holds.
  f.length = a_.capturedLength;
  f.frame = FrameBytes(bytes.Sub(0, f.length));
  f.packetNumber = frameCounter;
  if (a_.statusFlag) a_.errorFlag = 1;
  f.error = a_.errorFlag != 0;

  FrameClassRow& smallest = a_.frameClassTable[1];
  if (std::abs(static_cast<std::int64_t>(smallest.count)) > f.length) smallest.count = f.length;
  a_.frameClassTable[2].count = std::max<std::int32_t>(a_.frameClassTable[2].count, f.length);
  AddCount(a_.sample.bytes, f.length);

  if (a_.topology == kTokenRing) {
    TokenRingStage(f);
  } else {
    EthernetStage(f);
  }

  ProtocolRow& row = a_.protocolTable[f.family];
  AddCount(row.packets, 1);
  if (f.group) AddCount(row.groupPackets, 1);
  AddCount(row.bytes, f.length);
  if (f.encapsulation != kEncapNone) AddBit(row.encapsulations, f.encapsulation);

  StationStage(f);

  AddCount(a_.sample.packets, 1);
  AddCount(a_.frameClassTable[6].count, 1);
  index_.headListSize = a_.AnalysisHeadList.size();
  index_.packetListSize = a_.AnalysisPacketList.size();
  return a_.stopFrameNumber > 0 && frameCounter == a_.stopFrameNumber;
}

void FrameDecoder::CountGroupFrame(bool broadcast, std::int32_t length) {
  TracewiseAnalysis& a_ = *analysis_;
  const std::size_t row = broadcast ? 7 : 8;
  const std::size_t largest = broadcast ? 3 : 4;
  AddCount(a_.frameClassTable[row].count, 1);
  AddCount(broadcast ? a_.sample.broadcastPackets : a_.sample.multicastPackets, 1);
  AddCount(broadcast ? a_.sample.broadcastBytes : a_.sample.multicastBytes, length);
  a_.frameClassTable[largest].count = std::max<std::int32_t>(a_.frameClassTable[largest].count, length);
}

void FrameDecoder::RecordErrorFrame(const FrameContext& f, std::uint8_t kind) {
  TracewiseAnalysis& a_ = *analysis_;
  ErrorRing& ring = a_.errorRing;
  auto step = [](std::uint16_t i) -> std::uint16_t { return i >= 4 ? 1 : static_cast<std::uint16_t>(i + 1); };
  if (ring.next < 1 || ring.next > 4) ring.next = 1;
  if (ring.oldest == ring.next) ring.oldest = step(ring.oldest);
  if (ring.oldest == 0) ring.oldest = 1;
  ring.slots[ring.next].source = f.source;
  ring.slots[ring.next].kind = kind;
  ring.next = step(ring.next);
  ring.errorsSeen = true;
}

void FrameDecoder::EthernetStage(FrameContext& f) {
  TracewiseAnalysis& a_ = *analysis_;
  const FrameBytes& fr = f.frame;
  const std::uint16_t len = f.length;
  if (len >= 16) {
    f.destination = fr.Bytes<6>(0, 6);
    f.source = fr.Bytes<6>(6, 6);
  }

  a_.sizeHistogram[len < 64 ? 0 : (len <= 1518 ? 1 + len / 256 : 7)] += 1;

  if (f.error || len < 64 || len > 1518) {
    if (f.error) f.frameClass = kFrameClassError;
    AddCount(a_.sample.errorPackets, 1);
    std::uint8_t kind = 6;
    if (len < 64) {
      AddCount(a_.frameClassTable[15].count, 1);
      kind = 15;
    }
    if (len > 1518) {
      AddCount(a_.frameClassTable[16].count, 1);
      kind = 16;
    }
    if (f.error) {
      if (len >= 64) {
        AddCount(a_.frameClassTable[14].count, 1);
        kind = 14;
      } else {
        a_.lastFragmentNumber = f.packetNumber;
        AddCount(a_.frameClassTable[17].count, 1);
        kind = 17;
      }
    }
    RecordErrorFrame(f, kind);
  }

  if (f.destination.length && (f.destination[0] & 0x01)) {
    f.group = true;
    if (f.destination[0] == 0xFF) {
      CountGroupFrame(true, len);
    } else {
      CountGroupFrame(false, len);
    }
  }

  if (len <= 18) {
    f.family = kFamilyOther;
    f.encapsulation = kEncapNone;
    return;
  }
  std::uint16_t type = fr.BE16(12);
  if (type > 1500) {
    AddCount(a_.frameClassTable[12].count, 1);
    f.networkHeader = 14;
    f.family = EthertypeFamily(type, fr, f.networkHeader);
    f.encapsulation = kEncapEtype;
  } else if (fr.BE16(14) == 0xFFFF) {
    AddCount(a_.frameClassTable[13].count, 1);
    f.networkHeader = 14;
    f.family = fr.BE16(30) == 0x0455 ? kFamilyNetbiosIpx : kFamilyIpx;
    f.encapsulation = kEncapNovRaw;
  } else if (fr.BE16(14) == 0xAAAA) {
    AddCount(a_.frameClassTable[11].count, 1);
    f.networkHeader = 22;
    f.family = EthertypeFamily(fr.BE16(20), fr, f.networkHeader);
    f.encapsulation = kEncapSnap;
  } else {
    AddCount(a_.frameClassTable[10].count, 1);
    f.networkHeader = 17;
    f.family = SapFamily(fr.U8(14), fr, f.networkHeader);
    f.encapsulation = kEncapLlc;
  }
  a_.networkHeaderIndex = static_cast<std::uint16_t>(f.networkHeader + 1);
}

void FrameDecoder::TokenRingStage(FrameContext& f) {
  TracewiseAnalysis& a_ = *analysis_;
  const FrameBytes& fr = f.frame;
  const std::uint16_t len = f.length;
  f.destination = fr.Bytes<6>(2, 6);
  f.source = fr.Bytes<6>(8, 6);
  f.source.bytes[0] &= 0x7F;

  a_.sizeHistogram[len < 64 ? 0 : std::min<std::size_t>(1 + len / 256, a_.sizeHistogram.size() - 1)] += 1;

  if (f.destination[0] & 0x80) {
    f.group = true;
    if ((f.destination[0] & 0xC0) == 0xC0) {
      CountGroupFrame(false, len);
    } else {
      CountGroupFrame(true, len);
    }
  }

  if (fr.U8(1) >= 0x40) {
    std::size_t r = 0;
    if (fr.U8(8) & 0x80) {
      r = fr.U8(14) & 0x1F;
      AddCount(a_.routedFrames, 1);
    }
    if (fr.BE16(14 + r) == 0xAAAA) {
      AddCount(a_.frameClassTable[11].count, 1);
      f.networkHeader = 22 + r;
      f.family = EthertypeFamily(fr.BE16(20 + r), fr, f.networkHeader);
      f.encapsulation = kEncapSnap;
    } else {
      AddCount(a_.frameClassTable[10].count, 1);
      f.networkHeader = 17 + r;
      f.family = SapFamily(fr.U8(14 + r), fr, f.networkHeader);
      f.encapsulation = kEncapLlc;
    }
    a_.networkHeaderIndex = static_cast<std::uint16_t>(f.networkHeader + 1);
  } else {
    AddCount(a_.macFrames, 1);
    f.encapsulation = kEncapMac;
    f.family = kFamilyMac;
    AccountMacTotals(a_, fr, f.destination);
  }
}

DlcTree::Node* FrameDecoder::FindOrAddStation(const Address6& address, bool& created) {
  TracewiseAnalysis& a_ = *analysis_;
  created = false;
  bool inserted = false;
  DlcTree::Node*& slot = index_.dlcStations.Insert(AddressKey(address), nullptr, inserted);
  if (!inserted) return slot;
  DlcTree::Node* node = a_.dlcTree.Find(address);  // a station the index has not seen yet
  if (!node) {
    node = InsertDlcNode(a_, address.span());
    node->data = DlcStationNode{};
    node->data.vendorIndex = (OuiLookup(a_.ouiTable, address));
    created = true;
  }
  slot = node;
  return node;
}

std::int32_t FrameDecoder::AppendDlcPeer(const FrameContext& f, bool first) {
  TracewiseAnalysis& a_ = *analysis_;
  TDLCPeer peer;
  peer.destination = f.destination;
  std::int32_t index = a_.AnalysisHeadList.Append(peer);
  AddCount(a_.dlcPeers, 1);
  DlcStationNode& src = f.sourceStation->data;
  if (first) {
    src.firstPeer = index;
  } else {
    if (std::int32_t* last = index_.lastPeer.Find(IndexKey{RefKey(f.sourceStation), 0, 0})) {
      if (TDLCPeer* tail = a_.AnalysisHeadList.TryGet<TDLCPeer>(*last)) tail->next = index;
    }
  }
  index_.lastPeer.Set(IndexKey{RefKey(f.sourceStation), 0, 0}, index);
  return index;
}

void FrameDecoder::StationStage(FrameContext& f) {
  TracewiseAnalysis& a_ = *analysis_;
  const bool ethernet = a_.topology != kTokenRing;
  a_.stationAccounting = ethernet ? f.length >= 18 : true;
  if (!a_.stationAccounting) return;

  // The sending station, and its peer for this destination when they met before. The network
  // stage's first look-up is started here as well, so that both wait for memory together.
  const IndexKey pairKey = PairKey(f.source, f.destination);
  // NetBIOS over IP stays in the IP peers and conversations.
  const bool network = IsIpFamily(f.family) || f.family == kFamilyIpx || f.family == kFamilyNetbiosIpx;
  if (network) PrepareNetworkStage(index_, f);
  const DlcPair* pair = index_.dlcPairs.Find(pairKey);
  std::int32_t peerIndex = -1;
  if (pair) {
    f.sourceStation = pair->source;
    f.destinationStation = pair->destination;
    peerIndex = pair->peer;
    __builtin_prefetch(&f.sourceStation->data);
    __builtin_prefetch(&f.destinationStation->data);
    a_.AnalysisHeadList.Prefetch(peerIndex);
  }
  if (network) PrefetchNetworkStage(a_, index_, f);
  if (!pair) {
    bool created = false;
    f.sourceStation = FindOrAddStation(f.source, created);
    DlcStationNode& station = f.sourceStation->data;
    if (created) {
      AddCount(a_.dlcStations, 1);
      station.firstMacInfo = -1;
    }
    if (created || station.role != 3) {
      station.role = 3;
      peerIndex = AppendDlcPeer(f, true);
    }
  }
  DlcStationNode& src = f.sourceStation->data;

  const std::uint8_t classBit = ClassBit(f.frameClass);
  AddBit(src.families, f.family);
  src.familiesCopy = src.families;
  if (f.encapsulation != kEncapNone) AddBit(src.encapsulations, f.encapsulation);
  src.encapsulationsCopy = src.encapsulations;
  src.frameClasses = static_cast<std::uint8_t>(src.frameClasses | classBit);
  src.frameClassesCopy = src.frameClasses;
  AddCount(src.framesSent, 1);
  AddCount(src.bytesSent, f.length);
  if (f.group) AddCount(src.groupFramesSent, 1);
  if (f.error) AddCount(src.errorFramesSent, 1);
  if (static_cast<std::int64_t>(f.packetNumber) - a_.lastFragmentNumber < 3 && !f.error) {
    AddCount(src.framesAfterFragment, 1);
  }

  if (f.family == kFamilyMac && !ethernet) AccountMacStation(a_, f.frame, f.source, *f.sourceStation);

  // The peer for this destination (the pair is new when the peer is).
  if (peerIndex < 0) peerIndex = AppendDlcPeer(f, false);
  TDLCPeer& peer = a_.AnalysisHeadList.Get<TDLCPeer>(peerIndex);
  AddBit(peer.families, f.family);
  if (f.encapsulation != kEncapNone) {
    AddBit(peer.encapsulations, f.encapsulation);
    AddCount(peer.framesPerEncapsulation[f.encapsulation], 1);
  }
  peer.frameClasses = static_cast<std::uint8_t>(peer.frameClasses | classBit);
  AddCount(peer.frames, 1);
  AddCount(peer.bytes, f.length);
  AddCount(peer.framesPerFamily[f.family], 1);

  // The receiving station.
  if (!pair) {
    bool created = false;
    f.destinationStation = FindOrAddStation(f.destination, created);
    index_.dlcPairs.Set(pairKey, DlcPair{f.sourceStation, f.destinationStation, peerIndex});
  }
  DlcStationNode& dst = f.destinationStation->data;
  AddBit(dst.families, f.family);
  if (f.encapsulation != kEncapNone) AddBit(dst.encapsulations, f.encapsulation);
  dst.frameClasses = static_cast<std::uint8_t>(dst.frameClasses | classBit);
  AddCount(dst.framesReceived, 1);
  AddCount(dst.bytesReceived, f.length);

  // Short frames (a host's own frames are captured before padding) go on to the network stage
  // too: it reads no byte the frame does not hold.
  if (f.family == kFamilyNetbiosLlc) {
    std::uint8_t command = f.frame.U8(f.networkHeader + 4);
    if (command == 0x01 || command == 0x08) {
      ShortString<16> raw = f.frame.Bytes<16>(f.networkHeader + 28, 16);
      AddNameEntry(a_, TrimBlanks(raw.view()), f.source.span());
    }
  }
  if (network) RunNetworkStage(a_, index_, f);
}

}  // namespace tw
