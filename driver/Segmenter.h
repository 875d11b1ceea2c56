#pragma once
// Super-frames back into the frames the wire carries. On Linux a packet socket can be handed
// one frame of up to 64 KiB (more with big TCP) where the link will carry many: a segment of a
// veth whose peer left segmentation to the far end, or this host's own sends before the
// adapter cuts them. The socket says so in the virtio-net header it puts before each frame
// (PACKET_VNET_HDR): the kind of segmentation and the segment size. SegmentSuperFrame cuts a
// TCP or UDP super-frame into those segments with every header as the wire has it:
//  - TCP (IPv4 or IPv6): each segment gets gsoSize payload bytes (the last the rest), its
//    sequence number moved on by what went before, CWR only in the first and FIN and PSH only
//    in the last, the IPv4 identification counted up from the first, the IPv4 total length
//    (or IPv6 payload length) of its own and freshly computed IPv4 header and TCP checksums;
//  - UDP (each segment a datagram of its own): the same for the UDP length and checksum;
//  - UDP fragmented (the older kind, IPv4 only): IPv4 fragments of gsoSize bytes of the
//    datagram, sharing its identification, with fragment offsets and the more-fragments flag,
//    the UDP checksum computed over the whole datagram.
// Everything here is read from untrusted bytes: a header that does not fit, a frame of another
// kind than the header says, a segment size of 0 or one that would make more than
// kMaxSegments segments is refused and the frame left whole (the caller stores it or counts
// it as missed).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ByteView.h"

namespace vane::ndis {

struct VnetHeader {
  static constexpr std::size_t kSize = 10;
  static constexpr std::uint8_t kNeedsChecksum = 0x01;
  static constexpr std::uint8_t kGsoNone = 0, kGsoTcpV4 = 1, kGsoUdp = 3, kGsoTcpV6 = 4, kGsoUdpL4 = 5;
  static constexpr std::uint8_t kGsoEcn = 0x80;

  std::uint8_t flags = 0;
  std::uint8_t gsoType = kGsoNone;
  std::uint16_t headerLength = 0;
  std::uint16_t gsoSize = 0;
  std::uint16_t checksumStart = 0;
  std::uint16_t checksumOffset = 0;

  // The header as the packet socket writes it (host byte order); none when fewer than kSize
  // bytes are given.
  static std::optional<VnetHeader> Read(zw::ByteView bytes);
  bool IsSuperFrame() const { return (gsoType & ~kGsoEcn) != kGsoNone; }
};

// The most segments one super-frame is cut into (64 KiB at the smallest TCP segment size is
// about 1,400).
inline constexpr std::uint32_t kMaxSegments = 4096;

enum class SegmentOutcome {
  Whole,      // no segmentation asked for: the frame is as the wire carries it
  Segmented,  // `out` holds the segments
  Refused,    // asked for, but the frame is not one this can cut (see above)
};

// The segments of one super-frame, back to back in `bytes`, each `sizes[i]` bytes long.
struct Segments {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> sizes;
  void Clear() {
    bytes.clear();
    sizes.clear();
  }
};

// Cuts `frame` (an Ethernet frame, 802.1Q tags allowed) as `vnet` asks. `out` is cleared first
// and filled only when the outcome is Segmented.
SegmentOutcome SegmentSuperFrame(const VnetHeader& vnet, zw::ByteView frame, Segments& out);

}  // namespace vane::ndis
