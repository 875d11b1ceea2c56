// The DLC error page: collision ranking, notes, soft-error lists and both reports, on models
// set up station by station.

#include "expert/analysis/DlcErrorPage.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

class DlcErrorPageTest : public ::testing::Test {
 protected:
  std::unique_ptr<TracewiseAnalysis> a = std::make_unique<TracewiseAnalysis>();
  void SetUp() override { ResetModel(*a); }

  DlcTree::Node* Station(std::uint8_t last, std::int32_t sent, std::uint16_t after) {
    const std::array<std::uint8_t, 6> key{0x00, 0x00, 0xC0, 0x00, 0x00, last};
    DlcTree::Node* n = InsertDlcNode(*a, key);
    n->data.role = 1;
    n->data.framesSent = sent;
    n->data.framesAfterFragment = after;
    return n;
  }
};

TEST_F(DlcErrorPageTest, CollisionRankingAndNotes) {
  Station(1, 9, 9);     // under 10 frames: never ranked
  Station(2, 10, 1);    // 10 %
  Station(3, 50, 5);    // 10 %, 50 frames: suspect
  Station(4, 49, 10);   // 20 %, 49 frames: no note
  Station(5, 100, 3);   // 3 %
  Station(6, 100, 2);   // 2 %
  Station(7, 100, 30);  // 30 %: first
  a->frameClassTable[17].count = 4;
  FrameErrorPage p = AnalyzeFrameErrors(*a, false);
  EXPECT_EQ(p.sources, (std::array<std::string, 5>{"0000C0000007", "0000C0000004", "0000C0000002", "0000C0000003",
                                                    "0000C0000005"}));
  EXPECT_EQ(p.percent, (std::array<std::int32_t, 5>{30, 20, 10, 10, 3}));  // equal shares: the earlier first
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "DLC source 0000C0000007 is suspect for high collision rates when transmitting.",
                         "DLC source 0000C0000003 is suspect for high collision rates when transmitting."}));
  a->ouiTable.Add(std::array<std::uint8_t, 3>{0x00, 0x00, 0xC0}, "WDigit");
  a->dlcTree.ForEachInOrder([](DlcTree::Node& n) { n.data.vendorIndex = 1; });
  EXPECT_EQ(AnalyzeFrameErrors(*a, true).sources[0], "WDigit000007");
  EXPECT_EQ(FrameErrorReport(p).substr(0, 21), "Frame Error Summary\r\n");
  EXPECT_NE(FrameErrorReport(p).find("0000C0000007\t100\t30\t30%\r\n"), std::string::npos);
}

TEST_F(DlcErrorPageTest, EthernetNotesWithoutFragments) {
  EXPECT_EQ(AnalyzeFrameErrors(*a, false).notes[0], "No frame errors or collision fragments to analyze in trace file.");
  a->frameClassTable[14].count = 2;
  EXPECT_EQ(AnalyzeFrameErrors(*a, false).notes[0], "No collision fragments to analyze in trace file.");
  const std::string report = FrameErrorReport(AnalyzeFrameErrors(*a, false));
  EXPECT_NE(report.find("Bad FCS \t2\r\n"), std::string::npos);
  EXPECT_NE(report.find("\t0\t0\t0%\r\n"), std::string::npos);  // empty slots too
}

TEST_F(DlcErrorPageTest, SoftErrorsPerNeighbourAndRingPollEntries) {
  a->macFrames = 3;
  EXPECT_EQ(AnalyzeMacFrames(*a, false).notes, "No Media Access Control (MAC) error report frames in trace to analyze.");
  // A station with line errors reported against two upstream neighbours.
  DlcTree::Node* s = Station(9, 20, 0);
  TMACInfo first;
  first.upstreamNeighbour = Address6::From(std::array<std::uint8_t, 6>{0x10, 0, 0x5A, 0, 0, 1});
  first.softErrors[6] = 3;
  TMACInfo second;
  second.upstreamNeighbour = Address6::From(std::array<std::uint8_t, 6>{0x10, 0, 0x5A, 0, 0, 2});
  second.softErrors[6] = 1200;
  second.softErrors[2] = 1;  // burst, but the station's kinds do not name it
  a->AnalysisHeadList.Append(TDLCPeer{});  // index 0 is never a soft-error record (0 = none)
  const std::int32_t i1 = a->AnalysisHeadList.Append(first);
  const std::int32_t i2 = a->AnalysisHeadList.Append(second);
  a->AnalysisHeadList.TryGet<TMACInfo>(i1)->next = i2;
  s->data.softErrorKinds = 0x040;
  s->data.firstMacInfo = i1;
  s->data.vendorIndex = 0;
  a->softErrorTotals[6].sum = 1203;
  a->ringPollTable.count = 1;
  a->ringPollTable.entries[1].address = s->key;
  SoftErrorPage p = AnalyzeMacFrames(*a, false);
  EXPECT_EQ(p.lists[6], (std::vector<std::string>{"*0000C0000009/10005A000001/3", "*0000C0000009/10005A000002/1,200"}));
  EXPECT_EQ(p.stations[6], 2);
  EXPECT_TRUE(p.lists[2].empty());
  EXPECT_EQ(p.multipleNeighbours, 1);
  EXPECT_EQ(p.notes, "1 station (marked by an *) has had multiple upstream neighbors.");
  EXPECT_EQ(a->ringPollTable.entries[1].firstMacInfo, i1);
  const std::string report = RingErrorReport(p);
  EXPECT_NE(report.find("Line Error\t1,203\t2\t*0000C0000009/10005A000001/3\r\n\t\t\t*0000C0000009/10005A000002/1,200\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("Token Error\t0\t0\t\r\n"), std::string::npos);  // an empty list ends in a TAB

  a->macFrames = 0;
  EXPECT_EQ(AnalyzeMacFrames(*a, false).notes, "No Media Access Control (MAC) frames in trace to analyze.");
}

}  // namespace
}  // namespace tw
