#pragma once
// The packet editor's hex text: the packet's bytes as groups of two upper-case hex digits and a
// space, edited in overtype fashion. After each digit the model regroups the text around it (a
// digit typed between groups starts a new byte "d0 ", a third digit in a group splits it) and
// selects the next character to be replaced. A backslash makes the next character literal: its
// code is typed as two hex digits. Only hex digits, blanks and the backslash are taken; the text
// never exceeds 60,000 characters (20,000 bytes).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zx {

inline constexpr std::size_t kHexEditTextLimit = 60000;

class HexEditModel {
 public:
  // LoadText: "%2.2X " per byte, cut to the limit.
  void LoadText(std::span<const std::uint8_t> bytes);
  // The text read as blank-separated hex numbers, the low byte of each (at most 20,000).
  std::vector<std::uint8_t> ParseText() const;

  // One typed character; false when it was refused (nothing changed).
  bool EvChar(char c);

  const std::string& Text() const { return text_; }
  void SetText(std::string text);  // as a paste or a clear would leave it (cut to the limit)
  std::size_t SelStart() const { return selStart_; }
  std::size_t SelEnd() const { return selEnd_; }
  void SetSelection(std::size_t start, std::size_t end);
  bool Escaped() const { return escape_; }
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }

  // "%d through %d" of the selection's ends divided by three.
  std::string SelectionText() const;

 private:
  bool TypeDigitOrChar(char c);

  std::string text_;
  std::size_t selStart_ = 0, selEnd_ = 0;
  bool escape_ = false;
  bool modified_ = false;
};

}  // namespace zx
