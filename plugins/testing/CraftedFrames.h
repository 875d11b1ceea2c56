#pragma once
// Crafted frames for the plug-ins' tests, stored as the receive path stores them: Ethernet type 2,
// 802.3 with 802.2 (LSAP, SNAP) or raw, and Token Ring frames with or without a routing field;
// IPv4 datagrams with UDP, TCP and ICMP messages whose checksums are right unless a test spoils
// them. A record is classified by the real protocol tree of its edition, as capture does, and
// Ethernet frames whose type/length word is a length carry the 802.3 flag.

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TaxonResources.h"
#include "platform/testing/ByteFields.h"

namespace zxp::testing {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Ip4 = std::array<std::uint8_t, 4>;

inline const Mac kDstMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const Mac kSrcMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
inline const Ip4 kSrcIp = {10, 1, 0, 1};
inline const Ip4 kDstIp = {10, 1, 0, 2};

using zw::test::BE16;
using zw::test::BE32;
using zw::test::PutBE16;
using zw::test::PutBE32;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Of(const Mac& m) { return Bytes(m.begin(), m.end()); }
inline Bytes Of(const Ip4& a) { return Bytes(a.begin(), a.end()); }
// A length byte and the text (a counted string).
inline Bytes Counted(std::string_view text) {
  Bytes out(1 + text.size());
  out[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(out.data() + 1, text.data(), text.size());
  return out;
}
inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An Ethernet type 2 frame.
inline Bytes EthernetII(std::uint16_t type, const Bytes& payload, const Mac& dst = kDstMac, const Mac& src = kSrcMac) {
  return Cat({Of(dst), Of(src), BE16(type), payload});
}
// An 802.3 frame: its length word, then `llc` (the 802.2 header and what follows).
inline Bytes Ieee8023(const Bytes& llc, const Mac& dst = kDstMac, const Mac& src = kSrcMac) {
  return Cat({Of(dst), Of(src), BE16(static_cast<std::uint16_t>(llc.size())), llc});
}
// An 802.2 SNAP header with organisation code and type, then the payload.
inline Bytes Snap(std::uint32_t oui, std::uint16_t type, const Bytes& payload) {
  const Bytes code = BE32(oui);
  return Cat({{0xAA, 0xAA, 0x03}, Bytes(code.begin() + 1, code.end()), BE16(type), payload});
}
// A Token Ring LLC frame: access and frame control, addresses, the routing field when `routing`
// holds one (its first byte carries the length; the source's routing bit is set), then `llc`.
inline Bytes TokenRing(const Bytes& llc, const Bytes& routing = {}, const Mac& dst = kDstMac, Mac src = kSrcMac) {
  if (!routing.empty()) src[0] |= 0x80;
  return Cat({{0x10, 0x40}, Of(dst), Of(src), routing, llc});
}
// A routing field of `length` bytes (2-30, even).
inline Bytes Routing(std::size_t length) {
  Bytes field(length, 0);
  field[0] = static_cast<std::uint8_t>(length & 0x1F);
  field[1] = 0x30;
  return field;
}

// An IPX packet: the 30-byte header (packet type, destination and source sockets), then `payload`.
inline Bytes Ipx(std::uint8_t type, std::uint16_t socket, const Bytes& payload) {
  Bytes header = Cat({BE16(0xFFFF), BE16(static_cast<std::uint16_t>(30 + payload.size())), {0, type},
                      BE32(1), Bytes(6, 0xEE), BE16(socket), BE32(2), Bytes(6, 0xDD), BE16(0x4003)});
  return Cat({header, payload});
}
// A SAP server entry: the 48-byte name field, address, hops.
inline Bytes SapName(std::string_view name) {
  Bytes field = Text(name);
  field.resize(48, 0);
  return Cat({field, Bytes(12, 0x11), BE16(1)});
}

// An AARP packet (Ethernet and AppleTalk addresses) from hardware address `source`.
inline Bytes Aarp(std::uint16_t function, const Mac& source, std::uint16_t srcNet, std::uint8_t srcNode,
                  std::uint16_t dstNet, std::uint8_t dstNode) {
  return Cat({BE16(1), BE16(0x809B), {6, 4}, BE16(function), Of(source), {0}, BE16(srcNet), {srcNode},
              Bytes(6, 0), {0}, BE16(dstNet), {dstNode}});
}
// A long DDP datagram (13-byte header, no checksum) of `type` to socket `dstSocket`, then `data`.
inline Bytes Ddp(std::uint8_t type, std::uint8_t dstSocket, const Bytes& data) {
  const auto length = static_cast<std::uint16_t>(13 + data.size());
  return Cat({BE16(length), BE16(0), BE16(100), BE16(200), {7, 9, dstSocket, 0x80, type}, data});
}
inline Bytes Atp(std::uint8_t control, std::uint8_t bitmap, std::uint16_t transaction, const Bytes& user) {
  return Ddp(3, 0x80, Cat({{control, bitmap}, BE16(transaction), user}));
}
// An NBP lookup with one tuple (object, type and zone as counted strings).
inline Bytes Nbp(const Bytes& tuple) { return Ddp(2, 2, Cat({{0x21, 0x07}, BE16(100), {7, 0xFD, 0}, tuple})); }
inline Bytes AarpLlc(const Bytes& aarp) { return Snap(0, 0x80F3, aarp); }
inline Bytes DdpLlc(const Bytes& ddp) { return Snap(0x080007, 0x809B, ddp); }

// The one's-complement sum of big-endian words (an odd last byte padded), folded, complemented:
// the tests' own reckoning, independent of the product's.
inline std::uint16_t OnesComplement(const Bytes& bytes, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// An IPv4 datagram (header checksum right) with `options` (a multiple of 4 bytes) and payload.
inline Bytes Ipv4(std::uint8_t protocol, const Bytes& payload, const Ip4& src = kSrcIp, const Ip4& dst = kDstIp,
                  const Bytes& options = {}, std::uint16_t fragment = 0x4000) {
  Bytes h = Cat({{static_cast<std::uint8_t>(0x40 | (5 + options.size() / 4)), 0}, BE16(0), BE16(0x1234),
                 BE16(fragment), {64, protocol}, BE16(0), Of(src), Of(dst), options});
  PutBE16(h, 2, static_cast<std::uint16_t>(h.size() + payload.size()));
  PutBE16(h, 10, OnesComplement(h));
  return Cat({h, payload});
}
inline Bytes PseudoHeader(const Ip4& src, const Ip4& dst, std::uint8_t protocol, std::size_t length) {
  return Cat({Of(src), Of(dst), {0, protocol}, BE16(static_cast<std::uint16_t>(length))});
}
inline std::uint16_t PseudoSum(const Bytes& pseudo) {
  return static_cast<std::uint16_t>(~OnesComplement(pseudo));
}
// A UDP datagram with its checksum over the pseudo header.
inline Bytes Udp(std::uint16_t sport, std::uint16_t dport, const Bytes& data, const Ip4& src = kSrcIp,
                 const Ip4& dst = kDstIp) {
  Bytes u = Cat({BE16(sport), BE16(dport), BE16(static_cast<std::uint16_t>(8 + data.size())), BE16(0), data});
  std::uint16_t sum = OnesComplement(u, PseudoSum(PseudoHeader(src, dst, 17, u.size())));
  PutBE16(u, 6, sum == 0 ? 0xFFFF : sum);
  return u;
}
// A TCP segment (header 20 bytes plus `options`) with its checksum.
inline Bytes Tcp(std::uint16_t sport, std::uint16_t dport, std::uint32_t seq, std::uint32_t ack, std::uint8_t flags,
                 const Bytes& data = {}, const Ip4& src = kSrcIp, const Ip4& dst = kDstIp, const Bytes& options = {}) {
  Bytes t = Cat({BE16(sport), BE16(dport), BE32(seq), BE32(ack),
                 {static_cast<std::uint8_t>((5 + options.size() / 4) << 4), flags}, BE16(0xFFFF), BE16(0), BE16(0),
                 options, data});
  PutBE16(t, 16, OnesComplement(t, PseudoSum(PseudoHeader(src, dst, 6, t.size()))));
  return t;
}
// An ICMP message with its checksum.
inline Bytes Icmp(std::uint8_t type, std::uint8_t code, const Bytes& rest) {
  Bytes m = Cat({{type, code}, BE16(0), rest});
  PutBE16(m, 2, OnesComplement(m));
  return m;
}

// The protocol tree of an edition, loaded once.
inline const zx::TaxonTree& Tree(zx::Medium medium) {
  static zx::TaxonTree ethernet;
  static zx::TaxonTree ring;
  static const bool loaded = ethernet.Load(zx::BuiltInTaxonResources(), zx::Medium::Ethernet) &&
                             ring.Load(zx::BuiltInTaxonResources(), zx::Medium::TokenRing);
  (void)loaded;
  return medium == zx::Medium::TokenRing ? ring : ethernet;
}

// A packet record for `frame` as the receive path of that edition stores it: classified, the
// 802.3 flag on Ethernet frames whose type/length word is a length; with `slice` (below the
// frame's length), only that many bytes held.
inline Bytes CapturedRecord(const Bytes& frame, zx::Medium medium = zx::Medium::Ethernet, std::uint16_t slice = 0) {
  zx::PacketRecord header{};
  const std::size_t held = slice != 0 ? std::min<std::size_t>(slice, frame.size()) : frame.size();
  header.protocol = Tree(medium).Classify(zw::ByteView(frame.data(), held));
  header.length = static_cast<std::uint16_t>(frame.size());
  header.sliceLength = held < frame.size() ? static_cast<std::uint16_t>(held) : std::uint16_t{0};
  if (medium == zx::Medium::Ethernet && frame.size() >= 14 && (frame[12] << 8 | frame[13]) <= 1500) {
    header.flags = zx::PacketRecord::kFlagIeee8023;
  }
  Bytes record(sizeof header + held);
  std::memcpy(record.data(), &header, sizeof header);
  std::memcpy(record.data() + sizeof header, frame.data(), held);
  return record;
}

inline const zx::PacketRecord& AsRecord(const Bytes& record) {
  return *reinterpret_cast<const zx::PacketRecord*>(record.data());
}

}  // namespace zxp::testing
