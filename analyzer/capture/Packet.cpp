#include "analyzer/capture/Packet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "analyzer/base/ByteOrder.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/FrameRules.h"

namespace zx {
namespace {

// The most bytes a record holds: its length fields are 16-bit.
constexpr std::size_t kMaxHeld = 0xFFFF;

// The mask that specifies every component of a value.
template <typename T>
T AllSpecified(T value) {
  value.SetMask(static_cast<std::uint8_t>((1u << value.ComponentCount()) - 1u));
  return value;
}

std::size_t ClampHeld(std::size_t n) { return n < kMaxHeld ? n : kMaxHeld; }

}  // namespace

// --- Construction -----------------------------------------------------------------------------

Packet::Packet(const PacketRecord& record, std::int32_t number, FilterResultCode filterResult,
               std::uint16_t summaryWord)
    : record_(&record),
      number_(number),
      filterResult_(filterResult),
      summaryWord_(summaryWord),
      data_(record.Bytes()),
      dataSize_(record.HeldLength()) {}

Packet::Packet(const std::uint8_t* bytes, std::size_t count, std::int32_t number, FilterResultCode filterResult,
               std::uint16_t summaryWord)
    : number_(number),
      filterResult_(filterResult),
      summaryWord_(summaryWord),
      data_(bytes),
      dataSize_(bytes != nullptr ? ClampHeld(count) : 0) {
  InitOwnedHeader(static_cast<std::uint32_t>(dataSize_));
}

Packet::Packet(const std::string& path, PacketFileMode mode) {
  const int flags = mode == PacketFileMode::ReadWrite ? O_RDWR | O_CREAT : O_RDONLY;
  do {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  std::uint32_t size = 0;
  struct stat info {};
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    size = static_cast<std::uint32_t>(ClampHeld(static_cast<std::size_t>(info.st_size)));
    readOnly_ = mode != PacketFileMode::ReadWrite;
  } else {
    // Not a file that can be opened (or not a regular file): an empty stream that has failed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    good_ = false;
  }
  InitOwnedHeader(size);
  readPos_ = writePos_ = 0;
}

Packet::~Packet() {
  if (fd_ >= 0) ::close(fd_);
}

void Packet::InitOwnedHeader(std::uint32_t length) noexcept {
  std::memset(headerArea_, 0, sizeof headerArea_);
  OwnedHeader().length = static_cast<std::uint16_t>(length);
  record_ = &OwnedHeader();
  ownsRecord_ = true;
}

// --- The stream -------------------------------------------------------------------------------

std::size_t Packet::StreamSize() const noexcept { return fd_ >= 0 ? CapturedLength() : dataSize_; }

void Packet::Rewind() noexcept {
  ClearBits();
  good_ = true;
  readPos_ = 0;
  writePos_ = 0;
}

int Packet::ReadByteSlow() noexcept {
  if (good_ && readPos_ < CapturedLength() && readPos_ < StreamSize()) {
    std::uint8_t byte = 0;
    if (fd_ < 0) {
      if (zw::ByteView(data_, dataSize_).TryU8(readPos_, byte)) {
        ++readPos_;
        return byte;
      }
      good_ = false;
      return -1;
    }
    ssize_t got;
    do {
      got = ::pread(fd_, &byte, 1, static_cast<off_t>(readPos_));
    } while (got < 0 && errno == EINTR);
    if (got == 1) {
      ++readPos_;
      return byte;
    }
  }
  good_ = false;
  return -1;
}

bool Packet::WriteByte(std::uint8_t byte) noexcept { return Write({&byte, 1}); }

bool Packet::Write(std::span<const std::uint8_t> bytes) noexcept {
  if (readOnly_ || fd_ < 0) {
    good_ = false;
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(writePos_ + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      writePos_ += done;
      good_ = false;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  writePos_ += done;
  return true;
}

std::uint16_t Packet::ReadBits(int n) noexcept {
  if (n < 1) n = 1;
  if (n > 16) n = 16;
  const auto want = static_cast<std::uint32_t>(n);
  while (bitsHeld_ < want) {
    // The end value (-1) enters as eight one bits; the bits already held stay as they are.
    const int next = ReadByte();
    bitAccumulator_ = bitAccumulator_ << 8 | (next < 0 ? 0xFFu : static_cast<std::uint32_t>(next));
    bitsHeld_ += 8;
  }
  bitsHeld_ -= want;
  return static_cast<std::uint16_t>(bitAccumulator_ >> bitsHeld_ & ((1u << want) - 1u));
}

std::uint16_t Packet::ReadWord() noexcept {
  const int high = ReadByte();
  const int low = ReadByte();
  // The end-of-data value -1 ORed into the word: a word that lacks a byte is all ones, and the
  // byte that was there is lost (the decoders show 0xffff for it).
  if (high < 0 || low < 0) return 0xFFFF;
  return static_cast<std::uint16_t>(static_cast<unsigned>(high) << 8 | static_cast<unsigned>(low));
}

std::uint32_t Packet::ReadLong() noexcept {
  const std::uint32_t high = ReadWord();
  return high << 16 | ReadWord();
}

bool Packet::Find(std::span<const std::uint8_t> bytes) noexcept {
  Rewind();
  for (std::size_t start = 0; HasMoreData(); ++start) {
    SeekRead(start);
    bool matched = true;
    for (std::uint8_t want : bytes) {
      if (ReadByte() != want) {
        matched = false;
        break;
      }
    }
    if (matched) return true;
    ClearBits();
  }
  return false;
}

bool Packet::Find(std::string_view text) noexcept {
  return Find(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool Packet::CopyFrom(Packet& other) noexcept {
  if (readOnly_ || &other == this) return false;
  // Only the 16 bytes of a record header are taken: for a record-form source the rest of a
  // 30-byte area would be frame bytes, which are not header.
  std::memcpy(&OwnedHeader(), other.record_, sizeof(PacketRecord));
  Rewind();
  other.Rewind();
  bool ok = true;
  std::array<std::uint8_t, 512> chunk;
  std::size_t filled = 0;
  while (other.HasMoreData()) {
    const int byte = other.ReadByte();
    if (byte < 0) break;
    chunk[filled++] = static_cast<std::uint8_t>(byte);
    if (filled == chunk.size()) {
      ok = Write({chunk.data(), filled}) && ok;
      filled = 0;
    }
  }
  if (filled != 0) ok = Write({chunk.data(), filled}) && ok;
  Rewind();
  other.Rewind();
  if (fd_ >= 0) {
    int cut;
    do {
      cut = ::ftruncate(fd_, static_cast<off_t>(CapturedLength()));
    } while (cut < 0 && errno == EINTR);
    ok = ok && cut == 0;
  }
  // The cached values described the old bytes.
  protocol_ = std::monostate{};
  srcLogical_ = std::monostate{};
  destLogical_ = std::monostate{};
  srcPhys_ = std::monostate{};
  destPhys_ = std::monostate{};
  return ok;
}

// --- Protocol and addresses ---------------------------------------------------------------------

namespace {

// The value a cache holds, seen as its base class; null while it holds nothing.
template <class Base, class Variant>
const Base* Held(const Variant& value) noexcept {
  return std::visit(
      [](const auto& v) -> const Base* {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return &v;
        }
      },
      value);
}

}  // namespace

const ProtocolSpec* Packet::AsProtocol(const ProtocolValue& value) noexcept { return Held<ProtocolSpec>(value); }
const AddrSpec* Packet::AsAddr(const LogicalValue& value) noexcept { return Held<AddrSpec>(value); }

const AddrSpec* Packet::AsStation(const StationValue& value) noexcept { return Held<AddrSpec>(value); }

const ProtocolSpec* Packet::GetProtocol() {
  if (const ProtocolSpec* cached = AsProtocol(protocol_)) return cached;
  const FrameRules& rules = CurrentFrameRules();
  const zw::ByteView frame = Frame();
  const PacketRecord& record = *record_;
  if (record.protocol >= 10) {
    protocol_ = AllSpecified(TaxonProto::FromId(record.protocol));
  } else if (!rules.typeWord || (record.flags & PacketRecord::kFlagIeee8023) != 0) {
    const std::size_t llc = rules.LlcStart(frame);
    std::uint8_t dsap = 0, ssap = 0;
    if (frame.TryU8(llc, dsap) && frame.TryU8(llc + 1, ssap)) {
      if (dsap == 0xAA && ssap == 0xAA) {
        std::array<std::uint8_t, 5> snap;
        if (frame.TryCopy(llc + 3, snap.size(), snap.data())) protocol_ = AllSpecified(SnapProto(snap));
      } else {
        const bool ssapNames = dsap == 0x00 || dsap == 0x05 || dsap == 0xAA || dsap == 0xF5 || dsap == 0xFF;
        const std::uint8_t sap = ssapNames ? ssap : dsap;
        protocol_ = AllSpecified(LsapProto(std::span<const std::uint8_t>(&sap, 1)));
      }
    }
  } else {
    std::array<std::uint8_t, 2> type;
    if (frame.TryCopy(12, type.size(), type.data())) protocol_ = AllSpecified(EtherProto(type));
  }
  return AsProtocol(protocol_);
}

namespace {

// The station address value of the edition's kind.
template <class Value>
void SetStation(Value& out, const FrameRules& rules, const std::uint8_t (&bytes)[6]) {
  if (rules.physicalKind == kMediaTokenAddr) {
    out = AllSpecified(TokenAddr(bytes));
  } else {
    out = AllSpecified(EtherAddr(bytes));
  }
}

}  // namespace

const AddrSpec* Packet::GetSrcPhysAddr() {
  if (!AsStation(srcPhys_)) {
    const FrameRules& rules = CurrentFrameRules();
    std::uint8_t bytes[6];
    if (rules.SourceAddress(Frame(), bytes)) SetStation(srcPhys_, rules, bytes);
  }
  return AsStation(srcPhys_);
}

const AddrSpec* Packet::GetDestPhysAddr() {
  if (!AsStation(destPhys_)) {
    const FrameRules& rules = CurrentFrameRules();
    std::uint8_t bytes[6];
    if (rules.DestAddress(Frame(), bytes)) SetStation(destPhys_, rules, bytes);
  }
  return AsStation(destPhys_);
}

const AddrSpec* Packet::GetSrcLogicalAddr() {
  if (!AsAddr(srcLogical_)) BuildLogicalAddr(true, srcLogical_);
  return AsAddr(srcLogical_);
}

const AddrSpec* Packet::GetDestLogicalAddr() {
  if (!AsAddr(destLogical_)) BuildLogicalAddr(false, destLogical_);
  return AsAddr(destLogical_);
}

namespace {

enum class AddrKind : std::uint8_t { Ip, AppleTalk, Decnet };

// Where one direction's address of a family lies, as frame offsets of an Ethernet frame (the
// LLC header at 14); a Token Ring frame moves every offset from 14 on past its routing field. A
// value exists when at least `minRest` bytes follow the station header (and routing field) and,
// for an AARP target, the function word is a response.
struct AddrRule {
  AddrKind kind;
  std::uint16_t minRest;
  std::uint16_t offset;      // IP: first byte; AppleTalk: node byte; DECnet: unused (the station address)
  std::int16_t netOffset;    // AppleTalk: the big-endian net word, -1 for net 0
  std::int16_t functionAt;   // AARP target: the function word that must be 2, -1 for none
};

constexpr AddrRule kNoRule{AddrKind::Ip, 0xFFFF, 0, -1, -1};

struct FamilyRules {
  TaxonId family;
  AddrRule source;
  AddrRule dest;
};

constexpr std::array<FamilyRules, 10> kAddrRules{{
    {1000, {AddrKind::Ip, 16, 26, -1, -1}, {AddrKind::Ip, 20, 30, -1, -1}},
    {500, {AddrKind::Ip, 18, 28, -1, -1}, kNoRule},
    {7500, {AddrKind::AppleTalk, 13, 26, 23, -1}, {AddrKind::AppleTalk, 12, 25, 21, -1}},
    {7300, {AddrKind::AppleTalk, 2, 15, -1, -1}, {AddrKind::AppleTalk, 1, 14, -1, -1}},
    {450, {AddrKind::AppleTalk, 18, 31, 29, -1}, {AddrKind::AppleTalk, 28, 41, 39, 20}},
    {5000, {AddrKind::Decnet, 0, 0, -1, -1}, {AddrKind::Decnet, 0, 0, -1, -1}},
    {2000, {AddrKind::Ip, 24, 34, -1, -1}, {AddrKind::Ip, 28, 38, -1, -1}},
    {7100, {AddrKind::AppleTalk, 18, 31, 28, -1}, {AddrKind::AppleTalk, 17, 30, 26, -1}},
    {400, {AddrKind::AppleTalk, 26, 39, 37, -1}, {AddrKind::AppleTalk, 36, 49, 47, 28}},
    {5200, {AddrKind::Decnet, 0, 0, -1, -1}, {AddrKind::Decnet, 0, 0, -1, -1}},
}};

const FamilyRules* RulesOf(TaxonId family) {
  for (const FamilyRules& rules : kAddrRules) {
    if (rules.family == family) return &rules;
  }
  return nullptr;
}

// The frame's view of the header offsets: everything from the station header's end on is moved
// past the routing field.
struct Layout {
  std::size_t headerLength;
  std::size_t shift;
  std::size_t size;
  std::size_t At(std::size_t etherOffset) const { return etherOffset >= headerLength ? etherOffset + shift : etherOffset; }
  // The bytes after the station header and routing field (0 when the frame ends before them).
  std::size_t Rest() const { return size > headerLength + shift ? size - headerLength - shift : 0; }
};

Layout LayoutOf(const FrameRules& rules, zw::ByteView frame) {
  return Layout{rules.headerLength, rules.RoutingLength(frame), frame.size()};
}

// A DECnet station address (the prefix AA-00-04-00, then the address word) gives the DECnet
// address. Token Ring keeps the address bytes in ring bit order: the prefix reads 55-00-20-00
// there (the routing indicator cleared), and the address value reads its word in that order.
bool DecnetFromStation(const FrameRules& rules, const std::uint8_t (&station)[6], DECAddr& out) {
  static constexpr std::array<std::uint8_t, 4> kPrefix{0xAA, 0x00, 0x04, 0x00};
  const bool ring = rules.medium == Medium::TokenRing;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (station[i] != (ring ? ReverseBitOrder(kPrefix[i]) : kPrefix[i])) return false;
  }
  out = DECAddr(std::array<std::uint8_t, 2>{station[4], station[5]});
  return true;
}

}  // namespace

bool Packet::BuildLogicalAddr(bool source, LogicalValue& out) const {
  const TaxonId id = record_->protocol;
  if (id == kNoTaxon) return false;
  const FrameRules& frameRules = CurrentFrameRules();
  const std::span<const TaxonId> families = source ? frameRules.sourceAddrFamilies : frameRules.destAddrFamilies;
  const int index = FindTaxonAncestorIndex(id, families);
  if (index < 0) return false;
  const FamilyRules* rules = RulesOf(families[static_cast<std::size_t>(index)]);
  if (rules == nullptr) return false;
  const AddrRule& rule = source ? rules->source : rules->dest;
  const zw::ByteView frame = Frame();
  const Layout at = LayoutOf(frameRules, frame);
  switch (rule.kind) {
    case AddrKind::Ip: {
      if (at.Rest() < rule.minRest) return false;
      std::array<std::uint8_t, 4> bytes;
      if (!frame.TryCopy(at.At(rule.offset), bytes.size(), bytes.data())) return false;
      out = AllSpecified(IPAddr(bytes));
      return true;
    }
    case AddrKind::AppleTalk: {
      if (at.Rest() < rule.minRest) return false;
      if (rule.functionAt >= 0) {
        std::uint16_t function = 0;
        if (!frame.TryBE16(at.At(static_cast<std::size_t>(rule.functionAt)), function) || function != 2) return false;
      }
      std::uint8_t node = 0;
      if (!frame.TryU8(at.At(rule.offset), node)) return false;
      std::array<std::uint8_t, 2> net{};
      if (rule.netOffset >= 0 && !frame.TryCopy(at.At(static_cast<std::size_t>(rule.netOffset)), net.size(), net.data())) {
        return false;
      }
      out = AllSpecified(ATAddr::ATAddrFromNetNode(&node, rule.netOffset >= 0 ? net.data() : nullptr, 0));
      return true;
    }
    case AddrKind::Decnet: {
      std::uint8_t station[6];
      if (frame.size() < frameRules.headerLength) return false;
      if (!(source ? frameRules.SourceAddress(frame, station) : frameRules.DestAddress(frame, station))) return false;
      DECAddr value;
      if (!DecnetFromStation(frameRules, station, value)) return false;
      out = AllSpecified(value);
      return true;
    }
  }
  return false;
}

// --- Port texts -----------------------------------------------------------------------------------

namespace {

// The packet list asks for these texts for every row it shows: written directly, as snprintf
// would cost more than the rest of the port column.
void SetDecimalText(std::string& text, unsigned value) {
  char buffer[16];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.assign(buffer, end.ptr);
}

// "0x" and four lower-case hexadecimal digits.
void SetHexWordText(std::string& text, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char buffer[6] = {'0', 'x', kDigits[value >> 12 & 0xFu], kDigits[value >> 8 & 0xFu], kDigits[value >> 4 & 0xFu],
                          kDigits[value & 0xFu]};
  text.assign(buffer, sizeof buffer);
}

}  // namespace

bool Packet::GetSrcPortText(std::string& text) const { return PortText(true, text); }
bool Packet::GetDestPortText(std::string& text) const { return PortText(false, text); }

bool Packet::PortText(bool source, std::string& text) const {
  text.clear();
  const TaxonId id = record_->protocol;
  if (id == kNoTaxon) return false;
  const FrameRules& rules = CurrentFrameRules();
  const int index = FindTaxonAncestorIndex(id, rules.portFamilies);
  if (index < 0) return false;
  const TaxonId family = rules.portFamilies[static_cast<std::size_t>(index)];
  const zw::ByteView frame = Frame();
  // Offsets below are those of an Ethernet frame; a routing field moves them on.
  const Layout at = LayoutOf(rules, frame);
  switch (family) {
    case 1000:
    case 2000: {
      const std::size_t header = at.At(family == 1000 ? 14 : 22);
      std::uint8_t first = 0, protocol = 0;
      std::uint16_t fragment = 0;
      if (!frame.TryU8(header, first) || !frame.TryU8(header + 9, protocol) || !frame.TryBE16(header + 6, fragment)) {
        return false;
      }
      if (protocol != 6 && protocol != 17) return false;
      // Ports are in the first fragment only, behind a header of at least 20 bytes.
      const std::size_t headerLength = (first & 0x0Fu) * 4u;
      if (headerLength < 20 || (fragment & 0x1FFFu) != 0) return false;
      std::uint16_t port = 0;
      if (!frame.TryBE16(header + headerLength + (source ? 0 : 2), port)) return false;
      SetDecimalText(text, port);
      return true;
    }
    case 4000:
    case 3250:
    case 3000:
    case 3500: {
      const std::size_t header = at.At(family == 3500 ? 17 : 14);
      std::uint16_t socket = 0;
      if (!frame.TryBE16(header + (source ? 28 : 16), socket)) return false;
      SetHexWordText(text, socket);
      return true;
    }
    case 7100:
    case 7500:
    case 7300: {
      const std::size_t header = at.At(family == 7100 ? 22 : 17);
      const std::size_t field = family == 7300 ? (source ? 3 : 2) : (source ? 11 : 10);
      std::uint8_t socket = 0;
      if (!frame.TryU8(header + field, socket)) return false;
      SetDecimalText(text, socket);
      return true;
    }
    default:  // IPv6: no port text
      return false;
  }
}

}  // namespace zx
