#pragma once
// The text rules of the log window, apart from the window: appending keeps the text from growing
// past about kLogTailBytes characters by dropping the oldest lines behind the banner, and clearing
// empties it. Characters are Unicode characters (a UTF-8 sequence counts as one).

#include <cstddef>
#include <string>
#include <string_view>

namespace zx {

class LogViewText {
 public:
  // When the text holds more than kLogTailBytes characters, everything before the start of the
  // line holding character kLogTrimAt goes and the banner is put in front; then `text` is appended.
  // True when the old text was trimmed.
  bool AppendText(std::string_view text);
  void ClearText();
  const std::string& Text() const { return text_; }
  // The number of characters held.
  std::size_t CharacterCount() const { return characters_; }

 private:
  std::string text_;
  std::size_t characters_ = 0;
};

// The number of characters of a UTF-8 text (a byte outside a sequence counts as one).
std::size_t Utf8CharacterCount(std::string_view text);

}  // namespace zx
