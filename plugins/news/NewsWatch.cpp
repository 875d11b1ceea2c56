#include "plugins/news/NewsWatch.h"

#include <algorithm>
#include <array>

namespace zxp {

namespace {

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "Newsgroup Watcher"},
    {kStringAboutCaption, "About Newsgroup Watcher Plug-In"},
    {kStringAboutText,
     "Detects accesses to Usenet news and\r\nlogs information on the newsgroups and\r\nthe address or name of "
     "the machine that\r\ninitiated the action."},
}};
constexpr std::array<SummaryCounters::Entry, 1> kCounters = {{{"Newsgroup Accesses", false}}};
constexpr std::uint16_t kIds[] = {kNewsTaxonNntp};
constexpr std::size_t kIpHeader = 14;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> GroupNames(std::string_view text) {
  static constexpr std::string_view kGroup = "GROUP";
  std::vector<std::string> names;
  for (std::size_t at = text.find(kGroup); at != std::string_view::npos; at = text.find(kGroup, at)) {
    at += kGroup.size();
    if (at >= text.size() || !IsBlank(text[at])) continue;
    const std::string_view rest = text.substr(at + 1);
    const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    std::string name = CleanName(rest.substr(0, end), zx::kPlugInTextSize - 1);
    if (!name.empty()) names.push_back(std::move(name));
    at += 1 + end;
  }
  return names;
}

NewsWatch::NewsWatch()
    : WatchPlugIn({kStrings, zx::PlugInCaps::kPackets | zx::PlugInCaps::kSummary,
                   zx::PlugInActions::kLog | zx::PlugInActions::kPage | zx::PlugInActions::kEmail,
                   zx::PlugInActions::kLog, kCounters}) {}

std::int32_t NewsWatch::Inspect(const zx::PacketRecord* record, std::uint16_t actions, bool count) {
  if (record == nullptr || ProtocolIndex(record->protocol, kIds) != 0) return zx::kPlugInNotHandled;
  // Whole packets only (a packet held without its 4 check-sequence bytes is whole).
  if (record->sliceLength != 0 && record->sliceLength + 4u != record->length) return zx::kPlugInNotHandled;
  if (record->length <= 59) return zx::kPlugInNotHandled;
  const std::optional<SessionPayload> payload = FindSessionPayload(*record, kIpHeader, Transport::kTcp);
  if (!payload) return zx::kPlugInNotHandled;
  // From the payload's start to the end of the frame.
  const std::string_view frame = HeldChars(*record);
  const std::string_view text = frame.substr(static_cast<std::size_t>(payload->bytes.data() - frame.data()));
  if (text.size() <= 5 || !StartsWith(text, "GROUP") || !IsBlank(text[5])) return zx::kPlugInNotHandled;
  const std::vector<std::string> groups = GroupNames(text);
  if (groups.empty()) return zx::kPlugInNotHandled;
  const std::string client = IpName(record->Bytes() + kIpHeader + 12);
  for (const std::string& group : groups) {
    Report(actions, group + " read by " + client, "Newsgroup Access");
    if (count) counters.Increment(0);
  }
  return zx::kPlugInHandled;
}

std::int32_t NewsWatch::OnPacket(zx::PlugInPacketParams* params) {
  return params != nullptr ? Inspect(params->record, params->actions, true) : zx::kPlugInNotHandled;
}

std::int32_t NewsWatch::OnApply(zx::PlugInApplyParams* params) {
  if (!IsPacketPhase(params)) return zx::kPlugInHandled;
  return Inspect(params->record, params->actions, false);
}

PlugInBase& ThePlugIn() {
  static NewsWatch instance;
  return instance;
}

}  // namespace zxp
