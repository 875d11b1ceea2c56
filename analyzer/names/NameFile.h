#pragma once
// The name file (*.nam): the text form of the name table, one entry per line:
//
//   name TAB kind keyword TAB value TAB colour index
//
// e.g. "Router<TAB>IP<TAB>192.0.2.1<TAB>5". The kind keyword is the value's kind name
// ("Ethernet", "TokenRing", "IP", "AppleTalk", "DECnet", "EtherProto", "LSAP", "SNAP", compared
// exactly); the value is its text form with every component, "*" for a wildcard component; the
// colour index is decimal, 0-15.
//
// Reading: lines end with CR LF, LF or CR, and a last line without a line end counts. White
// space before a line is skipped; a line whose first character is "#" is a comment; a line
// whose first character is "[" ends the entries (it and everything after it are ignored). A
// line holds at most kNameFileLineMax characters: the rest of a longer line is dropped. Names
// are read as UTF-8, or as Windows-1252 where they are not valid UTF-8. A keyword that is none
// of the eight gives an Ethernet address (a Token Ring address in the Token Ring edition); a
// component the value text does not give stays a wildcard; a missing or out-of-range colour
// index gives a random one. A line that has no value field (fewer than two TABs), or whose
// value field names no component and holds no "*", is skipped: it would otherwise name every
// unknown address of its kind.
//
// Writing: UTF-8, CR LF line ends; the table writes its persistent entries in list order.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/names/NameTable.h"

namespace zx {

inline constexpr std::size_t kNameFileLineMax = 254;
inline constexpr std::size_t kNameKindKeywordMax = 30;

// The MediaSpecKind of a name-file kind keyword; `unknownKind` for any other keyword.
MediaSpecKind NameFileKind(std::string_view keyword, MediaSpecKind unknownKind);
// The kind an unknown keyword gives in the current edition (Ethernet or Token Ring address).
MediaSpecKind NameFileUnknownKind();

// Reads one entry line (without its line end) into `entry`: name, value and colour index.
// False, and the entry unchanged, for a line that is skipped (see above).
bool ReadNameFileLine(std::string_view line, MediaSpecKind unknownKind, NTI& entry);

// Splits the file's bytes into lines and hands every entry read to `add`, in file order.
void ReadNameFileText(std::string_view bytes, const std::function<void(std::unique_ptr<NTI>)>& add);

// The whole file; false when it cannot be opened or read.
bool ReadNameFileBytes(const std::filesystem::path& path, std::string& bytes);

// The name as a line of the file holds it, at most `maxBytes` bytes (cut between characters):
// TAB, CR and LF become blanks, leading white space is dropped, and a
// name that would then be empty or start with "#" or "[" gets a "_" in front. So every name,
// whoever made it (the user, a plug-in, a name server's answer), reads back as the entry it was
// written for and never ends or hides the entries after it.
std::string NameFileName(std::string_view name, std::size_t maxBytes = kNameFileLineMax);

// Appends the entry's line without its line end: the name as NameFileName gives it, cut so that
// the whole line stays within kNameFileLineMax characters.
void AppendNameFileLine(std::string& out, const NTI& entry);

}  // namespace zx
