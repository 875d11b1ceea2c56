#pragma once
// Hand-built frames for the checksum tests: Ethernet II, 802.3 with LLC and SNAP, and Token Ring
// frames carrying IPv4 (ICMP, IGMP, TCP, UDP) or AppleTalk DDP, with their checksums computed
// here the textbook way (the field zeroed, the one's-complement sum complemented), independently
// of the helpers under test.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/ByteFields.h"

namespace zx::testing {

using Frame = std::vector<std::uint8_t>;

using zw::test::PutBE16;
inline std::uint16_t GetBE16(const Frame& f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
}

// RFC 1071: the one's complement of the one's-complement sum of 16-bit words.
inline std::uint16_t InternetChecksum(const Frame& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i] << 8);
    if (i + 1 < bytes.size()) sum += bytes[i + 1];
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// AppleTalk DDP: add each byte, rotate left by one; 0 becomes 0xFFFF.
inline std::uint16_t AppleTalkChecksum(const std::uint8_t* p, std::size_t n) {
  std::uint16_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    acc = static_cast<std::uint16_t>(acc + p[i]);
    acc = static_cast<std::uint16_t>(acc << 1 | acc >> 15);
  }
  return acc == 0 ? 0xFFFF : acc;
}

inline Frame TcpMessage(const std::string& payload) {
  Frame m = {0x04, 0xD2, 0x00, 0x50, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x01,
             0x50, 0x18, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}
inline Frame UdpMessage(const std::string& payload) {
  Frame m = {0x04, 0xD2, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00};
  PutBE16(m, 4, static_cast<std::uint16_t>(8 + payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}
// ICMP echo request or IGMP report: type, code, checksum, four more bytes, then the payload.
inline Frame IcmpMessage(std::uint8_t type, const std::string& payload) {
  Frame m = {type, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07};
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// The offset of a protocol's checksum field inside its message.
inline std::size_t ChecksumFieldOf(std::uint8_t protocol) { return protocol == 6 ? 16 : protocol == 17 ? 6 : 2; }

// An IPv4 datagram with correct header and message checksums.
inline Frame Ipv4(std::uint8_t protocol, const Frame& message, std::uint16_t fragment = 0x4000,
                  const Frame& options = {}) {
  const std::size_t n = 20 + options.size();
  Frame d = {static_cast<std::uint8_t>(0x40 | n / 4), 0x00, 0, 0, 0x1C, 0x46, 0, 0, 0x40, protocol, 0, 0,
             192, 168, 0, 1, 192, 168, 0, 199};
  PutBE16(d, 2, static_cast<std::uint16_t>(n + message.size()));
  PutBE16(d, 6, fragment);
  d.insert(d.end(), options.begin(), options.end());
  PutBE16(d, 10, InternetChecksum(d));
  d.insert(d.end(), message.begin(), message.end());
  const std::size_t field = n + ChecksumFieldOf(protocol);
  if (protocol == 6 || protocol == 17) {
    Frame covered = {192, 168, 0, 1, 192, 168, 0, 199, 0, protocol, 0, 0};
    PutBE16(covered, 10, static_cast<std::uint16_t>(message.size()));
    covered.insert(covered.end(), message.begin(), message.end());
    PutBE16(d, field, InternetChecksum(covered));
  } else if (protocol == 1 || protocol == 2) {
    PutBE16(d, field, InternetChecksum(message));
  }
  return d;
}

// Frames as the receive path keeps them: the frame, then 4 bytes of frame check sequence.
inline Frame EthernetII(const Frame& payload, std::uint16_t type = 0x0800) {
  Frame f = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0, 0};
  PutBE16(f, 12, type);
  f.insert(f.end(), payload.begin(), payload.end());
  f.insert(f.end(), 4, 0x00);
  return f;
}
// 802.3 with LLC and SNAP (AA AA 03, organisation code, type); the length field as given
// (0 = the payload's length).
inline Frame Snap8023(const Frame& payload, std::uint16_t snapType, std::uint16_t lengthField = 0) {
  Frame f = {0x09, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0, 0,
             0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0, 0};
  if (snapType == 0x809B) {  // AppleTalk's organisation code 08-00-07
    f[17] = 0x08;
    f[19] = 0x07;
  }
  PutBE16(f, 12, lengthField != 0 ? lengthField : static_cast<std::uint16_t>(8 + payload.size()));
  PutBE16(f, 20, snapType);
  f.insert(f.end(), payload.begin(), payload.end());
  f.insert(f.end(), 4, 0x00);
  return f;
}
// Token Ring: access and frame control, addresses (source bit 0x80 when routed), the routing
// field, LLC and SNAP.
inline Frame TokenRingSnap(const Frame& payload, std::uint16_t snapType, const Frame& routing = {}) {
  Frame f = {0x10, 0x40, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
  if (!routing.empty()) f[8] |= 0x80;
  f.insert(f.end(), routing.begin(), routing.end());
  const Frame llc = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(snapType >> 8),
                     static_cast<std::uint8_t>(snapType & 0xFF)};
  f.insert(f.end(), llc.begin(), llc.end());
  f.insert(f.end(), payload.begin(), payload.end());
  f.insert(f.end(), 4, 0x00);
  return f;
}

// A DDP datagram (long header) with its checksum computed, or `checksum` when given.
inline Frame Ddp(const std::string& data, int checksum = -1) {
  Frame d = {0, 0, 0, 0, 0x00, 0x05, 0x00, 0x07, 0x0A, 0x14, 0x02, 0x04, 0x02};
  d.insert(d.end(), data.begin(), data.end());
  PutBE16(d, 0, static_cast<std::uint16_t>(d.size()));
  const std::uint16_t sum = checksum >= 0 ? static_cast<std::uint16_t>(checksum) : AppleTalkChecksum(d.data() + 4, d.size() - 4);
  PutBE16(d, 2, sum);
  return d;
}

}  // namespace zx::testing
