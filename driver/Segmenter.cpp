// Super-frames back into the frames the wire carries (see Segmenter.h).

#include "driver/Segmenter.h"

#include <algorithm>
#include <cstring>

#include "platform/Checksums.h"

namespace vane::ndis {

// Named rather than anonymous: the build joins source files into one unit.
namespace segment_cut {

constexpr std::uint16_t kTypeIpv4 = 0x0800, kTypeIpv6 = 0x86DD, kTypeVlan = 0x8100, kTypeQinQ = 0x88A8;
constexpr std::uint8_t kTcp = 6, kUdp = 17;
constexpr std::size_t kIpv6Header = 40, kUdpHeader = 8, kMinTcpHeader = 20;
constexpr std::uint8_t kTcpFin = 0x01, kTcpPsh = 0x08, kTcpCwr = 0x80;

// Where the headers of a super-frame lie (offsets from the frame's start).
struct Layout {
  bool ipv6 = false;
  std::size_t network = 0;    // the IP header
  std::size_t transport = 0;  // the TCP or UDP header
  std::size_t payload = 0;    // behind the TCP or UDP header
  std::uint8_t protocol = 0;
};

// The IPv6 extension headers a segment repeats: hop-by-hop, routing, destination options.
bool IsRepeatedExtension(std::uint8_t next) { return next == 0 || next == 43 || next == 60; }

std::optional<Layout> FindHeaders(zw::ByteView frame, bool wantUdp) {
  Layout layout;
  std::size_t at = 12;
  std::uint16_t type = 0;
  if (!frame.TryBE16(at, type)) return std::nullopt;
  for (int tags = 0; (type == kTypeVlan || type == kTypeQinQ) && tags < 2; ++tags) {
    at += 4;
    if (!frame.TryBE16(at, type)) return std::nullopt;
  }
  layout.network = at + 2;
  if (type == kTypeIpv4) {
    std::uint8_t first = 0;
    std::uint16_t fragment = 0;
    if (!frame.TryU8(layout.network, first) || (first >> 4) != 4) return std::nullopt;
    const std::size_t headerLength = 4u * (first & 0x0Fu);
    if (headerLength < 20 || !frame.Has(layout.network, headerLength)) return std::nullopt;
    frame.TryBE16(layout.network + 6, fragment);
    if ((fragment & 0x3FFFu) != 0) return std::nullopt;  // a fragment already (or more to come)
    frame.TryU8(layout.network + 9, layout.protocol);
    layout.transport = layout.network + headerLength;
  } else if (type == kTypeIpv6) {
    layout.ipv6 = true;
    std::uint8_t first = 0;
    if (!frame.TryU8(layout.network, first) || (first >> 4) != 6 || !frame.Has(layout.network, kIpv6Header))
      return std::nullopt;
    std::uint8_t next = 0;
    frame.TryU8(layout.network + 6, next);
    std::size_t here = layout.network + kIpv6Header;
    for (int count = 0; IsRepeatedExtension(next); ++count) {
      std::uint8_t length = 0;
      if (count == 4 || !frame.TryU8(here, next) || !frame.TryU8(here + 1, length)) return std::nullopt;
      here += 8u * (length + 1u);
    }
    layout.protocol = next;
    layout.transport = here;
  } else {
    return std::nullopt;
  }
  if (layout.protocol != (wantUdp ? kUdp : kTcp)) return std::nullopt;
  std::size_t transportHeader = kUdpHeader;
  if (!wantUdp) {
    std::uint8_t offsetByte = 0;
    if (!frame.TryU8(layout.transport + 12, offsetByte)) return std::nullopt;
    transportHeader = 4u * (offsetByte >> 4);
    if (transportHeader < kMinTcpHeader) return std::nullopt;
  }
  if (!frame.Has(layout.transport, transportHeader)) return std::nullopt;
  layout.payload = layout.transport + transportHeader;
  return layout;
}

void PutBE16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
void PutBE32(std::uint8_t* at, std::uint32_t value) {
  PutBE16(at, static_cast<std::uint16_t>(value >> 16));
  PutBE16(at + 2, static_cast<std::uint16_t>(value));
}
std::uint16_t GetBE16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }
std::uint32_t GetBE32(const std::uint8_t* at) { return (std::uint32_t{GetBE16(at)} << 16) | GetBE16(at + 2); }

// The sum of the pseudo header of a TCP or UDP message of `length` bytes.
std::uint32_t PseudoSum(const std::uint8_t* network, bool ipv6, std::uint8_t protocol, std::uint32_t length) {
  const zw::ByteView addresses = ipv6 ? zw::ByteView(network + 8, 32) : zw::ByteView(network + 12, 8);
  std::uint32_t sum = zw::InternetChecksum(addresses, false);
  sum += protocol + (length >> 16) + (length & 0xFFFFu);
  return sum;
}

// Fills in the checksum of the TCP or UDP message at `message` (`length` bytes).
void FillTransportChecksum(std::uint8_t* network, bool ipv6, std::uint8_t protocol, std::uint8_t* message,
                           std::uint32_t length) {
  std::uint8_t* field = message + (protocol == kTcp ? 16 : 6);
  PutBE16(field, 0);
  std::uint16_t sum = zw::InternetChecksum(zw::ByteView(message, length), true, PseudoSum(network, ipv6, protocol, length));
  if (protocol == kUdp && sum == 0) sum = 0xFFFF;  // 0 would say "no checksum"
  PutBE16(field, sum);
}

void FillIpv4HeaderChecksum(std::uint8_t* network, std::size_t headerLength) {
  PutBE16(network + 10, 0);
  PutBE16(network + 10, zw::InternetChecksum(zw::ByteView(network, headerLength), true));
}

// Appends one segment: the frame's first `headers` bytes, then `count` bytes of it from `from`.
std::uint8_t* AppendSegment(Segments& out, zw::ByteView frame, std::size_t headers, std::size_t from, std::size_t count) {
  const std::size_t start = out.bytes.size();
  out.bytes.resize(start + headers + count);
  std::memcpy(out.bytes.data() + start, frame.data(), headers);
  if (count) std::memcpy(out.bytes.data() + start + headers, frame.data() + from, count);
  out.sizes.push_back(static_cast<std::uint32_t>(headers + count));
  return out.bytes.data() + start;
}

// TCP, or UDP with each segment a datagram of its own.
void CutSegments(const Layout& at, std::uint32_t gsoSize, zw::ByteView frame, Segments& out) {
  const std::size_t payload = frame.size() - at.payload;
  const std::size_t count = (payload + gsoSize - 1) / gsoSize;
  const std::size_t ipv4Header = at.transport - at.network;  // IPv4 only
  const std::uint16_t firstId = at.ipv6 ? 0 : GetBE16(frame.data() + at.network + 4);
  const std::uint32_t firstSequence = at.protocol == kTcp ? GetBE32(frame.data() + at.transport + 4) : 0;
  out.bytes.reserve(payload + count * at.payload);
  out.sizes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = at.payload + i * gsoSize;
    const std::size_t chunk = std::min<std::size_t>(gsoSize, frame.size() - from);
    std::uint8_t* segment = AppendSegment(out, frame, at.payload, from, chunk);
    std::uint8_t* network = segment + at.network;
    std::uint8_t* message = segment + at.transport;
    const auto messageLength = static_cast<std::uint32_t>(at.payload - at.transport + chunk);
    if (at.ipv6) {
      PutBE16(network + 4, static_cast<std::uint16_t>(at.transport - at.network - kIpv6Header + messageLength));
    } else {
      PutBE16(network + 2, static_cast<std::uint16_t>(ipv4Header + messageLength));
      PutBE16(network + 4, static_cast<std::uint16_t>(firstId + i));
      FillIpv4HeaderChecksum(network, ipv4Header);
    }
    if (at.protocol == kTcp) {
      PutBE32(message + 4, firstSequence + static_cast<std::uint32_t>(i * gsoSize));
      std::uint8_t flags = message[13];
      if (i != 0) flags &= static_cast<std::uint8_t>(~kTcpCwr);
      if (i + 1 != count) flags &= static_cast<std::uint8_t>(~(kTcpFin | kTcpPsh));
      message[13] = flags;
    } else {
      PutBE16(message + 4, static_cast<std::uint16_t>(messageLength));
    }
    FillTransportChecksum(network, at.ipv6, at.protocol, message, messageLength);
  }
}

// UDP cut into IPv4 fragments of `gsoSize` bytes of the datagram (UDP header included).
void CutFragments(const Layout& at, std::uint32_t gsoSize, zw::ByteView frame, Segments& out) {
  const std::size_t datagram = frame.size() - at.transport;
  const std::size_t ipv4Header = at.transport - at.network;
  // The datagram's checksum is whole before it is cut: computed on a copy of its header.
  std::uint8_t udp[kUdpHeader];
  std::memcpy(udp, frame.data() + at.transport, kUdpHeader);
  PutBE16(udp + 4, static_cast<std::uint16_t>(datagram));
  PutBE16(udp + 6, 0);
  std::uint32_t sum = PseudoSum(frame.data() + at.network, false, kUdp, static_cast<std::uint32_t>(datagram));
  sum += zw::InternetChecksum(zw::ByteView(udp, kUdpHeader), false);
  std::uint16_t checksum = zw::InternetChecksum(frame.Sub(at.payload), true, sum);
  if (checksum == 0) checksum = 0xFFFF;
  PutBE16(udp + 6, checksum);

  const std::size_t count = (datagram + gsoSize - 1) / gsoSize;
  out.bytes.reserve(datagram + count * at.transport);
  out.sizes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = i * gsoSize;
    const std::size_t chunk = std::min<std::size_t>(gsoSize, datagram - offset);
    std::uint8_t* segment = AppendSegment(out, frame, at.transport, at.transport + offset, chunk);
    if (i == 0) std::memcpy(segment + at.transport, udp, kUdpHeader);
    std::uint8_t* network = segment + at.network;
    PutBE16(network + 2, static_cast<std::uint16_t>(ipv4Header + chunk));
    const std::uint16_t keep = GetBE16(network + 6) & 0x4000u;  // don't-fragment as it was
    PutBE16(network + 6, static_cast<std::uint16_t>(keep | (i + 1 != count ? 0x2000u : 0u) | (offset / 8)));
    FillIpv4HeaderChecksum(network, ipv4Header);
  }
}

}  // namespace segment_cut

std::optional<VnetHeader> VnetHeader::Read(zw::ByteView bytes) {
  if (!bytes.Has(0, kSize)) return std::nullopt;
  VnetHeader h;
  bytes.TryU8(0, h.flags);
  bytes.TryU8(1, h.gsoType);
  // Host byte order: the packet socket writes the fields as this machine stores numbers.
  std::memcpy(&h.headerLength, bytes.data() + 2, 2);
  std::memcpy(&h.gsoSize, bytes.data() + 4, 2);
  std::memcpy(&h.checksumStart, bytes.data() + 6, 2);
  std::memcpy(&h.checksumOffset, bytes.data() + 8, 2);
  return h;
}

SegmentOutcome SegmentSuperFrame(const VnetHeader& vnet, zw::ByteView frame, Segments& out) {
  out.Clear();
  if (!vnet.IsSuperFrame()) return SegmentOutcome::Whole;
  const std::uint8_t kind = vnet.gsoType & static_cast<std::uint8_t>(~VnetHeader::kGsoEcn);
  const std::uint32_t gsoSize = vnet.gsoSize;
  if (gsoSize == 0) return SegmentOutcome::Refused;
  const bool udp = kind == VnetHeader::kGsoUdp || kind == VnetHeader::kGsoUdpL4;
  if (!udp && kind != VnetHeader::kGsoTcpV4 && kind != VnetHeader::kGsoTcpV6) return SegmentOutcome::Refused;
  const std::optional<segment_cut::Layout> at = segment_cut::FindHeaders(frame, udp);
  if (!at) return SegmentOutcome::Refused;
  if ((kind == VnetHeader::kGsoTcpV4 && at->ipv6) || (kind == VnetHeader::kGsoTcpV6 && !at->ipv6))
    return SegmentOutcome::Refused;
  // Whatever the length fields say, the frame's own size is what is cut.
  if (kind == VnetHeader::kGsoUdp) {
    // Fragments: IPv4 only (IPv6 fragments would need an identification the header does not
    // give), every offset a multiple of 8, and an IPv4 total length that still fits.
    const std::size_t datagram = frame.size() - at->transport;
    if (at->ipv6 || gsoSize % 8 != 0 || datagram <= segment_cut::kUdpHeader) return SegmentOutcome::Refused;
    if (datagram > 0xFFFF - (at->transport - at->network)) return SegmentOutcome::Refused;
    if ((datagram + gsoSize - 1) / gsoSize > kMaxSegments) return SegmentOutcome::Refused;
    segment_cut::CutFragments(*at, gsoSize, frame, out);
    return SegmentOutcome::Segmented;
  }
  const std::size_t payload = frame.size() - at->payload;
  if (payload == 0 || (payload + gsoSize - 1) / gsoSize > kMaxSegments) return SegmentOutcome::Refused;
  // Every segment's length fields must hold its length.
  if (at->payload - at->network + std::min<std::size_t>(gsoSize, payload) > 0xFFFF) return SegmentOutcome::Refused;
  segment_cut::CutSegments(*at, gsoSize, frame, out);
  return SegmentOutcome::Segmented;
}

}  // namespace vane::ndis
