#include "analyzer/decode/DecodeText.h"

#include "analyzer/decode/DecodeState.h"

namespace zx {

namespace {
bool NeedsEscape(int byte) { return byte == '\\' || byte == '{' || byte == '}'; }
}  // namespace

void AppendPacketChar(std::string& out, int byte) {
  if (byte < 0x20 || byte > 0x7E) {
    out.push_back('.');
    return;
  }
  if (DecodeState().rtf && NeedsEscape(byte)) out.push_back('\\');
  out.push_back(static_cast<char>(byte));
}

void AppendPacketCharRaw(std::string& out, int byte) {
  if (byte < 0) return;
  if (DecodeState().rtf && NeedsEscape(byte)) out.push_back('\\');
  out.push_back(static_cast<char>(byte));
}

void AppendEscapedText(std::string& out, std::string_view text) {
  if (!DecodeState().rtf) {
    out.append(text);
    return;
  }
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (NeedsEscape(c)) out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A UTF-8 sequence becomes \uN? (N signed 16-bit, as rich text wants); a stray byte "?".
    std::uint32_t cp = 0;
    std::size_t extra = 0;
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1Fu; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0Fu; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07u; extra = 3; }
    else { out.push_back('?'); ++i; continue; }
    if (i + extra >= text.size()) { out.push_back('?'); ++i; continue; }
    bool ok = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (!ok) { out.push_back('?'); ++i; continue; }
    i += extra + 1;
    auto unit = [&out](std::uint32_t u) {
      out.append("\\u");
      AppendDec(out, static_cast<std::int16_t>(static_cast<std::uint16_t>(u)));
      out.push_back('?');
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

void AppendHex(std::string& out, std::uint32_t value, int minDigits, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0 && n < 8);
  if (minDigits > n) out.append(static_cast<std::size_t>(minDigits - n), '0');
  // The digits were made lowest first; they go out in one append, highest first.
  char text[8];
  for (int i = 0; i < n; ++i) text[i] = buf[n - 1 - i];
  out.append(text, static_cast<std::size_t>(n));
}

void AppendDec(std::string& out, std::int64_t value) {
  // Most values are a few digits: made from the end of a small buffer, lowest digit first.
  char buf[24];
  char* const end = buf + sizeof buf;
  char* at = end;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  out.append(at, static_cast<std::size_t>(end - at));
}

std::uint16_t ReadDecodeWord(Packet& packet) { return packet.ReadWord(); }
std::uint32_t ReadDecodeLong(Packet& packet) { return packet.ReadLong(); }

std::uint32_t BitPosition(const Packet& packet) {
  return static_cast<std::uint32_t>(packet.ReadPosition() * 8u) - packet.BitsHeld();
}

}  // namespace zx
