// Token Ring MAC frame accounting: soft-error totals and sums, upstream neighbours, ring poll
// table.

#include "expert/decode/TokenRingMac.h"

#include <array>

#include "expert/decode/FrameDecoder.h"
#include "platform/MacVectors.h"

namespace tw {
namespace {

// The ten soft-error counters of a Report Soft Error frame in the order of SoftErrorTotals and
// TMACInfo (abort delimiters, A/C, burst, frame copied, frequency, internal, line, lost frame,
// receiver congestion, token), as (subvector, position in its value).
struct CounterPlace {
  std::uint8_t subvector;
  std::uint8_t position;
};
constexpr std::array<CounterPlace, 10> kCounters = {{{zw::mac::kIsolatingErrorsSubvector, 4},
                                                     {zw::mac::kIsolatingErrorsSubvector, 3},
                                                     {zw::mac::kIsolatingErrorsSubvector, 2},
                                                     {zw::mac::kNonIsolatingErrorsSubvector, 2},
                                                     {zw::mac::kNonIsolatingErrorsSubvector, 3},
                                                     {zw::mac::kIsolatingErrorsSubvector, 1},
                                                     {zw::mac::kIsolatingErrorsSubvector, 0},
                                                     {zw::mac::kNonIsolatingErrorsSubvector, 0},
                                                     {zw::mac::kNonIsolatingErrorsSubvector, 1},
                                                     {zw::mac::kNonIsolatingErrorsSubvector, 4}}};
// The station's soft-error kind bit of each counter, same order.
constexpr std::array<std::uint16_t, 10> kKindBits = {0x001, 0x002, 0x004, 0x008, 0x010,
                                                     0x020, 0x040, 0x080, 0x100, 0x200};
constexpr std::size_t kMonitorNeighbourOffset = 26;

// Where a MAC frame's information field starts: after the routing field of a routed frame.
std::size_t MacStart(const FrameBytes& frame) { return 14 + ((frame.U8(8) & 0x80) ? (frame.U8(14) & 0x1F) : 0); }

// A Report Soft Error frame's counters and upstream neighbour, read by their subvectors'
// identifiers as the analyzer's ring error window reads them; false for any other frame.
struct SoftErrorReport {
  std::array<std::uint8_t, 10> counts{};
  Address6 neighbour{};
};
bool ReadSoftErrorReport(const FrameBytes& frame, SoftErrorReport& r) {
  const std::size_t start = MacStart(frame);
  if (zw::mac::MajorVector(frame.view(), start) != zw::mac::kReportSoftErrorVector) return false;
  zw::mac::ForEachSubvector(frame.view(), start, [&](std::uint8_t id, zw::ByteView value) {
    for (std::size_t i = 0; i < kCounters.size(); ++i)
      if (kCounters[i].subvector == id && kCounters[i].position < value.size()) r.counts[i] = value.data()[kCounters[i].position];
    if (id == zw::mac::kUpstreamNeighbourSubvector && value.size() >= 6) r.neighbour = Address6::From(value.data(), 6);
  });
  return true;
}

}  // namespace

std::int32_t NewMacInfo(TracewiseAnalysis& a) { return a.AnalysisHeadList.Append(TMACInfo{}); }

void AccountMacTotals(TracewiseAnalysis& a, const FrameBytes& frame, const Address6& destination) {
  SoftErrorReport r;
  if (!(destination == a.timeConstants.ringErrorMonitor) || !ReadSoftErrorReport(frame, r)) return;
  for (std::size_t i = 0; i < r.counts.size(); ++i) AddCount(a.softErrorTotals[i].sum, r.counts[i]);
}

void AccountMacStation(TracewiseAnalysis& a, const FrameBytes& frame, const Address6& source,
                       DlcTree::Node& station) {
  DlcStationNode& s = station.data;
  const std::uint8_t command = frame.U8(MacStart(frame) + 3);
  if (SoftErrorReport r; ReadSoftErrorReport(frame, r)) {
    for (std::size_t i = 0; i < r.counts.size(); ++i) {
      if (r.counts[i]) s.softErrorKinds = static_cast<std::uint16_t>(s.softErrorKinds | kKindBits[i]);
    }
    const Address6& neighbour = r.neighbour;
    std::int32_t last = -1;
    std::int32_t found = -1;
    for (std::int32_t i = s.firstMacInfo; i >= 0;) {
      TMACInfo* info = a.AnalysisHeadList.TryGet<TMACInfo>(i);
      if (!info) break;
      if (info->upstreamNeighbour == neighbour) {
        found = i;
        break;
      }
      last = i;
      i = info->next;
    }
    if (found < 0) {
      found = NewMacInfo(a);
      TMACInfo& info = a.AnalysisHeadList.Get<TMACInfo>(found);
      info.upstreamNeighbour = neighbour;
      info.vendorIndex = (OuiLookup(a.ouiTable, neighbour));
      if (TMACInfo* tail = a.AnalysisHeadList.TryGet<TMACInfo>(last)) {
        tail->next = found;
      } else {
        s.firstMacInfo = found;
      }
    }
    TMACInfo& info = a.AnalysisHeadList.Get<TMACInfo>(found);
    for (std::size_t i = 0; i < r.counts.size(); ++i) AddCount(info.softErrors[i], r.counts[i]);
    return;
  }
  if (command == kMacActiveMonitorPresent || command == kMacStandbyMonitorPresent) {
    Address6 neighbour = frame.Bytes<6>(kMonitorNeighbourOffset, 6);
    if (!a.AnalysisHeadList.TryGet<TMACInfo>(s.firstMacInfo)) s.firstMacInfo = NewMacInfo(a);
    TMACInfo& info = a.AnalysisHeadList.Get<TMACInfo>(s.firstMacInfo);
    info.upstreamNeighbour = neighbour;
    info.vendorIndex = (OuiLookup(a.ouiTable, neighbour));
    a.ampFrame = command == kMacActiveMonitorPresent;
    UpdateRingPollTable(a, source, neighbour, a.ampFrame);
  }
}

void UpdateRingPollTable(TracewiseAnalysis& a, const Address6& station, const Address6& neighbour, bool amp) {
  RingPollTable& t = a.ringPollTable;
  if (t.count < 0 || static_cast<std::size_t>(t.count) > RingPollTable::kMaxEntries) t.count = 0;
  const auto count = static_cast<std::size_t>(t.count);
  if (amp && count == 0) {
    t.entries[1] = RingPollEntry{};
    t.entries[1].address = station;
    t.entries[1].flags = kPollActiveMonitor;
    t.entries[1].seenThisCycle = 1;
    t.count = 1;
    return;
  }
  if (amp) {
    for (std::size_t i = 1; i <= count; ++i) {
      if (!t.entries[i].seenThisCycle) t.entries[i].flags |= kPollMissedCycle;
      t.entries[i].seenThisCycle = 0;
    }
  }
  std::size_t at = 0;
  for (std::size_t i = 1; i <= count && !at; ++i) {
    if (t.entries[i].address == station) at = i;
  }
  if (!at) {
    std::size_t j = 0;
    for (std::size_t i = 1; i <= count && !j; ++i) {
      if (t.entries[i].address == neighbour) j = i;
    }
    // Unknown neighbour, or a full table: the table stays as it is for this frame.
    if (!j || count >= RingPollTable::kMaxEntries) return;
    for (std::size_t i = count; i > j; --i) t.entries[i + 1] = t.entries[i];
    at = j + 1;
    t.entries[at] = RingPollEntry{};
    t.entries[at].address = station;
    t.count = static_cast<std::int32_t>(count + 1);
  }
  RingPollEntry& e = t.entries[at];
  e.seenThisCycle = 1;
  if (amp) {
    e.flags |= kPollActiveMonitor;
  } else if (e.flags & kPollActiveMonitor) {
    e.flags = static_cast<std::uint8_t>((e.flags | kPollFormerActiveMonitor) & ~kPollActiveMonitor);
  }
}

}  // namespace tw
