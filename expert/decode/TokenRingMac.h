#pragma once
// Token Ring MAC frame accounting of Tracewise: the soft-error counters of Report Soft Error
// frames, per reporting station and upstream neighbour (TMACInfo) and in ring-wide totals, and
// the ring poll table, the stations in ring order as Active Monitor Present and Standby
// Monitor Present frames show it. Runs inside ProcessPacket for every MAC frame.

#include <cstdint>

#include "expert/decode/FrameBytes.h"
#include "expert/model/Model.h"

namespace tw {

// MAC major vector commands this stage reads.
inline constexpr std::uint8_t kMacReportSoftError = 0x29;
inline constexpr std::uint8_t kMacActiveMonitorPresent = 0x05;
inline constexpr std::uint8_t kMacStandbyMonitorPresent = 0x06;

// Ring poll table flags.
inline constexpr std::uint8_t kPollActiveMonitor = 0x01;
inline constexpr std::uint8_t kPollFormerActiveMonitor = 0x02;
inline constexpr std::uint8_t kPollMissedCycle = 0x04;

// Appends a new TMACInfo (null neighbour address, sums 0, no successor); returns its index.
std::int32_t NewMacInfo(TracewiseAnalysis& a);

// Ring-wide soft-error totals: every MAC frame; counts only Report Soft Error frames sent to
// the Ring Error Monitor functional address.
void AccountMacTotals(TracewiseAnalysis& a, const FrameBytes& frame, const Address6& destination);

// Per-station accounting of a MAC frame from a known source station: soft-error kinds and
// TMACInfo sums, the upstream neighbour of AMP and SMP frames and the ring poll table.
void AccountMacStation(TracewiseAnalysis& a, const FrameBytes& frame, const Address6& source,
                       DlcTree::Node& station);

// The ring poll table update for an AMP (amp true) or SMP frame from `station` whose upstream
// neighbour is `neighbour`.
void UpdateRingPollTable(TracewiseAnalysis& a, const Address6& station, const Address6& neighbour, bool amp);

}  // namespace tw
