#pragma once
// UTF-8 helpers shared by every program. Text inside the programs is UTF-8; files and system
// texts from older systems may hold Windows-1252 instead, so readers take UTF-8 where the
// bytes are valid UTF-8 and read them as Windows-1252 otherwise.

#include <cstddef>
#include <string>
#include <string_view>

namespace zw {

// The length of the well-formed UTF-8 sequence that starts at text[i] (1 for ASCII), or 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate, a cut-off end).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of one code point (up to U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

// The text in UTF-8: kept when it already is valid UTF-8, otherwise read as Windows-1252. Text
// that is UTF-8 up to its end, where the last character was cut short, stays UTF-8 with that
// character shown as U+FFFD: a cut after two or more of its bytes, or after its first byte where
// a character of several bytes comes before (a lone last byte is otherwise read as Windows-1252).
std::string TextToUtf8(std::string_view bytes);

// Windows-1252 bytes in UTF-8 (the five unassigned bytes keep their own value).
std::string Windows1252ToUtf8(std::string_view bytes);

// The longest start of `text` that holds at most `maxChars` characters, counting a UTF-8
// sequence as one character and any byte outside one as one character, so that no character
// is cut in half.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxChars);

// The longest start of `text` that is at most `maxBytes` bytes long and ends between characters.
std::string_view Utf8PrefixBytes(std::string_view text, std::size_t maxBytes);

// A name that came from the network, fit to show: in UTF-8, every control byte (below 0x20 and
// 0x7F) shown as "?", the blanks around it dropped, at most `maxBytes` bytes.
std::string CleanNetworkName(std::string_view name, std::size_t maxBytes);

}  // namespace zw
