#pragma once
// The execution state of the decode engine. One operation line of a decoder script is read into
// a dcData and handed to its operation; dcState is the one process-wide state that every
// decoder, operation and decoded packet works on: the 32 registers, the condition flag, the next
// decoder's name, the summary text, the loop counter, the output column and the cached
// DecodeTrace/ShowOffsets settings.
//
// The registers and the condition flag carry over from one decoder, chain and packet to the
// next; nothing here resets them except ResetDecodeEngineForTests.
//
// Bounds of our own (so that no script can make a decode run forever or overflow the stack):
// a chain runs at most kMaxChainDecoders decoders, decoder runs nest at most kMaxDecodeNesting
// deep (sub-decoders and loop passes inside each other), and one decoded packet executes at
// most kMaxOperationLines operation lines. Reaching one stops the decode; the text then carries
// a "***** decode stopped: ... *****" line.
//
// All of it runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <string>

#include "analyzer/capture/Packet.h"

namespace zx {

inline constexpr int kMaxChainDecoders = 256;
inline constexpr int kMaxDecodeNesting = 32;
inline constexpr std::uint32_t kMaxOperationLines = 200000;

// One operation line: mnemonic, value, the globals/data/label bytes split into their fields,
// the label text, and the packet it runs against.
class dcOp;

struct dcData {
  dcData() = default;
  dcData(const dcData&) = default;
  dcData(dcData&&) = default;
  dcData& operator=(const dcData&) = default;
  dcData& operator=(dcData&&) = default;
  virtual ~dcData() = default;
  // (The fields every line run reads come first, the label last.)
  std::array<char, 4> mnemonic{};  // four zero bytes when nothing was read
  std::int32_t val = 0;
  // Globals byte: bit 7, bit 6, bit 5, bits 0-4 (a register number).
  std::uint8_t gflag2 = 0, gflag1 = 0, gflag0 = 0, gIndex = 0;
  // Data byte: bits 4-7 the placement code, bits 0-3 the style.
  std::uint8_t dataCol = 0, dataStyle = 0;
  // Label byte: bit 7 line break first, bits 4-6 the indent code, bits 0-3 the style.
  std::uint8_t labelNewline = 0, labelCol = 0, labelStyle = 0;
  std::array<char, 4> opFor{};
  // The operation the line reader found for the mnemonic `opFor`; used only while `mnemonic`
  // still equals `opFor` (an operation may rewrite a copy of its line), else looked up.
  const dcOp* op = nullptr;
  Packet* packet = nullptr;
  // For a line the script keeps: its label as the label helpers write it, in plain text (indent
  // and label, `plainSize` characters at `text`) and then in rich text (style, indent and label,
  // `richSize` characters), `width` the columns it takes; made once when the line is kept. A
  // copy of the line holds none (its fields may change).
  struct KeptLabel {
    const char* text = nullptr;
    std::uint32_t plainSize = 0, richSize = 0;
    std::int32_t width = 0;
    // The decoder the label names, as the decoder index gave it at `epoch` (0: not looked up).
    mutable const struct dcFilePos* decoder = nullptr;
    mutable std::uint64_t epoch = 0;
    KeptLabel() = default;
    KeptLabel(const KeptLabel&) noexcept {}
    KeptLabel& operator=(const KeptLabel&) noexcept {
      text = nullptr;
      plainSize = richSize = 0;
      width = 0;
      decoder = nullptr;
      epoch = 0;
      return *this;
    }
  } keptLabel;
  std::string label;
};

class Decode;

struct dcState {
  std::array<std::int32_t, 32> g{};
  bool flg = false;
  std::string nextDecoder, summaryText;
  // The decoder index's entry of nextDecoder when the line that named it had it at hand, and the
  // index's epoch it holds for (0: none). Whatever sets nextDecoder otherwise sets this to 0.
  const struct dcFilePos* nextDecoderEntry = nullptr;
  std::uint64_t nextDecoderEpoch = 0;
  std::int32_t loopCount = 0, outputColumn = 0, lastShownBit = 0;
  bool rtf = false, queryUnknownTypes = false;
  Decode* currentDecoder = nullptr;
  int traceSetting = -1, showOffsetsSetting = -1;
  // Bounds and guards.
  int nesting = 0;              // decoder runs inside each other
  std::uint32_t linesRun = 0;   // operation lines executed in this decode
  bool decoding = false;        // a DecodedPacket is being built
  bool showOffsets = false;     // the ShowOffsets setting as the DecodedPacket being built read it
  std::uint64_t packetSerial = 0;  // moves on with every DecodedPacket built
  bool quiet = false;           // no message boxes, no decoder chooser (plug-in requests)
  bool stopped = false;         // a bound was reached: the rest of this decode is skipped
  // Runs of tests on one register run at once (see RunDecoder); off only to compare the two ways.
  bool testRuns = true;
};

// The process-wide state (a plain object: operations ask for it on every line).
extern dcState gDecodeState;
inline dcState& DecodeState() { return gDecodeState; }

// The DecodeTrace setting (preferences "Decode"/"DecodeTrace"), read once and cached; asked
// for every operation line, so the cached value is read inline.
bool ReadDecodeTraceSetting();
inline bool GetDecodeTrace() {
  const int cached = gDecodeState.traceSetting;
  return cached >= 0 ? cached > 0 : ReadDecodeTraceSetting();
}
void SetDecodeTrace(bool on);
// The ShowOffsets setting, read again for every decoded packet (and for every line run outside
// one).
bool GetShowOffsets();
inline bool ShowOffsetsNow() { return gDecodeState.decoding ? gDecodeState.showOffsets : GetShowOffsets(); }
void SetShowOffsets(bool on);
bool GetQueryUnknownTypes();
// The "Decode" settings QueryUnknownTypes and EBCDIC as they stand now (kept between changes).
enum class DecodeFlagSetting { kQueryUnknownTypes = 0, kEbcdic = 1 };
bool GetDecodeFlagSetting(DecodeFlagSetting which);

// False only when the line's gflag2 is set and flg is false.
inline bool ConditionAllowed(const dcData& line) { return !(line.gflag2 != 0 && !gDecodeState.flg); }
// Sets flg to `result` and-ed with ConditionAllowed(line); returns the new flg.
inline bool SetCondition(const dcData& line, bool result) {
  gDecodeState.flg = result && ConditionAllowed(line);
  return gDecodeState.flg;
}
// Names the line's label as the next decoder (nextDecoder and its index entry).
void SetNextDecoder(const dcData& line);
// Names another text as the next decoder.
void SetNextDecoder(std::string_view name);
// Ends the running decoder (its stream moves to the end of its file).
void HaltCurrentDecoder();
// Reads and discards the next n operation lines of the running decoder.
void SkipOperationLines(int n);
// The running decoder's name; empty when none runs.
std::string CurrentDecoderName();

// Back to a fresh engine: registers, flag, settings caches, the decoder runs' line objects, the
// decoder index, the script cache and the once-per-run warnings.
void ResetDecodeEngineForTests();

}  // namespace zx
