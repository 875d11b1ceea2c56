// The toolbox window's selection handed to the problem, throughput, latency and what-if
// windows, over a client/server exchange decoded by the real decoder.

#include "expert/analysis/AnalysisWindowModels.h"

#include <gtest/gtest.h>

#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {

class AnalysisWindowsTest : public DecoderFixture {
 protected:
  // Ten requests of 100 bytes, each answered 20 ms later with 1000 bytes, 100 ms apart; the
  // fourth request is sent twice (a retransmission 30 ms later).
  void Exchange() {
    std::uint32_t c = 1000, s = 1;
    for (int i = 0; i < 10; ++i) {
      ClientServerTcp(true, c, s, 100, 100'000);
      if (i == 3) ClientServerTcp(true, c, s, 100, 30'000);
      c += 100;
      ClientServerTcp(false, s, c, 1000, 20'000);
      s += 1000;
    }
    a->framesRead = counter;
    MarkAllServerDirections(*a, a->netTree.root());
  }
  ToolboxModel toolbox;
};

TEST_F(AnalysisWindowsTest, ToolboxListsPreselectionAndSwap) {
  Exchange();
  toolbox.Refill(*a, false);
  EXPECT_EQ(toolbox.sources(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(toolbox.destinations(), (std::vector<std::string>{"10.0.0.2"}));
  ASSERT_EQ(toolbox.applications().size(), 1u);

  ToolboxPreselection p;
  p.clientText = "10.0.0.2";
  p.serverText = "10.0.0.1";
  ASSERT_TRUE(toolbox.Preselect(*a, p));
  EXPECT_EQ(toolbox.source(), 1);
  EXPECT_EQ(toolbox.destination(), 0);
  p.clientText = "10.0.0.9";
  EXPECT_FALSE(toolbox.Preselect(*a, p));
  EXPECT_EQ(toolbox.source(), 1);  // a failed preselection changes nothing

  ASSERT_TRUE(toolbox.CanSwap(*a));
  ASSERT_TRUE(toolbox.Swap(*a));
  EXPECT_EQ(toolbox.source(), 0);
  ASSERT_TRUE(toolbox.Select(*a));
  EXPECT_EQ(toolbox.selection().sourceText, "10.0.0.1");
  EXPECT_EQ(toolbox.selection().destinationText, "10.0.0.2");
  EXPECT_FALSE(toolbox.selection().noReverseDirection);
}

TEST_F(AnalysisWindowsTest, TheSelectionReachesEveryAnalysis) {
  Exchange();
  toolbox.Refill(*a, false);
  ASSERT_TRUE(toolbox.Select(*a));
  ConversationSelection& s = toolbox.selection();

  // Latency: ten request/response pairs of 20 ms (the retransmission answers nothing).
  LatencyWindow lw = RunLatencyAnalysis(*a, s, true, LatencyMeasure::All);
  ASSERT_TRUE(lw.forward.figures);
  EXPECT_EQ(lw.forward.minimum, " 20.000");
  // Without the local media time: less the 1058-byte reply's 0.846 ms on the 10 Mbit/s line.
  EXPECT_EQ(RunLatencyAnalysis(*a, s, false, LatencyMeasure::All).forward.minimum, " 19.154");
  EXPECT_EQ(lw.forwardHeading, "Sender: 10.0.0.1  Responder: 10.0.0.2");
  EXPECT_EQ(lw.caption, "Detailed Latency Analysis for " + s.appText);
  EXPECT_EQ(lw.forward.ratio, "1.1:1");
  std::string copy = LatencyCopyText(lw, s, false);
  EXPECT_EQ(copy.substr(0, copy.find("\r\n")), "Latency Analysis for " + s.appText + ".  Sender: 10.0.0.1 Responder: 10.0.0.2");
  EXPECT_NE(copy.find("Minimum \t 20.000\r\n"), std::string::npos);
  // Only large responses: the server's 1000-byte replies qualify, the small ones would not.
  EXPECT_TRUE(RunLatencyAnalysis(*a, s, false, LatencyMeasure::LargeResponses).forward.figures);
  EXPECT_FALSE(RunLatencyAnalysis(*a, s, false, LatencyMeasure::SmallResponses).forward.figures);

  // Throughput runs both directions and leaves the selection as it was.
  const ConversationSelection before = s;
  ThroughputWindow tw = RunThroughputAnalysis(*a, s, 4, 8);
  EXPECT_TRUE(tw.reverseRun);
  EXPECT_EQ(s.source, before.source);
  EXPECT_EQ(s.forwardTransHead, before.forwardTransHead);
  EXPECT_EQ(tw.unitCaption, "Throughput (in KBits/Second)");
  EXPECT_EQ(tw.forwardHeading, "From 10.0.0.1 to 10.0.0.2");
  EXPECT_EQ(tw.reverseHeading, "From 10.0.0.2 to 10.0.0.1");
  EXPECT_TRUE(tw.forward.figures);
  EXPECT_TRUE(tw.reverse.figures);
  EXPECT_EQ(tw.reverse.totalPackets, "10");
  EXPECT_EQ(ThroughputCopyText(tw, s, true).substr(0, 60), ("Throughput Analysis for " + s.appText + " from 10.0.0.2 to 10.0.0.1").substr(0, 60));
  EXPECT_EQ(RunThroughputAnalysis(*a, s, 99, 1).unitCaption, "Throughput (in KBytes/Second)");

  // Problem: the tallies of the toolbox's latest drawing.
  const Ribbon& r = toolbox.Draw(*a, RibbonOptions{});
  EXPECT_EQ(r.forward.retransmissions, 1);
  ProblemWindow pw = RunProblemAnalysis(*a, s, r);
  EXPECT_EQ(pw.caption, "Problem Analysis for " + s.appText);
  ASSERT_FALSE(pw.forward.empty());
  EXPECT_EQ(pw.forward[0].substr(0, 2), "1 ");
  EXPECT_TRUE(pw.reverse.empty());
  EXPECT_TRUE(RunProblemAnalysis(*a, s, Ribbon{}).forward.empty());

  // What-if from the latency window's forward direction, then the user's values held in range.
  WhatIfWindow wi = LoadWhatIfWindow(lw, s, true, false);
  EXPECT_EQ(wi.values.latency, 20);
  EXPECT_EQ(wi.values.sendRatio, 1);
  EXPECT_EQ(wi.table.size(), 41u);
  wi.values.sendRatio = 0;
  wi.values.users = -3;
  wi.values.averageSend = 5;
  wi.values.packetsPerTransaction = 0;
  wi.values.fullDuplex = false;
  RefillWhatIf(wi, false);
  EXPECT_EQ(wi.values.sendRatio, 1);
  EXPECT_EQ(wi.values.users, 1);
  EXPECT_EQ(wi.values.averageSend, 64);
  EXPECT_EQ(wi.values.packetsPerTransaction, 2);
  ASSERT_EQ(wi.table.size(), 21u);
  EXPECT_EQ(WhatIfCopyText(wi, 0, 1, 1, 2), "Bits/Sec\tBytes/Sec\r\n" + wi.table[1][1] + "\t" + wi.table[1][2]);
}

TEST(ServerGridSortTest, DurationsUnderASecondComeFirstAndKeepTheirText) {
  GridModel g(15, 5, 0, 1);
  const char* durations[] = {"00:00:05", "< 00:00:01", "00:01:00", "< 00:00:01"};
  const char* bytes[] = {"1,200", "950", "20", "10,000"};
  for (int r = 1; r <= 4; ++r) {
    g.SetCell(11, r, durations[r - 1]);
    g.SetCell(10, r, bytes[r - 1]);
    g.SetRowTag(r, r);
  }
  ASSERT_TRUE(SortServerGrid(g, 11, false));
  EXPECT_EQ(g.Cell(11, 1), "< 00:00:01");
  EXPECT_EQ(g.Cell(11, 2), "< 00:00:01");
  EXPECT_EQ(g.Cell(11, 3), "00:00:05");
  EXPECT_EQ(g.RowTag(4), 3);  // the row's conversation travels with it
  EXPECT_FALSE(SortServerGrid(g, 11, false));
  ASSERT_TRUE(SortServerGrid(g, 10, true));  // bytes as numbers
  EXPECT_EQ(g.Cell(10, 1), "10,000");
  EXPECT_EQ(g.Cell(10, 4), "20");
}

}  // namespace
}  // namespace tw::test
