#include "analyzer/decode/OperationLine.h"

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeText.h"

namespace zx {

namespace {

constexpr std::uint32_t kCommentLimit = 999;

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One number of the line. `ended` becomes true at the ";" (this and every later number are 0).
std::uint32_t ReadNumber(Decode& stream, bool& ended) {
  if (ended || !stream.good()) return 0;
  stream.SkipBlanks();
  int c = stream.Peek();
  if (c == ';') {
    ended = true;
    return 0;
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    stream.Get();
    c = stream.Peek();
  }
  if (HexDigit(c) < 0) {
    stream.SetFail();
    return 0;
  }
  std::uint32_t value = 0;
  while (HexDigit(c) >= 0) {
    value = (value << 4) | static_cast<std::uint32_t>(HexDigit(c));
    stream.Get();
    c = stream.Peek();
  }
  return negative ? 0u - value : value;
}

}  // namespace

Decode& ReadOperationLine(Decode& stream, dcData& line) {
  stream.SkipBlanks();
  while (stream.Peek() == '*') {
    stream.Ignore(kCommentLimit, '\n');
    stream.SkipBlanks();
  }
  while (stream.Peek() == ';') stream.Get();
  stream.SkipBlanks();
  line.mnemonic = {0, 0, 0, 0};
  if (!stream.good()) return stream;
  for (char& c : line.mnemonic) {
    const int b = stream.Get();
    c = b < 0 ? '\0' : static_cast<char>(b);
  }
  if (line.mnemonic == std::array<char, 4>{'D', 'C', 'o', 'd'}) {
    stream.SkipToEnd();
    return stream;
  }
  bool ended = false;
  line.val = static_cast<std::int32_t>(ReadNumber(stream, ended));
  const std::uint32_t globals = ReadNumber(stream, ended) & 0xFF;
  const std::uint32_t data = ReadNumber(stream, ended) & 0xFF;
  const std::uint32_t label = ReadNumber(stream, ended) & 0xFF;
  line.gflag2 = (globals >> 7) & 1;
  line.gflag1 = (globals >> 6) & 1;
  line.gflag0 = (globals >> 5) & 1;
  line.gIndex = globals & 0x1F;
  line.dataCol = (data >> 4) & 0xF;
  line.dataStyle = data & 0xF;
  line.labelNewline = (label >> 7) & 1;
  line.labelCol = (label >> 4) & 7;
  line.labelStyle = label & 0xF;
  line.label.clear();
  if (!stream.good()) return stream;
  stream.SkipBlanks();
  stream.ReadUpTo(';', line.label);
  stream.Ignore(kCommentLimit, '\r');
  return stream;
}

void FormatOperationTrace(std::string& out, const dcData& line) {
  const dcState& s = DecodeState();
  out.push_back('[');
  out.append(CurrentDecoderName());
  out.append("] ");
  for (char c : line.mnemonic)
    if (c != '\0') out.push_back(c);
  out.push_back(' ');
  if (line.val != 0) {
    out.append("val=");
    AppendDec(out, line.val);
    out.push_back(' ');
  }
  if (line.gflag2) out.append("gflag2, 1");
  if (line.gflag1) out.append("gflag1, 1");
  if (line.gflag0) out.append("gflag0, 1");
  // After the register, the numbers of the description are written in hexadecimal.
  const bool hex = line.gIndex != 0;
  auto number = [&out, hex](std::uint32_t v) { hex ? AppendHex(out, v) : AppendDec(out, v); };
  if (line.gIndex != 0) {
    out.append("g[");
    AppendDec(out, line.gIndex);
    out.append("]=0x");
    AppendHex(out, static_cast<std::uint32_t>(s.g[line.gIndex & 31]));
    out.push_back(' ');
  }
  if (line.dataCol != 0 || line.dataStyle != 0) {
    out.append("data col=");
    number(line.dataCol);
    out.append(", style=");
    number(line.dataStyle);
    out.push_back(' ');
  }
  if (line.labelNewline || line.labelStyle != 0 || !line.label.empty()) {
    out.append("label ");
    if (line.labelNewline) out.append("newline, ");
    out.append("col=");
    number(line.labelCol);
    out.append(", style=");
    number(line.labelStyle);
    out.append(" '");
    out.append(line.label);
    out.push_back('\'');
  }
}

}  // namespace zx
