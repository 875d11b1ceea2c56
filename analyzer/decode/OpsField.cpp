#include "analyzer/decode/OpsField.h"

#include <memory>
#include <type_traits>

#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/OperationSets.h"
#include "analyzer/decode/OpsCommon.h"
#include "analyzer/base/TextUtil.h"

namespace zx {

namespace {

using ops::kLittleEndian;
using ops::kNoPrefix;
constexpr std::uint32_t kHexRunNoPrefix = 0x8000u;

using ops::Flags;
bool NoPrefix(const dcData& line) { return (Flags(line) & kNoPrefix) != 0; }

void Store(const dcData& line, std::uint32_t value) {
  DecodeState().g[line.gIndex & 31u] = static_cast<std::int32_t>(value);
}

using ops::Lead;

void ShowHex(const dcData& line, std::string& out, std::uint32_t value, int digits) {
  if (!NoPrefix(line)) out.append("0x");
  AppendHex(out, value, digits);
}

// "%u" normally, "%d" of `asSigned` with bit 31.
void ShowDec(const dcData& line, std::string& out, std::uint32_t value, std::int64_t asSigned) {
  if (NoPrefix(line)) AppendDec(out, asSigned);
  else AppendDec(out, static_cast<std::int64_t>(value));
}

void ShowBinaryPrefix(const dcData& line, std::string& out) {
  if (!NoPrefix(line)) out.push_back('%');
}

// `count` single bits, each shown as it is read; the value with the first bit highest.
std::uint32_t ReadBinary(const dcData& line, Packet& packet, std::string& out, std::int32_t count) {
  ShowBinaryPrefix(line, out);
  std::uint32_t value = 0;
  bool pastEnd = false;
  for (std::int32_t i = 0; i < count; ++i) {
    // Past the captured bytes the bit reader yields one byte of one bits; no more than that.
    if (!packet.HasMoreData() && packet.BitsHeld() == 0) {
      if (pastEnd) break;
      pastEnd = true;
    }
    const std::uint16_t bit = packet.ReadBits(1);
    value = value << 1 | bit;
    out.push_back(bit ? '1' : '0');
  }
  return value;
}

// A word (std::uint16_t) or long (std::uint32_t) field in the line's byte order.
template <typename Unsigned>
Unsigned ReadNumberField(const dcData& line, Packet& packet) {
  static_assert(sizeof(Unsigned) == 2 || sizeof(Unsigned) == 4);
  const bool little = (Flags(line) & kLittleEndian) != 0;
  if constexpr (sizeof(Unsigned) == 2) {
    const std::uint16_t w = ReadDecodeWord(packet);
    return little ? static_cast<std::uint16_t>(w << 8 | w >> 8) : w;
  } else {
    const std::uint32_t v = ReadDecodeLong(packet);
    return little ? __builtin_bswap32(v) : v;
  }
}

// HWRD and HLNG: the field stored and shown in hex with all its digits.
template <typename Unsigned>
void HexNumberField(const dcData& line, Packet& packet, std::string& out) {
  Lead(line, out);
  const Unsigned v = ReadNumberField<Unsigned>(line, packet);
  Store(line, v);
  ShowHex(line, out, v, static_cast<int>(2 * sizeof(Unsigned)));
}

// DWRD and DLNG: the field stored and shown in decimal, signed without the prefix.
template <typename Unsigned>
void DecimalNumberField(const dcData& line, Packet& packet, std::string& out) {
  Lead(line, out);
  const Unsigned v = ReadNumberField<Unsigned>(line, packet);
  Store(line, v);
  ShowDec(line, out, v, static_cast<std::make_signed_t<Unsigned>>(v));
}

// The count of HEX#, CHR# and EBC#: the register named by gIndex, else the low 15 bits of val.
std::int32_t RunCount(const dcData& line) {
  if (line.gIndex != 0) return DecodeState().g[line.gIndex & 31u];
  return static_cast<std::int32_t>(Flags(line) & 0x7FFFu);
}

int SevenBit(const dcData& line, int byte) {
  if (byte >= 0 && NoPrefix(line)) return byte & 0x7F;
  return byte;
}

// CHR# and EBC#: n characters, "." for what is not printable and for each byte past the end.
void ShowCharacters(const dcData& line, Packet& packet, std::string& out, bool ebcdic) {
  Lead(line, out);
  std::int32_t n = RunCount(line);
  if (n > kMaxFieldCount) n = kMaxFieldCount;
  for (std::int32_t i = 0; i < n; ++i) {
    int byte = SevenBit(line, packet.ReadByte());
    if (byte >= 0 && ebcdic) byte = static_cast<unsigned char>(EbcdicToAscii(static_cast<std::uint8_t>(byte)));
    AppendPacketChar(out, byte);
  }
}

bool NoDataLeft(const Packet& packet) { return !packet.HasMoreData(); }

}  // namespace

void dcOpHBIT::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const std::uint32_t v = packet.ReadBits(static_cast<int>(Flags(line) & 0x1Fu));
  Store(line, v);
  if (!NoPrefix(line)) out.append("0x");
  AppendHex(out, v);
}

void dcOpDBIT::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const std::uint32_t v = packet.ReadBits(static_cast<int>(Flags(line) & 0x1Fu));
  Store(line, v);
  AppendDec(out, v);
}

void dcOpBBIT::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  std::int32_t count = static_cast<std::int32_t>(Flags(line) & 0x7FFFFFFFu);
  if (count > kMaxFieldCount) count = kMaxFieldCount;
  Store(line, ReadBinary(line, packet, out, count));
}

void dcOpHBYT::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const int b = packet.ReadByte();
  Store(line, static_cast<std::uint32_t>(b));
  ShowHex(line, out, static_cast<std::uint32_t>(b), 2);
}

void dcOpDBYT::execute(dcData& line, Packet& packet, std::string& out) const {
  const int b = packet.ReadByte();
  Lead(line, out);
  Store(line, static_cast<std::uint32_t>(b));
  AppendDec(out, b);
}

void dcOpBBYT::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  Store(line, ReadBinary(line, packet, out, 8));
}

void dcOpHWRD::execute(dcData& line, Packet& packet, std::string& out) const {
  HexNumberField<std::uint16_t>(line, packet, out);
}

void dcOpDWRD::execute(dcData& line, Packet& packet, std::string& out) const {
  DecimalNumberField<std::uint16_t>(line, packet, out);
}

void dcOpBWRD::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  Store(line, ReadBinary(line, packet, out, 16));
}

void dcOpHLNG::execute(dcData& line, Packet& packet, std::string& out) const {
  HexNumberField<std::uint32_t>(line, packet, out);
}

void dcOpDLNG::execute(dcData& line, Packet& packet, std::string& out) const {
  DecimalNumberField<std::uint32_t>(line, packet, out);
}

void dcOpBLNG::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  Store(line, ReadBinary(line, packet, out, 32));
}

void dcOpHGLB::execute(dcData& line, Packet&, std::string& out) const {
  Lead(line, out);
  ShowHex(line, out, static_cast<std::uint32_t>(DecodeState().g[line.gIndex & 31u]), 1);
}

void dcOpDGLB::execute(dcData& line, Packet&, std::string& out) const {
  Lead(line, out);
  const std::int32_t v = DecodeState().g[line.gIndex & 31u];
  ShowDec(line, out, static_cast<std::uint32_t>(v), v);
}

void dcOpBGLB::execute(dcData& line, Packet&, std::string& out) const {
  Lead(line, out);
  const auto v = static_cast<std::uint32_t>(DecodeState().g[line.gIndex & 31u]);
  ShowBinaryPrefix(line, out);
  // From the highest one bit down; 0 shows all 32 digits.
  int top = 31;
  if (v != 0) top = 31 - __builtin_clz(v);
  for (int bit = top; bit >= 0; --bit) out.push_back((v >> bit) & 1u ? '1' : '0');
}

void dcOpHEX_::execute(dcData& line, Packet& packet, std::string& out) const {
  std::int32_t n = RunCount(line);
  const std::size_t pos = packet.ReadPosition();
  const std::size_t end = packet.CapturedLength();
  const auto left = static_cast<std::int64_t>(pos < end ? end - pos : 0);
  if (n > left) n = static_cast<std::int32_t>(left);
  if (n <= 0) return;
  Lead(line, out);
  if ((Flags(line) & kHexRunNoPrefix) == 0) out.append("0x");
  for (std::int32_t i = 0; i < n; ++i) AppendHex(out, static_cast<std::uint32_t>(packet.ReadByte()) & 0xFFu, 2);
}

void dcOpCHR_::execute(dcData& line, Packet& packet, std::string& out) const {
  ShowCharacters(line, packet, out, false);
}

void dcOpEBC_::execute(dcData& line, Packet& packet, std::string& out) const {
  ShowCharacters(line, packet, out, true);
}

void dcOpPSTR::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  const int length = packet.ReadByte();
  Store(line, static_cast<std::uint32_t>(length));
  for (int i = 0; i < length; ++i) {
    const int byte = packet.ReadByte();
    if (NoDataLeft(packet)) break;  // the byte after which nothing is left is not shown
    AppendPacketCharRaw(out, SevenBit(line, byte));
  }
}

void dcOpCSTR::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  for (;;) {
    const int byte = packet.ReadByte();
    if (byte <= 0 || NoDataLeft(packet)) break;
    AppendPacketCharRaw(out, SevenBit(line, byte));
  }
}

void dcOpOSTP::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  for (int i = 0; i < 3; ++i) AppendPacketCharRaw(out, packet.ReadByte());
}

void dcOpNBNM::execute(dcData& line, Packet& packet, std::string& out) const {
  Lead(line, out);
  int n = packet.ReadByte();
  Store(line, static_cast<std::uint32_t>(n));
  // First-level encoding: each byte of a pair carries four bits as the letters A-P.
  while (n > 1) {
    const int a = packet.ReadByte();
    if (a <= 0 || NoDataLeft(packet)) break;
    const int b = packet.ReadByte();
    if (b <= 0 || NoDataLeft(packet)) break;
    const int c = ((a - 0x41) * 16 + ((b - 0x41) & 0x0F)) & 0xFF;
    if (c != 0) AppendPacketCharRaw(out, c);
    n -= 2;
  }
}

void dcOpLABL::execute(dcData& line, Packet&, std::string& out) const { EmitLabel(line, out); }

void dcOpCRLF::execute(dcData& line, Packet&, std::string& out) const { EmitLineBreak(line, out); }

void dcOpPORT::execute(dcData&, Packet&, std::string&) const {}

void RegisterFieldOperations(OperationRegistrar& registrar) {
  registrar.Add("HBIT", std::make_unique<dcOpHBIT>());
  registrar.Add("DBIT", std::make_unique<dcOpDBIT>());
  registrar.Add("BBIT", std::make_unique<dcOpBBIT>());
  registrar.Add("HBYT", std::make_unique<dcOpHBYT>());
  registrar.Add("DBYT", std::make_unique<dcOpDBYT>());
  registrar.Add("BBYT", std::make_unique<dcOpBBYT>());
  registrar.Add("HWRD", std::make_unique<dcOpHWRD>());
  registrar.Add("DWRD", std::make_unique<dcOpDWRD>());
  registrar.Add("BWRD", std::make_unique<dcOpBWRD>());
  registrar.Add("HLNG", std::make_unique<dcOpHLNG>());
  registrar.Add("DLNG", std::make_unique<dcOpDLNG>());
  registrar.Add("BLNG", std::make_unique<dcOpBLNG>());
  registrar.Add("HGLB", std::make_unique<dcOpHGLB>());
  registrar.Add("DGLB", std::make_unique<dcOpDGLB>());
  registrar.Add("BGLB", std::make_unique<dcOpBGLB>());
  registrar.Add("HEX#", std::make_unique<dcOpHEX_>());
  registrar.Add("CHR#", std::make_unique<dcOpCHR_>());
  registrar.Add("EBC#", std::make_unique<dcOpEBC_>());
  registrar.Add("PSTR", std::make_unique<dcOpPSTR>());
  registrar.Add("CSTR", std::make_unique<dcOpCSTR>());
  registrar.Add("OSTP", std::make_unique<dcOpOSTP>());
  registrar.Add("NBNM", std::make_unique<dcOpNBNM>());
  registrar.Add("LABL", std::make_unique<dcOpLABL>());
  registrar.Add("CRLF", std::make_unique<dcOpCRLF>());
  registrar.Add("PORT", std::make_unique<dcOpPORT>());
}

}  // namespace zx
