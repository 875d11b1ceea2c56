#pragma once
// Small formatting and reading helpers shared by the operations: packet characters (printable
// rule, rich-text escaping), escaped outside text (names), line ends in the current form,
// numbers, and packet numbers read the decode way.
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/capture/Packet.h"
#include "analyzer/decode/DecodeState.h"

namespace zx {

// A packet byte as a character: 0x20-0x7E as itself (with "\", "{" and "}" escaped in rich
// text), anything else as ".".
void AppendPacketChar(std::string& out, int byte);
// A packet byte as it is (string operations), escaped in rich text.
void AppendPacketCharRaw(std::string& out, int byte);
// Text from outside the script (names, filter names): in rich text "\", "{" and "}" are escaped
// and characters beyond ASCII (UTF-8) are written as \uN? ; plain text is appended as it is.
void AppendEscapedText(std::string& out, std::string_view text);
// "\r\n\par " in rich text, "\n" in plain text.
inline void AppendLineEnd(std::string& out) {
  out.append(DecodeState().rtf ? std::string_view("\r\n\\par ") : std::string_view("\n"));
}
// Lowercase hexadecimal (uppercase when asked), at least minDigits digits, no prefix.
void AppendHex(std::string& out, std::uint32_t value, int minDigits = 1, bool upper = false);
// Signed decimal.
void AppendDec(std::string& out, std::int64_t value);
// Big-endian word/long from the read position; a word lacking a byte reads as 0xFFFF.
std::uint16_t ReadDecodeWord(Packet& packet);
std::uint32_t ReadDecodeLong(Packet& packet);
// The read position in bits: the byte position times 8, less the bits held unread.
std::uint32_t BitPosition(const Packet& packet);

}  // namespace zx
