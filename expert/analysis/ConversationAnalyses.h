#pragma once
// The logic of the problem, throughput, latency and what-if analyses of one selected
// conversation: what each window shows, computed from ConversationStats' results without any
// window, and the geometry of the bar chart the throughput and latency windows share. The Qt
// windows only paint these models.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "expert/analysis/ConversationStats.h"

namespace tw {

// ---- Bar chart -------------------------------------------------------------------------------

struct BarChartData {
  std::array<std::string, 4> labels{"Min", "Max", "Ave", "Con"};
  std::array<double, 4> values{};
  // fuchsia, lime, aqua, blue (0xRRGGBB)
  std::array<std::uint32_t, 4> colours{0xFF00FF, 0x00FF00, 0x00FFFF, 0x0000FF};
};

// The top of the chart's scale: the largest value (at least 0) rounded up to a step of its
// decade (7 -> 7.5, 40 -> 45, 999 -> 1000; 10000 and more stay).
double ChartScaleTop(const BarChartData& chart);

struct ChartRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// What UpdateChart paints on an image of `width` x `height` pixels.
struct ChartLayout {
  std::array<int, 4> axis{};         // x1, y1 (top of the vertical axis), x2 (end of the base line), y2 (base line)
  std::array<int, 2> tickY{};        // the two scale ticks
  std::string topLabel, halfLabel;   // the scale texts, at tickY[0] and tickY[1]
  std::vector<ChartRect> bars;       // one per value whose bar is taller than one pixel, in value order
  std::vector<int> barIndex;         // the value each bar belongs to
};
ChartLayout LayOutChart(const BarChartData& chart, int width, int height);

// ---- Problem analysis ------------------------------------------------------------------------

// What the toolbox counted of one direction while it drew the conversation.
struct ConversationProblemTally {
  std::int64_t crcErrors = 0;
  std::int64_t shortPackets = 0;
  std::int64_t longPackets = 0;
  std::int64_t ipChecksumErrors = 0;
  std::int64_t udpChecksumErrors = 0;
  std::int64_t tcpChecksumErrors = 0;
  std::int64_t locallyRoutedPackets = 0;
  std::int64_t locallyRoutedBytes = 0;
  std::int64_t retransmissions = 0;
  std::int64_t retransmittedBytes = 0;
  double retransmissionDelaySum = 0;  // microseconds
  std::int64_t retransmissionsAfterDamage = 0;
  std::int64_t zeroWindows = 0;
};

// The lines of one direction's problem summary: at most five, in the fixed order.
std::vector<std::string> ProblemSummaryLines(const ConversationProblemTally& tally);

// ---- Throughput analysis ---------------------------------------------------------------------

struct ThroughputDirection {
  bool figures = false;      // enough packets: the chart and the copy buttons show
  std::string totalPackets, duration, totalBytes, averageSize, averagePayload, overhead;
  std::string minimum, maximum, average, contention;
  BarChartData chart;
  std::string notes;         // the notes memo's line ("Notes" when there is nothing to say)
};

// One direction of the throughput window from its results (window minimum and maximum are
// written back in kilobytes per second). `unitFactor` is 1 (KBytes) or 8 (KBits).
ThroughputDirection ThroughputFigures(ConversationResults& results, std::uint16_t windowSize, int unitFactor,
                                      bool reverse, std::int32_t rangeFrom, std::int32_t rangeTo);

// ---- Latency and what-if ---------------------------------------------------------------------

struct WhatIfInputs {
  double minimumResponse = 0;  // ms
  double averageResponse = 0;  // ms
  double contention = 0;       // ms
  double averageSendSize = 0;
  double averageReceiveSize = 0;
  std::string ratioText;
};

struct LatencyDirection {
  bool figures = false;        // response pairs found: the chart shows and What If opens
  std::string minimum, maximum, average, contention;
  BarChartData chart;
  std::string totalPackets, duration, ratio, averageSendSize, averageReceiveSize;
  std::string notes;
};

// The notes text of a direction without response pairs.
std::string LatencyErrorText(std::uint16_t state);

// One direction of the latency window; fills `inputs` for the what-if window.
LatencyDirection LatencyFigures(ConversationResults& results, std::int32_t rangeFrom, std::int32_t rangeTo,
                                WhatIfInputs& inputs);

// The link speeds of the what-if table, kbit/s.
inline constexpr std::array<std::int32_t, 20> kLinkSpeedTable{32,    56,    64,     128,    224,   256,   384,
                                                              512,   768,   1024,   1536,   2048,  4000,  10000,
                                                              16000, 45000, 100000, 155520, 622080, 1000000};

struct WhatIfValues {
  int averageSend = 64, averageReceive = 64;
  int latency = 0, contention = 0;
  int sendRatio = 1, receiveRatio = 1;
  int users = 1, packetsPerTransaction = 2;
  int client = 0, host = 0;
  bool fullDuplex = true;
};

// The what-if values loaded from a direction's inputs (the ratio "S:R" gives the two ratios;
// a part with a decimal is rounded; packets per transaction = S + R). Sizes are held within
// 64..1518 on Ethernet and 18..18200 on Token Ring.
WhatIfValues LoadWhatIf(const WhatIfInputs& inputs, bool tokenRing);

// The what-if table: rows[0] the header, then 40 rows (full duplex: "Send" and "Receive" per
// link speed) or 20 ("Send/Rcv"), six columns each.
std::vector<std::array<std::string, 6>> WhatIfTable(const WhatIfValues& v);

}  // namespace tw
