// The DLC error expert page: frame errors and collision ranking, soft-error summary, reports.

#include "expert/analysis/DlcErrorPage.h"

#include "expert/model/Format.h"

namespace tw {

namespace {

constexpr std::size_t kRowBadFcs = 14, kRowRunt = 15, kRowLong = 16, kRowFragment = 17;

}  // namespace

std::string DlcAddressText(const TracewiseAnalysis& a, const Address6& address, std::int32_t vendorIndex, bool byOui) {
  std::string hex = MacAddressText(address);
  if (byOui && vendorIndex > 0 && vendorIndex <= a.ouiTable.count)
    return a.ouiTable.entries[static_cast<std::size_t>(vendorIndex)].name.str() +
           hex.substr(hex.size() >= 6 ? hex.size() - 6 : 0);
  return hex;
}

FrameErrorPage AnalyzeFrameErrors(const TracewiseAnalysis& a, bool byOui) {
  FrameErrorPage p;
  p.badFcs = a.frameClassTable[kRowBadFcs].count;
  p.runts = a.frameClassTable[kRowRunt].count;
  p.longFrames = a.frameClassTable[kRowLong].count;
  p.fragments = a.frameClassTable[kRowFragment].count;

  // The five stations with the highest share of frames sent right after a fragment.
  a.dlcTree.ForEachInOrder([&](DlcTree::Node& node) {
    const DlcStationNode& d = node.data;
    if (!(d.role & 1) || d.framesAfterFragment == 0 || d.framesSent < 10) return;
    const float share = static_cast<float>(d.framesAfterFragment) / static_cast<float>(d.framesSent);
    for (std::size_t i = 0; i < p.slots.size(); ++i) {
      const CollisionSlot& s = p.slots[i];
      const float slotShare = s.station.empty() ? 0.0f : static_cast<float>(s.fragmentsAfter) / static_cast<float>(s.framesSent);
      if (slotShare < share) {
        for (std::size_t j = p.slots.size() - 1; j > i; --j) p.slots[j] = p.slots[j - 1];
        p.slots[i] = {d.framesAfterFragment, d.vendorIndex, d.framesSent, node.key};
        return;
      }
    }
  });

  std::size_t line = 0;
  for (std::size_t i = 0; i < p.slots.size(); ++i) {
    const CollisionSlot& s = p.slots[i];
    if (s.station.empty()) continue;
    p.sources[i] = DlcAddressText(a, s.station, s.vendorIndex, byOui);
    p.percent[i] = RoundHalfEven(static_cast<double>(s.fragmentsAfter) * 100 / s.framesSent);
    if (s.framesSent > 49 && p.percent[i] > 9) {
      const std::string note = "DLC source " + p.sources[i] + " is suspect for high collision rates when transmitting.";
      if (line < p.notes.size()) p.notes[line] = note; else p.notes.push_back(note);
      ++line;
    }
  }
  if (p.fragments == 0) {
    p.notes[0] = p.badFcs == 0 && p.runts == 0 && p.longFrames == 0
                     ? "No frame errors or collision fragments to analyze in trace file."
                     : "No collision fragments to analyze in trace file.";
  }
  return p;
}

std::string FrameErrorReport(const FrameErrorPage& p) {
  std::string out = "Frame Error Summary\r\n";
  out += "Bad FCS \t" + ThousandsText(p.badFcs) + "\r\n";
  out += "Runt/Short \t" + ThousandsText(p.runts) + "\r\n";
  out += "Long/Jabber \t" + ThousandsText(p.longFrames) + "\r\n";
  out += "Fragment \t" + ThousandsText(p.fragments) + "\r\n";
  out += "\r\nCollision Fragment Analysis\r\n";
  out += "DLC Source\tTransmits\tRetransmits\t% Retransmitted\r\n";
  for (std::size_t i = 0; i < p.slots.size(); ++i) {
    out += p.sources[i] + "\t" + std::to_string(p.slots[i].framesSent) + "\t" + std::to_string(p.slots[i].fragmentsAfter) +
           "\t" + std::to_string(p.percent[i]) + "%\r\n";
  }
  return out;
}

SoftErrorPage AnalyzeMacFrames(TracewiseAnalysis& a, bool byOui) {
  SoftErrorPage p;
  for (std::size_t i = 0; i < p.totals.size(); ++i) p.totals[i] = a.softErrorTotals[i].sum;
  if (a.macFrames == 0) {
    p.notes = "No Media Access Control (MAC) frames in trace to analyze.";
    return p;
  }
  RingPollTable& poll = a.ringPollTable;
  const std::int32_t pollCount = std::min<std::int32_t>(poll.count, static_cast<std::int32_t>(RingPollTable::kMaxEntries));
  const auto pollEntryOf = [&](const Address6& station) -> RingPollEntry* {
    for (std::int32_t i = 1; i <= pollCount; ++i) {
      if (poll.entries[static_cast<std::size_t>(i)].address == station) return &poll.entries[static_cast<std::size_t>(i)];
    }
    return nullptr;
  };
  // The ring map names its stations by vendor from these indexes, on a ring without error
  // reports too.
  a.dlcTree.ForEachInOrder([&](DlcTree::Node& node) {
    if (!(node.data.role & 1)) return;
    if (RingPollEntry* entry = pollEntryOf(node.key)) entry->vendorIndex = node.data.vendorIndex;
  });
  bool anyReport = false;
  for (std::int64_t t : p.totals) anyReport = anyReport || t != 0;
  if (!anyReport) {
    p.notes = "No Media Access Control (MAC) error report frames in trace to analyze.";
    return p;
  }
  a.dlcTree.ForEachInOrder([&](DlcTree::Node& node) {
    const DlcStationNode& d = node.data;
    if (!(d.role & 1)) return;
    if (d.softErrorKinds == 0) return;
    RingPollEntry* entry = pollEntryOf(node.key);
    const TMACInfo* first = a.AnalysisHeadList.TryGet<TMACInfo>(d.firstMacInfo);
    const bool multiple = first && first->next != -1;
    if (multiple) ++p.multipleNeighbours;
    if (entry) entry->firstMacInfo = d.firstMacInfo;
    const std::string station = (multiple ? "*" : "") + DlcAddressText(a, node.key, d.vendorIndex, byOui);
    // The chain is bounded by the list it lives in.
    std::size_t guard = a.AnalysisHeadList.size() + 1;
    for (std::int32_t i = d.firstMacInfo; guard-- > 0;) {
      const TMACInfo* q = a.AnalysisHeadList.TryGet<TMACInfo>(i);
      if (!q) break;
      const std::string prefix = station + "/" + DlcAddressText(a, q->upstreamNeighbour, q->vendorIndex, byOui) + "/";
      for (std::size_t k = 0; k < 10; ++k) {
        if (!(d.softErrorKinds & (1u << k)) || q->softErrors[k] == 0) continue;
        ++p.stations[k];
        p.lists[k].push_back(prefix + ThousandsText(q->softErrors[k]));
      }
      if (q->next == -1) break;
      i = q->next;
    }
  });
  if (p.multipleNeighbours == 1) p.notes = "1 station (marked by an *) has had multiple upstream neighbors.";
  else if (p.multipleNeighbours > 1)
    p.notes = ThousandsText(p.multipleNeighbours) + " stations (marked by an *) have had multiple upstream neighbors.";
  return p;
}

std::string RingErrorReport(const SoftErrorPage& p) {
  std::string out = "\tTotal\tStations\tReporting Station/NAUN/Count\r\n\r\n";
  auto kind = [&](std::size_t k, const char* title) {
    out += std::string(title) + "\t" + ThousandsText(p.totals[k]) + "\t" + std::to_string(p.stations[k]) + "\t" +
           (p.lists[k].empty() ? std::string() : p.lists[k][0]) + "\r\n";
    for (std::size_t i = 1; i < p.lists[k].size(); ++i) out += "\t\t\t" + p.lists[k][i] + "\r\n";
  };
  out += "Fault Domain Errors\r\n";
  kind(2, "Burst Error");
  kind(6, "Line Error");
  out += "\r\nStation Specific Errors\r\n";
  kind(8, "Receiver Congestion");
  kind(5, "Internal Error");
  kind(0, "Transmit Abort");
  out += "\r\nRing Wide Errors\r\n";
  kind(9, "Token Error");
  kind(7, "Lost Frame Error");
  kind(3, "Frame Copied");
  kind(4, "Frequency");
  kind(1, "AC");
  return out;
}

}  // namespace tw
