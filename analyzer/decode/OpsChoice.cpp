#include "analyzer/decode/OpsChoice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecoderChooser.h"
#include "analyzer/decode/MarkDict.h"
#include "analyzer/decode/OperationSets.h"

namespace zx {

namespace {

constexpr std::size_t kMaxChosenName = 255;

// True while a chooser is asking: a decode started meanwhile does not ask again.
bool g_asking = false;

Mark_k KeyOf(const dcData& line) {
  return Mark_k{line.label, MarkKeyValue(DecodeState().g[line.gIndex & 31u])};
}

bool MayAsk() {
  return GetQueryUnknownTypes() && !DecodeState().quiet && !g_asking && CurrentDecoderChooser() != nullptr;
}

// Asks the chooser; the chosen item, or none.
std::optional<int> Ask(const std::vector<std::string>& candidates, int preselected) {
  g_asking = true;
  std::optional<int> chosen;
  try {
    chosen = CurrentDecoderChooser()->Choose(candidates, preselected);
  } catch (...) {
    g_asking = false;
    throw;
  }
  g_asking = false;
  if (chosen && (*chosen < 0 || static_cast<std::size_t>(*chosen) >= candidates.size())) chosen.reset();
  return chosen;
}

}  // namespace

void dcOpWHOA::execute(dcData& line, Packet& packet, std::string&) const {
  dcState& s = DecodeState();
  s.flg = true;
  const auto v = static_cast<std::uint32_t>(line.val);
  const std::uint32_t clear = (v >> 16) & 0x1Fu;
  if (clear != 0) s.g[clear - 1] = 0;
  if (s.summaryText.empty()) s.summaryText.assign(1, '?');  // (assign: GCC 12 warns wrongly on = "?" here)

  if (MayAsk()) {
    std::vector<std::string> candidates;
    StrInd table(line.label);
    for (std::string entry = table.NextEntry(); !entry.empty(); entry = table.NextEntry())
      candidates.push_back(std::move(entry));
    const std::uint32_t preselectEntry = v & 0xFFFFu;
    const int preselected = preselectEntry != 0 && preselectEntry <= candidates.size()
                                ? static_cast<int>(preselectEntry) - 1
                                : -1;
    if (const std::optional<int> chosen = Ask(candidates, preselected)) {
      std::string text = candidates[static_cast<std::size_t>(*chosen)];
      if (text.size() > kMaxChosenName) text.resize(kMaxChosenName);
      GlobalMarkDict().Set(KeyOf(line), Mark_v{packet.Number(), *chosen + 1});
      s.summaryText = text;
      SetNextDecoder(text);
      s.flg = true;
    } else {
      s.queryUnknownTypes = false;
      s.flg = false;
    }
    return;
  }

  const std::optional<Mark_v> remembered = GlobalMarkDict().Find(KeyOf(line));
  if (!remembered) return;
  StrInd table(line.label);
  s.summaryText = table.GetEntry(remembered->entry);
  SetNextDecoder(s.summaryText);
  const std::int32_t k = static_cast<std::int8_t>(static_cast<std::uint8_t>(v >> 24));
  s.g[static_cast<std::size_t>(k < 0 ? 0 : (k > 31 ? 31 : k))] = remembered->packet;
}

void dcOpMARK::execute(dcData& line, Packet& packet, std::string&) const {
  GlobalMarkDict().Set(KeyOf(line), Mark_v{packet.Number(), line.val});
}

void RegisterChoiceOperations(OperationRegistrar& registrar) {
  registrar.Add("MARK", std::make_unique<dcOpMARK>());
  registrar.Add("WHOA", std::make_unique<dcOpWHOA>());
}

}  // namespace zx
