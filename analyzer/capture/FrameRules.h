#pragma once
// FrameRules: everything about the frame layout that differs between the Ethernet and the Token
// Ring edition, in one table per medium. The receive path, the trace readers and writer and the
// packet's addresses and ports read their numbers and header tests from here, chosen by the
// edition, instead of testing the medium themselves.
//
// A Token Ring frame as the analyzer stores it: access control (0), frame control (1),
// destination (2-7), source (8-13; bit 0x80 of byte 8 is the routing indicator, not part of the
// address), then, on a routed frame, the routing field (its length in bytes is byte 14 AND 0x1F),
// then the LLC header. Addresses keep their bit order on the ring.

#include <cstddef>
#include <cstdint>
#include <span>

#include "analyzer/base/Edition.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/TaxonId.h"
#include "platform/ByteView.h"

namespace zx {

// The edition-dependent numbers of the receive path (TBoard::OnFrame).
struct BoardFrameRules {
  std::uint32_t maxFrameLength;     // largest record length (check sequence included) not flagged oversize
  std::uint32_t maxDelivered;       // larger delivered frames (without check sequence) are dropped
  std::uint32_t minFrameLength;     // shorter records are runts, or own frames padded to it
  std::uint16_t minimumSlice;       // a sliced record holds at least this much (the MAC header)
  std::uint16_t typeOffset;         // the type word that is an 802.3 length when small
  std::uint16_t maxLengthValue;     // type words up to this are 802.3 lengths
  std::uint16_t sourceOffset;       // the 6-byte source address
  std::uint8_t checkSequenceBytes;  // the frame check sequence the adapter does not deliver
  bool marksIeee8023 = true;        // status 0x80 from the type/length word
  std::uint8_t routedMask = 0;      // bit of the first source byte that marks a routed frame (status 0x08)
  bool errorCounterThread = true;   // the adapter's error counters are polled during a capture
};

// Ethernet: frames of 1519 bytes and more are dropped. Token Ring has no length limit of its own;
// only the record's 16-bit length (frame plus check sequence) bounds what is stored.
inline constexpr BoardFrameRules kEthernetBoardRules{1518, 1518, 64, 14, 12, 1500, 6, 4};
inline constexpr BoardFrameRules kTokenRingBoardRules{1518, 0xFFFF - 4, 64, 14, 0, 0, 8, 4, false, 0x80, false};

struct FrameRules {
  Medium medium;
  BoardFrameRules receive;
  std::uint16_t destOffset;    // the 6-byte destination address
  std::uint16_t sourceOffset;  // the 6-byte source address
  std::uint16_t headerLength;  // the station header; the LLC header (or the type word's data) follows
  std::uint8_t routedMask;     // bit of the first source byte that marks a routed frame, 0 = none
  MediaSpecKind physicalKind;  // kMediaEtherAddr or kMediaTokenAddr
  bool typeWord;               // a type/length word follows the addresses (Ethernet)
  std::uint8_t snifferNetworkType;  // the Sniffer version record's network type: 1 Ethernet, 0 Token Ring
  bool countsStatusErrors;          // the capture document counts runt, oversize, CRC and alignment status
  std::uint16_t minSliceOption;     // the capture options' slice length range
  std::uint16_t maxSliceOption;
  // The protocol families whose packets have logical addresses and port texts, in the order they
  // are looked up (the packet's id or its nearest ancestor in the list).
  std::span<const TaxonId> sourceAddrFamilies;
  std::span<const TaxonId> destAddrFamilies;
  std::span<const TaxonId> portFamilies;

  // A routed frame: the routing indicator is set (never on Ethernet).
  bool IsRouted(zw::ByteView frame) const noexcept;
  // The routing field's length in bytes, 0 on a frame without one (or too short to say).
  std::size_t RoutingLength(zw::ByteView frame) const noexcept;
  // Where the LLC header starts: the station header plus the routing field.
  std::size_t LlcStart(zw::ByteView frame) const noexcept { return headerLength + RoutingLength(frame); }

  // Token Ring frame control: a MAC frame (type 0x00) or an LLC frame (type 0x40). A frame too
  // short for its frame control byte is neither; on Ethernet every frame is an LLC-side frame.
  bool IsMacFrame(zw::ByteView frame) const noexcept;
  bool IsLlcFrame(zw::ByteView frame) const noexcept;

  // Destination tests of the summary statistics. Token Ring: multicast when the group bit (0x80
  // of the first byte) and bit 0x80 of the third byte are both set, so functional addresses
  // (C0-00-xx with the third byte's top bit clear) are not multicast; broadcast (within
  // multicast) FF-FF-FF-FF-FF-FF or C0-00-FF-FF-FF-FF. Ethernet: multicast by bit 0x01 of the
  // first byte, broadcast FF-FF-FF-FF-FF-FF. False when the frame lacks the destination.
  bool IsMulticast(zw::ByteView frame) const noexcept;
  bool IsBroadcast(zw::ByteView frame) const noexcept;

  // The source address as the address value shows it: on Token Ring the routing indicator is
  // cleared. False when the frame lacks it.
  bool SourceAddress(zw::ByteView frame, std::uint8_t (&out)[6]) const noexcept;
  bool DestAddress(zw::ByteView frame, std::uint8_t (&out)[6]) const noexcept;

  // The record status a frame earns from its bytes alone: Ethernet 0x80 (802.3, type/length word
  // 1500 or less), Token Ring 0x08 (routed).
  std::uint8_t StatusFromFrame(zw::ByteView frame) const noexcept;
  // The record status bits a Sniffer trace's frame status byte gives (StatusFromFrame adds the
  // frame's own): Ethernet translates 0x80, 0x40, 0x08 into CRC, alignment and runt errors;
  // Token Ring keeps none of it.
  std::uint8_t StatusFromSniffer(std::uint8_t traceStatus) const noexcept;
  // The Sniffer frame status byte written for a record's status (0 on Token Ring).
  std::uint8_t SnifferStatusOf(std::uint8_t recordFlags) const noexcept;

  // The packet list's status letters a record shows: bit i set when the letter at position i of
  // the PacketFlags value applies. Ethernet: 802.3 (0x80), CRC error (0x02), alignment error
  // (0x04), runt or oversize (0x30), trigger (0x40). Token Ring: MAC frame (by its frame
  // control), routed (0x08), trigger (0x40); the other status bits are not shown.
  std::uint8_t StatusLetters(zw::ByteView frame, std::uint8_t recordFlags) const noexcept;
};

const FrameRules& FrameRulesFor(Medium medium) noexcept;
inline const FrameRules& FrameRulesFor(const Edition& edition) noexcept { return FrameRulesFor(edition.medium); }
// The rules of the edition of this run.
inline const FrameRules& CurrentFrameRules() noexcept { return FrameRulesFor(CurrentEdition()); }

}  // namespace zx
