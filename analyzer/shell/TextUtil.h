#pragma once
// Small text helpers: the EBCDIC character table of the hex dumps, the replacement of high
// bytes, and cutting a UTF-8 text to a number of characters without splitting a character.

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

// The longest start of `text` that holds at most `maxChars` characters, counting a UTF-8
// sequence as one character (and any byte that does not belong to one as one character), so
// that no character is cut in half.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxChars);

}  // namespace zx
