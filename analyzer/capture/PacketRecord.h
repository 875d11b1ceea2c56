#pragma once
// The packet record and its index entry: the fixed layouts in which every captured or loaded
// packet lives in the capture buffer. The same 16-byte record header is the record of version-7
// packet files (written there field by field in big-endian order) and the packet data handed
// to plug-ins, so these layouts are shared by everything that reads packets.
//
// Byte order: the fields are little-endian in memory. The analyzer only runs on little-endian
// hosts (x86-64), where that is the native order, so the structures below are used directly and
// the host order is asserted once here; nothing in memory is ever exchanged with a host of the
// other order, and the file formats convert explicitly.
//
// Alignment: a record starts at any even offset of the record area and an index entry at any
// multiple of 8 from the area's end, so neither is guaranteed the natural alignment of its
// widest field. Both structures are packed (alignment 1); the compiler then reads and writes
// their fields with loads that are safe at any address, and a pointer into the buffer may be
// used as a record or an entry wherever it lies.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "analyzer/base/TaxonId.h"
#include "platform/ByteView.h"

namespace zx {

static_assert(std::endian::native == std::endian::little,
              "packet records are kept little-endian in memory and used in host order");

// The 16-bit result of a compiled filter on one packet: 0 no match, 0xFFFF a match without a
// particular filter (also the code of every packet loaded from a file), otherwise the matching
// filter's id, with 0x4000 added for the start trigger and 0x2000 or 0x3000 for the stop trigger.
using FilterResultCode = std::uint16_t;
// Of two filter results, the one that ranks higher: codes rank as signed 16-bit numbers.
constexpr FilterResultCode SignedMax(FilterResultCode a, FilterResultCode b) noexcept {
  return static_cast<std::int16_t>(a) >= static_cast<std::int16_t>(b) ? a : b;
}

inline constexpr FilterResultCode kFilterNoMatch = 0x0000;
inline constexpr FilterResultCode kFilterMatchAny = 0xFFFF;
inline constexpr FilterResultCode kFilterLoadedFromFile = 0xFFFF;
// The bits that name a trigger inside a code, and what is kept of a code once the trigger's
// actions have run.
inline constexpr FilterResultCode kFilterTriggerBits = 0x7000;
inline constexpr FilterResultCode kFilterStartTriggerCode = 0x4000;
inline constexpr FilterResultCode kFilterStopTriggerCode = 0x3000;
inline constexpr FilterResultCode kFilterTriggerClearMask = 0x8FFF;

// A packet: this 16-byte header, then the frame's bytes (slice length bytes when the slice
// length is not 0, else length bytes), then one pad byte when that count is odd. The pad byte
// is not part of the packet. Records are located only through their index entries.
struct [[gnu::packed]] PacketRecord {
  // flags (byte 6)
  static constexpr std::uint8_t kFlagIeee8023 = 0x80;        // the word at frame offset 12 is a length (<= 1500)
  static constexpr std::uint8_t kFlagTrigger = 0x40;         // the frame fired the start or stop trigger
  static constexpr std::uint8_t kFlagRunt = 0x20;            // shorter than 64 and not sent by this station
  static constexpr std::uint8_t kFlagOversize = 0x10;        // longer than the edition's maximum
  static constexpr std::uint8_t kFlagRouted = 0x08;          // Token Ring: the frame carries a routing field
  static constexpr std::uint8_t kFlagAlignmentError = 0x04;  // frame alignment error (loaded files only)
  static constexpr std::uint8_t kFlagCrcError = 0x02;        // CRC error (loaded files only)

  // flags2 (byte 7)
  static constexpr std::uint8_t kFlag2Hidden = 0x80;     // hidden by the packet list; catch-up skips it
  static constexpr std::uint8_t kFlag2Sliced = 0x20;     // the receive path cut the held bytes to the slice length
  // Captured before the sending host's adapter made the frame's transport (TCP, UDP) checksum:
  // the stored sum is not the one on the wire. Kept in memory only: packet files neither
  // write nor read this bit.
  static constexpr std::uint8_t kFlag2ChecksumNotReady = 0x04;
  static constexpr std::uint8_t kFlag2PaddedOwn = 0x02;  // own short frame: length raised to 64, slice = real bytes
  static constexpr std::uint8_t kFlag2Selected = 0x01;   // selected in the packet list

  TaxonId protocol;           // 0: protocol of the frame in the protocol tree, 0 = none
  std::uint16_t length;       // 2: length on the wire, frame check sequence included
  std::uint16_t sliceLength;  // 4: bytes held when fewer than length are held; 0 = length bytes held
  std::uint8_t flags;         // 6
  std::uint8_t flags2;        // 7
  std::uint64_t timestamp;    // 8: microseconds since 1904-01-01 00:00 local time

  // The number of frame bytes the record holds according to its header.
  constexpr std::uint32_t HeldLength() const noexcept { return sliceLength != 0 ? sliceLength : length; }

  // The frame's bytes behind the header. Only valid on a record that lies in a buffer.
  std::uint8_t* Bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this) + sizeof(PacketRecord); }
  const std::uint8_t* Bytes() const noexcept {
    return reinterpret_cast<const std::uint8_t*>(this) + sizeof(PacketRecord);
  }
  // The held bytes as a checked view, for everything that looks into the frame.
  zw::ByteView Data() const noexcept { return {Bytes(), HeldLength()}; }
};

static_assert(sizeof(PacketRecord) == 16);
static_assert(alignof(PacketRecord) == 1);
static_assert(offsetof(PacketRecord, protocol) == 0);
static_assert(offsetof(PacketRecord, length) == 2);
static_assert(offsetof(PacketRecord, sliceLength) == 4);
static_assert(offsetof(PacketRecord, flags) == 6);
static_assert(offsetof(PacketRecord, flags2) == 7);
static_assert(offsetof(PacketRecord, timestamp) == 8);

// The room a record takes in the record area: its header plus its held bytes rounded up to even.
constexpr std::uint64_t RecordFootprint(std::uint64_t heldBytes) noexcept {
  return sizeof(PacketRecord) + heldBytes + (heldBytes & 1u);
}

// Summary-cache word of an index entry: not yet asked, or no plug-in gives a summary text;
// any other value is the number of the plug-in that gives it.
inline constexpr std::uint16_t kSummaryNotAsked = 0xFFFF;
inline constexpr std::uint16_t kSummaryNoPlugin = 0xFFFE;

// One packet's entry in the index that grows downward from the end of the record area: entry i
// lies at end - 8 * (i + 1).
struct [[gnu::packed]] PacketIndexEntry {
  std::uint32_t recordOffset;       // 0: offset of the record from the first record
  FilterResultCode filterResult;    // 4: the capture filter's code for this packet
  std::uint16_t summaryCache;       // 6: see kSummaryNotAsked, kSummaryNoPlugin
};

static_assert(sizeof(PacketIndexEntry) == 8);
static_assert(alignof(PacketIndexEntry) == 1);
static_assert(offsetof(PacketIndexEntry, recordOffset) == 0);
static_assert(offsetof(PacketIndexEntry, filterResult) == 4);
static_assert(offsetof(PacketIndexEntry, summaryCache) == 6);

}  // namespace zx
