// The problem, throughput, latency and what-if analyses' logic and the shared bar chart, on
// worked examples.

#include "expert/analysis/ConversationAnalyses.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ConversationAnalysesTest, ChartScaleTops) {
  struct Case { double largest; double top; } cases[] = {
      {0, 0.5}, {7, 7.5}, {9.99, 10}, {40, 45}, {999, 1000}, {1234, 1500}, {12345, 12345}, {-3, 0.5},
  };
  for (const auto& c : cases) {
    BarChartData chart;
    chart.values = {c.largest / 2, c.largest, 0, 0};
    EXPECT_DOUBLE_EQ(ChartScaleTop(chart), c.top) << c.largest;
  }
}

TEST(ConversationAnalysesTest, ChartGeometry) {
  BarChartData chart;
  chart.values = {10, 40, 0.2, 30};  // top 45
  ChartLayout l = LayOutChart(chart, 140, 130);
  EXPECT_EQ(l.axis, (std::array<int, 4>{33, 5, 138, 115}));
  EXPECT_EQ(l.tickY, (std::array<int, 2>{25, 70}));
  EXPECT_EQ(l.topLabel, "    45");
  EXPECT_EQ(l.halfLabel, "    22");
  // 0.2 of 45 is under two pixels: no bar.
  ASSERT_EQ(l.bars.size(), 3u);
  EXPECT_EQ(l.barIndex, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(l.bars[0].top, 130 - 13 - 20);
  EXPECT_EQ(l.bars[1].top, 130 - 13 - 80);
  EXPECT_EQ(l.bars[2].left, 35 + 72);
  EXPECT_EQ(l.bars[2].right, 35 + 72 + 23);
  EXPECT_EQ(l.bars[2].bottom, 130 - 14);
  BarChartData small;
  small.values = {1, 2, 3, 4};
  EXPECT_EQ(LayOutChart(small, 140, 130).topLabel, "4.5");
  EXPECT_TRUE(LayOutChart(BarChartData{}, 140, 130).bars.empty());
}

TEST(ConversationAnalysesTest, ProblemLinesInOrderAtMostFive) {
  ConversationProblemTally t;
  t.crcErrors = 2;
  t.tcpChecksumErrors = 1;
  t.retransmissions = 4;
  t.retransmittedBytes = 6000;
  t.retransmissionDelaySum = 4 * 250500;  // 250.5 ms each
  t.zeroWindows = 1;
  EXPECT_EQ(ProblemSummaryLines(t), (std::vector<std::string>{
                                        "2 DLC CRC error(s).",
                                        "1 TCP checksum error(s).",
                                        "4 transport retransmission(s) totalling 6,000 bytes.",
                                        "The average retransmission time is 250.50 milliseconds.",
                                        "1 zero window(s).",
                                    }));
  // A sixth line is dropped; the average retransmission time counts as a line.
  t.shortPackets = 1200;
  auto lines = ProblemSummaryLines(t);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "1,200 Short packet(s).");
  EXPECT_EQ(lines[4], "The average retransmission time is 250.50 milliseconds.");
  EXPECT_TRUE(ProblemSummaryLines(ConversationProblemTally{}).empty());
}

ConversationResults Throughput(std::int64_t packets) {
  ConversationResults r;
  r.throughputPackets = packets;
  r.throughputBytes = packets * 1000;
  r.payloadBytes = packets * 900;
  r.duration = 2'000'000;
  r.windowMin = 200'000;  // bytes per second
  r.windowMax = 800'000;
  return r;
}

TEST(ConversationAnalysesTest, ThroughputFigures) {
  ConversationResults r = Throughput(8);
  ThroughputDirection d = ThroughputFigures(r, 8, 1, false, 1, 40);
  ASSERT_TRUE(d.figures);
  EXPECT_EQ(d.totalPackets, "8");
  EXPECT_EQ(d.duration, "00:00:02");
  EXPECT_EQ(d.averageSize, "1,000");
  EXPECT_EQ(d.averagePayload, "900");
  EXPECT_EQ(d.overhead, " 10.00%");
  EXPECT_EQ(d.minimum, " 200.000");
  EXPECT_EQ(d.maximum, " 800.000");
  EXPECT_EQ(d.average, " 4.000");     // 8000 bytes over 2 s
  EXPECT_EQ(d.contention, " 796.000");
  EXPECT_EQ(d.notes, "8 packets included in the throughput analysis over the range 1 to 40.");
  EXPECT_DOUBLE_EQ(r.windowMax, 800);  // written back in kilobytes per second

  // Kilobits: every figure eight times.
  ConversationResults bits = Throughput(8);
  ThroughputDirection k = ThroughputFigures(bits, 8, 8, false, 1, 40);
  EXPECT_EQ(k.maximum, " 6,400.000");
  EXPECT_DOUBLE_EQ(k.chart.values[2], 32);

  ConversationResults few = Throughput(1);
  ThroughputDirection f = ThroughputFigures(few, 8, 1, true, 1, 40);
  EXPECT_FALSE(f.figures);
  EXPECT_EQ(f.totalBytes, "1,000");
  EXPECT_EQ(f.notes,
            "There is only 1 packet from the destination to the source.  A minimum of 8 is required for throughput "
            "analysis. This can be adjusted in the Packet Sample Window setting.");
  ConversationResults none = Throughput(0);
  EXPECT_EQ(ThroughputFigures(none, 8, 1, true, 1, 40).notes, "There are no packets to analyze from destination to source.");

  // Frames arriving faster than the line speed lets a window measure them: the average (8000
  // bytes in 1 ms) is above every window's, and the maximum is the average, never below it.
  ConversationResults fast = Throughput(8);
  fast.duration = 1000;
  ThroughputDirection q = ThroughputFigures(fast, 8, 1, false, 1, 40);
  EXPECT_EQ(q.average, " 8,000.000");
  EXPECT_EQ(q.maximum, " 8,000.000");
  EXPECT_EQ(q.contention, " 0.000");
  EXPECT_DOUBLE_EQ(fast.windowMax, 8000);
}

TEST(ConversationAnalysesTest, LatencyFiguresAndWhatIfInputs) {
  ConversationResults r;
  r.responseCount = 4;
  r.responseMin = 1000;   // µs
  r.responseMax = 9000;
  r.responseSum = 16000;
  r.forwardPackets = 6;
  r.forwardBytes = 600;
  r.reversePackets = 2;
  r.reverseBytes = 3000;
  r.duration = 400'000;
  WhatIfInputs in;
  LatencyDirection d = LatencyFigures(r, 5, 90, in);
  ASSERT_TRUE(d.figures);
  EXPECT_EQ(d.minimum, " 1.000");
  EXPECT_EQ(d.maximum, " 9.000");
  EXPECT_EQ(d.average, " 4.000");
  EXPECT_EQ(d.contention, " 3.000");
  EXPECT_EQ(d.totalPackets, "8");
  EXPECT_EQ(d.duration, "< 00:00:01");
  EXPECT_EQ(d.ratio, "3:1");
  EXPECT_EQ(d.averageSendSize, "100");
  EXPECT_EQ(d.averageReceiveSize, "1,500");
  EXPECT_EQ(d.notes, "4 packet pair included in the latency analysis over the range 5 to 90.");
  EXPECT_DOUBLE_EQ(in.contention, 3);

  WhatIfValues v = LoadWhatIf(in, false);
  EXPECT_EQ(v.sendRatio, 3);
  EXPECT_EQ(v.receiveRatio, 1);
  EXPECT_EQ(v.packetsPerTransaction, 4);
  EXPECT_EQ(v.latency, 1);
  EXPECT_EQ(v.averageSend, 100);
  EXPECT_EQ(v.averageReceive, 1500);
  EXPECT_EQ(LoadWhatIf(WhatIfInputs{0, 0, 0, 30, 20000, "1:2.5"}, false).averageSend, 64);
  EXPECT_EQ(LoadWhatIf(WhatIfInputs{0, 0, 0, 30, 20000, "1:2.5"}, true).averageReceive, 18200);
  EXPECT_EQ(LoadWhatIf(WhatIfInputs{0, 0, 0, 30, 20000, "1:2.5"}, true).receiveRatio, 3);

  ConversationResults oneWay;
  oneWay.state = kConversationOneWay;
  LatencyDirection e = LatencyFigures(oneWay, 1, 2, in);
  EXPECT_FALSE(e.figures);
  EXPECT_EQ(e.notes, "Unable to analyze latency.  Packets are one-way.");
}

TEST(ConversationAnalysesTest, WhatIfTable) {
  WhatIfValues half;
  half.fullDuplex = false;
  half.averageSend = half.averageReceive = 100;
  auto rows = WhatIfTable(half);
  ASSERT_EQ(rows.size(), 21u);
  // 64 kbit/s, S = R = 1, 100-byte packets, no delay: 80 packets per second at 100 %.
  EXPECT_EQ(rows[3][0], "Send/Rcv");
  EXPECT_EQ(rows[3][1], "64,000");
  EXPECT_EQ(rows[3][2], "8,000");
  EXPECT_EQ(rows[3][3], " 80.00");
  EXPECT_EQ(rows[3][4], "100.00%");
  EXPECT_EQ(rows[3][5], "0.025000");
  // 10000 kbit/s adds 20 bytes of framing; 16000 and 4000 do not.
  EXPECT_EQ(rows[14][1], "10,000,000");
  EXPECT_EQ(rows[14][3], "10416.67");   // 1 / (240 x 0.5 / 1,250,000)
  EXPECT_EQ(rows[15][3], "20000.00");   // 1 / (200 x 0.5 / 2,000,000)

  WhatIfValues full = half;
  full.fullDuplex = true;
  full.latency = 10;
  auto frows = WhatIfTable(full);
  ASSERT_EQ(frows.size(), 41u);
  EXPECT_EQ(frows[1][0], "Send");
  EXPECT_EQ(frows[2][0], "Receive");
  EXPECT_EQ(frows[2][1], "");
  // 32 kbit/s: 100 / 4000 s on the line + 10 ms: 28.57 packets per second each way.
  EXPECT_EQ(frows[1][3], " 28.57");
  EXPECT_EQ(frows[2][5], "0.070000");
}

}  // namespace
}  // namespace tw
