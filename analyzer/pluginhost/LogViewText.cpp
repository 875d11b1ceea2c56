#include "analyzer/pluginhost/LogViewText.h"

#include "analyzer/pluginhost/NotificationLog.h"
#include "platform/Utf8.h"

namespace zx {

std::size_t Utf8CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t length = zw::Utf8SequenceLength(text, i);
    i += length == 0 ? 1 : length;
  }
  return count;
}

bool LogViewText::AppendText(std::string_view text) {
  bool trimmed = false;
  if (characters_ > kLogTailBytes) {
    // The byte offset of character kLogTrimAt, then the start of its line.
    const std::size_t at = zw::Utf8Prefix(text_, kLogTrimAt).size();
    const std::size_t feed = text_.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t lineStart = (feed == std::string::npos || at == 0) ? 0 : feed + 1;
    text_.erase(0, lineStart);
    text_.insert(0, kLogBanner);
    characters_ = Utf8CharacterCount(text_);
    trimmed = true;
  }
  text_ += text;
  characters_ += Utf8CharacterCount(text);
  return trimmed;
}

void LogViewText::ClearText() {
  text_.clear();
  characters_ = 0;
}

}  // namespace zx
