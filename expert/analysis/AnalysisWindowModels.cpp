// The toolbox window's selection and the problem, throughput, latency and what-if windows.

#include "expert/analysis/AnalysisWindowModels.h"

#include <algorithm>

namespace tw {

// ---- Client/server page ---------------------------------------------------------------------

bool SortServerGrid(GridModel& grid, int column, bool descending) {
  static constexpr int kDuration = 11;
  const bool numeric = column == 4 || column == 5 || column == 9 || column == 10 || column >= 12;
  if (column != kDuration) return grid.Sort(descending, column, !numeric);
  // Under a second sorts as 00:00:00 and keeps its text.
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r)
    if (grid.Cell(kDuration, r).find('<') != std::string::npos) grid.SetCell(kDuration, r, "00:00:00");
  const bool sorted = grid.Sort(descending, kDuration, true);
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r)
    if (grid.Cell(kDuration, r) == "00:00:00") grid.SetCell(kDuration, r, "< 00:00:01");
  return sorted;
}

// ---- Toolbox ---------------------------------------------------------------------------------

void ToolboxModel::Refill(const TracewiseAnalysis& a, bool ipxByOui) {
  ipxByOui_ = ipxByOui;
  sources_ = ToolboxSourceList(a, ipxByOui);
  source_ = -1;
  destinations_.clear();
  applications_.clear();
  destination_ = application_ = -1;
  selection_ = ConversationSelection{};
  ribbon_ = Ribbon{};
  selectionChanged = true;
  if (!sources_.nodes.empty()) ChooseSource(a, 0);
}

void ToolboxModel::ChooseSource(const TracewiseAnalysis& a, int index) {
  if (index < 0 || index >= static_cast<int>(sources_.nodes.size())) return;
  source_ = index;
  destinations_ = ToolboxDestinationList(a, *sources_.nodes[static_cast<std::size_t>(index)], ipxByOui_);
  destination_ = -1;
  applications_.clear();
  application_ = -1;
  if (!destinations_.empty()) ChooseDestination(a, 0);
}

void ToolboxModel::ChooseDestination(const TracewiseAnalysis& a, int index) {
  if (source_ < 0 || index < 0 || index >= static_cast<int>(destinations_.size())) return;
  destination_ = index;
  applications_ = ToolboxProtocolList(a, *sources_.nodes[static_cast<std::size_t>(source_)], index);
  application_ = applications_.empty() ? -1 : 0;
}

void ToolboxModel::ChooseApplication(int index) {
  if (index >= 0 && index < static_cast<int>(applications_.size())) application_ = index;
}

bool ToolboxModel::Preselect(const TracewiseAnalysis& a, const ToolboxPreselection& p) {
  auto find = [](const std::vector<std::string>& list, const std::string& text) {
    if (text.empty()) return -1;
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  };
  int s = find(sources_.texts, ipxByOui_ && !p.clientOuiText.empty() ? p.clientOuiText : p.clientText);
  if (s < 0) s = find(sources_.texts, p.clientText);
  if (s < 0) return false;
  ChooseSource(a, s);
  int d = find(destinations_, ipxByOui_ && !p.serverOuiText.empty() ? p.serverOuiText : p.serverText);
  if (d < 0) d = find(destinations_, p.serverText);
  if (d >= 0) ChooseDestination(a, d);
  // The conversation handed over is chosen by itself; a text alone is looked for in the list.
  const int byIdentity = d >= 0 ? ToolboxProtocolPosition(a, *sources_.nodes[static_cast<std::size_t>(s)], d, p.conversation) : -1;
  const int byText = p.conversation < 0 ? find(applications_, p.appText) : -1;
  if (byIdentity >= 0) application_ = byIdentity;
  else if (byText >= 0) application_ = byText;
  return true;
}

bool ToolboxModel::CanSwap(const TracewiseAnalysis& a) const {
  return source_ >= 0 && destination_ >= 0 &&
         !ToolboxNoReverseDirection(a, *sources_.nodes[static_cast<std::size_t>(source_)], destination_);
}

bool ToolboxModel::Swap(const TracewiseAnalysis& a) {
  if (!CanSwap(a)) return false;
  const std::string from = sources_.texts[static_cast<std::size_t>(source_)];
  const std::string to = destinations_[static_cast<std::size_t>(destination_)];
  const auto s = std::find(sources_.texts.begin(), sources_.texts.end(), to);
  if (s == sources_.texts.end()) return false;
  ChooseSource(a, static_cast<int>(s - sources_.texts.begin()));
  if (const auto d = std::find(destinations_.begin(), destinations_.end(), from); d != destinations_.end())
    ChooseDestination(a, static_cast<int>(d - destinations_.begin()));
  return true;
}

bool ToolboxModel::Select(const TracewiseAnalysis& a) {
  if (source_ < 0 || destination_ < 0 || application_ < 0) return false;
  ConversationSelection s;
  s.packetRangeFrom = selection_.packetRangeFrom;
  s.packetRangeTo = selection_.packetRangeTo;
  if (!ToolboxSelect(a, *sources_.nodes[static_cast<std::size_t>(source_)], destination_, application_, ipxByOui_, s))
    return false;
  selection_ = s;
  selectionChanged = true;
  return true;
}

const Ribbon& ToolboxModel::Draw(const TracewiseAnalysis& a, const RibbonOptions& options) {
  if (source_ >= 0 && destination_ >= 0 && application_ >= 0)
    ribbon_ = DrawRibbon(a, *sources_.nodes[static_cast<std::size_t>(source_)], destination_, application_, options);
  else
    ribbon_ = Ribbon{};
  return ribbon_;
}

// ---- Analyses --------------------------------------------------------------------------------

namespace {

// Runs `fn` with the selection turned round (the destination as source, the reverse peer and
// conversation as the forward ones) and restores it afterwards.
template <typename Fn>
auto WithReverse(ConversationSelection& s, Fn&& fn) {
  const ConversationSelection saved = s;
  s.source = saved.destination;
  s.destination = saved.source;
  s.forwardPeer = saved.reversePeer;
  s.reversePeer = saved.forwardPeer;
  s.forwardTransHead = saved.reverseTransHead;
  s.reverseTransHead = saved.forwardTransHead;
  auto result = fn();
  const bool noReverse = s.noReverseDirection;
  s = saved;
  s.noReverseDirection = saved.noReverseDirection || noReverse;
  return result;
}

std::string CopyLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

ProblemWindow RunProblemAnalysis(const TracewiseAnalysis& a, ConversationSelection& s, const Ribbon& latest) {
  ProblemWindow w;
  w.caption = "Problem Analysis for " + s.appText;
  w.source = s.sourceText;
  w.destination = s.destinationText;
  ConversationOptions o;
  o.problemMode = true;
  ComputeConversationStats(a, s, o);
  w.forward = ProblemSummaryLines(latest.forward);
  w.reverse = ProblemSummaryLines(latest.reverse);
  return w;
}

ThroughputWindow RunThroughputAnalysis(const TracewiseAnalysis& a, ConversationSelection& s, int windowSize,
                                       int unitFactor) {
  ThroughputWindow w;
  windowSize = std::clamp(windowSize, 4, 20);
  unitFactor = unitFactor == 8 ? 8 : 1;
  w.unitCaption = unitFactor == 8 ? "Throughput (in KBits/Second)" : "Throughput (in KBytes/Second)";
  w.caption = "Detailed Throughput Analysis for " + s.appText;
  w.forwardHeading = "From " + s.sourceText + " to " + s.destinationText;
  ConversationOptions o;
  o.throughputMode = true;
  o.windowSize = static_cast<std::uint16_t>(windowSize);
  ConversationResults forward = ComputeConversationStats(a, s, o);
  w.forward = ThroughputFigures(forward, o.windowSize, unitFactor, false, s.packetRangeFrom, s.packetRangeTo);
  if (!s.noReverseDirection) {
    w.reverseHeading = "From " + s.destinationText + " to " + s.sourceText;
    ConversationResults back = WithReverse(s, [&] { return ComputeConversationStats(a, s, o); });
    w.reverse = ThroughputFigures(back, o.windowSize, unitFactor, true, s.packetRangeFrom, s.packetRangeTo);
    w.reverseRun = true;
  }
  return w;
}

std::string ThroughputCopyText(const ThroughputWindow& w, const ConversationSelection& s, bool reverse) {
  const ThroughputDirection& d = reverse ? w.reverse : w.forward;
  const std::string& from = reverse ? s.destinationText : s.sourceText;
  const std::string& to = reverse ? s.sourceText : s.destinationText;
  const bool bits = w.unitCaption.find("KBits") != std::string::npos;
  return CopyLines({"Throughput Analysis for " + s.appText + " from " + from + " to " + to, "",
                    std::string("Throughput in ") + (bits ? "KBits/Second" : "KBytes/Second"),
                    "Minimum \t" + d.minimum, "Maximum \t" + d.maximum, "Average \t" + d.average,
                    "Contention \t" + d.contention, "", "Packets", "Total \t" + d.totalPackets,
                    "Average Size \t" + d.averageSize, "Average Payload \t" + d.averagePayload,
                    "Protocol Overhead \t" + d.overhead});
}

LatencyWindow RunLatencyAnalysis(const TracewiseAnalysis& a, ConversationSelection& s, bool includeLocalMedia,
                                 LatencyMeasure measure) {
  LatencyWindow w;
  w.caption = "Detailed Latency Analysis for " + s.appText;
  w.forwardHeading = "Sender: " + s.sourceText + "  Responder: " + s.destinationText;
  w.reverseHeading = "Sender: " + s.destinationText + "  Responder: " + s.sourceText;
  ConversationOptions o;
  o.responseTimeMode = true;
  o.includeLocalMediaTime = includeLocalMedia;
  o.smallResponsesOnly = measure == LatencyMeasure::SmallResponses;
  o.largeResponsesOnly = measure == LatencyMeasure::LargeResponses;
  ConversationResults forward = ComputeConversationStats(a, s, o);
  w.state = forward.state;
  w.forward = LatencyFigures(forward, s.packetRangeFrom, s.packetRangeTo, w.forwardInputs);
  if (forward.state == kConversationOk || forward.state >= 3) {
    ConversationResults back = WithReverse(s, [&] { return ComputeConversationStats(a, s, o); });
    w.reverse = LatencyFigures(back, s.packetRangeFrom, s.packetRangeTo, w.reverseInputs);
  } else if (forward.state == kConversationOneWay) {
    w.reverseHeading.clear();
    w.forwardHeading = "Sender: " + s.sourceText + "  Destination: " + s.destinationText;
  }
  return w;
}

std::string LatencyCopyText(const LatencyWindow& w, const ConversationSelection& s, bool reverse) {
  const LatencyDirection& d = reverse ? w.reverse : w.forward;
  const std::string& from = reverse ? s.destinationText : s.sourceText;
  const std::string& to = reverse ? s.sourceText : s.destinationText;
  return CopyLines({"Latency Analysis for " + TrimRight(s.appText) + ".  Sender: " + from + " Responder: " + to, "",
                    "Latency in Milliseconds", "Minimum \t" + d.minimum, "Maximum \t" + d.maximum,
                    "Average \t" + d.average, "Contention \t" + d.contention, "", "Packets",
                    "Total \t" + d.totalPackets, "Send-to-Receive Ratio \t" + d.ratio,
                    "Average Send Size \t" + d.averageSendSize, "Average Receive Size \t" + d.averageReceiveSize});
}

WhatIfWindow LoadWhatIfWindow(const LatencyWindow& latency, const ConversationSelection& s, bool forward,
                              bool tokenRing) {
  WhatIfWindow w;
  w.forward = forward;
  w.caption = "Load & Response Time Analysis for " + s.appText;
  w.heading = forward ? "Sender: " + s.sourceText + "  Responder: " + s.destinationText
                      : "Sender: " + s.destinationText + "  Responder: " + s.sourceText;
  w.values = LoadWhatIf(forward ? latency.forwardInputs : latency.reverseInputs, tokenRing);
  w.table = WhatIfTable(w.values);
  return w;
}

void RefillWhatIf(WhatIfWindow& w, bool tokenRing) {
  WhatIfValues& v = w.values;
  const int minSize = tokenRing ? 18 : 64, maxSize = tokenRing ? 18200 : 1518;
  v.averageSend = std::clamp(v.averageSend, minSize, maxSize);
  v.averageReceive = std::clamp(v.averageReceive, minSize, maxSize);
  v.latency = std::clamp(v.latency, 0, 10000);
  v.contention = std::clamp(v.contention, 0, 10000);
  v.sendRatio = std::clamp(v.sendRatio, 1, 100);
  v.receiveRatio = std::clamp(v.receiveRatio, 1, 100);
  v.users = std::clamp(v.users, 1, 1000);
  v.client = std::clamp(v.client, 0, 10000);
  v.host = std::clamp(v.host, 0, 10000);
  v.packetsPerTransaction = std::clamp(std::max(v.packetsPerTransaction, v.sendRatio + v.receiveRatio), 2, 10000);
  w.table = WhatIfTable(v);
}

std::string WhatIfCopyText(const WhatIfWindow& w, int r0, int c0, int r1, int c1) {
  std::vector<std::string> lines;
  r0 = std::max(r0, 0);
  r1 = std::min(r1, static_cast<int>(w.table.size()) - 1);
  c0 = std::max(c0, 0);
  c1 = std::min(c1, 5);
  for (int r = r0; r <= r1; ++r) {
    std::string line;
    for (int c = c0; c <= c1; ++c) {
      if (c > c0) line += '\t';
      line += w.table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    }
    lines.push_back(std::move(line));
  }
  return CopyLines(lines);
}

}  // namespace tw
