#include "analyzer/decode/RichText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "platform/Utf8.h"

namespace zx {

namespace {

// What a group does with the characters in it.
enum class Destination { Text, Skip, ColorTable };

struct GroupState {
  RichTextFormat format;
  Destination destination = Destination::Text;
  int skipAfterUnicode = 1;  // \uc
};

class Reader {
 public:
  explicit Reader(std::string_view rtf) : in_(rtf) { stack_.push_back({}); }

  std::vector<RichTextRun> Read() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      switch (c) {
        case '{':
          stack_.push_back(stack_.back());
          break;
        case '}':
          if (stack_.size() > 1) {
            if (State().destination == Destination::ColorTable) EndColorEntry(false);
            stack_.pop_back();
          }
          break;
        case '\\':
          ControlSequence();
          break;
        case '\r':
        case '\n':
          break;
        default:
          Byte(static_cast<unsigned char>(c));
          break;
      }
    }
    return std::move(runs_);
  }

 private:
  GroupState& State() { return stack_.back(); }

  void Byte(unsigned char c) {
    if (State().destination == Destination::ColorTable) {
      if (c == ';') EndColorEntry(true);
      return;
    }
    if (c == '\t') {
      Emit("\t");
    } else if (c < 0x20 || c == 0x7F) {
      Emit(".");
    } else if (c < 0x80) {
      Emit(std::string_view(reinterpret_cast<const char*>(&c), 1));
    } else {
      Emit(zw::Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1)));
    }
  }

  void Codepoint(char32_t cp) {
    std::string text;
    zw::AppendUtf8(text, cp);
    Emit(text);
  }

  void Emit(std::string_view text) {
    if (State().destination != Destination::Text) return;
    const RichTextFormat& f = State().format;
    if (runs_.empty() || !(runs_.back().format == f)) runs_.push_back({std::string(), f});
    runs_.back().text.append(text);
  }

  void EndColorEntry(bool entryEnded) {
    if (entryEnded) {
      colors_.push_back(pendingColor_);
    }
    pendingColor_.reset();
  }

  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && pos_ - start < 32) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    std::optional<int> number;
    if (pos_ < in_.size() && (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
      const std::size_t numberStart = pos_;
      if (in_[pos_] == '-') ++pos_;
      while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_])) && pos_ - numberStart < 11) ++pos_;
      int value = 0;
      const auto [ptr, ec] = std::from_chars(in_.data() + numberStart, in_.data() + pos_, value);
      if (ec == std::errc()) number = value;
      // Digits beyond what a number holds belong to nothing.
      while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
      (void)ptr;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    ControlWord(word, number);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Byte(static_cast<unsigned char>(c));
        break;
      case '\'': {
        int value = 0;
        if (pos_ + 2 <= in_.size()) {
          const auto [ptr, ec] = std::from_chars(in_.data() + pos_, in_.data() + pos_ + 2, value, 16);
          if (ec == std::errc() && ptr == in_.data() + pos_ + 2) {
            pos_ += 2;
            Byte(static_cast<unsigned char>(value));
          }
        }
        break;
      }
      case '*':
        State().destination = Destination::Skip;
        break;
      case '~':
        Codepoint(0xA0);
        break;
      case '_':
        Emit("-");
        break;
      case '\r':
      case '\n':
        Emit("\n");
        break;
      default:
        break;
    }
  }

  void ControlWord(std::string_view word, std::optional<int> number) {
    GroupState& s = State();
    RichTextFormat& f = s.format;
    const bool on = !number || *number != 0;
    if (s.destination == Destination::ColorTable) {
      if (!pendingColor_) pendingColor_ = 0;
      const auto part = static_cast<ColorRef>(std::clamp(number.value_or(0), 0, 255));
      if (word == "red") *pendingColor_ = (*pendingColor_ & 0xFFFF00u) | part;
      if (word == "green") *pendingColor_ = (*pendingColor_ & 0xFF00FFu) | part << 8;
      if (word == "blue") *pendingColor_ = (*pendingColor_ & 0x00FFFFu) | part << 16;
      return;
    }
    if (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict" || word == "object" ||
        word == "header" || word == "footer") {
      s.destination = Destination::Skip;
    } else if (word == "colortbl") {
      s.destination = Destination::ColorTable;
      colors_.clear();
      pendingColor_.reset();
    } else if (word == "par" || word == "line") {
      Emit("\n");
    } else if (word == "tab") {
      Emit("\t");
    } else if (word == "plain") {
      f = RichTextFormat{};
    } else if (word == "cf") {
      const int index = number.value_or(0);
      if (index > 0 && static_cast<std::size_t>(index) < colors_.size() && colors_[static_cast<std::size_t>(index)]) {
        f.hasColor = true;
        f.color = *colors_[static_cast<std::size_t>(index)];
      } else {
        f.hasColor = false;
      }
    } else if (word == "fs") {
      const int size = number.value_or(24);
      f.halfPoints = size >= 2 && size <= 3276 ? size : 24;
    } else if (word == "b") {
      f.bold = on;
    } else if (word == "i") {
      f.italic = on;
    } else if (word == "ul") {
      f.underline = on;
    } else if (word == "ulnone") {
      f.underline = false;
    } else if (word == "uc") {
      s.skipAfterUnicode = std::clamp(number.value_or(1), 0, 8);
    } else if (word == "u" && number) {
      Unicode(*number);
    }
  }

  void Unicode(int value) {
    const auto unit = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFFu;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_ != 0) Codepoint(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      highSurrogate_ = 0;
    } else {
      highSurrogate_ = 0;
      Codepoint(unit);
    }
    // The characters that stand in for it in older readers are skipped.
    for (int skip = State().skipAfterUnicode; skip > 0 && pos_ < in_.size(); --skip) {
      const char c = in_[pos_];
      if (c == '{' || c == '}') break;
      if (c == '\\') {
        if (pos_ + 3 < in_.size() && in_[pos_ + 1] == '\'') {
          pos_ += 4;
          continue;
        }
        break;
      }
      ++pos_;
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<GroupState> stack_;
  std::vector<RichTextRun> runs_;
  std::vector<std::optional<ColorRef>> colors_;
  std::optional<ColorRef> pendingColor_;
  char32_t highSurrogate_ = 0;
};

}  // namespace

std::vector<RichTextRun> ReadRichText(std::string_view rtf) { return Reader(rtf).Read(); }

std::string RichTextPlain(std::string_view rtf) {
  std::string text;
  for (const RichTextRun& run : ReadRichText(rtf)) text += run.text;
  return text;
}

}  // namespace zx
