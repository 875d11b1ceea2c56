#include "analyzer/decode/OperationLine.h"

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/decode/dcOp.h"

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

// Reads one line from the stream (the reader proper); says how far it got.
ParsedLine::Kind ParseOperationLine(Decode& stream, dcData& line) {
  stream.SkipBlanks();
  while (stream.Peek() == '*') {
    stream.Ignore(kCommentLimit, '\n');
    stream.SkipBlanks();
  }
  while (stream.Peek() == ';') stream.Get();
  stream.SkipBlanks();
  line.mnemonic = {0, 0, 0, 0};
  line.op = nullptr;
  if (!stream.good()) return ParsedLine::Kind::kNothing;
  for (char& c : line.mnemonic) {
    const int b = stream.Get();
    c = b < 0 ? '\0' : static_cast<char>(b);
  }
  if (line.mnemonic == std::array<char, 4>{'D', 'C', 'o', 'd'}) {
    stream.SkipToEnd();
    return ParsedLine::Kind::kHeader;
  }
  bool ended = false;
  line.val = static_cast<std::int32_t>(ReadNumber(stream, ended));
  const std::uint32_t globals = ReadNumber(stream, ended) & 0xFF;
  const std::uint32_t data = ReadNumber(stream, ended) & 0xFF;
  const std::uint32_t label = ReadNumber(stream, ended) & 0xFF;
  SetLineBytes(line, globals, data, label);
  line.label.clear();
  if (!stream.good()) return ParsedLine::Kind::kLine;
  stream.SkipBlanks();
  stream.ReadUpTo(';', line.label);
  stream.Ignore(kCommentLimit, '\r');
  return ParsedLine::Kind::kLine;
}

// Copies what a reading of `kind` set from one line to another (the packet stays).
void CopyFields(ParsedLine::Kind kind, const dcData& from, dcData& to) {
  to.mnemonic = from.mnemonic;
  to.op = from.op;
  to.opFor = from.opFor;
  if (kind != ParsedLine::Kind::kLine) return;
  to.val = from.val;
  to.gflag2 = from.gflag2;
  to.gflag1 = from.gflag1;
  to.gflag0 = from.gflag0;
  to.gIndex = from.gIndex;
  to.dataCol = from.dataCol;
  to.dataStyle = from.dataStyle;
  to.labelNewline = from.labelNewline;
  to.labelCol = from.labelCol;
  to.labelStyle = from.labelStyle;
  to.label.assign(from.label);
}

}  // namespace

void SetLineBytes(dcData& line, std::uint32_t globals, std::uint32_t data, std::uint32_t label) {
  line.gflag2 = static_cast<std::uint8_t>((globals >> 7) & 1);
  line.gflag1 = static_cast<std::uint8_t>((globals >> 6) & 1);
  line.gflag0 = static_cast<std::uint8_t>((globals >> 5) & 1);
  line.gIndex = static_cast<std::uint8_t>(globals & 0x1F);
  line.dataCol = static_cast<std::uint8_t>((data >> 4) & 0xF);
  line.dataStyle = static_cast<std::uint8_t>(data & 0xF);
  line.labelNewline = static_cast<std::uint8_t>((label >> 7) & 1);
  line.labelCol = static_cast<std::uint8_t>((label >> 4) & 7);
  line.labelStyle = static_cast<std::uint8_t>(label & 0xF);
}

dcData& ReadOperationLineInPlace(Decode& stream, dcData& scratch) {
  // A stream in a good state reads the same line from the same position every time: the
  // script keeps what the first reading gave.
  const ScriptText* script = stream.good() ? stream.Script() : nullptr;
  const std::uint32_t start = stream.Tell();
  if (script != nullptr) {
    if (ParsedLine* parsed = script->FindLine(start, stream.LineHint())) {
      stream.RestoreState(parsed->end, parsed->eof, parsed->fail);
      if (parsed->kind == ParsedLine::Kind::kLine) {
        stream.LastLine() = &parsed->line;
        return parsed->line;
      }
      // A header or the end sets the mnemonic only: the other fields stay as the last line left
      // them.
      const dcData* last = stream.LastLine();
      if (last != nullptr && last != &scratch) CopyFields(ParsedLine::Kind::kLine, *last, scratch);
      CopyFields(parsed->kind, parsed->line, scratch);
      stream.LastLine() = &scratch;
      return scratch;
    }
  }
  if (const dcData* last = stream.LastLine(); last != nullptr && last != &scratch)
    CopyFields(ParsedLine::Kind::kLine, *last, scratch);
  stream.LastLine() = &scratch;
  const ParsedLine::Kind kind = ParseOperationLine(stream, scratch);
  if (script != nullptr) {
    scratch.op = FindOperation(std::string_view(scratch.mnemonic.data(), 4));
    scratch.opFor = scratch.mnemonic;
    ParsedLine parsed;
    parsed.kind = kind;
    parsed.start = start;
    parsed.end = stream.Tell();
    parsed.eof = stream.eof();
    parsed.fail = stream.fail();
    CopyFields(kind, scratch, parsed.line);
    if (ParsedLine* kept = script->KeepLine(std::move(parsed), stream.LineHint());
        kept != nullptr && kept->kind == ParsedLine::Kind::kLine) {
      dcOp::KeepLabelTexts(kept->line, kept->labelTexts);
    }
  }
  return scratch;
}

Decode& ReadOperationLine(Decode& stream, dcData& line) {
  dcData& read = ReadOperationLineInPlace(stream, line);
  if (&read != &line) CopyFields(ParsedLine::Kind::kLine, read, line);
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
