#include "analyzer/decode/DecodeState.h"

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/shell/Prefs.h"

namespace zx {

namespace {
constexpr std::string_view kSection = "Decode";
}  // namespace

dcState& DecodeState() {
  static dcState state;
  return state;
}

bool GetDecodeTrace() {
  dcState& s = DecodeState();
  if (s.traceSetting < 0) s.traceSetting = GetPrefInt(kSection, "DecodeTrace", 0) > 0 ? 1 : 0;
  return s.traceSetting > 0;
}

void SetDecodeTrace(bool on) {
  PutPrefInt(kSection, "DecodeTrace", on ? 1 : 0);
  DecodeState().traceSetting = on ? 1 : 0;
}

bool GetShowOffsets() {
  dcState& s = DecodeState();
  if (s.showOffsetsSetting < 0) s.showOffsetsSetting = GetPrefInt(kSection, "ShowOffsets", 0) > 0 ? 1 : 0;
  return s.showOffsetsSetting > 0;
}

void SetShowOffsets(bool on) {
  PutPrefInt(kSection, "ShowOffsets", on ? 1 : 0);
  DecodeState().showOffsetsSetting = on ? 1 : 0;
}

bool GetQueryUnknownTypes() { return DecodeState().queryUnknownTypes; }

bool ConditionAllowed(const dcData& line) { return !(line.gflag2 != 0 && !DecodeState().flg); }

bool SetCondition(const dcData& line, bool result) {
  dcState& s = DecodeState();
  s.flg = result && ConditionAllowed(line);
  return s.flg;
}

void HaltCurrentDecoder() {
  if (Decode* d = DecodeState().currentDecoder) d->SkipToEnd();
}

void SkipOperationLines(int n) {
  Decode* d = DecodeState().currentDecoder;
  if (!d) return;
  dcData scratch;
  for (int i = 0; i < n && d->good(); ++i) ReadOperationLine(*d, scratch);
}

std::string CurrentDecoderName() {
  const Decode* d = DecodeState().currentDecoder;
  return d ? d->Name() : std::string();
}

void ResetDecodeEngineForTests() {
  DecodeState() = dcState{};
  ResetDecoderIndex();
  ClearScriptCache();
}

}  // namespace zx
