#include "analyzer/decode/DecodedPacket.h"

#include <algorithm>
#include <array>
#include <typeinfo>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/OpsControl.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"

namespace zx {

namespace {

constexpr std::string_view kRtfHeader =
    "{\\rtf1\\ansideff0\r\n{\\fonttbl{\\f0\\fmodern\\fcharset0\\fprq1 Courier New;}}{\\colortbl;"
    "\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green255\\blue0;\\red0\\green0\\blue255;"
    "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red128\\green128\\blue0;}\\f0\\fs18";
constexpr std::string_view kRtfTrailer = "}";

// Stops the rest of this decode with a note (once).
void StopDecode(std::string& out, std::string_view why, std::string_view name) {
  dcState& s = DecodeState();
  if (s.stopped) return;
  s.stopped = true;
  out.append("***** decode stopped: ");
  out.append(why);
  out.append(" (");
  AppendEscapedText(out, name);
  out.append(") *****");
  AppendLineEnd(out);
}

// A run started outside any decoded packet (nothing around it) starts with fresh bounds.
void FreshBoundsWhenTopLevel() {
  dcState& s = DecodeState();
  if (!s.decoding && s.nesting == 0) {
    s.stopped = false;
    s.linesRun = 0;
  }
}

// The bytes-short number of a record held short (see the header comment).
std::int32_t BytesShort(const Packet& packet) {
  const PacketRecord& r = packet.Record();
  if (r.flags2 & (PacketRecord::kFlag2Sliced | PacketRecord::kFlag2PaddedOwn))
    return static_cast<std::int32_t>(r.length) - static_cast<std::int32_t>(r.sliceLength);
  if ((r.flags & PacketRecord::kFlagIeee8023) && r.length > 14 && CurrentEdition().medium == Medium::Ethernet) {
    std::uint16_t lengthField = 0;
    if (packet.Frame().TryBE16(12, lengthField))
      return static_cast<std::int32_t>(lengthField) + 14 + 4 - static_cast<std::int32_t>(packet.CapturedLength());
  }
  return 0;
}

// --- Runs of tests ----------------------------------------------------------------------------
//
// The scripts name values in tables: a line per value, each testing one register against it
// ("CEQU 50 C 0 10 http;"), or branching on it ("TEQU 800 1 0 0 IP;"), or showing a flag bit
// ("CBIT 1 1 0 10 SYN;"). Run one by one, most such lines only find that the value is not the
// register's. Such lines, on the same register and without a condition of their own, that have
// run one right after the other form a run, and from then on run at once: each that holds runs as
// it would alone, the others only leave the condition flag, which the last line run sets. Nothing
// these lines do changes the register, the packet or the stream other than by moving past them,
// so the text, the flag and where the decoder goes on are the same. With the trace on, or where
// the bound on lines run falls within the run, the lines run one by one.

enum TestKind : std::uint8_t { kNotATest, kShowIfEqual, kShowIfBit, kBranchIfEqual };

TestKind KindOf(const dcData& line) {
  if (line.op == nullptr || line.opFor != line.mnemonic) return kNotATest;
  const std::type_info& type = typeid(*line.op);
  if (type == typeid(dcOpCEQU)) return kShowIfEqual;
  if (type == typeid(dcOpCBIT)) return kShowIfBit;
  if (type == typeid(dcOpTEQU)) return kBranchIfEqual;
  return kNotATest;
}

// What a kept line is, looked at once: a test that can lie in a run of tests (on a register, not
// 0: a line without one writes a warning; without a condition of its own), or not.
TestKind KindOf(ParsedLine& p) {
  if (p.testKind == 0xFF) {
    const bool fits = p.kind == ParsedLine::Kind::kLine && !p.eof && !p.fail && p.line.gflag2 == 0 && p.line.gIndex != 0;
    p.testKind = fits ? KindOf(p.line) : kNotATest;
  }
  return static_cast<TestKind>(p.testKind);
}

bool Holds(const TestRunEntry& entry, std::int32_t reg) {
  if (entry.kind == kShowIfBit)
    return ((static_cast<std::uint32_t>(reg) >> (static_cast<std::uint32_t>(entry.val) & 31u)) & 1u) != 0;
  return reg == entry.val;
}

// The kept line `prev` (number `prevNumber`) has just run, and `next` (number `nextNumber`), in
// no run yet, was read right after it: `next` joins `prev`'s run, or the two make one, when both
// are tests on the same register and `prev` ends its run.
void JoinTestRun(const ScriptText& script, ParsedLine& prev, std::uint32_t prevNumber, ParsedLine& next,
                 std::uint32_t nextNumber) {
  if (prev.end != next.start || KindOf(next) == kNotATest || KindOf(prev) == kNotATest ||
      prev.line.gIndex != next.line.gIndex)
    return;
  if (prev.run == nullptr) {
    prev.ownRun.push_back({prev.line.val, prevNumber, prev.testKind});
    prev.run = &prev.ownRun;
    prev.runFrom = 0;
  } else if (prev.runFrom + 1 != prev.run->size() || script.Line(prev.run->back().line).end != next.start) {
    return;
  }
  next.run = prev.run;
  next.runFrom = static_cast<std::uint32_t>(prev.run->size());
  prev.run->push_back({next.line.val, nextNumber, next.testKind});
}

// Runs the tests of `first`'s run from `first` on (it was just read and counted) and gives the
// last line run; null, with nothing done, where they are to run one by one.
ParsedLine* RunTests(Decode& decode, const ParsedLine& first, Packet& packet, std::string& out) {
  const std::vector<TestRunEntry>& run = *first.run;
  const std::size_t from = first.runFrom;
  dcState& s = DecodeState();
  if (run.size() - from < 2 || GetDecodeTrace() || s.linesRun + (run.size() - from - 1) > kMaxOperationLines)
    return nullptr;
  const ScriptText* script = decode.Script();
  const std::int32_t reg = s.g[first.line.gIndex & 31u];
  std::size_t last = run.size() - 1;
  for (std::size_t k = from; k < run.size(); ++k) {
    const TestRunEntry& entry = run[k];
    if (!Holds(entry, reg)) continue;
    dcData& line = script->Line(entry.line).line;
    line.packet = &packet;
    line.op->execute(line, packet, out);
    if (entry.kind == kBranchIfEqual) {
      last = k;
      break;
    }
  }
  s.flg = Holds(run[last], reg);
  s.linesRun += static_cast<std::uint32_t>(last - from);
  ParsedLine& end = script->Line(run[last].line);
  decode.RestoreState(end.end, end.eof, end.fail);
  decode.LineHint() = run[last].line + 1;
  decode.LastLine() = &end.line;
  return &end;
}

}  // namespace

std::array<dcData, kMaxDecodeNesting>& ScratchLines() {
  // One line object per nesting level, kept for the run, so reading a line reuses its label's
  // storage instead of allocating.
  static std::array<dcData, kMaxDecodeNesting> lines;
  return lines;
}

void ClearScratchLines() {
  for (dcData& line : ScratchLines()) line = dcData();
}

std::string_view GetRtfHeader() { return kRtfHeader; }
std::string_view GetRtfTrailer() { return kRtfTrailer; }

void RunDecoder(Decode& decode, Packet& packet, std::string& out) {
  if (decode.OpenFailed()) {
    out.append("***** no decode: ");
    out.append(decode.Name());
    out.append(" *****\r\n");
    return;
  }
  if (!packet.HasMoreData()) return;
  FreshBoundsWhenTopLevel();
  dcState& s = DecodeState();
  if (s.stopped) return;
  if (s.nesting >= kMaxDecodeNesting) {
    StopDecode(out, "nested too deeply", decode.Name());
    return;
  }
  dcData& scratch = ScratchLines()[static_cast<std::size_t>(s.nesting)];
  ++s.nesting;
  Decode* const outer = s.currentDecoder;
  s.currentDecoder = &decode;
  // The kept line run last: the line after it is found from it, and runs of tests form from it.
  ParsedLine* previous = nullptr;
  while (decode.good() && packet.HasMoreData()) {
    if (++s.linesRun > kMaxOperationLines) {
      StopDecode(out, "too many operations", decode.Name());
      break;
    }
    ParsedLine* kept = nullptr;
    dcData* read = nullptr;
    if (previous != nullptr && previous->next != nullptr && decode.Tell() == previous->end && decode.good()) {
      // The line that follows the one run last, as NextKeptLine would find it.
      kept = previous->next;
      decode.RestoreState(kept->end, kept->eof, kept->fail);
      decode.LastLine() = read = &kept->line;
    } else if ((kept = NextKeptLine(decode)) != nullptr) {
      read = &kept->line;
    } else {
      const ScriptText* script = decode.good() ? decode.Script() : nullptr;
      const std::uint32_t start = decode.Tell();
      read = &ReadOperationLineInPlace(decode, scratch);
      // A line read for the first time is kept by the script, and runs from there as it will
      // from now on.
      std::uint32_t number = decode.LineHint() - 1;
      if (script != nullptr && (kept = script->FindLine(start, number)) != nullptr) {
        if (kept->kind == ParsedLine::Kind::kLine && number == decode.LineHint()) {
          read = &kept->line;
          decode.LastLine() = read;
        } else {
          kept = nullptr;
        }
      }
    }
    if (kept != nullptr && previous != nullptr && previous->end == kept->start) {
      previous->next = kept;
      if (kept->run == nullptr && kept->testKind != kNotATest && s.testRuns)
        JoinTestRun(*decode.Script(), *previous, previous->number, *kept, kept->number);
    }
    if (kept != nullptr && kept->run != nullptr && s.testRuns) {
      if (ParsedLine* last = RunTests(decode, *kept, packet, out)) {
        previous = last;
        if (!s.nextDecoder.empty() || s.stopped) break;
        continue;
      }
    }
    previous = kept;
    dcData& line = *read;
    line.packet = &packet;
    ExecuteOperation(line, packet, out);
    if (!s.nextDecoder.empty() || s.stopped) break;
  }
  s.currentDecoder = outer;
  --s.nesting;
}

void RunDecoderChain(std::string_view name, Packet& packet, std::string& out) {
  FreshBoundsWhenTopLevel();
  dcState& s = DecodeState();
  s.loopCount = 0;
  s.outputColumn = 0;
  // The name of the link running, one per nesting level (a sub-chain runs one level deeper),
  // kept for the run so that its storage is reused.
  static std::array<std::string, kMaxDecodeNesting + 1> names;
  std::string& current = names[static_cast<std::size_t>(std::clamp(s.nesting, 0, kMaxDecodeNesting))];
  current.assign(name);
  int decoders = 0;
  // The index entry of `current` when the line that named it had it at hand (null: look it up).
  bool known = false;
  const dcFilePos* entry = nullptr;
  while (!current.empty() && !s.stopped) {
    if (++decoders > kMaxChainDecoders) {
      StopDecode(out, "too many decoders in a chain", current);
      break;
    }
    s.nextDecoder.clear();
    s.nextDecoderEpoch = 0;
    {
      Decode decode(current, known ? entry : FindDecoder(current));
      RunDecoder(decode, packet, out);
    }
    if (!packet.HasMoreData()) break;
    current.assign(s.nextDecoder);
    known = s.nextDecoderEpoch != 0 && s.nextDecoderEpoch == DecoderIndexEpoch();
    entry = s.nextDecoderEntry;
    s.nextDecoder.clear();
    s.nextDecoderEpoch = 0;
  }
}

DecodedPacket::DecodedPacket(Packet& packet, std::string_view entryDecoder, bool rtf, bool header) {
  Redo(packet, entryDecoder, rtf, header);
}

void DecodedPacket::Redo(Packet& packet, std::string_view entryDecoder, bool rtf, bool header) {
  text_.clear();
  dcState& s = DecodeState();
  const bool wasDecoding = s.decoding, showedOffsets = s.showOffsets;
  s.showOffsets = GetShowOffsets();
  ++s.packetSerial;
  s.decoding = true;
  s.stopped = false;
  s.linesRun = 0;
  s.summaryText.clear();
  s.lastShownBit = static_cast<std::int32_t>(BitPosition(packet));
  s.rtf = rtf;
  s.queryUnknownTypes =
      !s.quiet && (s.queryUnknownTypes || GetDecodeFlagSetting(DecodeFlagSetting::kQueryUnknownTypes));
  const bool wrap = rtf && header;
  if (wrap) text_.append(kRtfHeader);
  RunDecoderChain(entryDecoder, packet, text_);
  RunDecoderChain(DecoderNamesFor(CurrentEdition()).dump, packet, text_);
  const PacketRecord& r = packet.Record();
  // A short frame this station sent is held whole: its length was only raised to the least a
  // frame has on the wire (the adapter pads it after the copy looped back). Nothing is missing.
  const bool wholeOwnFrame =
      (r.flags2 & PacketRecord::kFlag2PaddedOwn) != 0 && (r.flags2 & PacketRecord::kFlag2Sliced) == 0;
  if (r.sliceLength != 0 && r.sliceLength < r.length && !wholeOwnFrame) {
    const std::int32_t bytesShort = BytesShort(packet);
    AppendLineEnd(text_);
    text_.append((r.flags2 & PacketRecord::kFlag2Sliced) ? "Packet slicing prevents further decode."
                                                         : "Packet is too short for further decode.");
    AppendLineEnd(text_);
    if (bytesShort > 0) {
      text_.append("Bytes short: ");
      AppendDec(text_, bytesShort);
      AppendLineEnd(text_);
    }
  }
  if (wrap) text_.append(kRtfTrailer);
  summary_ = s.summaryText;
  s.queryUnknownTypes = false;
  s.stopped = false;
  s.decoding = wasDecoding;
  s.showOffsets = showedOffsets;
}

bool DecodePacketTextForPlugin(Packet& packet, std::string& text) {
  text.clear();
  dcState& s = DecodeState();
  if (s.decoding) return false;
  const bool wasQuiet = s.quiet;
  s.quiet = true;
  s.queryUnknownTypes = false;
  packet.Rewind();
  DecodedPacket decoded(packet, DecoderNamesFor(CurrentEdition()).main, false, false);
  s.quiet = wasQuiet;
  text = decoded.Text();
  return true;
}

}  // namespace zx
