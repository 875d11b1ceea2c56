#include "analyzer/decode/Checksums.h"

namespace zx {

namespace {

constexpr std::uint16_t kLargestLengthField = 1500;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kBehindSnap = 22;  // the network header behind the LLC and SNAP headers
constexpr std::size_t kMinIpHeader = 20;

// Big-endian 16-bit words added up; an odd last byte is the high byte of a word.
std::uint64_t WordSum(zw::ByteView bytes) {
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

std::uint16_t Fold(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// The field's value from the sum of the covered bytes with the stored value in it.
std::uint16_t ExpectedFromSum(std::uint64_t sum, std::uint16_t stored) {
  if (Fold(sum) == 0xFFFF) return 0;
  // The sum with the field taken as 0 (kept congruent modulo 0xFFFF when the caller's stored
  // value was not part of the bytes).
  const std::uint64_t without = sum >= stored ? sum - stored : sum + 0xFFFFu - stored;
  return static_cast<std::uint16_t>(~Fold(without));
}

// `count` bytes at `offset` lie within the checked length and inside the frame.
bool Fits(zw::ByteView frame, std::uint32_t length, std::size_t offset, std::size_t count) {
  return offset <= length && count <= length - offset && frame.Has(offset, count);
}

// Where the network header lies; for Ethernet also the type/length word.
bool NetworkOffset(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::size_t& offset,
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

std::size_t IpHeaderLength(zw::ByteView frame, std::size_t h) {
  std::uint8_t first = 0;
  frame.TryU8(h, first);
  return 4u * (first & 0x0Fu);
}

}  // namespace

std::uint16_t DdpChecksum(std::uint16_t start, zw::ByteView bytes) {
  std::uint32_t acc = start;
  for (std::uint8_t b : bytes.span()) {
    acc = (acc + b) & 0xFFFFu;
    acc = ((acc << 1) | (acc >> 15)) & 0xFFFFu;
  }
  return acc == 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(acc);
}

std::uint16_t ExpectedChecksum(std::uint16_t stored, zw::ByteView covered) {
  return ExpectedFromSum(WordSum(covered), stored);
}

std::uint16_t ExpectedPseudoChecksum(std::uint16_t stored, const std::array<std::uint8_t, 12>& pseudo,
                                     zw::ByteView message) {
  return ExpectedFromSum(WordSum(zw::ByteView(pseudo)) + WordSum(message), stored);
}

bool CalcDdpChecksum(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::uint16_t& stored,
                     std::uint16_t& computed) {
  std::size_t h = 0;
  std::uint16_t typeLength = 0;
  if (!NetworkOffset(media, frame, length, h, typeLength)) return false;
  if (media == ChecksumMedia::Ethernet) {
    if (typeLength >= kLargestLengthField) return false;
    h = kBehindSnap;
  }
  std::uint16_t first = 0;
  if (!Fits(frame, length, h, 4) || !frame.TryBE16(h, first)) return false;
  const std::size_t datagram = first & 0x03FFu;
  if (datagram < 4 || !Fits(frame, length, h, datagram)) return false;
  if (!frame.TryBE16(h + 2, stored)) return false;
  computed = DdpChecksum(0, frame.Sub(h + 4, datagram - 4));
  return true;
}

bool CalcIpHeaderChecksum(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::uint16_t& stored,
                          std::uint16_t& correct) {
  std::size_t h = 0;
  std::uint16_t typeLength = 0;
  if (!NetworkOffset(media, frame, length, h, typeLength) || !Fits(frame, length, h, 1)) return false;
  const std::size_t n = IpHeaderLength(frame, h);
  if (n < kMinIpHeader || !Fits(frame, length, h, n)) return false;
  if (!frame.TryBE16(h + 10, stored)) return false;
  const std::uint16_t expected = ExpectedChecksum(stored, frame.Sub(h, n));
  correct = expected != 0 ? expected : stored;
  return true;
}

bool CalcIpPayloadChecksum(ChecksumMedia media, zw::ByteView frame, std::uint32_t length, std::uint16_t& stored,
                           std::uint16_t& correct, int& protocolCode) {
  std::size_t h = 0;
  std::uint16_t typeLength = 0;
  if (!NetworkOffset(media, frame, length, h, typeLength) || !Fits(frame, length, h, 8)) return false;
  std::uint8_t flags = 0;
  std::uint16_t fragment = 0;
  frame.TryU8(h + 6, flags);
  frame.TryBE16(h + 6, fragment);
  if ((flags & 0x20u) != 0 || (fragment & 0x1FFFu) != 0) return false;
  const std::size_t n = IpHeaderLength(frame, h);
  std::uint16_t total = 0;
  if (n < kMinIpHeader || !frame.TryBE16(h + 2, total) || total < n) return false;
  const std::size_t m = total - n;
  if (!Fits(frame, length, h, n + m)) return false;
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

}  // namespace zx
