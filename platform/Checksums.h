#pragma once
// Checksums: the Internet checksum (RFC 1071) and, for the frames the analyzer shows, the
// AppleTalk DDP checksum, the IPv4 header checksum and the checksum of an ICMP, IGMP, TCP or UDP message in an IPv4 datagram. The
// helpers look into the frame bytes of a packet record (never its read stream), find the header
// by the framing of the medium, and give back the checksum stored in the frame and the value
// the field should hold. They are pure, allocate nothing and read only through ByteView, so
// the checksum plug-in can run them on every packet.
//
// Framing ("media code"):
//   Ethernet (1)    the type/length word at 12: 1500 or less is an 802.3 frame whose LLC and
//                   SNAP headers put the network header at 22; above 1500 it lies at 14. DDP is
//                   taken only from 802.3 frames below 1500, at 22.
//   Token Ring (2)  the network header (DDP or IP behind LLC and SNAP) at 22, plus the routing
//                   length (byte 14 AND 0x1F) when bit 0x80 of byte 8 marks a routed frame.
//
// `length` is the length the caller checks against (the packet length or the captured length);
// every byte the helpers read must also lie inside `frame`. A header that is too short or
// malformed (an IPv4 header length below 5 words, a total length below the header, a message
// too short to hold its checksum field, a DDP length below 4 or running past the frame) makes
// the helper return false, as does a frame of another kind.
#include <array>
#include <cstdint>

#include "platform/ByteView.h"

namespace zw {

enum class ChecksumMedia : int { Ethernet = 1, TokenRing = 2 };

// The protocol codes of CalcIpPayloadChecksum.
inline constexpr int kChecksumIcmp = 1, kChecksumIgmp = 2, kChecksumTcp = 3, kChecksumUdp = 4;


namespace checksum_detail {


inline constexpr std::uint16_t kLargestLengthField = 1500;
inline constexpr std::size_t kEthernetHeader = 14;
inline constexpr std::size_t kBehindSnap = 22;  // the network header behind the LLC and SNAP headers
inline constexpr std::size_t kMinIpHeader = 20;

// Big-endian 16-bit words added up; an odd last byte is the high byte of a word.
inline std::uint64_t WordSum(ByteView bytes) {
  std::uint64_t sum = 0;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (std::uint16_t w = 0; i + 1 < n; i += 2) {
    bytes.TryBE16(i, w);
    sum += w;
  }
  if (i < n) {
    std::uint8_t last = 0;
    bytes.TryU8(i, last);
    sum += static_cast<std::uint64_t>(last) << 8;
  }
  return sum;
}

inline std::uint16_t Fold(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// The field's value from the sum of the covered bytes with the stored value in it.
inline std::uint16_t ExpectedFromSum(std::uint64_t sum, std::uint16_t stored) {
  if (Fold(sum) == 0xFFFF) return 0;
  // The sum with the field taken as 0 (kept congruent modulo 0xFFFF when the caller's stored
  // value was not part of the bytes).
  const std::uint64_t without = sum >= stored ? sum - stored : sum + 0xFFFFu - stored;
  return static_cast<std::uint16_t>(~Fold(without));
}

// `count` bytes at `offset` lie within the checked length and inside the frame.
inline bool Fits(ByteView frame, std::uint32_t length, std::size_t offset, std::size_t count) {
  return offset <= length && count <= length - offset && frame.Has(offset, count);
}

// Where the network header lies; for Ethernet also the type/length word.
inline bool NetworkOffset(ChecksumMedia media, ByteView frame, std::uint32_t length, std::size_t& offset,
                   std::uint16_t& typeLength) {
  if (media == ChecksumMedia::TokenRing) {
    std::uint8_t source0 = 0;
    if (length <= 13 || !frame.TryU8(8, source0)) return false;
    offset = kBehindSnap;
    if (source0 & 0x80) {
      std::uint8_t routing = 0;
      if (!frame.TryU8(14, routing)) return false;
      offset += routing & 0x1Fu;
    }
    typeLength = 0;
    return true;
  }
  if (length < kEthernetHeader || !frame.TryBE16(12, typeLength)) return false;
  offset = typeLength <= kLargestLengthField ? kBehindSnap : kEthernetHeader;
  return true;
}

inline std::size_t IpHeaderLength(ByteView frame, std::size_t h) {
  std::uint8_t first = 0;
  frame.TryU8(h, first);
  return 4u * (first & 0x0Fu);
}

}  // namespace checksum_detail

// The Internet checksum (RFC 1071) of `bytes`: the sum of the big-endian 16-bit words (an odd
// last byte is the high byte of a word), added to `initial`, carries folded back in; its ones'
// complement when `complement` is set.
inline std::uint16_t InternetChecksum(ByteView bytes, bool complement, std::uint32_t initial = 0) noexcept {
  const std::uint16_t folded = checksum_detail::Fold(initial + checksum_detail::WordSum(bytes));
  return complement ? static_cast<std::uint16_t>(~folded) : folded;
}


// Add each byte, then rotate the 16 bits left by one; a result of 0 becomes 0xFFFF.
inline std::uint16_t DdpChecksum(std::uint16_t start, ByteView bytes) {
  std::uint32_t acc = start;
  for (std::uint8_t b : bytes.span()) {
    acc = (acc + b) & 0xFFFFu;
    acc = ((acc << 1) | (acc >> 15)) & 0xFFFFu;
  }
  return acc == 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(acc);
}

// The value the checksum field (included in `covered` as it stands, at an even offset) should
// hold, or 0 when the stored value is already right (the one's-complement sum is 0xFFFF).
inline std::uint16_t ExpectedChecksum(std::uint16_t stored, ByteView covered) {
  return checksum_detail::ExpectedFromSum(checksum_detail::WordSum(covered), stored);
}

// The same over a 12-byte pseudo header followed by the message.
inline std::uint16_t ExpectedPseudoChecksum(std::uint16_t stored, const std::array<std::uint8_t, 12>& pseudo,
                                     ByteView message) {
  return checksum_detail::ExpectedFromSum(checksum_detail::WordSum(ByteView(pseudo)) + checksum_detail::WordSum(message), stored);
}

// The DDP checksum of an 802.3 (Ethernet) or SNAP (Token Ring) DDP datagram: `stored` is the
// field's value, `computed` the checksum of the datagram after the field (0 computed as 0xFFFF).
inline bool CalcDdpChecksum(ChecksumMedia media, ByteView frame, std::uint32_t length, std::uint16_t& stored,
                     std::uint16_t& computed) {
  std::size_t h = 0;
  std::uint16_t typeLength = 0;
  if (!checksum_detail::NetworkOffset(media, frame, length, h, typeLength)) return false;
  if (media == ChecksumMedia::Ethernet) {
    if (typeLength >= checksum_detail::kLargestLengthField) return false;
    h = checksum_detail::kBehindSnap;
  }
  std::uint16_t first = 0;
  if (!checksum_detail::Fits(frame, length, h, 4) || !frame.TryBE16(h, first)) return false;
  const std::size_t datagram = first & 0x03FFu;
  if (datagram < 4 || !checksum_detail::Fits(frame, length, h, datagram)) return false;
  if (!frame.TryBE16(h + 2, stored)) return false;
  computed = DdpChecksum(0, frame.Sub(h + 4, datagram - 4));
  return true;
}

// The IPv4 header checksum: `correct` is the value the field should hold (the stored one when it
// is right).
inline bool CalcIpHeaderChecksum(ChecksumMedia media, ByteView frame, std::uint32_t length, std::uint16_t& stored,
                          std::uint16_t& correct) {
  std::size_t h = 0;
  std::uint16_t typeLength = 0;
  if (!checksum_detail::NetworkOffset(media, frame, length, h, typeLength) || !checksum_detail::Fits(frame, length, h, 1)) return false;
  const std::size_t n = checksum_detail::IpHeaderLength(frame, h);
  if (n < checksum_detail::kMinIpHeader || !checksum_detail::Fits(frame, length, h, n)) return false;
  if (!frame.TryBE16(h + 10, stored)) return false;
  const std::uint16_t expected = ExpectedChecksum(stored, frame.Sub(h, n));
  correct = expected != 0 ? expected : stored;
  return true;
}

// The checksum of the ICMP, IGMP, TCP or UDP message of an unfragmented IPv4 datagram, with
// its protocol code. False for fragments and other protocols.
inline bool CalcIpPayloadChecksum(ChecksumMedia media, ByteView frame, std::uint32_t length, std::uint16_t& stored,
                           std::uint16_t& correct, int& protocolCode) {
  std::size_t h = 0;
  std::uint16_t typeLength = 0;
  if (!checksum_detail::NetworkOffset(media, frame, length, h, typeLength) || !checksum_detail::Fits(frame, length, h, 8)) return false;
  std::uint8_t flags = 0;
  std::uint16_t fragment = 0;
  frame.TryU8(h + 6, flags);
  frame.TryBE16(h + 6, fragment);
  if ((flags & 0x20u) != 0 || (fragment & 0x1FFFu) != 0) return false;
  const std::size_t n = checksum_detail::IpHeaderLength(frame, h);
  std::uint16_t total = 0;
  if (n < checksum_detail::kMinIpHeader || !frame.TryBE16(h + 2, total) || total < n) return false;
  const std::size_t m = total - n;
  if (!checksum_detail::Fits(frame, length, h, n + m)) return false;
  const std::size_t message = h + n;
  std::uint8_t protocol = 0;
  frame.TryU8(h + 9, protocol);
  std::uint16_t expected = 0;
  switch (protocol) {
    case 1:
    case 2:
      if (m < 4 || !frame.TryBE16(message + 2, stored)) return false;
      protocolCode = protocol == 1 ? kChecksumIcmp : kChecksumIgmp;
      expected = ExpectedChecksum(stored, frame.Sub(message, m));
      break;
    case 6:
    case 17: {
      const std::size_t field = protocol == 6 ? 16 : 6;
      if (m < field + 2 || !frame.TryBE16(message + field, stored)) return false;
      protocolCode = protocol == 6 ? kChecksumTcp : kChecksumUdp;
      std::array<std::uint8_t, 12> pseudo{};
      if (!frame.TryCopy(h + 12, 8, pseudo.data())) return false;
      pseudo[9] = protocol;
      pseudo[10] = static_cast<std::uint8_t>(m >> 8);
      pseudo[11] = static_cast<std::uint8_t>(m & 0xFFu);
      expected = ExpectedPseudoChecksum(stored, pseudo, frame.Sub(message, m));
      break;
    }
    default:
      return false;
  }
  correct = expected != 0 ? expected : stored;
  return true;
}


}  // namespace zw
