#pragma once
// The codes of Tracewise's per-packet model: protocol families and encapsulations of the DLC
// layer, frame classes, transport kinds of the network stage and the flag bits of a
// conversation packet. Tables of names and colours (Format.h) and every window index by them.

#include <cstdint>

namespace tw {

// Index into the protocol table; the order of the family names.
enum ProtocolFamily : std::uint8_t {
  kFamilyAppletalk = 0,
  kFamilyArp = 1,
  kFamilyBpdu = 2,
  kFamilyDecnet = 3,
  kFamilyIp = 4,
  kFamilyIpx = 5,
  kFamilyIso = 6,
  kFamilyLat = 7,
  kFamilyLavc = 8,
  kFamilyNetbiosLlc = 9,
  kFamilyNetbiosIp = 10,
  kFamilyNetbiosIpx = 11,
  kFamilySna = 12,
  kFamilyXns = 13,
  kFamilyVines = 14,
  kFamilyMac = 15,
  kFamilyOther = 16,
};

// IP and NetBIOS over IP: the families whose frames the network stage reads as IP.
constexpr bool IsIpFamily(ProtocolFamily family) noexcept { return family == kFamilyIp || family == kFamilyNetbiosIp; }

inline constexpr int kProtocolFamilyCount = 17;

// How a frame carries its protocol; stations and protocol-table rows keep them as bit sets
// (bit = code).
enum Encapsulation : std::uint8_t {
  kEncapEtype = 0,   // Ethernet II
  kEncapLlc = 1,     // 802.3 or Token Ring with 802.2 LLC
  kEncapNovRaw = 2,  // raw 802.3 (IPX checksum 0xFFFF in place of LLC)
  kEncapSnap = 3,
  kEncapMac = 4,     // Token Ring MAC frame
  kEncapNone = 0xFF, // frame too short to tell; recorded in no set and no counter
};
inline constexpr int kEncapsulationCount = 5;

// Frame class kept per frame; stations and peers keep the set of classes seen.
inline constexpr std::uint8_t kFrameClassError = 0;
inline constexpr std::uint8_t kFrameClassNormal = 3;

enum TransportKind : std::uint8_t {
  kKindIcmp = 0,
  kKindIgmp = 1,
  kKindGgp = 2,
  kKindTcp = 3,
  kKindEgp = 4,
  kKindUdp = 5,
  kKindIgrp = 6,
  kKindIpUnknown = 7,
  kKindNcp = 8,
  kKindSpx = 9,
  kKindSpxII = 10,
  kKindNetbios = 11,
  kKindSmb = 12,
  kKindRip = 13,
  kKindPBurst = 14,
  kKindEcho = 15,
  kKindError = 16,
  kKindWanBroadcast = 17,
  kKindSap = 18,
  kKindNetwareLite = 19,
  kKindLipEcho = 20,
  kKindIpxUnknown = 21,
};

// PacketFlags of a TPacket (the request and reply bits are kPacketRequest and kPacketReply of
// Model.h).
inline constexpr std::uint16_t kPacketGroup = 0x0004;
inline constexpr std::uint16_t kPacketNcpRead = 0x0008;
inline constexpr std::uint16_t kPacketNcpWrite = 0x0010;
inline constexpr std::uint16_t kPacketLaterFragment = 0x0020;  // an IP fragment after the first
inline constexpr std::uint16_t kPacketZeroWindow = 0x0200;
inline constexpr std::uint16_t kPacketLocallyRouted = 0x0400;
inline constexpr std::uint16_t kPacketRetransmission = 0x0800;
inline constexpr std::uint16_t kPacketTcpChecksumError = 0x1000;
inline constexpr std::uint16_t kPacketUdpChecksumError = 0x2000;
inline constexpr std::uint16_t kPacketIpChecksumError = 0x4000;
inline constexpr std::uint16_t kPacketFrameError = 0x8000;
inline constexpr std::uint16_t kPacketMissing = 0xFFFF;  // a missing-packet record

// TCP flag bits of TPacket::tcpFlags.
inline constexpr std::uint16_t kTcpFin = 0x01;
inline constexpr std::uint16_t kTcpSyn = 0x02;
inline constexpr std::uint16_t kTcpRst = 0x04;
inline constexpr std::uint16_t kTcpPsh = 0x08;
inline constexpr std::uint16_t kTcpAck = 0x10;

// Conversation heads of these kinds are matched by their ports (the packet's kind is not
// compared); heads of other kinds by their kind.
constexpr bool IsPortMatchedKind(unsigned kind) {
  return kind == kKindTcp || kind == kKindUdp || kind == kKindSpx || kind == kKindNetbios || kind == kKindSmb ||
         kind == kKindPBurst;
}

}  // namespace tw
