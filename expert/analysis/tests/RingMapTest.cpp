// The ring map's placement, labels, colours and fault-domain lines.

#include "expert/analysis/RingMap.h"

#include <gtest/gtest.h>

#include "expert/testing/TextMetricsTesting.h"

namespace tw {
namespace {

using test::FixedMetrics;

TEST(RingMapTest, SlotsFollowTheCircleClockwise) {
  FixedMetrics m;
  struct Case { int stations; std::vector<int> slots; } cases[] = {
      {1, {1}}, {2, {1, 2}}, {3, {2, 3, 6}}, {4, {2, 3, 6, 7}}, {5, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    RingLayoutResult l = RingLayout(c.stations, 400, 300, 80, m);
    EXPECT_EQ(RingStationSlots(l, c.stations), c.slots) << c.stations;
  }
  // Five stations: 9 o'clock, upper left, upper right, 3 o'clock, lower right.
  RingLayoutResult l = RingLayout(5, 400, 300, 80, m);
  EXPECT_EQ(l.cx, 200);
  EXPECT_EQ(l.radius, 114);  // 200 - 80 - 6
  EXPECT_EQ(l.slots[1], (std::array<std::int16_t, 2>{-114, 0}));
  EXPECT_LT(l.slots[2][0], 0);
  EXPECT_LT(l.slots[2][1], 0);
  EXPECT_GT(l.slots[3][0], 0);
  EXPECT_LT(l.slots[3][1], 0);
  EXPECT_EQ(l.slots[4], (std::array<std::int16_t, 2>{114, 0}));
  EXPECT_GT(l.slots[5][0], 0);
  EXPECT_GT(l.slots[5][1], 0);
  // Two stations at the leftmost and rightmost points.
  RingLayoutResult two = RingLayout(2, 400, 300, 80, m);
  EXPECT_EQ(two.slots[1][0], -two.slots[2][0]);
  // A tiny area: the font goes down, never below 4 points.
  EXPECT_GE(RingLayout(180, 60, 40, 10, m).pointSize, 4);
}

TEST(RingMapTest, OverflowStationsShareTheLastSlot) {
  FixedMetrics m;
  RingLayoutResult l = RingLayout(181, 800, 800, 80, m);
  std::vector<int> slots = RingStationSlots(l, 181);
  EXPECT_EQ(slots[178], 179);
  EXPECT_EQ(slots[179], 180);
  EXPECT_EQ(slots[180], 180);
}

class RingMapPaintTest : public ::testing::Test {
 protected:
  std::unique_ptr<TracewiseAnalysis> a = std::make_unique<TracewiseAnalysis>();
  FixedMetrics m;
  void SetUp() override { ResetModel(*a); }
  void Entry(int i, std::uint8_t last, std::uint8_t flags, std::uint8_t seen) {
    RingPollEntry& e = a->ringPollTable.entries[static_cast<std::size_t>(i)];
    e.address = Address6::From(std::array<std::uint8_t, 6>{0x10, 0, 0x5A, 0, 0, last});
    e.flags = flags;
    e.seenThisCycle = seen;
    a->ringPollTable.count = std::max(a->ringPollTable.count, i);
  }
};

TEST_F(RingMapPaintTest, CaptionsLabelsAndColours) {
  EXPECT_EQ(PaintRingMap(*a, 400, 300, {}, m).caption, "(There is no ring poll in the trace file)");
  Entry(1, 1, 0x01, 1);  // active monitor
  RingMapPicture one = PaintRingMap(*a, 400, 300, {}, m);
  EXPECT_EQ(one.caption, "(There is only one station in the ring poll)");
  ASSERT_EQ(one.labels.size(), 1u);
  EXPECT_EQ(one.labels[0].x, one.layout.cx - one.layout.radius);  // the leftmost point
  EXPECT_EQ(one.labels[0].colour, RingColour::Aqua);
  Entry(2, 2, 0x02, 0);  // a deinserted former active monitor: shadow, not teal
  Entry(3, 3, 0x02, 1);
  RingMapPicture p = PaintRingMap(*a, 400, 300, {}, m);
  EXPECT_EQ(p.caption, "(Downstream neighbors are clockwise)");
  EXPECT_EQ(p.labels[1].colour, RingColour::Shadow);
  EXPECT_EQ(p.labels[2].colour, RingColour::Teal);
  EXPECT_EQ(p.labels[0].text, "10005A000001");
  // A label left of the centre ends 5 pixels before its point.
  EXPECT_EQ(p.labels[0].textLeft, p.labels[0].x - m.Width("10005A000001", p.layout.pointSize) - 5);
  EXPECT_EQ(a->ringPollTable.entries[1].x, p.labels[0].x);
}

TEST_F(RingMapPaintTest, StationErrorColoursAndFaultDomains) {
  Entry(1, 1, 0, 1);
  Entry(2, 2, 0, 1);
  Entry(3, 3, 0, 1);
  TMACInfo toFirst;
  toFirst.upstreamNeighbour = a->ringPollTable.entries[1].address;
  toFirst.softErrors[5] = 1;  // internal
  toFirst.softErrors[6] = 2;  // line
  TMACInfo toOutsider;
  toOutsider.upstreamNeighbour = Address6::From(std::array<std::uint8_t, 6>{0x10, 0, 0x5A, 0, 0, 9});
  toOutsider.softErrors[8] = 1;  // congestion
  toOutsider.softErrors[6] = 1;
  a->AnalysisHeadList.Append(TDLCPeer{});  // index 0 is never a soft-error record (0 = none)
  const std::int32_t i1 = a->AnalysisHeadList.Append(toFirst);
  const std::int32_t i2 = a->AnalysisHeadList.Append(toOutsider);
  a->AnalysisHeadList.TryGet<TMACInfo>(i1)->next = i2;
  a->ringPollTable.entries[2].firstMacInfo = i1;
  RingMapPicture p = PaintRingMap(*a, 400, 300, {.stationErrors = true, .lineErrors = true}, m);
  EXPECT_EQ(p.labels[1].colour, RingColour::Red);  // internal errors win over congestion
  EXPECT_EQ(p.labels[0].colour, RingColour::Text);
  // One line: station 2 to its neighbour 1; the neighbour outside the ring poll gets none.
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.lines[0].x1, p.labels[1].x);
  EXPECT_EQ(p.lines[0].x2, p.labels[0].x);
  EXPECT_TRUE(PaintRingMap(*a, 400, 300, {.stationErrors = true, .lineErrors = false}, m).lines.empty());
}

}  // namespace
}  // namespace tw
