#pragma once
// The DLC error expert page's logic: on Ethernet the frame error summary, the ranking of the
// five stations most suspected of collisions and the notes; on Token Ring the soft errors the
// stations reported, per kind with the reporting station, its upstream neighbour and the count,
// completing the ring poll table for the ring map; and both clipboard reports.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "expert/model/Model.h"

namespace tw {

struct CollisionSlot {
  std::uint16_t fragmentsAfter = 0;
  std::int32_t vendorIndex = 0;
  std::int32_t framesSent = 0;
  Address6 station;  // empty: the slot holds no station
};

struct FrameErrorPage {
  std::int32_t badFcs = 0, runts = 0, longFrames = 0, fragments = 0;
  std::array<CollisionSlot, 5> slots{};
  std::array<std::string, 5> sources;     // station texts ("" for an empty slot)
  std::array<std::int32_t, 5> percent{};  // the gauges
  std::vector<std::string> notes{"Notes"};
};

// The station text: 12 hex digits, or with `byOui` and a vendor the vendor name and the last 6.
std::string DlcAddressText(const TracewiseAnalysis& a, const Address6& address, std::int32_t vendorIndex, bool byOui);

FrameErrorPage AnalyzeFrameErrors(const TracewiseAnalysis& a, bool byOui);
std::string FrameErrorReport(const FrameErrorPage& page);

// Soft-error kinds in the order of SoftErrorTotals and TMACInfo::softErrors.
inline constexpr std::array<const char*, 10> kSoftErrorLabels{
    "Transmit Abort", "AC", "Burst Error", "Frame Copied", "Frequency",
    "Internal Error", "Line Error", "Lost Frame", "Rcvr Congestion", "Token Error"};

struct SoftErrorPage {
  std::array<std::int64_t, 10> totals{};
  std::array<std::uint16_t, 10> stations{};
  std::array<std::vector<std::string>, 10> lists;  // "station/NAUN/count"
  std::uint16_t multipleNeighbours = 0;
  std::string notes = "Notes";
};

// Also writes the vendor index and first soft-error record into the ring poll table's entries.
SoftErrorPage AnalyzeMacFrames(TracewiseAnalysis& a, bool byOui);
std::string RingErrorReport(const SoftErrorPage& page);

}  // namespace tw
