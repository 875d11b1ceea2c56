// The per-packet decoder, network stage: IP and IPX headers, transport fields, checksums,
// network stations and peers, conversations, packet records, retransmissions and names.

#include "expert/decode/NetDecoder.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstring>

#include "platform/Checksums.h"

namespace tw {
namespace {

constexpr double kNcpRetransmitWindow = 10000000.0;  // 10 s in microseconds
constexpr int kRetransmitLookBack = 10;

// What the network and transport headers of the current packet say.
struct NetPacket {
  bool ip = false;
  std::size_t nh = 0;                  // frame offset of the network header
  std::size_t headerLength = 0;        // IP header length, 30 for IPX
  std::uint16_t networkLength = 0;
  std::uint16_t identification = 0;
  std::uint16_t fragmentOffset = 0;
  std::uint8_t hops = 0;
  std::uint8_t protocol = 0;           // IP protocol number
  TransportKind kind = kKindIpUnknown;
  Address10 source;
  Address10 destination;
  std::uint8_t family = kFamilyIp;
  // Transport fields.
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
  std::uint8_t transportHeaderLength = 0;
  double sequence = 0;
  double acknowledgement = 0;
  std::uint16_t window = 0;
  std::uint16_t tcpFlags = 0;
  std::uint8_t ncpFunction = 0;
  std::uint16_t flags = 0;
  std::uint16_t mss = 0;
};

void SetDirection(NetPacket& p, std::uint16_t bit) {
  p.flags = static_cast<std::uint16_t>((p.flags & ~(kPacketRequest | kPacketReply)) | bit);
}

bool IsNcpRequestType(std::uint16_t t) { return t == 0x2222 || t == 0x1111 || t == 0x5555; }

std::uint16_t IpxKindBySocket(std::uint16_t socket) {
  if (socket == 0x0451) return kKindNcp;
  if (socket == 0x0452) return kKindSap;
  if (socket == 0x0453) return kKindRip;
  if (socket == 0x0455) return kKindNetbios;
  if (socket >= 0x0550 && socket <= 0x0554) return kKindSmb;
  return 0xFFFF;
}

// A name of at most `width` bytes at `offset`, cut before the first zero byte; empty when no
// zero byte is among them.
std::string_view ZeroTerminated(const FrameBytes& fr, std::size_t offset, std::size_t width, std::array<char, 64>& buf) {
  for (std::size_t i = 0; i < width && i < buf.size(); ++i) {
    buf[i] = static_cast<char>(fr.U8(offset + i));
    if (buf[i] == 0) return {buf.data(), i};
  }
  return {};
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Names in the answers of a DNS response that starts at frame offset m.
void ReadDnsAnswers(TracewiseAnalysis& a, const FrameBytes& fr, std::size_t m) {
  const std::size_t end = fr.size();
  unsigned questions = fr.U8(m + 5);
  unsigned answers = fr.U8(m + 7);
  std::size_t p = m + 12;
  for (unsigned q = 0; q < questions && p < end; ++q) {
    std::size_t z = p + 1;
    while (z < end && fr.U8(z) != 0) ++z;
    p = z + 5;  // the terminating zero, then type and class
  }
  for (unsigned n = 0; n < answers && p + 4 <= end; ++n) {
    std::size_t owner = m + (fr.BE16(p) & 0x3FFF);
    std::size_t type = p + 2;
    if (fr.U8(type + 1) == 1) {
      char name[41];
      std::size_t len = 0;
      std::size_t q = owner;
      for (int labels = 0; labels < 64 && q < end; ++labels) {
        std::uint8_t l = fr.U8(q);
        if (l == 0 || l >= 0xC0) break;  // end of the name, or a compressed tail
        if (len && len < sizeof name) name[len++] = '.';
        for (std::size_t i = 1; i <= l && len < sizeof name; ++i) name[len++] = static_cast<char>(fr.U8(q + i));
        q += 1u + l;
      }
      ShortString<4> address = fr.Bytes<4>(type + 10, 4);
      AddNameEntry(a, std::string_view(name, len), address.span());
      p = type + 14;
    } else {
      p = type + 16;
    }
  }
}

// Names in the service entries of a SAP response (IPX header at frame offset nh).
void ReadSapResponse(TracewiseAnalysis& a, const FrameBytes& fr, std::size_t nh, std::size_t ipxLength,
                     const Address6& sourceDlc) {
  const std::size_t limit = std::min(ipxLength, fr.size() > nh ? fr.size() - nh : 0);
  std::array<char, 64> buf{};
  for (std::size_t e = 30; e < limit; e += 64) {
    std::string_view name = ZeroTerminated(fr, nh + e + 4, 41, buf);
    ShortString<10> address = fr.Bytes<10>(nh + e + 52, 10);
    AddNameEntry(a, name, address.span());
    if (fr.U8(nh + e + 65) == 1) AddNameEntry(a, name, sourceDlc.span());
  }
}

void ReadIpxTransport(TracewiseAnalysis& a, const FrameContext& f, const FrameBytes& fr, NetPacket& p,
                      std::uint16_t srcSocket, std::uint16_t dstSocket) {
  const std::size_t x = p.nh;
  p.sourcePort = srcSocket;
  p.destinationPort = dstSocket;
  switch (p.kind) {
    case kKindNcp: {
      std::uint16_t type = fr.BE16(x + 30);
      bool request = IsNcpRequestType(type);
      bool reply = type == 0x3333 || type == 0x9999;
      if (request) SetDirection(p, kPacketRequest);
      if (reply) SetDirection(p, kPacketReply);
      if (type == 0x2222) {
        p.ncpFunction = fr.U8(x + 36);
        if (p.ncpFunction == 72) p.flags |= kPacketNcpRead;
        if (p.ncpFunction == 73) p.flags |= kPacketNcpWrite;
      }
      if (request || reply) p.sequence = fr.U8(x + 32);
      break;
    }
    case kKindSmb:
      if (srcSocket == 0x0550) SetDirection(p, kPacketReply);
      if (srcSocket == 0x0552) SetDirection(p, kPacketRequest);
      p.sequence = fr.BE16(x + 60);
      break;
    case kKindPBurst:
      p.sequence = fr.BE16(x + 50);
      p.acknowledgement = fr.BE16(x + 52);
      SetDirection(p, p.sequence == p.acknowledgement ? kPacketRequest : kPacketReply);
      break;
    case kKindSpx:
    case kKindSpxII:
      p.transportHeaderLength = 12;
      SetDirection(p, (fr.U8(x + 30) & 0x80) ? kPacketReply : kPacketRequest);
      p.sourcePort = fr.BE16(x + 32);
      p.destinationPort = fr.BE16(x + 34);
      p.sequence = fr.BE16(x + 36);
      p.acknowledgement = fr.BE16(x + 38);
      break;
    case kKindNetbios: {
      std::uint8_t type = fr.U8(x + 31);
      if (type != 2 && type != 4) SetDirection(p, (fr.U8(x + 30) & 0x80) ? kPacketReply : kPacketRequest);
      p.sourcePort = fr.LE16(x + 32);
      p.destinationPort = fr.LE16(x + 34);
      p.sequence = fr.LE16(x + 36);
      p.acknowledgement = fr.LE16(x + 44);
      if (type == 2 || type == 3) {
        ShortString<16> raw = fr.Bytes<16>(x + 64, 16);
        AddNameEntry(a, TrimTrailingBlanks(raw.view()), p.source.span());
      }
      break;
    }
    case kKindSap:
      if (dstSocket == 0x0452) {
        SetDirection(p, kPacketReply);
        ReadSapResponse(a, fr, x, p.networkLength, f.source);
      } else {
        SetDirection(p, kPacketRequest);
      }
      break;
    default:
      break;
  }
}

void ReadIpTransport(TracewiseAnalysis& a, const FrameContext& f, const FrameBytes& fr, NetPacket& p) {
  const std::size_t t = p.nh + p.headerLength;
  if (p.kind == kKindIcmp) {
    std::uint8_t type = fr.U8(t);
    std::uint8_t code = fr.U8(t + 1);
    p.window = static_cast<std::uint16_t>(type + 256u * code);
    if (type == 8 || type == 0) {
      SetDirection(p, type == 0 && code == 0 ? kPacketReply : kPacketRequest);
      p.sequence = fr.BE16(t + 6);
    }
  }
  if (p.kind != kKindTcp && p.kind != kKindUdp) {
    // The IP header checksum is the only check for other kinds.
  } else if (p.fragmentOffset != 0) {
    // A later fragment: the ports of the first fragment with this identification, if seen.
    for (const FragmentPortEntry& e : a.fragmentPortTable.entries) {
      if (e.ipIdentification == p.identification) {
        p.sourcePort = e.sourcePort;
        p.destinationPort = e.destinationPort;
      }
    }
    return;
  } else {
    p.sourcePort = fr.BE16(t);
    p.destinationPort = fr.BE16(t + 2);
    if (p.sourcePort < p.destinationPort) SetDirection(p, kPacketReply);
    if (p.destinationPort < p.sourcePort) SetDirection(p, kPacketRequest);
    FragmentPortTable& table = a.fragmentPortTable;
    if (table.last >= table.entries.size()) table.last = 0;
    if (p.identification != table.entries[table.last].ipIdentification) {
      table.last = static_cast<std::uint16_t>((table.last + 1) % table.entries.size());
      table.entries[table.last] = {p.identification, p.sourcePort, p.destinationPort};
    }
    if (p.kind == kKindUdp) p.transportHeaderLength = 8;
  }

  // Checksums, when the whole datagram was captured.
  const std::size_t total = p.networkLength;
  if (a.capturedLength == a.wireLength && f.length >= 4 && f.length - 4u >= total + p.nh && fr.size() >= total + p.nh &&
      fr.Has(p.nh, p.headerLength)) {
    std::uint16_t stored = fr.BE16(p.nh + 10);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < p.headerLength; i += 2) {
      if (i != 10) sum += fr.BE16(p.nh + i);
    }
    if (zw::InternetChecksum(zw::ByteView(), true, sum) != stored) p.flags |= kPacketIpChecksumError;

    // The transport checksum covers the whole datagram: a first fragment cannot be checked alone.
    const bool moreFragments = p.ip && (fr.BE16(p.nh + 6) & 0x2000) != 0;
    if ((p.kind == kKindTcp || p.kind == kKindUdp) && total >= p.headerLength && !moreFragments) {
      const std::size_t checkAt = p.kind == kKindTcp ? 16 : 6;
      std::uint16_t storedSum = fr.BE16(t + checkAt);
      if (storedSum != 0) {
        const std::size_t segment = total - p.headerLength;
        std::uint32_t pseudo = 0;
        pseudo += fr.BE16(p.nh + 12) + fr.BE16(p.nh + 14) + fr.BE16(p.nh + 16) + fr.BE16(p.nh + 18);
        pseudo += p.protocol;
        pseudo += p.kind == kKindTcp ? static_cast<std::uint32_t>(segment & 0xFFFF) : fr.BE16(t + 4);
        // The segment with its checksum field counted as zero (the field lies at an even offset).
        zw::ByteView seg = fr.view().Sub(t, segment);
        std::uint32_t partial = zw::InternetChecksum(seg.Sub(0, checkAt), false, pseudo);
        std::uint16_t computed = zw::InternetChecksum(seg.Sub(checkAt + 2), true, partial);
        if (p.kind == kKindUdp && computed == 0) computed = 0xFFFF;  // zero goes as all ones
        if (computed != storedSum) {
          p.flags |= p.kind == kKindTcp ? kPacketTcpChecksumError : kPacketUdpChecksumError;
        }
      }
    }
  }

  if (p.kind != kKindTcp && p.kind != kKindUdp) return;

  auto eitherPort = [&](std::uint16_t port) { return p.sourcePort == port || p.destinationPort == port; };
  if (eitherPort(137)) SetDirection(p, (fr.U8(t + 10) & 0x80) ? kPacketReply : kPacketRequest);
  if (eitherPort(161)) {
    std::uint8_t pdu = fr.U8(t + 21);
    if (pdu == 0xA0 || pdu == 0xA1) SetDirection(p, kPacketRequest);
    if (pdu == 0xA2) SetDirection(p, kPacketReply);
  }
  if (eitherPort(53)) {
    // Over UDP the message follows the 8-byte header; over TCP it follows the TCP header and a
    // two-byte length, and segments without a whole message header keep the ports' direction.
    std::size_t message = t + 8;
    bool whole = true;
    if (p.kind == kKindTcp) {
      const std::size_t tcpHeader = static_cast<std::size_t>(fr.U8(t + 12) >> 4) * 4;
      const std::size_t segment = p.networkLength > p.headerLength ? p.networkLength - p.headerLength : 0;
      message = t + tcpHeader + 2;
      whole = segment >= tcpHeader + 2 + 12;
    }
    if (whole && (fr.U8(message + 2) & 0x80)) {
      SetDirection(p, kPacketReply);
      ReadDnsAnswers(a, fr, message);
    } else if (whole) {
      SetDirection(p, kPacketRequest);
    }
  }

  if (p.kind == kKindTcp) {
    p.sequence = fr.BE32(t + 4);
    p.acknowledgement = fr.BE32(t + 8);
    p.transportHeaderLength = static_cast<std::uint8_t>((fr.U8(t + 12) >> 4) * 4);
    p.tcpFlags = fr.U8(t + 13);
    p.window = fr.BE16(t + 14);
    if (p.tcpFlags & kTcpSyn) {
      if (!(p.tcpFlags & kTcpAck) && p.destinationPort >= 1024) a.listeningPorts.set(p.destinationPort);
      if (fr.U8(t + 20) == 2) p.mss = fr.BE16(t + 22);
    }
  }
}

NetTree::Node* FindNetStation(TracewiseAnalysis& a, ModelLookup& index, const Address10& address) {
  bool inserted = false;
  NetTree::Node*& slot = index.netStations.Insert(AddressKey(address), nullptr, inserted);
  if (inserted) slot = a.netTree.Find(address);  // an address the index has not seen yet
  return slot;
}

NetTree::Node* AddNetStation(TracewiseAnalysis& a, ModelLookup& index, const NetPacket& p, const Address10& address,
                             DlcTree::Node* station, std::uint16_t role) {
  NetTree::Node* node = InsertNetNode(a, address.span());
  node->data = NetStationNode{};
  node->data.role = role;
  node->data.family = p.family;
  node->data.firstDlcStation = station;
  AddCount(p.ip ? a.ipAddresses : a.ipxAddresses, 1);
  index.netStations.Set(AddressKey(address), node);
  return node;
}

// Enters a new conversation head in the index unless an earlier head already answers for its
// key (the first matching head of a chain wins).
void RememberHead(ModelLookup& index, std::int32_t peerIndex, const NetPacket& p, std::int32_t headIndex) {
  const auto peerKey = static_cast<std::uint64_t>(peerIndex);
  bool inserted = false;
  if (IsPortMatchedKind(p.kind)) {
    index.portHeads.Insert(IndexKey{peerKey, p.sourcePort, p.destinationPort}, headIndex, inserted);
  } else {
    index.kindHeads.Insert(IndexKey{peerKey, p.kind, 0}, headIndex, inserted);
  }
}

// NewNetPeer: a peer for the packet's destination, linked as the source's first peer or behind
// the chain's last, with a first conversation for the packet.
std::int32_t NewNetPeer(TracewiseAnalysis& a, ModelLookup& index, NetTree::Node* source, const NetPacket& p,
                        bool first) {
  TNetPeer peer;
  peer.destination = p.destination;
  std::int32_t peerIndex = a.AnalysisHeadList.Append(peer);
  if (first) {
    source->data.firstPeer = peerIndex;
  } else {
    if (std::int32_t* last = index.lastPeer.Find(IndexKey{RefKey(source), 0, 0})) {
      if (TNetPeer* tail = a.AnalysisHeadList.TryGet<TNetPeer>(*last)) tail->next = peerIndex;
    }
  }
  index.lastPeer.Set(IndexKey{RefKey(source), 0, 0}, peerIndex);

  TTransHead head;
  head.transportKind = p.kind;
  head.firstPort = p.sourcePort;
  head.secondPort = p.destinationPort;
  std::int32_t headIndex = a.AnalysisHeadList.Append(head);
  a.AnalysisHeadList.Get<TNetPeer>(peerIndex).firstTransHead = headIndex;
  index.SetTail(peerIndex, headIndex);
  index.Extra(headIndex).kind = p.kind;
  RememberHead(index, peerIndex, p, headIndex);
  return peerIndex;
}

// The conversation of the packet on `peerIndex`: the first head of the chain that matches,
// else a new one at the chain's end.
std::int32_t FindOrAddTransHead(TracewiseAnalysis& a, ModelLookup& index, std::int32_t peerIndex,
                                const NetPacket& p) {
  const auto peerKey = static_cast<std::uint64_t>(peerIndex);
  std::int32_t found = -1;
  if (std::int32_t* head = index.portHeads.Find(IndexKey{peerKey, p.sourcePort, p.destinationPort})) found = *head;
  // Heads of a port-matched kind are never matched by kind, so only other kinds look there.
  if (!IsPortMatchedKind(p.kind)) {
    if (std::int32_t* head = index.kindHeads.Find(IndexKey{peerKey, p.kind, 0})) {
      if (found < 0 || *head < found) found = *head;  // heads are created in chain order
    }
  }
  if (found >= 0) return found;

  TTransHead head;
  head.transportKind = p.kind;
  head.firstPort = p.sourcePort;
  head.secondPort = p.destinationPort;
  std::int32_t headIndex = a.AnalysisHeadList.Append(head);
  std::int32_t last = index.Tail(peerIndex);
  if (TTransHead* tail = a.AnalysisHeadList.TryGet<TTransHead>(last)) {
    tail->next = headIndex;
  } else {
    a.AnalysisHeadList.Get<TNetPeer>(peerIndex).firstTransHead = headIndex;
  }
  index.SetTail(peerIndex, headIndex);
  index.Extra(headIndex).kind = p.kind;
  RememberHead(index, peerIndex, p, headIndex);
  return headIndex;
}

double Payload(const TPacket& q) {
  return static_cast<double>(q.networkLength) - q.networkHeaderLength - q.transportHeaderLength;
}

// Links a new packet record behind `last` (or as the head's first) and returns its index.
std::int32_t LinkPacket(TracewiseAnalysis& a, ModelLookup& index, std::int32_t headIndex, std::int32_t last,
                        const TPacket& record) {
  TPacket linked = record;
  linked.previous = last;
  linked.next = -1;
  std::int32_t at = a.AnalysisPacketList.Append(linked);
  if (last >= 0) {
    a.AnalysisPacketList[last].next = at;
  } else {
    a.AnalysisHeadList.Get<TTransHead>(headIndex).firstPacket = at;
  }
  index.SetTail(headIndex, at);
  return at;
}

RecentTcpPackets::Entry RecentEntry(const TPacket& q, std::int32_t index) {
  RecentTcpPackets::Entry e;
  e.sequence = q.sequence;
  e.index = index;
  e.hops = q.hops;
  e.carriesData = Payload(q) + ((q.tcpFlags & (kTcpFin | kTcpSyn | kTcpRst)) ? 1 : 0) != 0;
  e.hasPrevious = q.previous >= 0;
  return e;
}

void MarkMatch(TPacket& p, const TPacket& q, int distance) {
  p.retransmissionDistance = static_cast<std::uint8_t>(distance);
  if (p.hops < q.hops && !(p.sourceDlc == q.sourceDlc)) {
    p.flags |= kPacketLocallyRouted;
  } else {
    p.flags |= kPacketRetransmission;
  }
}

// The TCP tests of a new packet P against up to 10 earlier packets of its conversation
// direction, newest first. `recent`, when given, holds those packets of the conversation
// (the newest is P's previous packet); without it the chain itself is walked.
void TcpRetransmission(TracewiseAnalysis& a, std::int32_t at, const RecentTcpPackets* recent) {
  TPacket& p = a.AnalysisPacketList[at];
  if (p.window == 0 && !(p.tcpFlags & (kTcpFin | kTcpSyn | kTcpRst))) p.flags |= kPacketZeroWindow;
  if (recent) {
    for (std::size_t n = 1; n <= recent->count && n <= kRetransmitLookBack; ++n) {
      const RecentTcpPackets::Entry& q = recent->Back(n - 1);
      if ((q.carriesData || p.hops < q.hops) && p.sequence == q.sequence) {
        MarkMatch(p, a.AnalysisPacketList[q.index], static_cast<int>(n));
        return;
      }
      if (!q.hasPrevious) return;
      if (n < recent->count && !recent->Back(n).hasPrevious) return;  // the first packet only as E itself
    }
    return;
  }
  std::int32_t qi = p.previous;
  for (int n = 1; qi >= 0 && n <= kRetransmitLookBack; ++n) {
    const TPacket& q = a.AnalysisPacketList[qi];
    if ((RecentEntry(q, qi).carriesData || p.hops < q.hops) && p.sequence == q.sequence) {
      MarkMatch(p, q, n);
      return;
    }
    qi = q.previous;
    if (qi < 0 || a.AnalysisPacketList[qi].previous < 0) return;  // the first packet only as E itself
  }
}

void NcpRetransmission(TracewiseAnalysis& a, std::int32_t at) {
  TPacket& p = a.AnalysisPacketList[at];
  if (!(p.flags & kPacketRequest) || (p.flags & kPacketGroup) || p.previous < 0) return;
  const TPacket& e = a.AnalysisPacketList[p.previous];
  if (p.sequence != e.sequence) return;
  if (p.hops > e.hops) {
    p.flags |= kPacketLocallyRouted;
  } else if (p.time - e.time < kNcpRetransmitWindow && p.ncpFunction == e.ncpFunction) {
    p.flags |= kPacketRetransmission;
  }
}

}  // namespace

TransportKind IpTransportKind(std::uint8_t protocol) noexcept {
  switch (protocol) {
    case 1: return kKindIcmp;
    case 2: return kKindIgmp;
    case 3: return kKindGgp;
    case 6: return kKindTcp;
    case 8: return kKindEgp;
    case 17: return kKindUdp;
    case 88: return kKindIgrp;
    default: return kKindIpUnknown;
  }
}

TransportKind IpxTransportKind(const FrameBytes& frame, std::size_t ipx) noexcept {
  const std::uint16_t dstSocket = frame.BE16(ipx + 16);
  const std::uint16_t srcSocket = frame.BE16(ipx + 28);
  switch (frame.U8(ipx + 5)) {
    case 0:
    case 4: {
      std::uint16_t k = IpxKindBySocket(srcSocket);
      if (k == 0xFFFF) k = IpxKindBySocket(dstSocket);
      return k == 0xFFFF ? kKindIpxUnknown : static_cast<TransportKind>(k);
    }
    case 1: return kKindRip;
    case 2: return kKindEcho;
    case 3: return kKindError;
    case 5: return (frame.U8(ipx + 30) & 0x08) ? kKindSpxII : kKindSpx;
    case 17: {
      std::uint16_t word = frame.BE16(ipx + 30);
      if (word == 0x1111) return srcSocket > 0x4000 && dstSocket > 0x4000 ? kKindLipEcho : kKindNcp;
      if (word == 0x7777) return kKindPBurst;
      return kKindNcp;
    }
    case 20: return kKindWanBroadcast;
    case 25:
    case 26: return kKindNetwareLite;
    default: return kKindIpxUnknown;
  }
}

namespace {

// The network source and destination addresses of an IP or IPX header at frame offset `nh`.
void ReadNetworkAddresses(const FrameBytes& fr, bool ip, std::size_t nh, Address10& source, Address10& destination) {
  if (ip) {
    source = fr.Bytes<10>(nh + 12, 4);
    destination = fr.Bytes<10>(nh + 16, 4);
  } else {
    destination = fr.Bytes<10>(nh + 6, 10);
    source = fr.Bytes<10>(nh + 18, 10);
  }
}

}  // namespace

void PrepareNetworkStage(const ModelLookup& index, FrameContext& f) {
  ReadNetworkAddresses(f.frame, IsIpFamily(f.family), f.networkHeader, f.networkSource, f.networkDestination);
  f.networkPairKey = PairKey(f.networkSource, f.networkDestination);
  index.netPairs.Prefetch(f.networkPairKey);
}

void PrefetchNetworkStage(const TracewiseAnalysis& a, ModelLookup& index, const FrameContext& f) {
  const NetPair* pair = index.netPairs.Find(f.networkPairKey);
  if (!pair) return;
  __builtin_prefetch(&pair->source->data);
  __builtin_prefetch(&pair->destination->data);
  a.AnalysisHeadList.Prefetch(pair->peer);
  index.PrefetchExtra(pair->head);
  a.AnalysisPacketList.Prefetch(pair->lastPacket);
}

void RunNetworkStage(TracewiseAnalysis& a, ModelLookup& index, const FrameContext& f) {
  const FrameBytes& fr = f.frame;
  NetPacket p;
  p.nh = f.networkHeader;
  p.flags = f.group ? kPacketGroup : 0;
  std::uint16_t srcSocket = 0, dstSocket = 0;
  if (IsIpFamily(f.family)) {
    p.ip = true;
    p.family = kFamilyIp;
    p.headerLength = static_cast<std::size_t>(fr.U8(p.nh) & 0x0F) * 4;
    p.networkLength = fr.BE16(p.nh + 2);
    p.identification = fr.BE16(p.nh + 4);
    p.fragmentOffset = fr.BE16(p.nh + 6) & 0x1FFF;
    if (p.fragmentOffset != 0) p.flags |= kPacketLaterFragment;
    p.hops = fr.U8(p.nh + 8);
    p.protocol = fr.U8(p.nh + 9);
    p.kind = IpTransportKind(p.protocol);
  } else {
    p.family = f.family;
    p.headerLength = 30;
    p.networkLength = fr.BE16(p.nh + 2);
    p.hops = fr.U8(p.nh + 4) & 0x0F;
    p.kind = IpxTransportKind(fr, p.nh);
    dstSocket = fr.BE16(p.nh + 16);
    srcSocket = fr.BE16(p.nh + 28);
  }

  p.source = f.networkSource;
  p.destination = f.networkDestination;

  // The sending network station, and its peer for this destination when they met before.
  const IndexKey& pairKey = f.networkPairKey;
  NetTree::Node* src = nullptr;
  NetTree::Node* dst = nullptr;
  std::int32_t peerIndex = -1;
  bool newFirstPeer = false;
  // Stays valid up to the end: the pair map takes no new entry before.
  NetPair* pair = index.netPairs.Find(pairKey);
  if (pair) {
    src = pair->source;
    dst = pair->destination;
    peerIndex = pair->peer;
  } else {
    src = FindNetStation(a, index, p.source);
    if (!src) {
      src = AddNetStation(a, index, p, p.source, f.sourceStation, 3);
      newFirstPeer = true;
    } else if (src->data.role != 3) {
      src->data.role = 3;
      newFirstPeer = true;
    }
  }
  AddBit(src->data.transportKinds, p.kind);
  src->data.transportKindsCopy = src->data.transportKinds;
  AddCount(src->data.packetsSent, 1);
  AddCount(src->data.bytesSent, f.length);

  // Transport fields.
  if (p.ip) {
    ReadIpTransport(a, f, fr, p);
  } else {
    ReadIpxTransport(a, f, fr, p, srcSocket, dstSocket);
  }

  // The directional peer (new when the pair is).
  if (newFirstPeer) {
    AddCount(p.ip ? a.ipSenders : a.ipxSenders, 1);
    peerIndex = NewNetPeer(a, index, src, p, true);
  } else if (peerIndex < 0) {
    peerIndex = NewNetPeer(a, index, src, p, false);
  }
  TNetPeer& peer = a.AnalysisHeadList.Get<TNetPeer>(peerIndex);
  AddBit(peer.transportKinds, p.kind);
  peer.hops = p.hops;
  AddCount(peer.packets, 1);
  AddCount(peer.bytes, f.length);
  if (p.kind < peer.packetsPerKind.size()) AddCount(peer.packetsPerKind[p.kind], 1);

  // The conversation and its packet record.
  std::int32_t headIndex = -1;
  if (pair && pair->head >= 0 && pair->kind == p.kind && pair->firstPort == p.sourcePort &&
      pair->secondPort == p.destinationPort) {
    headIndex = pair->head;
  } else {
    headIndex = FindOrAddTransHead(a, index, peerIndex, p);
    if (pair) {
      pair->head = headIndex;
      pair->kind = static_cast<std::uint8_t>(p.kind);
      pair->firstPort = p.sourcePort;
      pair->secondPort = p.destinationPort;
    }
  }
  const ModelLookup::HeadExtra& extra = index.Extra(headIndex);
  std::int32_t last = extra.tail;
  // TCP conversations keep their recent packets in the index for the retransmission test.
  const bool tcpHead = extra.kind == kKindTcp;
  a.AnalysisPacketList.Prefetch(last);
  if (tcpHead) index.PrefetchRecent(extra.recent);
  TPacket record;
  record.time = a.time;
  record.capturedLength = f.length;
  record.packetNumber = f.packetNumber;
  record.sourceDlc = f.source;
  record.networkHeaderIndex = static_cast<std::uint16_t>(p.nh + 1);
  record.networkHeaderLength = static_cast<std::uint8_t>(p.headerLength);
  record.networkLength = p.networkLength;
  record.ipIdentification = p.identification;
  record.transportHeaderLength = p.transportHeaderLength;
  record.sequence = p.sequence;
  record.acknowledgement = p.acknowledgement;
  record.window = p.window;
  record.tcpFlags = p.tcpFlags;
  record.hops = p.hops;
  record.ncpFunction = p.ncpFunction;
  record.flags = static_cast<std::uint16_t>(p.flags | (f.error ? kPacketFrameError : 0));
  record.tcpMss = p.mss;

  if (last >= 0) {
    const TPacket& l = a.AnalysisPacketList[last];
    bool gap = false;
    if (p.kind == kKindTcp && !(p.tcpFlags & kTcpSyn)) {
      gap = p.sequence > l.sequence + Payload(l) + 1 && !(l.flags & kPacketRetransmission);
    } else if (p.kind == kKindNcp) {
      gap = p.sequence != 0 && p.sequence - l.sequence >= 2;
    }
    if (gap) {
      TPacket missing;
      missing.time = a.time;
      missing.capturedLength = 512;
      missing.packetNumber = f.packetNumber;
      missing.flags = kPacketMissing;
      last = LinkPacket(a, index, headIndex, last, missing);
      if (tcpHead) index.Recent(headIndex).Push(RecentEntry(a.AnalysisPacketList[last], last));
    }
  }
  std::int32_t at = LinkPacket(a, index, headIndex, last, record);

  // The receiving network station.
  if (!dst) {
    dst = FindNetStation(a, index, p.destination);
    if (!dst) dst = AddNetStation(a, index, p, p.destination, f.destinationStation, 0);
    index.netPairs.Set(pairKey, NetPair{src, dst, peerIndex, headIndex, at, p.sourcePort, p.destinationPort,
                                        static_cast<std::uint8_t>(p.kind)});
  } else {
    pair->lastPacket = at;
  }
  AddBit(dst->data.transportKinds, p.kind);
  AddCount(dst->data.packetsReceived, 1);
  AddCount(dst->data.bytesReceived, f.length);

  if (a.AnalysisPacketList[at].previous >= 0) {
    if (p.kind == kKindTcp) TcpRetransmission(a, at, tcpHead ? &index.Recent(headIndex) : nullptr);
    if (p.kind == kKindNcp || p.kind == kKindPBurst) NcpRetransmission(a, at);
  }
  if (tcpHead) index.Recent(headIndex).Push(RecentEntry(a.AnalysisPacketList[at], at));
}

}  // namespace tw
