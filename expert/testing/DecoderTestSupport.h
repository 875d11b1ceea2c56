#pragma once
// Test support for the per-packet decoder: builders of Ethernet, Token Ring, IP, TCP, UDP, ICMP
// and IPX frames with correct checksums, and a fixture that feeds frames to a FrameDecoder from
// exactly sized heap copies (so AddressSanitizer sees any read past the captured bytes).

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "expert/model/DecoderCodes.h"
#include "expert/decode/FrameDecoder.h"
#include "expert/model/Model.h"
#include "expert/decode/NetDecoder.h"
#include "platform/Checksums.h"

namespace tw::test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<std::uint16_t>(v));
}
inline void Append(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void Append(Bytes& b, const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }

using Mac = std::array<std::uint8_t, 6>;
using Ip4 = std::array<std::uint8_t, 4>;

inline Mac MacOf(std::uint8_t last) { return {0x02, 0x00, 0x5E, 0x00, 0x00, last}; }
inline Ip4 IpOf(std::uint8_t last) { return {10, 0, 0, last}; }
// The stations most tests talk about: two hosts, broadcast, and a client and server address.
inline const Mac kA = MacOf(1), kB = MacOf(2);
inline const Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline const Ip4 kClient = IpOf(1), kServer = IpOf(2);

// An Ethernet II header.
inline Bytes EthernetHeader(const Mac& dst, const Mac& src, std::uint16_t type) {
  Bytes b(dst.begin(), dst.end());
  b.insert(b.end(), src.begin(), src.end());
  Put16(b, 12, type);
  return b;
}

struct IpOptions {
  std::uint16_t identification = 1;
  std::uint16_t fragmentOffset = 0;  // in 8-byte units
  std::uint8_t ttl = 64;
  std::uint8_t headerLength = 20;
};

// An IPv4 datagram (header with checksum, then `payload`) whose transport checksum, when the
// payload is TCP or UDP, is filled in.
inline Bytes IpDatagram(const Ip4& src, const Ip4& dst, std::uint8_t protocol, Bytes payload, IpOptions o = {}) {
  Bytes ip(o.headerLength, 0);
  ip[0] = static_cast<std::uint8_t>(0x40 | (o.headerLength / 4));
  Put16(ip, 2, static_cast<std::uint16_t>(o.headerLength + payload.size()));
  Put16(ip, 4, o.identification);
  Put16(ip, 6, o.fragmentOffset);
  ip[8] = o.ttl;
  ip[9] = protocol;
  std::copy(src.begin(), src.end(), ip.begin() + 12);
  std::copy(dst.begin(), dst.end(), ip.begin() + 16);
  Put16(ip, 10, zw::InternetChecksum(zw::ByteView(ip.data(), ip.size()), true));
  if (o.fragmentOffset == 0 && (protocol == 6 || protocol == 17)) {
    std::size_t at = protocol == 6 ? 16 : 6;
    if (payload.size() >= at + 2) {
      payload[at] = payload[at + 1] = 0;
      std::uint32_t pseudo = static_cast<std::uint32_t>((src[0] << 8 | src[1]) + (src[2] << 8 | src[3]) +
                                                        (dst[0] << 8 | dst[1]) + (dst[2] << 8 | dst[3]) + protocol +
                                                        payload.size());
      std::uint16_t sum = zw::InternetChecksum(zw::ByteView(payload.data(), payload.size()), true, pseudo);
      if (protocol == 17 && sum == 0) sum = 0xFFFF;
      Put16(payload, at, sum);
    }
  }
  Append(ip, payload);
  return ip;
}

struct TcpOptions {
  std::uint32_t seq = 1000;
  std::uint32_t ack = 0;
  std::uint8_t flags = kTcpAck;
  std::uint16_t window = 8192;
  std::uint16_t mss = 0;  // adds an MSS option when nonzero
};

inline Bytes TcpSegment(std::uint16_t sport, std::uint16_t dport, std::size_t payload, TcpOptions o = {}) {
  std::size_t header = o.mss ? 24 : 20;
  Bytes t(header, 0);
  Put16(t, 0, sport);
  Put16(t, 2, dport);
  Put32(t, 4, o.seq);
  Put32(t, 8, o.ack);
  t[12] = static_cast<std::uint8_t>((header / 4) << 4);
  t[13] = o.flags;
  Put16(t, 14, o.window);
  if (o.mss) {
    t[20] = 2;
    t[21] = 4;
    Put16(t, 22, o.mss);
  }
  for (std::size_t i = 0; i < payload; ++i) t.push_back(static_cast<std::uint8_t>('a' + i % 26));
  return t;
}

inline Bytes UdpDatagram(std::uint16_t sport, std::uint16_t dport, Bytes data) {
  Bytes u(8, 0);
  Put16(u, 0, sport);
  Put16(u, 2, dport);
  Put16(u, 4, static_cast<std::uint16_t>(8 + data.size()));
  Append(u, data);
  return u;
}
inline Bytes UdpDatagram(std::uint16_t sport, std::uint16_t dport, std::size_t payload) {
  return UdpDatagram(sport, dport, Bytes(payload, 0x55));
}

inline Bytes IcmpEcho(std::uint8_t type, std::uint16_t seq, std::size_t payload = 32) {
  Bytes b(8, 0);
  b[0] = type;
  Put16(b, 4, 0x1234);
  Put16(b, 6, seq);
  b.resize(8 + payload, 0x61);
  Put16(b, 2, zw::InternetChecksum(zw::ByteView(b.data(), b.size()), true));
  return b;
}

// An Ethernet II frame carrying `ip`, padded to 60 bytes, with 4 FCS bytes (as traces that keep
// the frame check sequence store it).
inline Bytes EthernetIp(const Mac& dst, const Mac& src, const Bytes& ip) {
  Bytes f = EthernetHeader(dst, src, 0x0800);
  Append(f, ip);
  if (f.size() < 60) f.resize(60, 0);
  f.resize(f.size() + 4, 0);
  return f;
}

// A raw 802.3 IPX frame: Ethernet header with a length, then the IPX header (checksum 0xFFFF)
// and `data` (from IPX offset 30 on).
struct IpxAddress {
  std::uint32_t network = 1;
  Mac node{};
  std::uint16_t socket = 0x4000;
};
inline Bytes IpxFrame(const Mac& dst, const Mac& src, std::uint8_t type, const IpxAddress& to, const IpxAddress& from,
                      const Bytes& data, std::uint8_t hops = 0, std::int32_t ipxLengthOverride = -1) {
  Bytes ipx(30, 0);
  Put16(ipx, 0, 0xFFFF);
  Put16(ipx, 2, static_cast<std::uint16_t>(ipxLengthOverride >= 0 ? ipxLengthOverride : 30 + data.size()));
  ipx[4] = hops;
  ipx[5] = type;
  Put32(ipx, 6, to.network);
  std::copy(to.node.begin(), to.node.end(), ipx.begin() + 10);
  Put16(ipx, 16, to.socket);
  Put32(ipx, 18, from.network);
  std::copy(from.node.begin(), from.node.end(), ipx.begin() + 22);
  Put16(ipx, 28, from.socket);
  Append(ipx, data);
  Bytes f = EthernetHeader(dst, src, static_cast<std::uint16_t>(ipx.size()));
  Append(f, ipx);
  if (f.size() < 60) f.resize(60, 0);
  f.resize(f.size() + 4, 0);
  return f;
}
inline Address10 IpxKey(const IpxAddress& a) {
  Bytes b;
  Put32(b, 0, a.network);
  b.insert(b.end(), a.node.begin(), a.node.end());
  return Address10::From(b.data(), b.size());
}

// A Token Ring frame: AC, FC, destination, source (with the routing indicator when `routing`
// is not empty), routing field, then `rest`.
inline Bytes TokenRingFrame(std::uint8_t fc, const Mac& dst, const Mac& src, const Bytes& routing, const Bytes& rest) {
  Bytes f = {0x10, fc};
  f.insert(f.end(), dst.begin(), dst.end());
  f.insert(f.end(), src.begin(), src.end());
  if (!routing.empty()) f[8] |= 0x80;
  Append(f, routing);
  Append(f, rest);
  return f;
}

// Feeds frames to a decoder over one analysis state, one read.
class DecoderFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(kEthernet); }

  void Reset(std::uint8_t topology) {
    a = std::make_unique<TracewiseAnalysis>();
    a->topology = topology;
    ResetModel(*a);
    ResetUtilizationSample(*a);
    a->packetsProcessed = 0;
    a->lastFragmentNumber = -2;
    decoder = std::make_unique<FrameDecoder>();
    decoder->StartRead(*a);
    counter = 0;
    time = 0;
  }

  // Feeds one frame, captured in full unless `captured` says less; time advances by `step` µs.
  bool Feed(const Bytes& frame, std::uint8_t error = 0, double step = 1000, int captured = -1) {
    std::size_t n = captured < 0 ? frame.size() : static_cast<std::size_t>(captured);
    auto copy = std::make_unique<std::uint8_t[]>(n ? n : 1);
    std::copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n), copy.get());
    time += step;
    a->time = time;
    a->capturedLength = static_cast<std::uint16_t>(n);
    a->wireLength = static_cast<std::uint16_t>(frame.size());
    a->errorFlag = error;
    a->statusFlag = 0;
    return decoder->ProcessFrame(*a, zw::ByteView(copy.get(), n), counter);
  }

  DlcTree::Node* Station(const Mac& m) const { return a->dlcTree.Find(Address6::From(m.data(), 6)); }
  NetTree::Node* NetStation(const Ip4& ip) const { return a->netTree.Find(ShortString<4>::From(ip.data(), 4)); }
  NetTree::Node* NetStation(const Address10& key) const { return a->netTree.Find(key); }

  // The TNetPeer from `src` to `dst` (network keys), or nullptr.
  template <typename K>
  const TNetPeer* NetPeer(const K& src, const K& dst) const {
    NetTree::Node* s = a->netTree.Find(src);
    if (!s) return nullptr;
    for (std::int32_t i = s->data.firstPeer; i > 0;) {
      const TNetPeer* p = a->AnalysisHeadList.TryGet<TNetPeer>(i);
      if (!p) return nullptr;
      if (p->destination == dst) return p;
      i = p->next;
    }
    return nullptr;
  }
  const TNetPeer* NetPeer(const Ip4& src, const Ip4& dst) const {
    return NetPeer(ShortString<4>::From(src.data(), 4), ShortString<4>::From(dst.data(), 4));
  }
  std::int32_t NetPeerIndex(const TNetPeer* p) const {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(a->AnalysisHeadList.size()); ++i) {
      if (a->AnalysisHeadList.TryGet<TNetPeer>(i) == p) return i;
    }
    return -1;
  }

  // The conversation heads of a peer, in chain order.
  std::vector<std::int32_t> Heads(const TNetPeer* peer) const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = peer ? peer->firstTransHead : -1; i >= 0;) {
      out.push_back(i);
      i = a->AnalysisHeadList.Get<TTransHead>(i).next;
    }
    return out;
  }
  const TTransHead& Head(std::int32_t i) const { return a->AnalysisHeadList.Get<TTransHead>(i); }
  // The packets of a conversation, in chain order.
  std::vector<const TPacket*> Packets(std::int32_t head) const {
    std::vector<const TPacket*> out;
    for (std::int32_t i = Head(head).firstPacket; i >= 0;) {
      out.push_back(&a->AnalysisPacketList[i]);
      i = a->AnalysisPacketList[i].next;
    }
    return out;
  }

  std::unique_ptr<TracewiseAnalysis> a;
  std::unique_ptr<FrameDecoder> decoder;
  // A TCP segment between the client 10.0.0.1 (MAC ...01, port 40000) and the server 10.0.0.2
  // (MAC ...02, port 80); each gets the next IP identification.
  void ClientServerTcp(bool fromClient, std::uint32_t seq, std::uint32_t ack, std::size_t payload, double step,
                       std::uint8_t flags = kTcpAck) {
    const Ip4 client = IpOf(1), server = IpOf(2);
    const std::uint16_t sp = fromClient ? 40000 : 80, dp = fromClient ? 80 : 40000;
    Feed(EthernetIp(fromClient ? MacOf(2) : MacOf(1), fromClient ? MacOf(1) : MacOf(2),
                    IpDatagram(fromClient ? client : server, fromClient ? server : client, 6,
                               TcpSegment(sp, dp, payload, {.seq = seq, .ack = ack, .flags = flags}),
                               {.identification = nextIdentification++})),
         0, step);
  }

  std::int32_t counter = 0;
  double time = 0;
  std::uint16_t nextIdentification = 100;
};

}  // namespace tw::test
