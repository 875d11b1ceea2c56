#pragma once
// The reader of the decode engine's rich text: it turns the text into runs of plain characters,
// each with its character format (colour from the colour table, bold, italic, underline, size),
// for a window to show. It reads the subset the engine writes and ignores what it does not
// know, so nothing in the text can do more than format characters:
//   - groups "{...}" keep the format they started with; the font table, the style sheet, the
//     information group, pictures and "{\*...}" groups are skipped; the colour table is read;
//   - \plain, \cfN, \fsN, \b, \b0, \i, \i0, \ul, \ul0, \ulnone; \par and \line end a line,
//     \tab is a tab; \uN (with \ucN characters skipped after it), \'hh, and the escapes \\,
//     \{, \} give characters; every other control word is dropped.
// Characters come out as UTF-8: bytes above 0x7F of the text and \'hh as Windows-1252.
// Carriage returns and line feeds of the text are not characters; other control bytes show as
// ".". Whatever the text holds, a run's text is only ever characters: a window that inserts it
// as plain text cannot be made to load or link anything.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Prefs.h"

namespace zx {

struct RichTextFormat {
  bool hasColor = false;  // false: the window's own text colour
  ColorRef color = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;  // \fs: the size in half points
  bool operator==(const RichTextFormat&) const = default;
};

struct RichTextRun {
  std::string text;  // UTF-8; "\n" ends a line
  RichTextFormat format;
  bool operator==(const RichTextRun&) const = default;
};

// The runs of `rtf`, neighbours of equal format merged.
std::vector<RichTextRun> ReadRichText(std::string_view rtf);
// Only the characters (for tests and copying).
std::string RichTextPlain(std::string_view rtf);

}  // namespace zx
