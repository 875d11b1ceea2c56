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

namespace zxp::testing {

using Mac = std::array<std::uint8_t, 6>;
using Ip = std::array<std::uint8_t, 4>;

inline Mac MacOf(std::uint8_t last) { return {0x00, 0x00, 0x00, 0x00, 0x00, last}; }

// An Ethernet type 2 frame (IP header at 14) or, with `snap`, an 802.3 frame with an LLC/SNAP
// header (IP header at 22); a 20-byte IP header with the two addresses, then `payload` bytes.
inline std::vector<std::uint8_t> IpFrame(const Mac& dstMac, const Mac& srcMac, const Ip& srcIp, const Ip& dstIp,
                                         bool snap = false, std::size_t payload = 26) {
  std::vector<std::uint8_t> frame(dstMac.begin(), dstMac.end());
  frame.insert(frame.end(), srcMac.begin(), srcMac.end());
  std::size_t ipLength = 20 + payload;
  if (snap) {
    std::size_t llcLength = 8 + ipLength;
    frame.push_back(static_cast<std::uint8_t>(llcLength >> 8));
    frame.push_back(static_cast<std::uint8_t>(llcLength));
    for (int b : {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}) frame.push_back(static_cast<std::uint8_t>(b));
  } else {
    frame.push_back(0x08);
    frame.push_back(0x00);
  }
  std::uint8_t header[20] = {0x45, 0, static_cast<std::uint8_t>(ipLength >> 8), static_cast<std::uint8_t>(ipLength),
                             0, 0, 0, 0, 64, 17, 0, 0};
  std::memcpy(header + 12, srcIp.data(), 4);
  std::memcpy(header + 16, dstIp.data(), 4);
  frame.insert(frame.end(), header, header + 20);
  frame.resize(frame.size() + payload, 0);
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
