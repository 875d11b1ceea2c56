// The client/server expert page's rows and verdicts.

#include "expert/analysis/ServerGrid.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

#include "expert/model/DecoderCodes.h"
#include "expert/model/Format.h"

namespace tw {

namespace {

Address10 KeyFromCell(const std::string& cell) {
  return Address10::From(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(cell.data()),
                                                       std::min<std::size_t>(cell.size(), 10)));
}

std::string CellFromKey(const Address10& key) {
  return std::string(reinterpret_cast<const char*>(key.span().data()), key.span().size());
}

// " %1.3n": a blank, thousands separators, three decimals.
std::string GroupedMillis(double value) { return " " + GroupedNumberText(value, 3); }

std::string ConversationText(const TTransHead& t) {
  const unsigned k = t.transportKind;
  if (k == kKindTcp || k == kKindUdp)
    return std::string(TransportKindName(k)) + "/" + PortServiceName(t.firstPort) + "<->" + PortServiceName(t.secondPort);
  if (k == 0) return std::string(TransportKindName(0)) + " Echo (Ping)";
  if (k < 8) return std::string(TransportKindName(k));
  if (k <= 21) {
    char sockets[40];
    std::snprintf(sockets, sizeof sockets, "IPX (Socket %04X<->%04X)/", t.firstPort, t.secondPort);
    return sockets + std::string(TransportKindName(k));
  }
  return {};
}

std::string DurationCell(double seconds) {
  const auto s = static_cast<std::int32_t>(std::min(std::round(seconds), 2147483647.0));
  return s == 0 ? std::string("< 00:00:01") : SecondsToHms(s);
}

// The reverse conversation of (client, peer, conversation): found afresh each time.
bool SelectReverse(const TracewiseAnalysis& a, const NetTree::Node& client, const TNetPeer& peer, const TTransHead& t,
                   ConversationSelection& s) {
  NetTree::Node* server = a.netTree.Find(peer.destination);
  if (!server) return false;
  for (std::int32_t i = server->data.firstPeer; i > 0;) {
    const TNetPeer* r = a.AnalysisHeadList.TryGet<TNetPeer>(i);
    if (!r || r->destination.empty()) break;
    if (r->destination == client.key) {
      const std::int32_t h = ReverseTransHead(a, *r, t);
      if (h < 0) return false;
      s.source = server;
      s.destination = a.netTree.Find(client.key);
      s.forwardPeer = i;
      s.forwardTransHead = h;
      return true;
    }
    i = r->next;
  }
  return false;
}

// Calls `visit` with each packet of the conversation at `head` (missing-packet records apart).
template <class Visit>
void ForEachPacket(const TracewiseAnalysis& a, std::int32_t head, Visit&& visit) {
  const TTransHead* t = a.AnalysisHeadList.TryGet<TTransHead>(head);
  std::size_t guard = a.AnalysisPacketList.size();
  for (std::int32_t i = t ? t->firstPacket : -1; i >= 0 && guard-- > 0;) {
    const TPacket* p = a.AnalysisPacketList.TryGet(i);
    if (!p) break;
    if (p->flags != kPacketMissing) visit(*p);
    i = p->next;
  }
}

// The ICMP echoes and echo replies of an ICMP conversation, added to `packets` and `bytes`. A
// large echo is sent in fragments: only the first holds the ICMP header, the later ones carry
// the first's IP identification (the conversation is one sender's, so the identification
// names the datagram) and are counted with it, in whatever order the fragments of several
// datagrams came.
void CountEchoes(const TracewiseAnalysis& a, std::int32_t head, std::int64_t& packets, std::int64_t& bytes) {
  // An ICMP packet keeps its type in the window's low byte (a later fragment's is no type).
  const auto isEcho = [](const TPacket& p) {
    const unsigned type = p.window & 0xFF;
    return !(p.flags & kPacketLaterFragment) && (type == 0 || type == 8);
  };
  std::set<std::uint16_t> echoDatagrams;
  ForEachPacket(a, head, [&](const TPacket& p) {
    if (isEcho(p)) echoDatagrams.insert(p.ipIdentification);
  });
  ForEachPacket(a, head, [&](const TPacket& p) {
    if (isEcho(p) || ((p.flags & kPacketLaterFragment) && echoDatagrams.count(p.ipIdentification))) {
      ++packets;
      bytes += p.capturedLength;
    }
  });
}

void AddConversationRow(const TracewiseAnalysis& a, const ServerGridOptions& options, NetTree::Node& client,
                        std::int32_t peerIndex, const TNetPeer& peer, std::int32_t headIndex, const TTransHead& t,
                        ServerGrid& grid) {
  ConversationSelection s;
  s.source = &client;
  s.destination = a.netTree.Find(peer.destination);
  s.forwardPeer = peerIndex;
  s.forwardTransHead = headIndex;
  s.packetRangeFrom = 1;
  s.packetRangeTo = a.framesRead;
  ConversationOptions o;
  o.responseTimeMode = true;
  const ConversationResults first = ComputeConversationStats(a, s, o);
  if (first.reversePackets == 0) return;
  const double ratio = static_cast<double>(first.reversePackets) / static_cast<double>(first.forwardPackets);

  ServerGridRow row;
  row[15] = CellFromKey(client.key);
  row[16] = CellFromKey(peer.destination);
  row[6] = ServerGridStationText(a, client.key, options);
  row[7] = ServerGridStationText(a, peer.destination, options);
  if (client.data.firstDlcStation) row[17] = DlcStationText(a, *client.data.firstDlcStation);
  row[18] = "UNKNOWN";
  if (NetTree::Node* server = a.netTree.Find(peer.destination);
      server && (server->data.role & 1) && server->data.firstDlcStation)
    row[18] = DlcStationText(a, *server->data.firstDlcStation);
  const unsigned k = t.transportKind;
  row[8] = ConversationText(t);
  row[19] = std::to_string(headIndex);

  const double d = std::round(first.duration * 1e-6);
  row[11] = DurationCell(d);
  const std::int64_t n = first.responseCount;
  const double averageMicros = n > 0 ? first.responseSum / static_cast<double>(n) : 0;
  row[12] = n > 0 ? GroupedMillis(averageMicros * 0.001) : "-";
  const bool counted = k == kKindTcp || k == kKindNcp || k == kKindPBurst;
  if (counted && first.retransmittedPackets != 0) row[4] = std::to_string(first.retransmittedPackets);
  if (counted && first.locallyRoutedPackets != 0) row[5] = std::to_string(first.locallyRoutedPackets);
  if (n >= 4) {
    if (averageMicros * 0.001 >= 100) row[1] = std::string(1, kVerdictBullet);
    if (10 * first.responseMin < averageMicros) row[2] = std::string(1, kVerdictBullet);
  }

  // Client to server, then server to client: throughput over a window of 4 packets.
  o = ConversationOptions{};
  o.throughputMode = true;
  o.windowSize = 4;
  s.noReverseDirection = false;
  const ConversationResults second = ComputeConversationStats(a, s, o);
  auto throughput = [](const ConversationResults& r, double roundedSeconds) {
    if (r.forwardPackets < 4 || roundedSeconds < 1 || r.duration <= 0) return std::string("-");
    return GroupedMillis(static_cast<double>(r.throughputBytes) / (r.duration * 1e-6) * 0.001);
  };
  row[13] = throughput(second, d);
  ConversationResults third;
  ConversationSelection back = s;
  if (SelectReverse(a, client, peer, t, back)) third = ComputeConversationStats(a, back, o);
  if (k == kKindIcmp) {
    // A ping row counts the echoes and their replies, not the pair's other ICMP messages.
    std::int64_t packets = 0, bytes = 0;
    CountEchoes(a, headIndex, packets, bytes);
    if (third.forwardPackets > 0) CountEchoes(a, back.forwardTransHead, packets, bytes);
    row[9] = ThousandsText(packets);
    row[10] = ThousandsText(bytes);
  } else {
    row[9] = ThousandsText(second.forwardPackets + third.forwardPackets);
    row[10] = ThousandsText(second.throughputBytes + third.throughputBytes);
  }
  // Without a reverse conversation the duration of the client's direction stays.
  const bool hasThird = third.forwardPackets > 0;
  const double d3 = hasThird ? std::round(third.duration * 1e-6) : d;
  row[11] = DurationCell(d3);
  row[14] = hasThird ? throughput(third, d3) : "-";
  if (hasThird && third.forwardPackets >= 4 && d3 >= 1 && a.lineRate > 0) {
    const double bytes = static_cast<double>(third.forwardBytes) +
                         (a.topology == kTokenRing ? 0.0 : 20.0 * static_cast<double>(third.forwardPackets));
    const double u = bytes * 100 / a.lineRate / d3;
    if (u > 0.01 && u <= 10) {
      row[0] = std::string(1, kVerdictBullet);
      const bool chatty = k == kKindTcp || k == kKindUdp || (k >= kKindNcp && k <= kKindSmb) || k == kKindPBurst;
      if (chatty && ratio < 1.5) row[3] = std::string(1, kVerdictBullet);
    }
  }
  grid.rows.push_back(std::move(row));
}

}  // namespace

std::string DlcStationText(const TracewiseAnalysis& a, const DlcTree::Node& station) {
  const std::string hex = MacAddressText(station.key);
  const std::int32_t v = station.data.vendorIndex;
  if (v > 0 && v <= a.ouiTable.count)
    return a.ouiTable.entries[static_cast<std::size_t>(v)].name.str() + hex.substr(hex.size() >= 6 ? hex.size() - 6 : 0);
  return hex;
}

std::string ServerGridStationText(const TracewiseAnalysis& a, const Address10& key, const ServerGridOptions& options) {
  if (options.smartNames) {
    std::string name = LookupName(a, key);
    if (!name.empty()) return name;
  }
  if (key.length == 4) return IpAddressText(key, false);
  return FormatIpxAddress(key, false, options.showIpxOui, a.ouiTable);
}

void UpdateServerGridNames(const TracewiseAnalysis& a, ServerGrid& grid, const ServerGridOptions& options) {
  for (ServerGridRow& row : grid.rows) {
    row[6] = ServerGridStationText(a, KeyFromCell(row[15]), options);
    row[7] = ServerGridStationText(a, KeyFromCell(row[16]), options);
  }
}

ServerGrid BuildServerGrid(const TracewiseAnalysis& a, const ServerGridOptions& options) {
  ServerGrid grid;
  if (a.protocolTable[kFamilyIp].packets == 0 && a.protocolTable[kFamilyIpx].packets == 0) {
    grid.noIpOrIpx = true;
    return grid;
  }
  a.netTree.ForEachInOrder([&](NetTree::Node& node) {
    if (!(node.data.role & 1)) return;
    for (std::int32_t i = node.data.firstPeer; i > 0;) {
      const TNetPeer* peer = a.AnalysisHeadList.TryGet<TNetPeer>(i);
      if (!peer || peer->destination.empty()) break;
      for (std::int32_t h = peer->firstTransHead; h >= 0;) {
        const TTransHead* t = a.AnalysisHeadList.TryGet<TTransHead>(h);
        if (!t) break;
        const TPacket* first = a.AnalysisPacketList.TryGet(t->firstPacket);
        if (first && (first->flags & kPacketRequest) && !(first->flags & kPacketGroup))
          AddConversationRow(a, options, node, i, *peer, h, *t, grid);
        h = t->next;
      }
      i = peer->next;
    }
  });
  return grid;
}

bool ServerGridPreselection(const TracewiseAnalysis& a, const ServerGridRow& row, ToolboxPreselection& out) {
  if (row[15].empty()) return false;
  const Address10 client = KeyFromCell(row[15]), server = KeyFromCell(row[16]);
  out = {};
  if (client.length == 4) {
    out.clientText = IpAddressText(client, false);
    out.serverText = IpAddressText(server, false);
  } else {
    out.clientText = FormatIpxAddress(client, false, false, a.ouiTable);
    out.serverText = FormatIpxAddress(server, false, false, a.ouiTable);
    out.clientOuiText = FormatIpxAddress(client, false, true, a.ouiTable);
    out.serverOuiText = FormatIpxAddress(server, false, true, a.ouiTable);
  }
  out.appText = row[8];
  out.conversation = row[19].empty() ? -1 : static_cast<std::int32_t>(std::strtol(row[19].c_str(), nullptr, 10));
  return true;
}

}  // namespace tw
