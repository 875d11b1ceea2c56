#include "analyzer/decode/dcOp.h"

#include <algorithm>
#include <cstdint>

#include "analyzer/decode/DecodeText.h"

namespace zx {

namespace {

// Indent blanks of the label indent codes 0-7.
constexpr int kLabelIndent[8] = {0, 2, 4, 0, 2, 4, 8, 12};

// Each value style's rich-text run followed by blanks, and the blanks alone (plain text): a value's
// style and placement blanks go out in one piece, cut from here.
constexpr int kMostPlacementBlanks = 4 * (15 - 3);
struct StyledBlanks {
  std::string text[9];
  StyledBlanks() {
    for (int style = 0; style < 8; ++style) text[style].assign(GetDataStyle(style)).append(kMostPlacementBlanks, ' ');
    text[8].assign(kMostPlacementBlanks, ' ');
  }
};
const StyledBlanks kStyledBlanks;

}  // namespace

void dcOp::EmitLabelPrefix(const dcData& line, std::string& out) {
  dcState& s = DecodeState();
  if (line.labelNewline) EmitLineBreak(line, out);
  if (s.rtf) out.append(GetLabelStyle(line.labelStyle));
  const int indent = kLabelIndent[line.labelCol & 7];
  if (indent == 0) return;
  out.append(static_cast<std::size_t>(indent), ' ');
  s.outputColumn += indent;
}

void dcOp::KeepLabelTexts(dcData& line, std::string& texts) {
  const auto indent = static_cast<std::size_t>(kLabelIndent[line.labelCol & 7]);
  texts.assign(indent, ' ').append(line.label);
  const std::size_t plain = texts.size();
  texts.append(GetLabelStyle(line.labelStyle)).append(indent, ' ').append(line.label);
  dcData::KeptLabel& kept = line.keptLabel;
  kept.text = texts.data();
  kept.plainSize = static_cast<std::uint32_t>(plain);
  kept.richSize = static_cast<std::uint32_t>(texts.size() - plain);
  kept.width = kLabelIndent[line.labelCol & 7] + static_cast<std::int32_t>(line.label.size());
}

void dcOp::EmitLabel(const dcData& line, std::string& out) {
  if (line.keptLabel.text != nullptr) {
    // The same as below, the texts made once.
    if (line.labelNewline) EmitLineBreak(line, out);
    dcState& s = DecodeState();
    const dcData::KeptLabel& kept = line.keptLabel;
    if (s.rtf) out.append(kept.text + kept.plainSize, kept.richSize);
    else out.append(kept.text, kept.plainSize);
    s.outputColumn += kept.width;
    return;
  }
  EmitLabelPrefix(line, out);
  if (!line.label.empty()) out.append(line.label);
  DecodeState().outputColumn += static_cast<std::int32_t>(line.label.size());
}

void dcOp::EmitDataPrefix(const dcData& line, std::string& out) {
  dcState& s = DecodeState();
  const std::string_view style = s.rtf ? GetDataStyle(line.dataStyle) : std::string_view();
  const int code = line.dataCol & 15;
  int blanks = 0;
  if (code == 1) {
    out.append(style);
    EmitLineBreak(line, out);
    return;
  } else if (code == 2) {
    blanks = 2;
  } else if (code == 3) {
    blanks = 4;
  } else if (code >= 4) {
    blanks = std::max(0, 4 * (code - 3) - s.outputColumn);
  }
  const std::string& text = kStyledBlanks.text[style.empty() ? 8 : line.dataStyle & 7];
  out.append(text.data(), style.size() + static_cast<std::size_t>(blanks));
}

void dcOp::EmitLineBreak(const dcData& line, std::string& out) {
  dcState& s = DecodeState();
  if (line.packet && ShowOffsetsNow()) {
    const std::uint32_t pos = BitPosition(*line.packet);
    const auto last = static_cast<std::uint32_t>(s.lastShownBit);
    if (pos != last) {
      if (s.rtf) out.append(GetDataStyle(0));
      out.append("  [");
      AppendDec(out, last / 8);
      const std::int64_t lastByte = static_cast<std::int64_t>(pos / 8) - 1;
      if (lastByte > static_cast<std::int64_t>(last / 8)) {
        out.push_back('-');
        AppendDec(out, lastByte);
      }
      const std::uint32_t pad = (8u - (pos & 7u)) & 7u;
      const std::uint32_t span = pos + pad - last;
      if ((span & 7u) != 0 || pad != 0) {
        const std::uint32_t high = (std::uint32_t{1} << (span & 31u)) - 1u;
        const std::uint32_t low = (std::uint32_t{1} << (pad & 31u)) - 1u;
        out.append(" Mask 0x");
        AppendHex(out, high ^ low);
      }
      s.lastShownBit = static_cast<std::int32_t>(pos);
      out.push_back(']');
    }
  }
  AppendLineEnd(out);
  s.outputColumn = 0;
}

}  // namespace zx
