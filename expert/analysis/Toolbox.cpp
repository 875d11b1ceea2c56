// The packet-level toolbox: lists, selection hand-off and the Ribbonview rows.

#include "expert/analysis/Toolbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "expert/model/DecoderCodes.h"
#include "expert/model/Format.h"

namespace tw {

namespace {

constexpr std::uint16_t kMissingRecord = 0xFFFF;
constexpr std::uint16_t kZeroWindow = 0x0200, kLocallyRouted = 0x0400, kRetransmission = 0x0800,
                        kTcpChecksum = 0x1000, kUdpChecksum = 0x2000, kIpChecksum = 0x4000, kFrameError = 0x8000;

// The peers of a station in chain order (the chain ends at an empty address or a next of 0).
std::vector<std::int32_t> PeerChain(const TracewiseAnalysis& a, const NetTree::Node& node) {
  std::vector<std::int32_t> peers;
  for (std::int32_t i = node.data.firstPeer; i > 0 && peers.size() <= a.AnalysisHeadList.size();) {
    const TNetPeer* p = a.AnalysisHeadList.TryGet<TNetPeer>(i);
    if (!p || p->destination.empty()) break;
    peers.push_back(i);
    i = p->next;
  }
  return peers;
}

std::vector<std::int32_t> HeadChain(const TracewiseAnalysis& a, const TNetPeer& peer) {
  std::vector<std::int32_t> heads;
  for (std::int32_t i = peer.firstTransHead; i >= 0 && heads.size() <= a.AnalysisHeadList.size();) {
    const TTransHead* t = a.AnalysisHeadList.TryGet<TTransHead>(i);
    if (!t) break;
    heads.push_back(i);
    i = t->next;
  }
  return heads;
}

const TNetPeer* PeerAt(const TracewiseAnalysis& a, const NetTree::Node& node, int position, std::int32_t* index = nullptr) {
  const auto peers = PeerChain(a, node);
  if (position < 0 || static_cast<std::size_t>(position) >= peers.size()) return nullptr;
  if (index) *index = peers[static_cast<std::size_t>(position)];
  return a.AnalysisHeadList.TryGet<TNetPeer>(peers[static_cast<std::size_t>(position)]);
}

const TTransHead* HeadAt(const TracewiseAnalysis& a, const TNetPeer& peer, int position, std::int32_t* index = nullptr) {
  const auto heads = HeadChain(a, peer);
  if (position < 0 || static_cast<std::size_t>(position) >= heads.size()) return nullptr;
  if (index) *index = heads[static_cast<std::size_t>(position)];
  return a.AnalysisHeadList.TryGet<TTransHead>(heads[static_cast<std::size_t>(position)]);
}

// The peer of `node` whose address is `address`, or -1.
std::int32_t FindPeer(const TracewiseAnalysis& a, const NetTree::Node& node, const Address10& address) {
  for (std::int32_t i : PeerChain(a, node))
    if (a.AnalysisHeadList.TryGet<TNetPeer>(i)->destination == address) return i;
  return -1;
}

std::string IcmpText(std::uint16_t window) {
  const unsigned type = window & 0xFF, code = window >> 8;
  static const char* const kUnreachable[] = {
      "(Network Unreachable)", "(Host Unreachable)", "(Protocol Unreachable)", "(Port Unreachable)",
      "(Fragmentation needed and Don't Fragment was set)", "(Source Route Failed)",
      "(Destination Network Unknown)", "(Destination Host Unknown)"};
  static const char* const kRedirect[] = {
      " (Redirect Datagram for the Network)", " (Redirect Datagram for the Host)",
      " (Redirect Datagram for the Type of Service and Network)", " (Redirect Datagram for the Type of Service and Host)"};
  static const char* const kTimestamp[] = {" (Timestamp)", " (Timestamp Reply)", " (Information Request)",
                                           " (Information Reply)", " (Address Mask Request)", " (Address Mask Reply)"};
  static const char* const kMobile[] = {" (Mobile Host Redirect)", " (IPv6 Where-Are-You)", " (IPv6 I-Am-Here)",
                                        " (Mobile Registration Agent)", " (Mobile Registration Reply)"};
  const std::string icmp(TransportKindName(0));
  switch (type) {
    case 0: return icmp + " (Echo Reply)";
    case 3: return code <= 7 ? kUnreachable[code] : icmp;
    case 4: return icmp + " (Source Quench)";
    case 5: return code <= 3 ? icmp + kRedirect[code] : icmp;
    case 6: return icmp + " (Alternative Host Address)";
    case 8: return icmp + " (Echo)";
    case 9: return icmp + " (Router Advertisement)";
    case 10: return icmp + " (Router Selection)";
    case 11:
      if (code == 0) return icmp + " (Time to Live Exceeded in Transit)";
      if (code == 1) return icmp + " (Fragment Reassembly Time Exceeded)";
      return icmp;
    case 30: return icmp + " (Traceroute)";
    default:
      if (type >= 13 && type <= 18) return icmp + kTimestamp[type - 13];
      if (type >= 32 && type <= 36) return icmp + kMobile[type - 32];
      return icmp;
  }
}

std::string FixedText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%1.0f", v);
  return text;
}

int Payload(const TPacket& p) {
  return static_cast<int>(p.networkLength) - p.networkHeaderLength - p.transportHeaderLength;
}

}  // namespace

std::string ToolboxStationText(const TracewiseAnalysis& a, const Address10& key, bool ipxByOui) {
  if (key.length == 4) return IpAddressText(key, false);
  return FormatIpxAddress(key, false, ipxByOui, a.ouiTable);
}

ToolboxSources ToolboxSourceList(const TracewiseAnalysis& a, bool ipxByOui) {
  ToolboxSources s;
  a.netTree.ForEachInOrder([&](NetTree::Node& node) {
    if (!(node.data.role & 1)) return;
    s.nodes.push_back(&node);
    s.texts.push_back(ToolboxStationText(a, node.key, ipxByOui));
  });
  return s;
}

std::vector<std::string> ToolboxDestinationList(const TracewiseAnalysis& a, const NetTree::Node& source, bool ipxByOui) {
  std::vector<std::string> texts;
  for (std::int32_t i : PeerChain(a, source))
    texts.push_back(ToolboxStationText(a, a.AnalysisHeadList.TryGet<TNetPeer>(i)->destination, ipxByOui));
  return texts;
}

std::string ToolboxConversationText(const TracewiseAnalysis& a, const TTransHead& t) {
  const unsigned k = t.transportKind;
  if (k == kKindTcp || k == kKindUdp)
    return std::string(TransportKindName(k)) + "/" + PortServiceName(t.firstPort) + "<->" + PortServiceName(t.secondPort);
  if (k == 0) {
    const TPacket* first = a.AnalysisPacketList.TryGet(t.firstPacket);
    return first ? IcmpText(first->window) : std::string(TransportKindName(0));
  }
  if (k <= 7) return std::string(TransportKindName(k));
  if (k <= 21) {
    char sockets[40];
    std::snprintf(sockets, sizeof sockets, "IPX (Socket %04X<->%04X)/", t.firstPort, t.secondPort);
    return sockets + std::string(TransportKindName(k));
  }
  return "Other";
}

std::vector<std::string> ToolboxProtocolList(const TracewiseAnalysis& a, const NetTree::Node& source, int destination) {
  std::vector<std::string> texts;
  const TNetPeer* peer = PeerAt(a, source, destination);
  if (!peer) return texts;
  for (std::int32_t i : HeadChain(a, *peer)) texts.push_back(ToolboxConversationText(a, *a.AnalysisHeadList.TryGet<TTransHead>(i)));
  return texts;
}

int ToolboxProtocolPosition(const TracewiseAnalysis& a, const NetTree::Node& source, int destination, std::int32_t head) {
  const TNetPeer* peer = PeerAt(a, source, destination);
  if (!peer || head < 0) return -1;
  const auto heads = HeadChain(a, *peer);
  const auto at = std::find(heads.begin(), heads.end(), head);
  return at == heads.end() ? -1 : static_cast<int>(at - heads.begin());
}

bool ToolboxNoReverseDirection(const TracewiseAnalysis& a, const NetTree::Node& source, int destination) {
  const TNetPeer* peer = PeerAt(a, source, destination);
  if (!peer) return true;
  const NetTree::Node* back = a.netTree.Find(peer->destination);
  return !back || FindPeer(a, *back, source.key) < 0;
}

bool ToolboxSelect(const TracewiseAnalysis& a, NetTree::Node& source, int destination, int app, bool ipxByOui,
                   ConversationSelection& s) {
  std::int32_t peerIndex = -1, headIndex = -1;
  const TNetPeer* peer = PeerAt(a, source, destination, &peerIndex);
  if (!peer || !HeadAt(a, *peer, app, &headIndex)) return false;
  s.source = &source;
  s.forwardPeer = peerIndex;
  s.forwardTransHead = headIndex;
  s.sourceText = ToolboxStationText(a, source.key, ipxByOui);
  s.destinationText = ToolboxStationText(a, peer->destination, ipxByOui);
  s.appText = ToolboxConversationText(a, *a.AnalysisHeadList.TryGet<TTransHead>(headIndex));
  s.destination = a.netTree.Find(peer->destination);
  s.reversePeer = s.reverseTransHead = -1;
  s.noReverseDirection = ToolboxNoReverseDirection(a, source, destination);
  if (s.noReverseDirection || !s.destination) return true;
  // The reverse conversation is the one that answers the chosen one (ports exchanged), as on the
  // client/server page and in the Ribbonview; matching the list text or taking item 0 would
  // analyse another conversation of the pair.
  s.reversePeer = FindPeer(a, *s.destination, source.key);
  if (const TNetPeer* back = a.AnalysisHeadList.TryGet<TNetPeer>(s.reversePeer))
    s.reverseTransHead = ReverseTransHead(a, *back, *a.AnalysisHeadList.TryGet<TTransHead>(headIndex));
  return true;
}

// ---- Ribbonview ------------------------------------------------------------------------------

namespace {

class RibbonPainter {
 public:
  RibbonPainter(const TracewiseAnalysis& a, const RibbonOptions& o, std::uint8_t kind, std::uint8_t family, Ribbon& out)
      : a_(a), o_(o), kind_(kind), family_(family), out_(out) {}

  void Draw(std::int32_t index, bool forward) {
    const TPacket* p = a_.AnalysisPacketList.TryGet(index);
    if (!p) return;
    if (previousTime_ > p->time || p->packetNumber < o_.rangeFrom || p->packetNumber > o_.rangeTo) return;
    Advance(p->time);
    RibbonRow row;
    row.packet = index;
    row.forward = forward;
    row.y = y_;
    row.missing = p->flags == kMissingRecord;
    row.arrowLength = (p->capturedLength + o_.bytesPerPixel) / o_.bytesPerPixel;
    ConversationProblemTally& tally = forward ? out_.forward : out_.reverse;
    std::vector<std::string> notes;
    if (row.missing) {
      row.summary = "MISSING " + std::string(TransportKindName(kind_)) + " PACKET(S)";
    } else {
      row.number = std::to_string(p->packetNumber);
      row.summary = Summary(*p, forward);
      Notes(*p, tally, notes);
    }
    out_.notesDrawn += static_cast<int>(notes.size());
    if (!notes.empty()) {
      row.notes = " ";
      for (std::size_t i = 0; i < notes.size(); ++i) row.notes += (i ? ", " : "") + notes[i];
    }
    std::string& s = row.summary;
    const bool semicolon = s.size() >= 2 && s[s.size() - 2] == ';';
    if (!notes.empty() && !semicolon) s += "; ";
    if (notes.empty() && semicolon) s.resize(s.size() - 2);
    (forward ? lastForward_ : lastReverse_) = index;
    out_.rows.push_back(std::move(row));
  }

  int RowPosition() const { return y_; }

 private:
  // The row position of the next packet: 12 pixels, plus one pixel per half spacing of time,
  // with the time scale drawn in the gap: a tick every second pixel (long on every fifth), the
  // running time at every tenth, and a long gap broken after 90 ticks with its whole time.
  void Advance(double time) {
    int n = 0;
    if (previousTime_ > 0) {
      const int start = y_;
      const int s = o_.spacingMs;
      int newRow = start + 12;
      if (s != 0) newRow += static_cast<int>(std::lround((time - previousTime_) / (s * 500.0)));
      const bool longGap = (newRow - 7) - start + 6 > 100;
      const double gapMs = std::round((time - previousTime_) / 1000.0);
      int pos = start + 6;
      int m = 0;
      y_ = newRow;
      do {
        ++pos;
        if (pos % 2 != 0) continue;
        ++n;
        out_.ticks.push_back({pos, n % 5 == 0});
        if (n % 10 != 0) continue;
        m += s * 10;
        out_.labels.push_back({pos - 10, std::to_string(m) + " ms"});
        if (longGap && n % 90 == 0 && gapMs > s * 110.0) {
          out_.breaks.push_back({pos + 5, pos + 26, FixedText(gapMs) + " ms"});
          y_ = pos + 26 + 17;
          break;
        }
      } while (pos <= newRow - 7);
    }
    if (n % 10 == 0) ++y_;
    previousTime_ = time;
  }

  std::string Summary(const TPacket& p, bool forward) const {
    std::string s;
    const bool session = kind_ == kKindTcp || kind_ == kKindSpx || kind_ == kKindSpxII || kind_ == kKindNetbios;
    if (!session) {
      if (p.flags & kPacketRequest) s = "Cmd; ";
      if (p.flags & kPacketReply) s = "Rep; ";
    }
    if (o_.dlcSummary) s += "DLC Len=" + std::to_string(p.capturedLength) + "; ";
    if (o_.netSummary) {
      if (family_ == 4) s += "IP Len=" + std::to_string(p.networkLength) + " TTL=" + std::to_string(p.hops) + "; ";
      if (family_ == 5) s += "IPX Len=" + std::to_string(p.networkLength) + " Hops=" + std::to_string(p.hops) + "; ";
    }
    const int payload = Payload(p);
    const bool request = (p.flags & kPacketRequest) != 0;
    switch (kind_) {
      case kKindUdp: s += "UDP Len=" + std::to_string(payload) + "; "; break;
      case kKindTcp: {
        s += "TCP ";
        if (payload >= 1) {
          s += "Seq=" + FixedText(p.sequence) + " Len=" + std::to_string(payload) + " ";
        } else if (!(p.tcpFlags & 0x2F)) {
          s += "Ack=" + FixedText(p.acknowledgement) + " Seq=" + FixedText(p.sequence) + " ";
          if (const TPacket* acked = Acknowledged(p, forward)) s += "(Pkt " + std::to_string(acked->packetNumber) + ") ";
        }
        if (p.tcpFlags & 0x01) s += "FIN ";
        if (p.tcpFlags & 0x02) {
          s += "SYN ";
          if (p.tcpMss != 0) s += "(MSS=" + std::to_string(p.tcpMss) + ") ";
        }
        if (p.tcpFlags & 0x04) s += "RST ";
        if (p.tcpFlags & 0x08) s += "PSH ";
        if (p.tcpFlags & 0x20) s += "URG ";
        s += "Win=" + std::to_string(p.window) + "; ";
        break;
      }
      case kKindNcp: s += "NCP Seq=" + FixedText(p.sequence) + " "; break;
      case kKindSpx: case kKindSpxII: case kKindNetbios: {
        const std::string name = kind_ == kKindSpx ? "SPX" : kind_ == kKindSpxII ? "SPXII" : "NetBIOS";
        s += request ? name + " Seq=" + FixedText(p.sequence) + " " : name + " Ack=" + FixedText(p.acknowledgement) + " ";
        break;
      }
      case kKindPBurst:
        s += request ? "PBurst Ack=" + FixedText(p.sequence) + " " : "PBurst Seq=" + FixedText(p.acknowledgement) + " ";
        break;
      default: break;
    }
    return s;
  }

  // The packet of the other direction that `p` acknowledges: from the last drawn one back along
  // the previous-packet links, at most 20 candidates.
  const TPacket* Acknowledged(const TPacket& p, bool forward) const {
    std::int32_t i = forward ? lastReverse_ : lastForward_;
    for (int candidates = 0; candidates < 20; ++candidates) {
      const TPacket* c = a_.AnalysisPacketList.TryGet(i);
      if (!c) return nullptr;
      int length = Payload(*c);
      if (length == 0 && (c->tcpFlags & 0x03)) length = 1;
      if (c->sequence + length == p.acknowledgement) return c;
      if (c->previous < 0) return nullptr;
      i = c->previous;
    }
    return nullptr;
  }

  void Notes(const TPacket& p, ConversationProblemTally& t, std::vector<std::string>& notes) const {
    auto add = [&](const std::string& text, std::int64_t& counter) {
      ++counter;
      if (notes.size() < 10) notes.push_back(text);
    };
    if (p.flags & kZeroWindow) add("Zero Window", t.zeroWindows);
    if (p.flags >= 4096) {
      if (p.flags & kFrameError) add("DLC CRC Error", t.crcErrors);
      if (p.flags & kIpChecksum) add("IP Checksum Error", t.ipChecksumErrors);
      if (p.flags & kUdpChecksum) add("UDP Checksum Error", t.udpChecksumErrors);
      if (p.flags & kTcpChecksum) add("TCP Checksum Error", t.tcpChecksumErrors);
    }
    if (a_.topology != kTokenRing) {
      if (p.capturedLength < 64) add("Short Packet", t.shortPackets);
      if (p.capturedLength >= 1519) add("Long Packet", t.longPackets);
    }
    if (!(p.flags & (kLocallyRouted | kRetransmission))) return;
    const TPacket* earlier = &p;
    const int steps = std::max<int>(1, p.retransmissionDistance);
    for (int i = 0; i < steps && earlier; ++i) earlier = a_.AnalysisPacketList.TryGet(earlier->previous);
    if (!earlier) return;
    if (p.flags & kLocallyRouted) {
      add("Locally Routed (Pkt " + std::to_string(earlier->packetNumber) + ")", t.locallyRoutedPackets);
      t.locallyRoutedBytes += p.capturedLength;
    }
    if (p.flags & kRetransmission) {
      const double gap = p.time - earlier->time;
      std::string kind = gap >= 100000 ? "Transport Retransmission" : "Fast Transport Retransmission";
      if (kind_ == kKindNcp) kind = "NCP Command " + kind;
      std::string text = kind + " (" + GroupedNumberText(gap * 0.001, 2) + " ms from pkt " +
                         std::to_string(earlier->packetNumber) + ")";
      if (kind_ == kKindPBurst) text += " requesting missing PBurst pkt(s)";
      add(text, t.retransmissions);
      t.retransmittedBytes += p.capturedLength;
      t.retransmissionDelaySum += gap;
      if (earlier->flags >= 4096 && earlier->flags != kMissingRecord) ++t.retransmissionsAfterDamage;
    }
  }

  const TracewiseAnalysis& a_;
  const RibbonOptions& o_;
  std::uint8_t kind_;
  std::uint8_t family_;
  Ribbon& out_;
  double previousTime_ = 0;
  int y_ = 4;
  std::int32_t lastForward_ = 0, lastReverse_ = 0;  // packet 0 until a packet of that direction is drawn
};

}  // namespace

Ribbon DrawRibbon(const TracewiseAnalysis& a, const NetTree::Node& source, int destination, int app,
                  const RibbonOptions& options) {
  Ribbon out;
  const TNetPeer* peer = PeerAt(a, source, destination);
  const TTransHead* head = peer ? HeadAt(a, *peer, app) : nullptr;
  if (!head) return out;
  RibbonOptions o = options;
  o.bytesPerPixel = std::max(1, o.bytesPerPixel);
  RibbonPainter painter(a, o, head->transportKind, source.data.family, out);

  // The reverse conversation: the one that answers this one.
  const TTransHead* back = nullptr;
  if (const NetTree::Node* node = a.netTree.Find(peer->destination))
    if (const TNetPeer* r = a.AnalysisHeadList.TryGet<TNetPeer>(FindPeer(a, *node, source.key)))
      back = a.AnalysisHeadList.TryGet<TTransHead>(ReverseTransHead(a, *r, *head));
  out.reverseFound = back != nullptr;
  const std::size_t guard = a.AnalysisPacketList.size() + 1;
  std::int32_t reverse = back ? back->firstPacket : -1;
  std::int32_t lastForwardNumber = -1;
  std::size_t steps = 0;
  for (std::int32_t f = head->firstPacket; f >= 0 && steps++ < guard;) {
    const TPacket* fp = a.AnalysisPacketList.TryGet(f);
    if (!fp) break;
    // The reverse packets before this one, in packet-number order.
    while (back) {
      const TPacket* rp = a.AnalysisPacketList.TryGet(reverse);
      if (!rp || rp->packetNumber >= fp->packetNumber) break;
      painter.Draw(reverse, false);
      if (rp->next < 0) {
        reverse = -1;
        break;
      }
      reverse = rp->next;
    }
    painter.Draw(f, true);
    lastForwardNumber = fp->packetNumber;
    f = fp->next;
  }
  for (std::size_t n = 0; back && reverse >= 0 && n < guard; ++n) {
    const TPacket* rp = a.AnalysisPacketList.TryGet(reverse);
    if (!rp) break;
    if (rp->packetNumber > lastForwardNumber) painter.Draw(reverse, false);
    reverse = rp->next;
  }
  out.height = painter.RowPosition() + 6;
  return out;
}

}  // namespace tw
