#include "analyzer/capture/FrameRules.h"

#include <array>

#include "analyzer/capture/PacketRecord.h"

namespace zx {
namespace {

// Ethernet: the Type 2 families come first, then those of 802.3 frames.
constexpr std::array<TaxonId, 10> kEtherSourceAddrFamilies{1000, 500, 7500, 7300, 450, 5000, 2000, 7100, 400, 5200};
constexpr std::array<TaxonId, 9> kEtherDestAddrFamilies{1000, 7500, 7300, 450, 5000, 2000, 7100, 400, 5200};
constexpr std::array<TaxonId, 10> kEtherPortFamilies{1000, 7500, 7300, 4000, 3250, 8300, 2000, 3500, 3000, 7100};
// Token Ring has only the LLC families: IP over SNAP, AppleTalk, AARP, DECnet; IP, IPX over
// LSAP, raw IPX, AppleTalk.
constexpr std::array<TaxonId, 4> kRingAddrFamilies{2000, 7100, 400, 5200};
constexpr std::array<TaxonId, 4> kRingPortFamilies{2000, 3500, 3000, 7100};

constexpr FrameRules kEthernetRules{Medium::Ethernet, kEthernetBoardRules, 0, 6, 14, 0, kMediaEtherAddr, true, 1,
                                    true, 14, 1518, kEtherSourceAddrFamilies, kEtherDestAddrFamilies, kEtherPortFamilies};
constexpr FrameRules kTokenRingRules{Medium::TokenRing, kTokenRingBoardRules, 2, 8, 14, 0x80, kMediaTokenAddr, false, 0,
                                     false, 18, 18000, kRingAddrFamilies, kRingAddrFamilies, kRingPortFamilies};

constexpr std::uint8_t kFrameTypeMask = 0xC0;
constexpr std::uint8_t kFrameTypeMac = 0x00;
constexpr std::uint8_t kFrameTypeLlc = 0x40;

}  // namespace

const FrameRules& FrameRulesFor(Medium medium) noexcept {
  return medium == Medium::TokenRing ? kTokenRingRules : kEthernetRules;
}

bool FrameRules::IsRouted(zw::ByteView frame) const noexcept {
  std::uint8_t first = 0;
  return routedMask != 0 && frame.TryU8(sourceOffset, first) && (first & routedMask) != 0;
}

std::size_t FrameRules::RoutingLength(zw::ByteView frame) const noexcept {
  std::uint8_t control = 0;
  if (!IsRouted(frame) || !frame.TryU8(headerLength, control)) return 0;
  return control & 0x1Fu;
}

bool FrameRules::IsMacFrame(zw::ByteView frame) const noexcept {
  std::uint8_t control = 0;
  return medium == Medium::TokenRing && frame.TryU8(1, control) && (control & kFrameTypeMask) == kFrameTypeMac;
}

bool FrameRules::IsLlcFrame(zw::ByteView frame) const noexcept {
  if (medium != Medium::TokenRing) return true;
  std::uint8_t control = 0;
  return frame.TryU8(1, control) && (control & kFrameTypeMask) == kFrameTypeLlc;
}

bool FrameRules::DestAddress(zw::ByteView frame, std::uint8_t (&out)[6]) const noexcept {
  return frame.TryCopy(destOffset, 6, out);
}

bool FrameRules::SourceAddress(zw::ByteView frame, std::uint8_t (&out)[6]) const noexcept {
  if (!frame.TryCopy(sourceOffset, 6, out)) return false;
  out[0] = static_cast<std::uint8_t>(out[0] & ~routedMask);
  return true;
}

bool FrameRules::IsMulticast(zw::ByteView frame) const noexcept {
  std::uint8_t dest[6];
  if (!DestAddress(frame, dest)) return false;
  if (medium == Medium::TokenRing) return (dest[0] & 0x80) != 0 && (dest[2] & 0x80) != 0;
  return (dest[0] & 0x01) != 0;
}

bool FrameRules::IsBroadcast(zw::ByteView frame) const noexcept {
  static constexpr std::uint8_t kAllOnes[6]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr std::uint8_t kRingAllStations[6]{0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint8_t dest[6];
  if (!DestAddress(frame, dest)) return false;
  const auto equals = [&dest](const std::uint8_t(&address)[6]) {
    for (int i = 0; i < 6; ++i) {
      if (dest[i] != address[i]) return false;
    }
    return true;
  };
  return equals(kAllOnes) || (medium == Medium::TokenRing && equals(kRingAllStations));
}

std::uint8_t FrameRules::StatusFromFrame(zw::ByteView frame) const noexcept {
  std::uint8_t status = 0;
  if (receive.marksIeee8023) {
    std::uint16_t typeOrLength = 0;
    if (frame.TryBE16(receive.typeOffset, typeOrLength) && typeOrLength <= receive.maxLengthValue) {
      status |= PacketRecord::kFlagIeee8023;
    }
  }
  if (IsRouted(frame)) status |= PacketRecord::kFlagRouted;
  return status;
}

std::uint8_t FrameRules::StatusFromSniffer(std::uint8_t traceStatus) const noexcept {
  std::uint8_t status = 0;
  if (medium == Medium::Ethernet) {
    if (traceStatus & 0x80) status |= PacketRecord::kFlagCrcError;
    if (traceStatus & 0x40) status |= PacketRecord::kFlagAlignmentError;
    if (traceStatus & 0x08) status |= PacketRecord::kFlagRunt;
  }
  return status;
}

std::uint8_t FrameRules::SnifferStatusOf(std::uint8_t recordFlags) const noexcept {
  std::uint8_t status = 0;
  if (medium == Medium::Ethernet) {
    if (recordFlags & PacketRecord::kFlagCrcError) status |= 0x80;
    if (recordFlags & PacketRecord::kFlagAlignmentError) status |= 0x40;
    if (recordFlags & PacketRecord::kFlagRunt) status |= 0x08;
  }
  return status;
}

std::uint8_t FrameRules::StatusLetters(zw::ByteView frame, std::uint8_t recordFlags) const noexcept {
  const auto bit = [](bool on, int position) { return static_cast<std::uint8_t>(on ? 1u << position : 0u); };
  if (medium == Medium::TokenRing) {
    return bit(IsMacFrame(frame), 0) | bit(recordFlags & PacketRecord::kFlagRouted, 1) |
           bit(recordFlags & PacketRecord::kFlagTrigger, 2);
  }
  return bit(recordFlags & PacketRecord::kFlagIeee8023, 0) | bit(recordFlags & PacketRecord::kFlagCrcError, 1) |
         bit(recordFlags & PacketRecord::kFlagAlignmentError, 2) |
         bit(recordFlags & (PacketRecord::kFlagRunt | PacketRecord::kFlagOversize), 3) |
         bit(recordFlags & PacketRecord::kFlagTrigger, 4);
}

}  // namespace zx
