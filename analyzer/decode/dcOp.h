#pragma once
// An operation of the decode scripts: one stateless shared instance per mnemonic, whose
// execute() appends the text of one operation line to the decode text. The output helpers
// place labels and values on the output line (styles, indents, columns, line ends and the
// ShowOffsets annotation) the same way for every operation.
#include <string>
#include <string_view>

#include "analyzer/decode/DecodeState.h"

namespace zx {

class dcOp {
 public:
  virtual ~dcOp() = default;
  // Runs `line` against `packet`, appending its text (if any) to `out`.
  virtual void execute(dcData& line, Packet& packet, std::string& out) const = 0;

  // Label prefix, then the label text; outputColumn grows by the label's length.
  static void EmitLabel(const dcData& line, std::string& out);
  // Makes what EmitLabel writes after the line break, in plain and in rich text, into `texts`
  // (kept beside the line, never changed or moved while the line is in use) and points the
  // line's keptLabel at it.
  static void KeepLabelTexts(dcData& line, std::string& texts);
  // Optional line break, the label style run (rich text) and the indent blanks.
  static void EmitLabelPrefix(const dcData& line, std::string& out);
  // The value style run (rich text) and the value placement.
  static void EmitDataPrefix(const dcData& line, std::string& out);
  // Optional ShowOffsets annotation (from line.packet), the line end, outputColumn back to 0.
  static void EmitLineBreak(const dcData& line, std::string& out);
};

// The rich-text runs of the styles 0-15 for values and labels (empty for 5 and 8-15).
inline constexpr std::string_view kDataStyles[8] = {
    "\\plain\\cf0\\fs18 ",        "\\plain\\ul\\b\\cf4\\fs18 ", "\\plain\\b\\cf6\\fs18 ",
    "\\plain\\cf3\\fs18 ",        "\\plain\\i\\cf7\\fs16 ",     "",
    "\\plain\\i\\cf5\\fs18 ",     "\\plain\\cf4\\fs16 "};
inline constexpr std::string_view kLabelStyle0 = "\\plain\\cf1\\fs18 ";
inline std::string_view GetDataStyle(int style) {
  return (style >= 0 && style < 8) ? kDataStyles[style] : std::string_view();
}
inline std::string_view GetLabelStyle(int style) { return style == 0 ? kLabelStyle0 : GetDataStyle(style); }

}  // namespace zx
