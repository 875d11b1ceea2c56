#include "expert/analysis/SummaryModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "expert/model/Model.h"
#include "expert/readers/TraceReader.h"

namespace tw {

namespace {

std::string Rounded(double v) { return ThousandsText(RoundHalfEven(v)); }

// Rows of FrameClassTable the page reads.
constexpr std::size_t kLargest = 2, kLargestBroadcast = 3, kLargestMulticast = 4, kBroadcastFrames = 7,
                      kMulticastFrames = 8, kLlcFrames = 10, kSnapFrames = 11, kEthernet2Frames = 12, kRawFrames = 13;

int Share(double part, double total) { return total > 0 ? RoundHalfEven(part * 100.0 / total) : 0; }

}  // namespace

FileSummary BuildFileSummary(const TracewiseAnalysis& a, bool loaded) {
  FileSummary s;
  // The empty page is the one of a window that never had a trace: nothing of a closed trace's
  // network either.
  const bool tokenRing = loaded && a.topology == kTokenRing;
  s.frameStats[0].label = "Station";
  s.frameStats[1].label = tokenRing ? "Functional" : "Multicast";
  s.frameStats[2].label = "Broadcast";
  s.frameStats[3].label = "Total";
  s.encapsulations[0] = {"LLC", "", "", 0, true};
  s.encapsulations[1] = {"SNAP", "", "", 0, true};
  s.encapsulations[2] = tokenRing ? EncapsulationRow{"MAC", "Media Access Control", "", 0, true}
                                  : EncapsulationRow{"Etype", "Ethernet II", "", 0, true};
  s.encapsulations[3] = {"Novell Raw", "", "", 0, !tokenRing};
  if (!loaded) {
    s.figures[3] = "00:00:00";
    return s;
  }
  const FrameClassTable& t = a.frameClassTable;
  s.figures[0] = std::string(TraceFormatName(a.formatCode));
  s.figures[1] = tokenRing ? "Token Ring" : "Ethernet";
  s.figures[2] = std::to_string(a.lineSpeed) + " Mbps";
  s.figures[3] = a.durationText.empty() ? "00:00:00" : a.durationText;
  // The capture date where the format keeps one, else the file's own date.
  const std::string date = a.dateFromFile ? FileDateText(a.tracePath) : DosDateText(a.traceDate);
  s.figures[4] = date.substr(0, date.find(' '));
  s.figures[5] = ThousandsText(a.fileSize);
  s.figures[6] = ThousandsText(a.framesRead);
  s.figures[7] = Rounded(a.totalBytes);

  const double n = a.framesRead, b = a.totalBytes;
  const double nb = t[kBroadcastFrames].count, nm = t[kMulticastFrames].count;
  const double bb = a.totalBroadcastBytes, bm = a.totalMulticastBytes;
  auto row = [&](FrameStatRow& r, double count, double bytes, double aveOver, double aveBytes, std::int32_t largest) {
    r.count = ThousandsText(static_cast<std::int64_t>(count));
    r.bytes = Rounded(bytes);
    // A trace without frames of the row (or without any frames) has no average: "0".
    r.aveSize = aveOver > 0 ? Rounded(aveBytes / aveOver) : "0";
    r.largest = ThousandsText(largest);
    r.framePercent = Share(count, n);
    r.bytePercent = Share(bytes, b);
  };
  row(s.frameStats[0], n - nb - nm, b - bb - bm, n, b, t[kLargest].count);
  row(s.frameStats[1], nm, bm, nm, bm, t[kLargestMulticast].count);
  row(s.frameStats[2], nb, bb, nb, bb, t[kLargestBroadcast].count);
  row(s.frameStats[3], n, b, n, b, t[kLargest].count);
  s.frameStats[3].aveSize.clear();
  s.frameStats[3].largest.clear();

  const double counts[4] = {static_cast<double>(t[kLlcFrames].count), static_cast<double>(t[kSnapFrames].count),
                            static_cast<double>(tokenRing ? a.macFrames : t[kEthernet2Frames].count),
                            static_cast<double>(t[kRawFrames].count)};
  for (std::size_t i = 0; i < 4; ++i) {
    s.encapsulations[i].count = ThousandsText(static_cast<std::int64_t>(counts[i]));
    s.encapsulations[i].percent = Share(counts[i], n);
  }
  return s;
}

std::array<std::string, 6> MediaUtilization(const TracewiseAnalysis& a, int selection) {
  std::array<std::string, 6> out{};
  const std::int32_t samples = a.sampleCount;
  // Before any second was sampled there is no average to give.
  auto perSecond = [&](double total) { return samples > 0 ? ThousandsText(static_cast<std::int64_t>(total) / samples) : std::string("0"); };
  const double ratio = a.lineSpeed > 0 ? static_cast<double>(a.traceLineSpeed) / a.lineSpeed : 1.0;
  auto bandwidth = [&](std::int32_t percent) {
    const std::int32_t v = RoundHalfEven(percent * ratio);
    return v == 0 ? std::string("<1%") : std::to_string(v) + "%";
  };
  const UtilizationTable& u = a.utilizationTable;
  const FrameClassTable& t = a.frameClassTable;
  if (selection == 0) {
    out[0] = perSecond(a.framesRead);
    out[1] = ThousandsText(u[kUtilPeakPackets].figure);
    out[2] = perSecond(static_cast<double>(RoundHalfEven(a.totalBytes)));
    out[3] = ThousandsText(u[kUtilPeakBytes].figure);
    out[4] = bandwidth(u[kUtilAverage].figure);
    out[5] = bandwidth(u[kUtilPeak].figure);
  } else {
    out[0] = perSecond(static_cast<double>(t[kBroadcastFrames].count) + t[kMulticastFrames].count);
    out[1] = ThousandsText(u[kUtilGroupPeakPackets].figure);
    out[2] = perSecond(static_cast<double>(RoundHalfEven(a.totalBroadcastBytes)));
    out[3] = ThousandsText(u[kUtilGroupPeakBytes].figure);
    out[4] = bandwidth(u[kUtilGroupAverage].figure);
    out[5] = bandwidth(u[kUtilGroupPeak].figure);
  }
  return out;
}

std::vector<ChartPoint> PacketSizePoints(const TracewiseAnalysis& a) {
  struct Group {
    const char* label;
    int first, last;
    Rgb color;
  };
  constexpr Rgb fuchsia{255, 0, 255}, lime{0, 255, 0}, aqua{0, 255, 255}, blue{0, 0, 255}, yellow{255, 255, 0},
      maroon{128, 0, 0};
  static constexpr Group ethernet[] = {{"18 to 64 -", 0, 0, fuchsia},     {"64 to 255 -", 1, 1, lime},
                                       {"256 to 511 -", 2, 2, aqua},      {"512 to 1023 -", 3, 4, blue},
                                       {"1024 to 1518 -", 5, 6, yellow},  {"Greater than 1518 -", 7, 7, maroon}};
  static constexpr Group tokenRing[] = {{" Less than 64 -", 0, 0, fuchsia}, {"64 to 255 -", 1, 1, lime},
                                        {"256 to 511 -", 2, 2, aqua},       {"512 to 1023 -", 3, 4, blue},
                                        {"1024 to 4097 -", 5, 16, yellow},  {"Greater than 4097 -", 17, 71, maroon}};
  const auto& groups = a.topology == kTokenRing ? tokenRing : ethernet;
  std::vector<ChartPoint> out;
  for (const Group& g : groups) {
    double sum = 0;
    for (int i = g.first; i <= g.last; ++i) sum += a.sizeHistogram[static_cast<std::size_t>(i)];
    out.push_back({g.label, sum, g.color});
  }
  return out;
}

std::vector<ChartPoint> ProtocolPoints(const TracewiseAnalysis& a, int packetClass) {
  std::vector<ChartPoint> out;
  for (unsigned f = 0; f < a.protocolTable.size(); ++f) {
    const ProtocolRow& r = a.protocolTable[f];
    const double v = packetClass == 1 ? r.groupPackets : packetClass == 2 ? r.packets - r.groupPackets : r.packets;
    if (v != 0) out.push_back({std::string(ProtocolFamilyName(f)) + " -", v, ProtocolFamilyColor(f)});
  }
  return out;
}

std::string ProtocolChartTitle(int packetClass) {
  static constexpr const char* names[] = {"All", "Broadcast", "Non-Broadcast"};
  return std::string("Protocol Distribution - ") + names[std::clamp(packetClass, 0, 2)] + " Packets";
}

void InitProtocolGrid(GridModel& grid) {
  grid.SetColCount(7);
  grid.SetRowCount(2);
  grid.SetFixed(0, 1);
  grid.SetRow(0, {"Protocol", "Packet Count", "Packet Percent", "Ave Pkt Size (Bytes)", "Broadcast Count", "Broadcast Percent",
                  "Encapsulation(s)"});
  grid.SetRow(1, {"", "", "", "", "", "", ""});
  for (int c = 1; c <= 5; ++c) grid.SetColumnAlignment(c, CellAlignment::Right);
  grid.SetColumnAlignment(6, CellAlignment::Center);
}

std::string PercentCellText(double part, double total) {
  if (!(total > 0)) return "0.00%";
  const double v = part * 100.0 / total;
  // Three significant digits, then shown with two decimals.
  double rounded = v;
  if (v != 0) {
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    const double scale = std::pow(10.0, 2 - magnitude);
    rounded = std::round(v * scale) / scale;
  }
  return GroupedNumberText(rounded, 2) + "%";
}

void FillProtocolGrid(GridModel& grid, const TracewiseAnalysis& a) {
  InitProtocolGrid(grid);
  constexpr unsigned kMac = 15, kOther = 16;
  const double n = a.framesRead;
  const double group = static_cast<double>(a.frameClassTable[kBroadcastFrames].count) + a.frameClassTable[kMulticastFrames].count;
  auto encapsulationText = [](std::uint8_t bits) {
    std::string text;
    for (unsigned b = 0; b <= 4; ++b) {
      if (!(bits & (1u << b))) continue;
      if (!text.empty()) text += ", ";
      text += EncapsulationName(b);
    }
    return text;
  };
  std::vector<std::vector<std::string>> rows;
  bool otherWritten = false;
  for (unsigned f = 0; f < a.protocolTable.size(); ++f) {
    const ProtocolRow& r = a.protocolTable[f];
    if (r.packets <= 0) continue;
    std::int64_t packets = r.packets, groupPackets = r.groupPackets, bytes = r.bytes;
    std::string encapsulation = encapsulationText(r.encapsulations);
    std::string name(ProtocolFamilyName(f));
    if (f == kMac || f == kOther) {
      if (otherWritten) continue;
      otherWritten = true;
      const ProtocolRow& mac = a.protocolTable[kMac];
      const ProtocolRow& other = a.protocolTable[kOther];
      packets = std::int64_t{mac.packets > 0 ? mac.packets : 0} + (other.packets > 0 ? other.packets : 0);
      groupPackets = std::int64_t{mac.packets > 0 ? mac.groupPackets : 0} + (other.packets > 0 ? other.groupPackets : 0);
      bytes = (mac.packets > 0 ? mac.bytes : 0) + (other.packets > 0 ? other.bytes : 0);
      encapsulation = other.packets > 0 ? encapsulationText(other.encapsulations) : std::string();
      if (mac.packets > 0) encapsulation += encapsulation.empty() ? "MAC" : ", MAC";
      name = std::string(ProtocolFamilyName(kOther));
    }
    rows.push_back({name, ThousandsText(packets), PercentCellText(static_cast<double>(packets), n),
                    ThousandsText(packets > 0 ? bytes / packets : 0), ThousandsText(groupPackets),
                    group < 1 ? std::string("0.00%") : PercentCellText(static_cast<double>(groupPackets), group), encapsulation});
  }
  // An empty table keeps one blank row under its headings.
  grid.SetRowCount(std::max(static_cast<int>(rows.size()) + 1, 2));
  grid.SetFixed(0, 1);
  grid.SetRow(1, {"", "", "", "", "", "", ""});
  for (std::size_t i = 0; i < rows.size(); ++i) grid.SetRow(static_cast<int>(i) + 1, rows[i]);
  grid.ForgetSort();
}

}  // namespace tw
