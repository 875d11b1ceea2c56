// Address and protocol values: text grammar, text forms, raw bytes and comparisons.

#include "analyzer/base/MediaSpec.h"

#include <climits>
#include <cstring>

#include "analyzer/base/ByteOrder.h"
#include "analyzer/base/Edition.h"

namespace zx {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Two lower-case hexadecimal digits.
void AppendHex2(std::string& out, unsigned value) {
  out += kHexDigits[(value >> 4) & 0xFu];
  out += kHexDigits[value & 0xFu];
}

void AppendDecimal(std::string& out, unsigned value) { out += std::to_string(value); }

// Byte i of `raw`, 0 when the span does not hold it.
std::uint8_t RawByte(std::span<const std::uint8_t> raw, std::size_t i) { return i < raw.size() ? raw[i] : 0; }

// The byte at `offset` of a packet; 0 when the packet does not hold it.
std::uint8_t PacketByte(zw::ByteView packet, std::size_t offset) {
  std::uint8_t value = 0;
  packet.TryU8(offset, value);
  return value;
}

// `count` bytes at `pos` of a packet into `out` (missing bytes 0); `pos` moves past them.
void ReadPacketBytes(zw::ByteView packet, std::size_t& pos, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = pos <= SIZE_MAX - i ? PacketByte(packet, pos + i) : 0;
  }
  pos = pos <= SIZE_MAX - count ? pos + count : SIZE_MAX;
}

// Reads a run of decimal digits (the cursor stands on the first one) as an int. A run whose value
// does not fit in an int fails the cursor, as a stream extraction would, and consumes nothing.
int ReadDecimalRun(TextCursor& in) {
  std::size_t start = in.Position();
  auto value = in.ReadUnsigned(10, INT_MAX);
  if (!value) {
    in.Seek(start);
    return kComponentError;
  }
  return static_cast<int>(*value);
}

// Reads the hexadecimal components of a six-byte station address or a SNAP protocol.
void ReadHexBytes(TextCursor& in, MediaSpec& value, std::uint8_t* bytes, int count) {
  value.mask = 0;
  for (int i = 0; i < count; ++i) {
    bytes[i] = 0;
    int c = ReadHexComponent(in);
    if (c >= 0) {
      bytes[i] = static_cast<std::uint8_t>(c);
      value.SetComponentSpecified(i, true);
    }
  }
}

// Writes a two-part decimal value (AppleTalk, DECnet): flag bit 1 selects the first part, bit 0
// the second; an unselected or unspecified part is "*".
void WriteTwoPart(std::string& out, const MediaSpec& value, unsigned flags, unsigned first, unsigned second) {
  if ((flags & 2u) != 0 && value.IsComponentSpecified(0)) {
    AppendDecimal(out, first);
  } else {
    out += '*';
  }
  out += '.';
  if ((flags & 1u) != 0 && value.IsComponentSpecified(1)) {
    AppendDecimal(out, second);
  } else {
    out += '*';
  }
}

// The text of a station or IP address, gathered on the stack and appended at once (a decode
// writes several per packet).
struct AddressText {
  char text[64];
  std::size_t size = 0;
  void Put(char c) {
    if (size < sizeof text) text[size++] = c;
  }
};

// Writes station and IP addresses: unselected components before the first selected one are left
// out, later ones are written "*".
template <typename PutFn>
void WriteLeadingOmitted(std::string& out, const MediaSpec& value, unsigned flags, const std::uint8_t* bytes, int count,
                         char separator, PutFn put) {
  AddressText text;
  bool started = false;
  for (int i = 0; i < count; ++i) {
    bool selected = (flags >> i & 1u) != 0;
    if (!started && !selected) continue;
    if (started) text.Put(separator);
    started = true;
    if (selected && value.IsComponentSpecified(i)) {
      put(text, bytes[i]);
    } else {
      text.Put('*');
    }
  }
  out.append(text.text, text.size);
}

}  // namespace

// ---- component readers ----

bool IsComponentSeparator(int c) { return c == '$' || c == '-' || c == '.' || c == ':'; }

void SkipHexPrefix(TextCursor& in) {
  if (in.Peek() == '$') {
    in.Get();
  } else if (in.Peek() == '0' && (in.Peek(1) == 'x' || in.Peek(1) == 'X')) {
    in.Get();
    in.Get();
  }
}

int ReadHexComponent(TextCursor& in) {
  if (!in.Good()) return kComponentError;
  std::size_t start = in.Position();
  in.SkipWhitespace();
  if (IsComponentSeparator(in.Peek())) in.Get();
  SkipHexPrefix(in);
  if (in.Consume('*')) return kComponentWildcard;
  int value = 0;
  int digits = 0;
  for (int d; digits < 2 && (d = TextCursor::DigitValue(in.Peek(), 16)) >= 0; ++digits) {
    value = value * 16 + d;
    in.Get();
  }
  if (digits == 0) {
    in.Seek(start);
    return kComponentError;
  }
  return value;
}

int ReadDecimalComponent(TextCursor& in) {
  if (!in.Good()) return kComponentError;
  std::size_t start = in.Position();
  in.SkipWhitespace();
  if (IsComponentSeparator(in.Peek())) in.Get();
  if (in.Consume('*')) return kComponentWildcard;
  if (!TextCursor::IsDigit(in.Peek())) {
    in.Seek(start);
    return kComponentError;
  }
  int value = ReadDecimalRun(in);
  if (value < 0) in.Seek(start);
  return value;
}

// ---- MediaSpec ----

void MediaSpec::SetComponentSpecified(int i, bool on) noexcept {
  if (i < 0 || i >= 8) return;
  auto bit = static_cast<std::uint8_t>(1u << i);
  mask = static_cast<std::uint8_t>(on ? (mask | bit) : (mask & ~bit));
}

int MediaSpec::GetMaskedComponent(int i) const { return IsComponentSpecified(i) ? GetComponent(i) : 0; }

unsigned MediaSpec::Hash() const {
  unsigned sum = 0;
  for (int i = 0, n = ComponentCount(); i < n; ++i) {
    if (IsComponentSpecified(i)) sum += static_cast<unsigned>(GetComponent(i));
  }
  return sum;
}

bool MediaSpec::IsEqual(const MediaSpec& other) const {
  if (TypeCode() != other.TypeCode() || ComponentCount() != other.ComponentCount() || mask != other.mask) return false;
  for (int i = 0, n = ComponentCount(); i < n; ++i) {
    if (IsComponentSpecified(i) && GetComponent(i) != other.GetComponent(i)) return false;
  }
  return true;
}

bool MediaSpec::IsLess(const MediaSpec& other) const {
  if (TypeCode() != other.TypeCode()) return TypeCode() < other.TypeCode();
  int mine = ComponentCount();
  int theirs = other.ComponentCount();
  for (int i = 0, n = mine < theirs ? mine : theirs; i < n; ++i) {
    int a = GetMaskedComponent(i);
    int b = other.GetMaskedComponent(i);
    if (a != b) return a < b;
  }
  return mine < theirs;
}

void MediaSpec::WriteHex(std::string& out) const {
  int count = ByteCount();
  while (count > 1 && GetByte(count - 1) == 0) --count;
  for (int i = 0; i < count; ++i) AppendHex2(out, GetByte(i));
  out += '/';
  AppendHex2(out, ReverseBitOrder(mask));
}

// ---- StationAddr: EtherAddr, TokenAddr ----

void StationAddr::SetBytes(std::span<const std::uint8_t> raw) {
  for (std::size_t i = 0; i < 6; ++i) bytes[i] = RawByte(raw, i);
}

int StationAddr::GetComponent(int i) const { return GetByte(i); }

std::uint8_t StationAddr::GetByte(int i) const { return i >= 0 && i < 6 ? bytes[i] : 0; }

void StationAddr::Read(TextCursor& in) { ReadHexBytes(in, *this, bytes, 6); }

void StationAddr::Write(std::string& out, unsigned flags) const {
  WriteLeadingOmitted(out, *this, flags, bytes, 6, ':', [](AddressText& text, std::uint8_t b) {
    text.Put(kHexDigits[b >> 4]);
    text.Put(kHexDigits[b & 0xFu]);
  });
}

void StationAddr::ReadBytes(zw::ByteView packet, std::size_t& pos) { ReadPacketBytes(packet, pos, bytes, 6); }

EtherAddr::EtherAddr(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  EtherAddr::SetBytes(raw);
}

std::unique_ptr<MediaSpec> EtherAddr::Clone() const { return std::make_unique<EtherAddr>(*this); }

TokenAddr::TokenAddr(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  TokenAddr::SetBytes(raw);
}

std::unique_ptr<MediaSpec> TokenAddr::Clone() const { return std::make_unique<TokenAddr>(*this); }

// ---- IPAddr ----

IPAddr::IPAddr(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  IPAddr::SetBytes(raw);
}

std::unique_ptr<MediaSpec> IPAddr::Clone() const { return std::make_unique<IPAddr>(*this); }

void IPAddr::SetBytes(std::span<const std::uint8_t> raw) {
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = RawByte(raw, i);
}

int IPAddr::GetComponent(int i) const { return GetByte(i); }

std::uint8_t IPAddr::GetByte(int i) const { return i >= 0 && i < 4 ? bytes[i] : 0; }

void IPAddr::Read(TextCursor& in) {
  mask = 0;
  for (int i = 0; i < 4; ++i) {
    int c = ReadDecimalComponent(in);
    if (c >= 0) {
      bytes[i] = static_cast<std::uint8_t>(c & 0xFF);
      SetComponentSpecified(i, true);
    }
  }
}

void IPAddr::Write(std::string& out, unsigned flags) const {
  WriteLeadingOmitted(out, *this, flags, bytes, 4, '.', [](AddressText& text, std::uint8_t b) {
    if (b >= 100) text.Put(static_cast<char>('0' + b / 100));
    if (b >= 10) text.Put(static_cast<char>('0' + b / 10 % 10));
    text.Put(static_cast<char>('0' + b % 10));
  });
}

void IPAddr::ReadBytes(zw::ByteView packet, std::size_t& pos) { ReadPacketBytes(packet, pos, bytes, 4); }

// ---- ATAddr ----

ATAddr::ATAddr(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  ATAddr::SetBytes(raw);
}

ATAddr ATAddr::ATAddrFromNetNode(const std::uint8_t* nodePtr, const std::uint8_t* netPtr, std::uint8_t maskValue) {
  ATAddr value({}, maskValue);
  if (netPtr != nullptr) value.net = static_cast<std::uint16_t>(netPtr[0] << 8 | netPtr[1]);
  if (nodePtr != nullptr) value.node = *nodePtr;
  return value;
}

std::unique_ptr<MediaSpec> ATAddr::Clone() const { return std::make_unique<ATAddr>(*this); }

void ATAddr::SetBytes(std::span<const std::uint8_t> raw) {
  net = static_cast<std::uint16_t>(RawByte(raw, 0) << 8 | RawByte(raw, 1));
  node = RawByte(raw, 2);
}

int ATAddr::GetComponent(int i) const { return i == 0 ? net : node; }

std::uint8_t ATAddr::GetByte(int i) const {
  if (i == 0) return static_cast<std::uint8_t>(net >> 8);
  if (i == 1) return static_cast<std::uint8_t>(net & 0xFF);
  return node;
}

void ATAddr::Read(TextCursor& in) {
  mask = 0;
  int c = ReadDecimalComponent(in);
  if (c >= 0) {
    net = static_cast<std::uint16_t>(c & 0xFFFF);
    SetComponentSpecified(0, true);
  }
  c = ReadDecimalComponent(in);
  if (c >= 0) {
    node = static_cast<std::uint8_t>(c & 0xFF);
    SetComponentSpecified(1, true);
  }
}

void ATAddr::Write(std::string& out, unsigned flags) const { WriteTwoPart(out, *this, flags, net, node); }

void ATAddr::ReadFromPacket(zw::ByteView packet, std::size_t& pos, int netOffset) {
  std::size_t nodePos = pos;
  node = PacketByte(packet, nodePos);
  pos = nodePos < SIZE_MAX ? nodePos + 1 : SIZE_MAX;
  if (netOffset == -1) {
    net = 0;
    return;
  }
  // The word may lie before the node byte (a negative offset); a position outside the packet
  // (or outside the address range) reads as missing bytes.
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (netOffset < 0) {
    auto back = static_cast<std::size_t>(-static_cast<long long>(netOffset));
    if (back <= nodePos) {
      std::size_t at = nodePos - back;
      high = PacketByte(packet, at);
      low = PacketByte(packet, at + 1);
    }
  } else {
    auto ahead = static_cast<std::size_t>(netOffset);
    if (nodePos < SIZE_MAX && ahead <= SIZE_MAX - nodePos - 1) {
      std::size_t at = nodePos + ahead;
      high = PacketByte(packet, at);
      low = PacketByte(packet, at + 1);
    }
  }
  net = static_cast<std::uint16_t>(high << 8 | low);
}

// ---- DECAddr ----

DECAddr::DECAddr(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  DECAddr::SetBytes(raw);
}

std::unique_ptr<MediaSpec> DECAddr::Clone() const { return std::make_unique<DECAddr>(*this); }

// On Token Ring the address bytes travel in ring bit order (each byte's bits reversed), and the
// raw form of the value is that order, so the frame readers, the name table and the plug-ins'
// callbacks all hand over and get back the bytes as they lie on the ring.
static bool DecnetRingBitOrder() { return CurrentEdition().medium == Medium::TokenRing; }

void DECAddr::SetBytes(std::span<const std::uint8_t> raw) {
  std::uint8_t low = RawByte(raw, 0), high = RawByte(raw, 1);
  if (DecnetRingBitOrder()) {
    low = ReverseBitOrder(low);
    high = ReverseBitOrder(high);
  }
  const unsigned word = static_cast<unsigned>(low) | static_cast<unsigned>(high) << 8;
  area = static_cast<std::uint16_t>(word >> 10);
  node = static_cast<std::uint16_t>(word & 0x3FFu);
}

int DECAddr::GetComponent(int i) const { return i == 0 ? area : node; }

std::uint8_t DECAddr::GetByte(int i) const {
  std::uint8_t byte = 0;
  if (i == 0) byte = static_cast<std::uint8_t>(node & 0xFFu);
  if (i == 1) byte = static_cast<std::uint8_t>((area * 4u + ((node >> 8) & 0x3u)) & 0xFFu);
  return DecnetRingBitOrder() ? ReverseBitOrder(byte) : byte;
}

void DECAddr::Read(TextCursor& in) {
  mask = 0;
  if (TextCursor::IsDigit(in.Peek())) {
    int c = ReadDecimalRun(in);
    if (c >= 0) {
      area = static_cast<std::uint16_t>(c & 0xFFFF);
      SetComponentSpecified(0, true);
    }
  } else {
    in.Consume('*');
  }
  int c = ReadDecimalComponent(in);
  if (c >= 0) {
    node = static_cast<std::uint16_t>(c & 0xFFFF);
    SetComponentSpecified(1, true);
  }
}

void DECAddr::Write(std::string& out, unsigned flags) const { WriteTwoPart(out, *this, flags, area, node); }

// ---- EtherProto ----

EtherProto::EtherProto(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  EtherProto::SetBytes(raw);
}

std::unique_ptr<MediaSpec> EtherProto::Clone() const { return std::make_unique<EtherProto>(*this); }

void EtherProto::SetBytes(std::span<const std::uint8_t> raw) {
  bytes[0] = RawByte(raw, 0);
  bytes[1] = RawByte(raw, 1);
}

int EtherProto::GetComponent(int i) const { return GetByte(i); }

std::uint8_t EtherProto::GetByte(int i) const { return i >= 0 && i < 2 ? bytes[i] : 0; }

void EtherProto::Read(TextCursor& in) {
  mask = 0;
  SkipHexPrefix(in);
  ReadHexBytes(in, *this, bytes, 2);
}

void EtherProto::Write(std::string& out, unsigned flags) const {
  for (int i = 0; i < 2; ++i) {
    if (i > 0) out += '-';
    if ((flags >> i & 1u) != 0 && IsComponentSpecified(i)) {
      AppendHex2(out, bytes[i]);
    } else {
      out += '*';
    }
  }
}

void EtherProto::ReadBytes(zw::ByteView packet, std::size_t& pos) { ReadPacketBytes(packet, pos, bytes, 2); }

// ---- LsapProto ----

LsapProto::LsapProto(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  LsapProto::SetBytes(raw);
}

std::unique_ptr<MediaSpec> LsapProto::Clone() const { return std::make_unique<LsapProto>(*this); }

void LsapProto::SetBytes(std::span<const std::uint8_t> raw) { sap = RawByte(raw, 0); }

int LsapProto::GetComponent(int i) const { return GetByte(i); }

std::uint8_t LsapProto::GetByte(int i) const { return i == 0 ? sap : 0; }

void LsapProto::Read(TextCursor& in) {
  mask = 0;
  sap = 0;
  SkipHexPrefix(in);
  int c = ReadHexComponent(in);
  if (c >= 0) {
    sap = static_cast<std::uint8_t>(c);
    SetComponentSpecified(0, true);
  }
}

void LsapProto::Write(std::string& out, unsigned /*flags*/) const {
  if (!IsComponentSpecified(0)) {
    out += '*';
    return;
  }
  out += "0x";
  AppendHex2(out, sap);
}

void LsapProto::ReadBytes(zw::ByteView packet, std::size_t& pos) { ReadPacketBytes(packet, pos, &sap, 1); }

// ---- SnapProto ----

SnapProto::SnapProto(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  SnapProto::SetBytes(raw);
}

std::unique_ptr<MediaSpec> SnapProto::Clone() const { return std::make_unique<SnapProto>(*this); }

void SnapProto::SetBytes(std::span<const std::uint8_t> raw) {
  for (std::size_t i = 0; i < 5; ++i) bytes[i] = RawByte(raw, i);
}

int SnapProto::GetComponent(int i) const { return GetByte(i); }

std::uint8_t SnapProto::GetByte(int i) const { return i >= 0 && i < 5 ? bytes[i] : 0; }

void SnapProto::Read(TextCursor& in) { ReadHexBytes(in, *this, bytes, 5); }

void SnapProto::Write(std::string& out, unsigned flags) const {
  bool first = true;
  for (int i = 0; i < 5; ++i) {
    if ((flags >> i & 1u) == 0) continue;
    if (!first) out += '-';
    first = false;
    if (IsComponentSpecified(i)) {
      AppendHex2(out, bytes[i]);
    } else {
      out += '*';
    }
  }
}

void SnapProto::ReadBytes(zw::ByteView packet, std::size_t& pos) { ReadPacketBytes(packet, pos, bytes, 5); }

// ---- TaxonProto ----

TaxonProto::TaxonProto(std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  mask = maskValue;
  TaxonProto::SetBytes(raw);
}

TaxonProto TaxonProto::FromId(TaxonId taxon, std::uint8_t maskValue) {
  TaxonProto value({}, maskValue);
  value.id = taxon;
  return value;
}

std::unique_ptr<MediaSpec> TaxonProto::Clone() const { return std::make_unique<TaxonProto>(*this); }

void TaxonProto::SetBytes(std::span<const std::uint8_t> raw) {
  id = static_cast<TaxonId>(RawByte(raw, 0) | RawByte(raw, 1) << 8);
}

int TaxonProto::GetComponent(int i) const { return GetByte(i); }

std::uint8_t TaxonProto::GetByte(int i) const {
  return i <= 0 ? static_cast<std::uint8_t>(id & 0xFFu) : static_cast<std::uint8_t>(id >> 8);
}

void TaxonProto::Read(TextCursor& in) {
  if (auto value = in.ReadUnsigned(10, UINT16_MAX)) id = static_cast<TaxonId>(*value);
}

void TaxonProto::Write(std::string& out, unsigned /*flags*/) const { AppendDecimal(out, id); }

// ---- factory and stream-style helpers ----

std::unique_ptr<MediaSpec> NewMediaSpec(int kind, std::span<const std::uint8_t> raw, std::uint8_t maskValue) {
  switch (kind) {
    case kMediaEtherProto: return std::make_unique<EtherProto>(raw, maskValue);
    case kMediaLsapProto: return std::make_unique<LsapProto>(raw, maskValue);
    case kMediaSnapProto: return std::make_unique<SnapProto>(raw, maskValue);
    case kMediaEtherAddr: return std::make_unique<EtherAddr>(raw, maskValue);
    case kMediaATAddr: return std::make_unique<ATAddr>(raw, maskValue);
    case kMediaIPAddr: return std::make_unique<IPAddr>(raw, maskValue);
    case kMediaDECAddr: return std::make_unique<DECAddr>(raw, maskValue);
    case kMediaTaxonProto: return std::make_unique<TaxonProto>(raw, maskValue);
    case kMediaTokenAddr: return std::make_unique<TokenAddr>(raw, maskValue);
    default: return nullptr;
  }
}

void ParseMediaSpec(TextCursor& in, MediaSpec& value) { value.Read(in); }

void FormatMediaSpec(std::string& out, const MediaSpec& value) { value.Write(out, kAllComponents); }

std::string FormatMediaSpec(const MediaSpec& value) {
  std::string out;
  FormatMediaSpec(out, value);
  return out;
}

}  // namespace zx
