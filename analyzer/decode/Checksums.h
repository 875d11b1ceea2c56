#pragma once
// Checksums of the frames the analyzer shows: the AppleTalk DDP checksum, the IPv4 header
// checksum and the checksum of an ICMP, IGMP, TCP or UDP message in an IPv4 datagram. The
// helpers look into the frame bytes of a packet record (never its read stream), find the header
// by the framing of the medium, and give back the checksum stored in the frame and the value
// the field should hold. They are pure, allocate nothing and read only through zw::ByteView, so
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

namespace zx {

enum class ChecksumMedia : int { Ethernet = 1, TokenRing = 2 };

// The protocol codes of CalcIpPayloadChecksum.
inline constexpr int kChecksumIcmp = 1, kChecksumIgmp = 2, kChecksumTcp = 3, kChecksumUdp = 4;

// The DDP checksum of an 802.3 (Ethernet) or SNAP (Token Ring) DDP datagram: `stored` is the
// field's value, `computed` the checksum of the datagram after the field (0 computed as 0xFFFF).
bool CalcDdpChecksum(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::uint16_t& stored,
                     std::uint16_t& computed);
// The IPv4 header checksum: `correct` is the value the field should hold (the stored one when it
// is right).
bool CalcIpHeaderChecksum(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::uint16_t& stored,
                          std::uint16_t& correct);
// The checksum of the ICMP, IGMP, TCP or UDP message of an unfragmented IPv4 datagram, with
// its protocol code. False for fragments and other protocols.
bool CalcIpPayloadChecksum(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::uint16_t& stored,
                           std::uint16_t& correct, int& protocolCode);

// Add each byte, then rotate the 16 bits left by one; a result of 0 becomes 0xFFFF.
std::uint16_t DdpChecksum(std::uint16_t start, zw::ByteView bytes);
// The value the checksum field (included in `covered` as it stands, at an even offset) should
// hold, or 0 when the stored value is already right (the one's-complement sum is 0xFFFF).
std::uint16_t ExpectedChecksum(std::uint16_t stored, zw::ByteView covered);
// The same over a 12-byte pseudo header followed by the message.
std::uint16_t ExpectedPseudoChecksum(std::uint16_t stored, const std::array<std::uint8_t, 12>& pseudo,
                                     zw::ByteView message);

}  // namespace zx
