#pragma once
// Reading one operation line of a decoder script, and its trace description.
//
// A line is a four-character mnemonic, then up to four hexadecimal numbers (value, globals byte,
// data byte, label byte; an optional sign, no "0x"), then the label text up to ";". The rest of
// the physical line after the ";" is a comment; so are lines whose first non-blank character is
// "*". Semicolons right before a mnemonic are skipped. A "DCod" mnemonic is the next decoder's
// header: the stream moves to its end and the decoder is over. A character where a number is
// expected that is neither ";" nor a digit leaves the stream in error (the line still runs, then
// the decoder ends). A script keeps every line read from it, so a line is parsed once per run.
#include <cstdint>
#include <string>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/ScriptCache.h"

namespace zx {

class Decode;

Decode& ReadOperationLine(Decode& stream, dcData& line);
// Splits the globals, data and label bytes of a line into its fields.
void SetLineBytes(dcData& line, std::uint32_t globals, std::uint32_t data, std::uint32_t label);
// The same without copying a line read before: the line as the script keeps it (valid while
// the stream's script lives; an operation may change it only for the length of its run), or
// `scratch`, holding the line, when it is not kept. `scratch` otherwise is left as it was, except
// after a header or at the end of the stream, which give `scratch` with only the mnemonic set.
dcData& ReadOperationLineInPlace(Decode& stream, dcData& scratch);
// Its usual case, for the decoder run's loop: the next line when the script keeps it as a whole
// line (the stream moved past it as a reading would; the stream's line hint is then one past the
// line's number), else null with nothing changed but the line hint, and the caller reads with
// ReadOperationLineInPlace.
inline ParsedLine* NextKeptLine(Decode& stream) {
  const ScriptText* script = stream.good() ? stream.Script() : nullptr;
  if (script == nullptr) return nullptr;
  ParsedLine* parsed = script->FindLine(stream.Tell(), stream.LineHint());
  if (parsed == nullptr || parsed->kind != ParsedLine::Kind::kLine) return nullptr;
  stream.RestoreState(parsed->end, parsed->eof, parsed->fail);
  stream.LastLine() = &parsed->line;
  return parsed;
}
// Appends the trace description of `line` ("[decoder] MNEM val=... ...").
void FormatOperationTrace(std::string& out, const dcData& line);

}  // namespace zx
