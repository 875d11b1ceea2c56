// Super-frames cut into wire frames: each segment is compared byte for byte with the frame a
// sender that cuts its own segments puts on the wire, built here field by field with a
// checksum of its own; hostile headers and frames are refused without a read outside them.

#include "driver/Segmenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vane::ndis {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { Tcp, Udp, UdpFragments };

struct Flow {
  bool ipv6 = false;
  bool vlan = false;
  bool hopByHop = false;  // IPv6 only: a hop-by-hop options header before the transport
  std::size_t ipOptions = 0;  // IPv4 only: bytes of options (a multiple of 4)
  std::size_t tcpOptions = 12;  // a multiple of 4
};

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

// The ones' complement sum, written out plainly (not the code under test's).
std::uint32_t Sum(const Bytes& b, std::size_t from, std::size_t count, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < count; ++i) sum += (i % 2 == 0) ? b[from + i] << 8 : b[from + i];
  return sum;
}
std::uint16_t Finish(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

struct Built {
  Bytes frame;
  std::size_t network = 0, transport = 0;
};

// One frame as it is on the wire: Ethernet (optionally tagged), IPv4 or IPv6, TCP or UDP, with
// correct lengths and checksums. `fragmentWord` (IPv4) is the flags-and-offset word; a
// non-zero `udpLengthOverride` is written as the UDP length (a fragment's first piece names
// the whole datagram).
Built MakeFrame(const Flow& flow, Kind kind, std::uint32_t sequence, std::uint16_t id, std::uint8_t tcpFlags,
                const Bytes& payload, std::uint16_t fragmentWord = 0x4000, bool transportHeader = true,
                std::uint16_t udpChecksum = 0) {
  Built out;
  Bytes& f = out.frame;
  f = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  if (flow.vlan) f.insert(f.end(), {0x81, 0x00, 0x20, 0x07});
  const bool udp = kind != Kind::Tcp;
  f.insert(f.end(), {static_cast<std::uint8_t>(flow.ipv6 ? 0x86 : 0x08), static_cast<std::uint8_t>(flow.ipv6 ? 0xDD : 0x00)});
  out.network = f.size();
  const std::size_t ipHeader = flow.ipv6 ? 40 + (flow.hopByHop ? 8 : 0) : 20 + flow.ipOptions;
  const std::size_t l4Header = !transportHeader ? 0 : udp ? 8 : 20 + flow.tcpOptions;
  f.resize(out.network + ipHeader + l4Header, 0);
  out.transport = out.network + ipHeader;
  const std::uint8_t protocol = udp ? 17 : 6;
  const std::size_t message = l4Header + payload.size();
  const std::size_t n = out.network;
  if (flow.ipv6) {
    f[n] = 0x60;
    Put16(f, n + 4, static_cast<std::uint32_t>(ipHeader - 40 + message));
    f[n + 6] = flow.hopByHop ? 0 : protocol;
    f[n + 7] = 64;
    for (int i = 0; i < 16; ++i) f[n + 8 + i] = static_cast<std::uint8_t>(0x20 + i), f[n + 24 + i] = static_cast<std::uint8_t>(0x40 + i);
    if (flow.hopByHop) {
      f[n + 40] = protocol;  // next header, length 0: 8 bytes of PadN
      f[n + 42] = 1;
      f[n + 43] = 4;
    }
  } else {
    f[n] = static_cast<std::uint8_t>(0x40 | (ipHeader / 4));
    Put16(f, n + 2, static_cast<std::uint32_t>(ipHeader + message));
    Put16(f, n + 4, id);
    Put16(f, n + 6, fragmentWord);
    f[n + 8] = 64;
    f[n + 9] = protocol;
    for (std::size_t i = 20; i < ipHeader; ++i) f[n + i] = 1;  // no-operation options
    Put32(f, n + 12, 0x0A000001);
    Put32(f, n + 16, 0x0A000002);
    Put16(f, n + 10, Finish(Sum(f, n, ipHeader)));
  }
  const std::size_t t = out.transport;
  if (transportHeader) {
    Put16(f, t, 8080);
    Put16(f, t + 2, 40000);
    if (udp) {
      Put16(f, t + 4, static_cast<std::uint32_t>(message));
    } else {
      Put32(f, t + 4, sequence);
      Put32(f, t + 8, 0x11223344);
      f[t + 12] = static_cast<std::uint8_t>(((20 + flow.tcpOptions) / 4) << 4);
      f[t + 13] = tcpFlags;
      Put16(f, t + 14, 502);
      for (std::size_t i = 0; i < flow.tcpOptions; ++i) f[t + 20 + i] = 1;
    }
  }
  f.insert(f.end(), payload.begin(), payload.end());
  if (transportHeader && kind != Kind::UdpFragments) {
    std::uint32_t pseudo = flow.ipv6 ? Sum(f, n + 8, 32) : Sum(f, n + 12, 8);
    pseudo += protocol + static_cast<std::uint32_t>(message);
    std::uint16_t sum = Finish(Sum(f, t, message, pseudo));
    if (udp && sum == 0) sum = 0xFFFF;
    Put16(f, t + (udp ? 6 : 16), sum);
  }
  if (kind == Kind::UdpFragments && transportHeader) Put16(f, t + 6, udpChecksum);
  return out;
}

Bytes Payload(std::size_t n) {
  Bytes p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  return p;
}

VnetHeader Vnet(std::uint8_t type, std::uint16_t gsoSize) {
  VnetHeader h;
  h.flags = VnetHeader::kNeedsChecksum;
  h.gsoType = type;
  h.gsoSize = gsoSize;
  return h;
}

std::vector<Bytes> Split(const Segments& s) {
  std::vector<Bytes> out;
  std::size_t at = 0;
  for (std::uint32_t size : s.sizes) {
    out.emplace_back(s.bytes.begin() + static_cast<std::ptrdiff_t>(at), s.bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  EXPECT_EQ(at, s.bytes.size());
  return out;
}

TEST(Segmenter, TcpSuperFramesBecomeTheSegmentsTheWireCarries) {
  struct Case {
    const char* name;
    Flow flow;
    std::size_t payload;
    std::uint16_t mss;
    std::uint8_t flags;  // of the super-frame
  } const cases[] = {
      {"IPv4, even cut", {}, 4 * 1448, 1448, 0x18},
      {"IPv4, short last segment, FIN, CWR", {}, 10000, 1448, 0x80 | 0x19},
      {"IPv4 with options, tagged", {false, true, false, 8, 12}, 3000, 1400, 0x10},
      {"IPv4, near 64 KiB", {false, false, false, 0, 12}, 65483, 1448, 0x18},
      {"IPv6", {true, false, false, 0, 12}, 5000, 1428, 0x18},
      {"IPv6 with hop-by-hop options, tagged", {true, true, true, 0, 0}, 2900, 1440, 0x11},
      {"one segment only", {}, 700, 1448, 0x18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = Payload(c.payload);
    const std::uint32_t seq = 0xFFFFF000;  // wraps within the frame
    const std::uint16_t id = 0xFFFE;       // wraps too
    const Built super = MakeFrame(c.flow, Kind::Tcp, seq, id, c.flags, data);
    Segments out;
    const auto kind = c.flow.ipv6 ? VnetHeader::kGsoTcpV6 : VnetHeader::kGsoTcpV4;
    ASSERT_EQ(SegmentSuperFrame(Vnet(kind, c.mss), zw::ByteView(super.frame), out), SegmentOutcome::Segmented);
    const std::vector<Bytes> got = Split(out);
    const std::size_t count = (c.payload + c.mss - 1) / c.mss;
    ASSERT_EQ(got.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t flags = c.flags;
      if (i != 0) flags = static_cast<std::uint8_t>(flags & ~0x80);
      if (i + 1 != count) flags = static_cast<std::uint8_t>(flags & ~0x09);
      const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(i * c.mss),
                        data.begin() + static_cast<std::ptrdiff_t>(std::min(c.payload, (i + 1) * c.mss)));
      const Built wire = MakeFrame(c.flow, Kind::Tcp, seq + static_cast<std::uint32_t>(i * c.mss),
                                   static_cast<std::uint16_t>(id + i), flags, piece);
      EXPECT_EQ(got[i], wire.frame) << "segment " << i;
    }
  }
}

TEST(Segmenter, UdpSuperFramesBecomeDatagramsOrFragments) {
  // Each segment a datagram of its own (IPv4 and IPv6).
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6 datagrams" : "IPv4 datagrams");
    Flow flow;
    flow.ipv6 = ipv6;
    const Bytes data = Payload(4000);
    const Built super = MakeFrame(flow, Kind::Udp, 0, 7, 0, data);
    Segments out;
    ASSERT_EQ(SegmentSuperFrame(Vnet(VnetHeader::kGsoUdpL4, 1472), zw::ByteView(super.frame), out), SegmentOutcome::Segmented);
    const std::vector<Bytes> got = Split(out);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(i * 1472),
                        data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4000, (i + 1) * 1472)));
      EXPECT_EQ(got[i], MakeFrame(flow, Kind::Udp, 0, static_cast<std::uint16_t>(7 + i), 0, piece).frame) << i;
    }
  }

  // IPv4 fragments of one datagram: one identification, offsets in 8-byte units, the UDP
  // checksum of the whole datagram in the first piece.
  const Flow flow;
  const Bytes data = Payload(3000);
  const Built whole = MakeFrame(flow, Kind::Udp, 0, 99, 0, data, 0x0000);
  const std::uint16_t checksum = static_cast<std::uint16_t>((whole.frame[whole.transport + 6] << 8) | whole.frame[whole.transport + 7]);
  Built super = whole;
  super.frame[super.transport + 6] = super.frame[super.transport + 7] = 0;  // partial, as handed over
  Segments out;
  ASSERT_EQ(SegmentSuperFrame(Vnet(VnetHeader::kGsoUdp, 1480), zw::ByteView(super.frame), out), SegmentOutcome::Segmented);
  const std::vector<Bytes> got = Split(out);
  ASSERT_EQ(got.size(), 3u);  // 3008 datagram bytes in pieces of 1480
  const Bytes datagram(whole.frame.begin() + static_cast<std::ptrdiff_t>(whole.transport), whole.frame.end());
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t from = i * 1480, to = std::min<std::size_t>(datagram.size(), from + 1480);
    const Bytes piece(datagram.begin() + static_cast<std::ptrdiff_t>(from), datagram.begin() + static_cast<std::ptrdiff_t>(to));
    const std::uint16_t word = static_cast<std::uint16_t>((i < 2 ? 0x2000 : 0) | (from / 8));
    Built wire = MakeFrame(flow, Kind::UdpFragments, 0, 99, 0, piece, word, false, checksum);
    EXPECT_EQ(got[i], wire.frame) << "fragment " << i;
  }
  EXPECT_EQ(got[0][whole.transport + 6] << 8 | got[0][whole.transport + 7], checksum);
}

TEST(Segmenter, HostileHeadersAndFramesAreRefusedAndPlainFramesLeftWhole) {
  const Flow v4;
  Flow v6;
  v6.ipv6 = true;
  const Built tcp4 = MakeFrame(v4, Kind::Tcp, 1, 1, 0x18, Payload(3000));
  const Built tcp6 = MakeFrame(v6, Kind::Tcp, 1, 1, 0x18, Payload(3000));
  const Built udp6 = MakeFrame(v6, Kind::Udp, 0, 1, 0, Payload(3000));
  auto cut = [](Bytes frame, std::size_t keep) {
    frame.resize(std::min(keep, frame.size()));
    return frame;
  };
  auto with = [](Bytes frame, std::size_t at, std::uint8_t value) {
    frame[at] = value;
    return frame;
  };
  const std::size_t n = tcp4.network, t = tcp4.transport;
  struct Case {
    const char* name;
    VnetHeader vnet;
    Bytes frame;
    SegmentOutcome expected;
  } const cases[] = {
      {"no segmentation asked for", Vnet(VnetHeader::kGsoNone, 1448), tcp4.frame, SegmentOutcome::Whole},
      {"segment size 0", Vnet(VnetHeader::kGsoTcpV4, 0), tcp4.frame, SegmentOutcome::Refused},
      {"more segments than any sender makes", Vnet(VnetHeader::kGsoTcpV4, 1), MakeFrame(v4, Kind::Tcp, 1, 1, 0, Payload(kMaxSegments + 1)).frame,
       SegmentOutcome::Refused},
      {"a kind this does not cut", Vnet(0x06, 1448), tcp4.frame, SegmentOutcome::Refused},
      {"TCP/IPv4 kind on an IPv6 frame", Vnet(VnetHeader::kGsoTcpV4, 1448), tcp6.frame, SegmentOutcome::Refused},
      {"TCP/IPv6 kind on an IPv4 frame", Vnet(VnetHeader::kGsoTcpV6, 1448), tcp4.frame, SegmentOutcome::Refused},
      {"UDP kind on a TCP frame", Vnet(VnetHeader::kGsoUdpL4, 1448), tcp4.frame, SegmentOutcome::Refused},
      {"IPv6 fragments", Vnet(VnetHeader::kGsoUdp, 1448), udp6.frame, SegmentOutcome::Refused},
      {"fragments not on 8-byte bounds", Vnet(VnetHeader::kGsoUdp, 1447), MakeFrame(v4, Kind::Udp, 0, 1, 0, Payload(3000)).frame,
       SegmentOutcome::Refused},
      {"no payload", Vnet(VnetHeader::kGsoTcpV4, 1448), cut(tcp4.frame, tcp4.transport + 32), SegmentOutcome::Refused},
      {"TCP header cut short", Vnet(VnetHeader::kGsoTcpV4, 1448), cut(tcp4.frame, t + 20), SegmentOutcome::Refused},
      {"IPv4 header cut short", Vnet(VnetHeader::kGsoTcpV4, 1448), cut(tcp4.frame, n + 12), SegmentOutcome::Refused},
      {"IPv6 header cut short", Vnet(VnetHeader::kGsoTcpV6, 1448), cut(tcp6.frame, tcp6.network + 30), SegmentOutcome::Refused},
      {"no type word", Vnet(VnetHeader::kGsoTcpV4, 1448), cut(tcp4.frame, 13), SegmentOutcome::Refused},
      {"TCP data offset below 5", Vnet(VnetHeader::kGsoTcpV4, 1448), with(tcp4.frame, t + 12, 0x40), SegmentOutcome::Refused},
      {"TCP data offset past the frame", Vnet(VnetHeader::kGsoTcpV4, 1448), with(cut(tcp4.frame, t + 40), t + 12, 0xF0),
       SegmentOutcome::Refused},
      {"IPv4 header length below 5", Vnet(VnetHeader::kGsoTcpV4, 1448), with(tcp4.frame, n, 0x44), SegmentOutcome::Refused},
      {"IPv4 header length past the frame", Vnet(VnetHeader::kGsoTcpV4, 1448), with(cut(tcp4.frame, n + 40), n, 0x4F),
       SegmentOutcome::Refused},
      {"a fragment already", Vnet(VnetHeader::kGsoTcpV4, 1448), with(tcp4.frame, n + 6, 0x20), SegmentOutcome::Refused},
      {"not IP", Vnet(VnetHeader::kGsoTcpV4, 1448), with(tcp4.frame, 12, 0x88), SegmentOutcome::Refused},
      {"IPv6 extension headers without end", Vnet(VnetHeader::kGsoTcpV6, 1448), with(cut(tcp6.frame, tcp6.network + 41), tcp6.network + 6, 0),
       SegmentOutcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segments out;
    out.bytes = {1, 2, 3};
    out.sizes = {3};
    EXPECT_EQ(SegmentSuperFrame(c.vnet, zw::ByteView(c.frame), out), c.expected);
    EXPECT_TRUE(out.bytes.empty() && out.sizes.empty());
  }

  // The header itself: ten bytes or none.
  const std::uint8_t raw[10] = {1, 4, 66, 0, 0xA8, 0x05, 34, 0, 16, 0};
  EXPECT_FALSE(VnetHeader::Read(zw::ByteView(raw, 9)));
  const auto read = VnetHeader::Read(zw::ByteView(raw, 10));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->gsoType, VnetHeader::kGsoTcpV6);
  EXPECT_EQ(read->gsoSize, 1448);  // host order: this suite runs on little-endian machines
  EXPECT_EQ(read->checksumOffset, 16);
}

}  // namespace
}  // namespace vane::ndis
