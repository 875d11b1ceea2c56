#pragma once
// Small text helpers: the EBCDIC character table of the hex dumps, the replacement of high
// bytes and the escaping of text put into HTML or XML.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zx {

// The character shown for an EBCDIC byte: the code page 037 character for the blank, the
// letters, the digits and the common punctuation; a few accented letters as OEM bytes above
// 0x7F; the full stop for control codes and for the characters that differ between national
// variants.
char EbcdicToAscii(std::uint8_t byte);

// Replaces, in place, every byte above 0x80 by `replacement`; 0x80 itself and all lower bytes
// stay.
void ReplaceHighChars(std::string& text, char replacement);

}  // namespace zx
