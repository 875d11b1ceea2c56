#pragma once
// A tiny frame builder for the duplicate address tests: Ethernet type 2 and 802.2 SNAP frames
// carrying an IPv4 header with the given addresses, as packet records the way the capture buffer
// holds them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "platform/ByteWriter.h"

namespace zxp::testing {

using Mac = std::array<std::uint8_t, 6>;
using Ip = std::array<std::uint8_t, 4>;

inline Mac MacOf(std::uint8_t last) { return {0x00, 0x00, 0x00, 0x00, 0x00, last}; }

// An Ethernet type 2 frame (IP header at 14) or, with `snap`, an 802.3 frame with an LLC/SNAP
// header (IP header at 22); a 20-byte IP header with the two addresses, then `payload` bytes.
inline std::vector<std::uint8_t> IpFrame(const Mac& dstMac, const Mac& srcMac, const Ip& srcIp, const Ip& dstIp,
                                         bool snap = false, std::size_t payload = 26) {
  static constexpr std::array<std::uint8_t, 8> kSnapIp = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  const std::size_t ipLength = 20 + payload;
  std::vector<std::uint8_t> frame((snap ? 22 : 14) + ipLength, 0);  // the payload's bytes stay 0
  zw::ByteWriter out(frame);
  out.PutBytes(dstMac);
  out.PutBytes(srcMac);
  if (snap) {
    out.PutBE16(static_cast<std::uint16_t>(kSnapIp.size() + ipLength));
    out.PutBytes(kSnapIp);
  } else {
    out.PutBE16(0x0800);
  }
  out.PutU8(0x45);
  out.Zero(1);
  out.PutBE16(static_cast<std::uint16_t>(ipLength));
  out.Zero(4);
  out.PutU8(64);
  out.PutU8(17);  // UDP
  out.Zero(2);
  out.PutBytes(srcIp);
  out.PutBytes(dstIp);
  return frame;
}

// A packet record (header + held bytes) for `frame` with protocol id `protocol`. With a non-zero
// `slice`, only that many bytes are held and the record says so.
inline std::vector<std::uint8_t> Record(std::uint16_t protocol, const std::vector<std::uint8_t>& frame,
                                        std::uint16_t slice = 0) {
  zx::PacketRecord header{};
  header.protocol = protocol;
  header.length = static_cast<std::uint16_t>(frame.size());
  header.sliceLength = slice;
  std::size_t held = header.HeldLength();
  std::vector<std::uint8_t> bytes(sizeof header + held);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, frame.data(), std::min(held, frame.size()));
  return bytes;
}

}  // namespace zxp::testing
