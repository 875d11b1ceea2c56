#pragma once
// The decoder index: every decoder ("DCod NAME;") and string table ("STR# NAME;", indexed as
// NAME_STR) of the scripts DECODES/*.TXT in the program folder, by name (letter case ignored;
// the first definition in the sorted file order holds), with its script and byte position.
//
// It is built at the first lookup of a run. For each script an index file (one line per header:
// name TAB path-or-"*" TAB position TAB CRLF) is kept in the user's cache folder, never beside
// the scripts. An index file is used only when it is newer than its script, every line
// parses, its path field names that very script ("*" only after a first line naming it), every
// position lies within the script and every name is at most 255 characters; otherwise the
// script is indexed again and the file rewritten (through a temporary file and rename).
//
// A missing DECODES folder gives an empty index for the rest of the run after one warning. A
// folder without scripts leaves the index absent, so every lookup scans again; its warning is
// shown once per run. Plug-in requests (dcState.quiet) show no warnings.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analyzer/decode/ScriptCache.h"

namespace zx {

struct dcFilePos {
  std::string path;
  std::uint32_t position = 0;
  // The script as last opened through this entry.
  mutable ScriptSlot slot;
};

// zw::ProgramFolder() / "DECODES".
std::filesystem::path DecodesFolder();
// CurrentEdition().CacheFolder() / "DECODES".
std::filesystem::path DecoderIndexFolder();

// Builds the index (called by the first lookup).
void BuildDecoderIndex();
// Deletes the index files of the cache folder.
void DeleteDecoderIndexes();
// The decoder or table entry `name` (building the index first when absent); nullopt when absent.
std::optional<dcFilePos> LookupDecoder(std::string_view name);
// The same without a copy: the entry in the index (valid until the index is reset), or null.
const dcFilePos* FindDecoder(std::string_view name);
// The entry of `name` followed by `suffix` (a string table: suffix "_STR"), without a copy.
const dcFilePos* FindDecoder(std::string_view name, std::string_view suffix);
// Moves on whenever the index changes; 0 while there is none (every lookup then scans again).
std::uint64_t DecoderIndexEpoch();
// Forgets the index and the once-per-run warnings (tests).
void ResetDecoderIndex();

// Scans one script's bytes for headers and returns its index file text; adds the entries to
// the index unless present (when an index exists).
std::string IndexScriptText(const std::string& scriptPath, std::string_view bytes);

struct DecoderIndexHooks {
  // Progress of the scan: step of total, with the text "Initializing decoders...".
  std::function<void(int step, int total, std::string_view text)> progress;
  std::function<void()> done;
};
void SetDecoderIndexHooks(DecoderIndexHooks hooks);

}  // namespace zx
