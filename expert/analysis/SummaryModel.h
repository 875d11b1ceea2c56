#pragma once
// What the main window's summary pages show, built from the analysis state: the File Summary
// figures (frame statistics with their gauges, DLC encapsulation counts, media utilisation),
// the points of the packet size and protocol charts, and the protocol table's rows.

#include <array>
#include <string>
#include <vector>

#include "expert/model/Format.h"
#include "expert/analysis/GridModel.h"

namespace tw {

struct TracewiseAnalysis;

struct FrameStatRow {
  std::string label;  // "Station", "Multicast" (Token Ring: "Functional"), "Broadcast", "Total"
  std::string count, bytes, aveSize, largest;
  int framePercent = 0, bytePercent = 0;
};

struct EncapsulationRow {
  std::string label;  // "LLC", "SNAP", "Etype" or "MAC", "Novell Raw"
  std::string hint;
  std::string count;
  int percent = 0;
  bool visible = true;
};

struct FileSummary {
  // analyzer, topology, bandwidth, duration, date, size, frames, bytes
  std::array<std::string, 8> figures{};
  std::array<FrameStatRow, 4> frameStats{};
  std::array<EncapsulationRow, 4> encapsulations{};
};

// The figures of a loaded trace (`loaded` false: the empty page of Ethernet's rows, duration "00:00:00").
FileSummary BuildFileSummary(const TracewiseAnalysis& a, bool loaded);

// Media utilisation, "All" (0) or "Broadcast" (1): Ave and Peak Packets/Sec, Ave and Peak
// Bytes/Sec, Ave and Peak Bandwidth. Bandwidth is scaled by trace line speed / line speed.
std::array<std::string, 6> MediaUtilization(const TracewiseAnalysis& a, int selection);

struct ChartPoint {
  std::string label;
  double value = 0;
  Rgb color{};
};

// The packet size groups of the trace's medium, in order, with their sums (zeros included:
// a bar chart shows every group, a pie only those above 0).
std::vector<ChartPoint> PacketSizePoints(const TracewiseAnalysis& a);
// The protocol chart's points for packet class 0 "All", 1 "Broadcast", 2 "Non-Broadcast":
// one per family with a value above 0 (MAC and Other apart).
std::vector<ChartPoint> ProtocolPoints(const TracewiseAnalysis& a, int packetClass);
std::string ProtocolChartTitle(int packetClass);

// The protocol table: headings and alignments, then one row per family with packets (MAC and
// Other share the row "Other").
void InitProtocolGrid(GridModel& grid);
void FillProtocolGrid(GridModel& grid, const TracewiseAnalysis& a);
// A count x 100 / total with three significant digits, two decimals and grouping, then "%".
std::string PercentCellText(double part, double total);

}  // namespace tw
