#include "analyzer/decode/DecodeState.h"

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/base/Prefs.h"

namespace zx {

namespace {
constexpr std::string_view kSection = "Decode";
}  // namespace

dcState gDecodeState;

namespace {

// A decode setting read from the preferences once (-1 in `cache`: not read yet) and kept.
bool CachedSetting(int& cache, const char* name) {
  if (cache < 0) cache = GetPrefInt(kSection, name, 0) > 0 ? 1 : 0;
  return cache > 0;
}

void StoreSetting(int& cache, const char* name, bool on) {
  PutPrefInt(kSection, name, on ? 1 : 0);
  cache = on ? 1 : 0;
}

}  // namespace

bool ReadDecodeTraceSetting() { return CachedSetting(DecodeState().traceSetting, "DecodeTrace"); }
void SetDecodeTrace(bool on) { StoreSetting(DecodeState().traceSetting, "DecodeTrace", on); }
bool GetShowOffsets() {
  // Follows every change of the setting (a decode asks for it per line).
  static std::uint64_t seen = 0;
  dcState& s = DecodeState();
  if (seen != PrefsChangeCount() + 1) {
    s.showOffsetsSetting = -1;
    seen = PrefsChangeCount() + 1;
  }
  return CachedSetting(s.showOffsetsSetting, "ShowOffsets");
}

bool GetDecodeFlagSetting(DecodeFlagSetting which) {
  struct Cached {
    std::uint64_t seen = 0;  // the change count + 1 it was read at; 0: never
    bool value = false;
  };
  static Cached cache[2];
  static constexpr const char* kNames[2] = {"QueryUnknownTypes", "EBCDIC"};
  const auto i = static_cast<std::size_t>(which);
  const std::uint64_t now = PrefsChangeCount() + 1;
  if (cache[i].seen != now) {
    cache[i].value = GetPrefInt(kSection, kNames[i], 0) != 0;
    cache[i].seen = now;
  }
  return cache[i].value;
}
void SetShowOffsets(bool on) { StoreSetting(DecodeState().showOffsetsSetting, "ShowOffsets", on); }

bool GetQueryUnknownTypes() { return DecodeState().queryUnknownTypes; }


void SetNextDecoder(const dcData& line) {
  dcState& s = DecodeState();
  s.nextDecoder = line.label;
  s.nextDecoderEpoch = 0;
  if (line.keptLabel.text == nullptr) return;
  // A kept line's label never changes: its entry is looked up once per state of the index.
  const dcData::KeptLabel& kept = line.keptLabel;
  if (kept.epoch == 0 || kept.epoch != DecoderIndexEpoch()) {
    kept.decoder = FindDecoder(line.label);
    kept.epoch = DecoderIndexEpoch();
  }
  s.nextDecoderEntry = kept.decoder;
  s.nextDecoderEpoch = kept.epoch;
}

void SetNextDecoder(std::string_view name) {
  dcState& s = DecodeState();
  s.nextDecoder.assign(name);
  s.nextDecoderEpoch = 0;
}

void HaltCurrentDecoder() {
  if (Decode* d = DecodeState().currentDecoder) d->SkipToEnd();
}

void SkipOperationLines(int n) {
  Decode* d = DecodeState().currentDecoder;
  if (!d) return;
  // The skipped lines are read aside, in place where the script keeps them: the line that
  // asked for the skip stays the last one. (No operation runs meanwhile, so one aside line
  // serves every skip.)
  const dcData* last = d->LastLine();
  // A skip of the same number of kept lines from the same place always ends at the same line:
  // the first of them remembers where, once a skip has read them all as kept lines.
  const ScriptText* script = n > 0 && d->good() ? d->Script() : nullptr;
  std::uint32_t hint = d->LineHint();
  ParsedLine* first = script != nullptr ? script->FindLine(d->Tell(), hint) : nullptr;
  if (first != nullptr && first->skipEnd != nullptr && first->skipCount == n) {
    const ParsedLine& end = *first->skipEnd;
    d->RestoreState(end.end, end.eof, end.fail);
    d->LineHint() = end.number + 1;
    return;
  }
  static dcData aside;
  ParsedLine* end = nullptr;
  bool allKept = first != nullptr;
  for (int i = 0; i < n && d->good(); ++i) {
    if (allKept) {
      hint = d->LineHint();
      end = script->FindLine(d->Tell(), hint);
      allKept = end != nullptr;
    }
    ReadOperationLineInPlace(*d, aside);
  }
  if (allKept && end != nullptr) {
    first->skipCount = n;
    first->skipEnd = end;
  }
  d->LastLine() = last;
}

std::string CurrentDecoderName() {
  const Decode* d = DecodeState().currentDecoder;
  return d ? std::string(d->Name()) : std::string();
}

void ResetDecodeEngineForTests() {
  DecodeState() = dcState{};
  ClearScratchLines();
  ResetDecoderIndex();
  ClearScriptCache();
}

}  // namespace zx
