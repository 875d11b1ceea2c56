#pragma once
// TextCursor: a read position in a text held in memory, with the small set of stream-like
// operations the analyzer's text grammars need (address and protocol values, the filter file,
// the name file). Unlike an input stream it offers look-ahead of any depth, so "0x" can be
// recognised without consuming a lone "0".
//
// State: the cursor is good while it is not at the end of the text and no read has failed.
// A failed read (a number where none stands) sets the fail state, as an input stream would,
// and every later read gives nothing until Clear(). Reads never go past the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zx {

class TextCursor {
 public:
  static constexpr int kEnd = -1;

  constexpr TextCursor() noexcept = default;
  constexpr explicit TextCursor(std::string_view text) noexcept : text_(text) {}

  // Not at the end and not failed.
  constexpr bool Good() const noexcept { return !failed_ && pos_ < text_.size(); }
  constexpr bool AtEnd() const noexcept { return pos_ >= text_.size(); }
  constexpr bool Failed() const noexcept { return failed_; }
  constexpr void SetFailed() noexcept { failed_ = true; }
  constexpr void Clear() noexcept { failed_ = false; }

  constexpr std::size_t Position() const noexcept { return pos_; }
  constexpr void Seek(std::size_t pos) noexcept { pos_ = pos < text_.size() ? pos : text_.size(); }
  constexpr std::string_view Text() const noexcept { return text_; }
  constexpr std::string_view Rest() const noexcept { return text_.substr(pos_); }

  // The character `ahead` places after the cursor as an unsigned char value, or kEnd. A failed
  // cursor shows kEnd.
  constexpr int Peek(std::size_t ahead = 0) const noexcept {
    if (failed_ || pos_ >= text_.size() || ahead >= text_.size() - pos_) return kEnd;
    return static_cast<unsigned char>(text_[pos_ + ahead]);
  }
  // Takes one character; kEnd (and no move) at the end or when failed.
  constexpr int Get() noexcept {
    int c = Peek();
    if (c != kEnd) ++pos_;
    return c;
  }
  // Moves back one character (after a Get that returned a character).
  constexpr void Unget() noexcept {
    if (pos_ > 0) --pos_;
  }
  // Takes `c` when it is the next character.
  constexpr bool Consume(char c) noexcept {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }

  // Skips blanks, tabs, carriage returns, line feeds, vertical tabs and form feeds.
  constexpr void SkipWhitespace() noexcept {
    while (IsSpace(Peek())) ++pos_;
  }
  // Skips at most `limit` characters up to and including the first `delim`.
  constexpr void Ignore(std::size_t limit, char delim) noexcept {
    for (std::size_t n = 0; n < limit && !failed_ && pos_ < text_.size(); ++n) {
      if (text_[pos_++] == delim) return;
    }
  }

  // Reads an unsigned number in base 10 or 16 after skipping white space (no sign, no prefix;
  // every digit that follows). Sets the fail state and returns nullopt when no digit stands
  // there or the value exceeds `limit`.
  std::optional<std::uint64_t> ReadUnsigned(int base = 10, std::uint64_t limit = UINT64_MAX) noexcept {
    SkipWhitespace();
    std::uint64_t value = 0;
    bool any = false;
    bool over = false;
    for (int d; (d = DigitValue(Peek(), base)) >= 0; ++pos_) {
      any = true;
      if (value > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) over = true;
      if (!over) value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    if (!any || over) {
      failed_ = true;
      return std::nullopt;
    }
    return value;
  }

  static constexpr bool IsSpace(int c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  }
  static constexpr bool IsDigit(int c) noexcept { return c >= '0' && c <= '9'; }
  // The digit's value in `base` (10 or 16, letters of either case), or -1.
  static constexpr int DigitValue(int c, int base) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16) {
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace zx
