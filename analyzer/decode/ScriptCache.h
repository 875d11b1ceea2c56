#pragma once
// The decoder scripts, kept in memory: a decode opens a decoder for every link of its chain, and
// reading (or even looking at) the file each time would dominate the decode.
//
// A script is looked at again (size and modification time) when it was last looked at longer
// ago than the recheck interval (one second unless set otherwise), and read again when either
// changed; a file that cannot be read gives null. So a script deleted or changed while the
// program runs is noticed by the decodes that start a second later. Within one decoded packet a
// script is looked at once: the decoders it opens again use what the first open found.
//
// Next to the bytes the script keeps the operation lines already read from it, by position, so
// that a line is parsed once per run, not once per packet.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/decode/DecodeState.h"

namespace zx {

// Scripts larger than this are refused (read as if they could not be opened).
inline constexpr std::uintmax_t kMaxScriptBytes = 16u * 1024u * 1024u;

// One line of a run of tests (see ParsedLine::run): its value, its number among the script's
// kept lines, and what it does (the decoder run's own codes).
struct TestRunEntry {
  std::int32_t val = 0;
  std::uint32_t line = 0;
  std::uint8_t kind = 0;
};

// An operation line as the reader left it, and where it left the stream.
struct ParsedLine {
  enum class Kind : std::uint8_t {
    kNothing,  // the stream ended before a mnemonic: the mnemonic is cleared, nothing else
    kHeader,   // a "DCod" header: the mnemonic is set and the stream is at its end
    kLine,     // a whole line: every field is set
  };
  // (What the decoder run reads for every line comes first.)
  Kind kind = Kind::kNothing;
  bool eof = false;
  bool fail = false;
  std::uint8_t testKind = 0xFF;  // what the decoder run found the line to be (0xFF: not looked at yet)
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // Its number among the kept lines, and the whole line kept from where it ends, once the
  // decoder run has read one after it (null: not yet).
  std::uint32_t number = 0;
  ParsedLine* next = nullptr;
  // Lines one after the other that only test one register against their values (the value
  // tables of the scripts) and have run one after the other once, so that the decoder run can run
  // the rest of them at once: `run` is the list this line lies in (its own `ownRun` or an earlier
  // line's), `runFrom` its place there; null when the line runs alone.
  std::vector<TestRunEntry>* run = nullptr;
  std::uint32_t runFrom = 0;
  // The last of the `skipCount` kept lines a skip from this line (this one the first) reads;
  // null: not known yet.
  ParsedLine* skipEnd = nullptr;
  int skipCount = 0;
  dcData line;  // the fields (its packet is not used)
  std::string labelTexts;  // what line.keptLabel points to
  std::vector<TestRunEntry> ownRun;
};

inline constexpr std::size_t kMaxParsedLines = 1u << 20;

struct ScriptText {
  std::string bytes;
  // The line read from `position` before, or null. `hint` is the reader's guess of the line's
  // number (the one after the line it read last), moved on to the next guess.
  ParsedLine* FindLine(std::uint32_t position, std::uint32_t& hint) const {
    if (hint < count && At(hint).start == position) return &At(hint++);
    if (position >= slotAt.size() || slotAt[position] == 0) return nullptr;
    hint = slotAt[position];
    return &At(hint - 1);
  }
  // Keeps a line read from its start (nothing beyond kMaxParsedLines lines); `hint` as above.
  // The line as kept, or null when it is not.
  ParsedLine* KeepLine(ParsedLine line, std::uint32_t& hint) const {
    const std::uint32_t position = line.start;
    if (count >= kMaxParsedLines || position > bytes.size() || (position < slotAt.size() && slotAt[position] != 0))
      return nullptr;
    if (slotAt.empty()) slotAt.assign(bytes.size() + 1, 0);
    if (count % kChunkLines == 0) chunks.push_back(std::make_unique<ParsedLine[]>(kChunkLines));
    At(count) = std::move(line);
    ParsedLine& kept = At(count);
    kept.number = count;
    hint = ++count;
    slotAt[position] = hint;
    return &kept;
  }
  // Kept line `number` (below the number of lines kept).
  ParsedLine& Line(std::uint32_t number) const { return At(number); }

 private:
  // Lines read from the script, in chunks so that a line stays where it is while later ones are
  // added and lines read one after the other lie side by side; and for each byte position the
  // number of the line read from there (0: none).
  static constexpr std::uint32_t kChunkLines = 256;
  ParsedLine& At(std::uint32_t i) const { return chunks[i / kChunkLines][i % kChunkLines]; }
  mutable std::vector<std::unique_ptr<ParsedLine[]>> chunks;
  mutable std::uint32_t count = 0;
  mutable std::vector<std::uint32_t> slotAt;
};

std::shared_ptr<const ScriptText> LoadScript(std::string_view path);

// What one user of a script (a decoder index entry) keeps of it, so that opening it again within
// the recheck interval costs neither a path lookup nor a look at the file.
struct ScriptSlot {
  std::shared_ptr<const ScriptText> script;
  std::chrono::steady_clock::time_point checked;
  std::uint64_t generation = 0;
  std::uint64_t packetSerial = 0;  // the decoded packet that opened it last (0: none)
};
std::shared_ptr<const ScriptText> LoadScript(std::string_view path, ScriptSlot& slot);
// The same for an open decoder, which keeps a plain pointer (a decode opens a few dozen per
// packet, and a shared pointer's count is an atomic operation each way): valid while the
// ScriptUse that the decoder holds lives, even when the slot meanwhile takes a newer script.
// (Open decoders, counted in plain globals: a decode opens and closes a few dozen per packet.)
inline int gScriptUsers = 0;
inline bool gScriptsRetired = false;  // the cache holds scripts let go of while a decoder was open
class ScriptUse {
 public:
  ScriptUse() noexcept { ++gScriptUsers; }
  ~ScriptUse() {
    if (--gScriptUsers == 0 && gScriptsRetired) ReleaseRetired();
  }
  ScriptUse(const ScriptUse&) = delete;
  ScriptUse& operator=(const ScriptUse&) = delete;

 private:
  static void ReleaseRetired();
};
const ScriptText* OpenScript(std::string_view path, ScriptSlot& slot);
void ClearScriptCache();
// How long a script's look at its file serves; 0 looks at every open.
inline constexpr std::chrono::milliseconds kDefaultScriptRecheck{1000};
void SetScriptRecheckInterval(std::chrono::milliseconds interval);

}  // namespace zx
