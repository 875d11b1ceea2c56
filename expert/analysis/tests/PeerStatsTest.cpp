// The station and network statistics windows' models: column order, rows, Select Stations,
// sort and copy, and the peer maps' placement, lines, keys and right-click hits, over traffic
// decoded by the real decoder.

#include "expert/analysis/PeerStats.h"

#include <gtest/gtest.h>

#include "expert/testing/TextMetricsTesting.h"

#include <cmath>

#include "expert/testing/DecoderTestSupport.h"

namespace tw::test {
namespace {


std::string KeyOf(const Mac& m) { return std::string(m.begin(), m.end()); }

TEST(ColumnOrderTest, UnusableOrdersFallBackToTheDefault) {
  const std::vector<int> identity{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case { const char* text; std::vector<int> expected; } cases[] = {
      {"1,2,3,4,5,6,7,8,9,10,11", identity},
      {"2,1,3,4,5,6,7,8,9,10,11", {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"11,2,3,4,5,6,7,8,9,10,1", {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {"1,2,3,4,5,6,7,8,9,10", identity},            // ten items (and another length)
      {"1,2,3,4,5,6,7,8,9,1,2,3,4", identity},       // thirteen items
      {"1,2,3,4,5,6,7,8,9,10,1x", identity},         // not a number
      {"0,2,3,4,5,6,7,8,9,10,11", identity},         // 0: left of the grid
      {"1,2,3,4,5,6,7,8,9,10,99", identity},         // beyond the grid (and another length)
      {"1,1,3,4,5,6,7,8,9,10,11", identity},         // repeated: two columns in one cell
      {"", identity},
      {"1,2,3,4,5,6,7,8,9,0,1,", identity},          // empty last item
  };
  for (const auto& c : cases) {
    ColumnOrder o = ParseColumnOrder(c.text, 11, 12);
    EXPECT_EQ(o.gridColumn, c.expected) << c.text;
    if (c.expected == identity) {
      EXPECT_EQ(o.text, "1,2,3,4,5,6,7,8,9,10,11") << c.text;
    }
  }
  const char* ini = "[Other]\nColumnOrder=9\n; note\n[ stationstats ]\r\n columnorder = 2,1,3\r\n";
  EXPECT_EQ(IniValue(ini, "StationStats", "ColumnOrder", "d"), "2,1,3");
  EXPECT_EQ(IniValue(ini, "NetworkStatisticsForm", "ColumnOrder", "d"), "d");
  EXPECT_EQ(ParseColumnOrder("1,2,3", 9, 10).gridColumn, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(StatsGridTest, SortsNumbersAndTextCarryingTheStationsAndCopiesWithHeadings) {
  static constexpr std::array<StatsColumn, 3> columns{{{"Address", 0}, {"Bytes", 1}, {"Share", 1}}};
  StatsGrid g;
  g.Reset(columns, {false, true, true});
  auto station = [](std::string a, std::string b, std::string c, std::string key) {
    return StatsStation{{std::move(a), std::move(b), std::move(c)}, true, std::move(key)};
  };
  g.stations = {station("b", "1,200", "12%", "kb"), station("a", "950", "3.5%", "ka"),
                station("c", "junk", "100.00%", "kc"), station("hidden", "1", "0%", "kh")};
  g.stations[3].shown = false;
  g.Show({0, 1, 2});
  auto keys = [&] {
    std::vector<std::string> out;
    for (int r = 1; r <= g.shownRows(); ++r) out.push_back(g.StationAt(r)->key);
    return out;
  };

  EXPECT_TRUE(g.Sort(1, false));
  EXPECT_EQ(keys(), (std::vector<std::string>{"kc", "ka", "kb"}));  // junk is 0
  EXPECT_EQ(g.RowOf("kb"), 3);
  EXPECT_EQ(g.RowOf("kh"), 0);
  EXPECT_FALSE(g.Sort(1, false));  // repeated: nothing to do
  EXPECT_TRUE(g.Sort(0, true));
  EXPECT_EQ(g.cells().Cell(0, 1), "c");
  EXPECT_TRUE(g.Sort(2, false));
  EXPECT_EQ(keys(), (std::vector<std::string>{"ka", "kb", "kc"}));  // 3.5 < 12 < 100

  g.cells().Select({1, 1, 2, 2});
  EXPECT_EQ(g.cells().CopyText(), "Bytes\tShare\r\n950\t3.5%\r\n1,200\t12%");  // with the headings

  // Select Stations: the chosen rows keep their grid order, a newly chosen one follows.
  g.Choose({"hidden", "b", "a"}, 0);
  EXPECT_EQ(keys(), (std::vector<std::string>{"ka", "kb", "kh"}));
  EXPECT_EQ(g.Texts(false, 0), std::vector<std::string>{"c"});
  EXPECT_TRUE(g.Sort(2, false));  // the record of the last sort went with the refill
}

TEST(PeerMapTest, LinesWithSeveralColoursAreDrawnInTwiceAsManyPieces) {
  MapLine line{0, 0, 10, 5, 2, {MapColour::Red, MapColour::Aqua}};
  std::vector<MapPiece> pieces = LinePieces(line);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].x2, 3);  // 2.5 rounds away from zero
  EXPECT_EQ(pieces[0].y2, 1);
  EXPECT_EQ(pieces[1].colour, MapColour::Aqua);
  EXPECT_EQ(pieces[2].colour, MapColour::Red);
  EXPECT_EQ(pieces[3].x2, 10);
  EXPECT_EQ(pieces[3].y2, 5);
  EXPECT_EQ(LinePieces({0, 0, 4, 4, 1, {MapColour::Blue}}).size(), 1u);
  EXPECT_TRUE(LinePieces({0, 0, 4, 4, 1, {}}).empty());
}

class StationStatsTest : public DecoderFixture {
 protected:
  const Mac kA = MacOf(1), kB = MacOf(2), kC = MacOf(3);
  void Udp(const Mac& from, const Mac& to, std::uint8_t ipFrom, std::uint8_t ipTo, std::size_t payload) {
    Feed(EthernetIp(to, from, IpDatagram(IpOf(ipFrom), IpOf(ipTo), 17, UdpDatagram(5000, 53, payload))));
  }
  void Traffic() {
    for (int i = 0; i < 4; ++i) Udp(kA, kB, 1, 2, 100);
    for (int i = 0; i < 2; ++i) Udp(kB, kA, 2, 1, 300);
    Udp(kA, kBroadcast, 1, 255, 50);
    Udp(kC, kB, 3, 2, 20);
    a->framesRead = counter;
  }
  FixedMetrics m;
  StationStatsModel model;
  const StatsStation* RowFor(const Mac& mac) {
    const int row = model.grid().RowOf(KeyOf(mac));
    return row ? model.grid().StationAt(row) : nullptr;
  }
  std::vector<std::string> LabelKeys(const PeerMapPicture& p) {
    std::vector<std::string> out;
    for (const auto& l : p.labels) out.push_back(l.key);
    return out;
  }
};

TEST_F(StationStatsTest, RowsFollowTheColumnOrderAndSelectStationsKeepsOnlyTheChosen) {
  Traffic();
  a->sampleCount = 1;
  model.Refill(*a, "1,2,3,4,5,6,7,8,9,10,11");
  ASSERT_EQ(model.grid().shownRows(), 3);  // the broadcast address never sent
  ASSERT_NE(RowFor(kA), nullptr);
  const StatsStation row = *RowFor(kA);
  const StatsStation* ra = &row;
  const DlcStationNode& sa = Station(kA)->data;
  EXPECT_EQ(ra->cells[0], "02005E000001");
  EXPECT_EQ(ra->cells[3], "2");                               // B and the broadcast address
  EXPECT_EQ(ra->cells[4], "7");                               // 5 sent, 2 received
  EXPECT_EQ(ra->cells[7], std::to_string(sa.bytesSent / 5));
  EXPECT_EQ(ra->cells[9], "1");
  EXPECT_EQ(ra->cells[10], "2.5:1");
  char util[32];
  std::snprintf(util, sizeof util, "%3.2f%%", (5.0 * 20 + static_cast<double>(sa.bytesSent)) * 100 / 1250000);
  EXPECT_EQ(ra->cells[6], util);
  EXPECT_EQ(RowFor(kC)->cells[8], "0");                       // C never received

  // Addresses and encapsulations swap grid columns; the headings stay in logical order.
  model.Refill(*a, "2,1,3,4,5,6,7,8,9,10,11");
  EXPECT_EQ(RowFor(kA)->cells[1], "02005E000001");
  EXPECT_EQ(RowFor(kA)->cells[0], ra->cells[1]);
  EXPECT_EQ(model.grid().cells().Cell(0, 0), "Source Address");

  // Select Stations with two rows: only those are shown, at the top, and only they send on the map.
  model.Refill(*a, "");
  model.SelectStations(*a, {"02005E000002", "02005E000003"});
  EXPECT_EQ(model.grid().shownRows(), 2);
  EXPECT_EQ(model.grid().StationAt(1)->key, KeyOf(kB));
  EXPECT_EQ(model.grid().StationAt(2)->key, KeyOf(kC));
  EXPECT_EQ(model.grid().Texts(false, 0), (std::vector<std::string>{"02005E000001"}));
  EXPECT_FALSE(Station(kA)->data.role & 2);
  PeerMapPicture p = model.Paint(*a, 500, 400, m);
  EXPECT_EQ(LabelKeys(p), (std::vector<std::string>{KeyOf(kA), KeyOf(kB), KeyOf(kC)}));  // A only as B's peer
  EXPECT_EQ(p.lines.size(), 2u);                                                          // B->A, C->B
}

TEST_F(StationStatsTest, PlacementFiltersAndRightClick) {
  Traffic();
  model.Refill(*a, "");
  PeerMapPicture p = model.Paint(*a, 500, 400, m);
  EXPECT_EQ(p.placed, 4);
  EXPECT_EQ(p.keyGroupHeight, 123);
  EXPECT_EQ(p.keys[0].text, "LLC");
  // Every line of this IP-only trace is "Etype" (aqua); A->B carries 4 of 8 frames plus 2 back: width 3.
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines[0].colours, std::vector<MapColour>{MapColour::Aqua});
  EXPECT_EQ(p.lines[0].width, 3);

  // Broadcast: only A's line to the broadcast address; B and C have no group peers.
  model.destination = DestinationFilter::Broadcast;
  p = model.Paint(*a, 500, 400, m);
  EXPECT_EQ(LabelKeys(p), (std::vector<std::string>{KeyOf(kA), KeyOf(kBroadcast)}));
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.labels[1].sent, false);

  // A sender whose average frame is 17 bytes or less is not placed by itself.
  model.destination = DestinationFilter::All;
  DlcStationNode& c = Station(kC)->data;
  c.bytesSent = 17 * c.framesSent;
  p = model.Paint(*a, 500, 400, m);
  EXPECT_EQ(LabelKeys(p), (std::vector<std::string>{KeyOf(kA), KeyOf(kB), KeyOf(kBroadcast)}));

  // A right click strictly inside a label hits it; its row is found; the broadcast label
  // (never sent) is not hit, nor the label's edge.
  const MapLabel& la = p.labels[0];
  EXPECT_EQ(HitLabel(p, la.left + 1, la.top + 2), &la);
  EXPECT_EQ(HitLabel(p, la.left, la.top + 2), nullptr);
  EXPECT_EQ(HitLabel(p, la.left + 1, la.top + 1), nullptr);
  const MapLabel& lb = p.labels[2];
  EXPECT_EQ(HitLabel(p, lb.left + 1, lb.top + 2), nullptr);
  const int rowA = model.grid().RowOf(KeyOf(kA));
  EXPECT_EQ(model.ShowStatistics(la), rowA);
  EXPECT_EQ(model.grid().highlighted, rowA);
  EXPECT_EQ(model.grid().cells().RowColor(rowA), 0xFFFF00u);
  EXPECT_EQ(model.StatisticsRowFor(lb), 0);

  // The yellow row goes with its station through sorts in both directions, and the next
  // "&Statistics" leaves one yellow row, the new station's.
  StatsGrid& grid = model.grid();
  auto yellowKeys = [&grid] {
    std::vector<std::string> out;
    for (int r = 1; r < grid.cells().RowCount(); ++r)
      if (grid.cells().RowColor(r) == 0xFFFF00u) out.push_back(grid.StationAt(r)->key);
    return out;
  };
  for (const bool descending : {false, true}) {
    ASSERT_TRUE(grid.Sort(0, descending));
    EXPECT_EQ(yellowKeys(), std::vector<std::string>{KeyOf(kA)});
    EXPECT_EQ(grid.highlighted, grid.RowOf(KeyOf(kA)));
  }
  ASSERT_NE(grid.RowOf(KeyOf(kA)), rowA);  // the sort did move it
  const MapLabel* labelB = nullptr;
  for (const MapLabel& l : p.labels)
    if (l.key == KeyOf(kB)) labelB = &l;
  ASSERT_NE(labelB, nullptr);
  model.ShowStatistics(*labelB);
  EXPECT_EQ(yellowKeys(), std::vector<std::string>{KeyOf(kB)});
}

TEST_F(StationStatsTest, KeysThinTheShownSetsAndProtocolModeColoursByFamily) {
  Traffic();
  model.Refill(*a, "");
  // "Etype" off: no line fits any more, nothing is placed.
  EXPECT_TRUE(model.SetKey(*a, 2, false));
  EXPECT_EQ(model.Paint(*a, 500, 400, m).placed, 0);
  model.ApplyKeys(*a, StationStatsModel::KeyCommand::Invert);  // Etype back on, the others off
  EXPECT_EQ(model.Paint(*a, 500, 400, m).placed, 4);
  EXPECT_FALSE(model.SetKey(*a, 3, true));  // no Novell Raw station: no repaint needed

  model.mode = StationIdMode::Protocol;
  PeerMapPicture p = model.Paint(*a, 500, 400, m);
  EXPECT_EQ(p.keyGroupHeight, 323);
  EXPECT_EQ(p.keys[13].text, "Other");
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines[0].colours, std::vector<MapColour>{MapColour::Blue});  // IP
  EXPECT_EQ(p.lines[0].width, 3);                                          // 6 of 8 frames
  model.SetKey(*a, 3, false);
  EXPECT_EQ(model.Paint(*a, 500, 400, m).placed, 0);
}

TEST_F(StationStatsTest, AnEmptyTraceGivesAnEmptyGridAndOnlyTheCircle) {
  a->framesRead = 0;
  model.Refill(*a, "");
  EXPECT_EQ(model.grid().shownRows(), 0);
  PeerMapPicture p = model.Paint(*a, 300, 250, m);
  EXPECT_TRUE(p.labels.empty());
  EXPECT_TRUE(p.lines.empty());
  EXPECT_GT(p.layout.radius, 0);
}

class NetworkStatsTest : public StationStatsTest {
 protected:
  NetworkStatsModel net;
  NetTree::Node* Net(std::uint8_t last) { return NetStation(IpOf(last)); }
};

TEST_F(NetworkStatsTest, RowsUtilisationAndRatio) {
  Traffic();
  a->elapsedTraceTime = 10e6;
  net.Refill(*a, "");
  EXPECT_EQ(net.mode, NetMapMode::Ip);
  ASSERT_EQ(net.grid().shownRows(), 3);  // 10.0.0.1, .2, .3 sent
  const StatsStation& r1 = *net.grid().StationAt(1);
  EXPECT_EQ(r1.cells[0], " 10.  0.  0.  1");
  EXPECT_EQ(r1.cells[1], "UDP");
  EXPECT_EQ(r1.cells[2], "2");
  EXPECT_EQ(r1.cells[8], "2.5:1");
  EXPECT_EQ(net.grid().StationAt(3)->cells[7], "0");  // .3 never received

  // 10 packets of 1000 bytes in 10 seconds at 10 Mbit/s.
  NetStationNode n;
  n.packetsSent = 10;
  n.bytesSent = 10000;
  EXPECT_EQ(NetworkStatsModel::UtilizationText(*a, n), "0.08%");
  // A trace without duration (one packet) gives a finite figure.
  a->elapsedTraceTime = 0;
  EXPECT_EQ(NetworkStatsModel::UtilizationText(*a, n), "0.82%");
}

TEST_F(NetworkStatsTest, MapKeysHopsAndRightClick) {
  Traffic();
  net.Refill(*a, "");
  PeerMapPicture p = net.Paint(*a, 600, 400, m);
  EXPECT_EQ(p.keyGroupHeight, 203);
  EXPECT_FALSE(p.keys[8].visible);
  EXPECT_EQ(p.placed, 4);  // .1, .2, .3 and .255
  ASSERT_FALSE(p.lines.empty());
  EXPECT_EQ(p.lines[0].colours, std::vector<MapColour>{MapColour::Fuchsia});  // UDP
  EXPECT_TRUE(net.SetKey(*a, 0, false));
  EXPECT_EQ(net.Paint(*a, 600, 400, m).placed, 0);
  net.ApplyKeys(*a, NetworkStatsModel::KeyCommand::On);

  // The broadcast filter looks at the DLC address the peer was seen with.
  net.destination = DestinationFilter::Broadcast;
  p = net.Paint(*a, 600, 400, m);
  EXPECT_EQ(p.placed, 2);

  net.destination = DestinationFilter::All;
  p = net.Paint(*a, 600, 400, m);
  const MapLabel& first = p.labels[0];
  EXPECT_EQ(first.text, "10.0.0.1");
  NetworkStatsModel::RightClick rc = net.RightClickOn(*a, first);
  EXPECT_EQ(rc.sourceText, "10.0.0.1");
  EXPECT_EQ(rc.sourceOuiText, "");
  EXPECT_EQ(rc.dlcText, "DLC Address is 02005E000001");
  EXPECT_EQ(rc.statisticsRow, 1);
  EXPECT_EQ(net.ShowStatistics(first), 1);
  const MapLabel& bcast = p.labels.back();
  EXPECT_FALSE(bcast.sent);
  EXPECT_EQ(HitLabel(p, bcast.left + 1, bcast.top + 2), nullptr);
}

TEST_F(NetworkStatsTest, IpxTracesDefaultToIpxAndHopsOfTenOrMoreShareAClass) {
  const IpxAddress x{1, kA, 0x4000}, y{2, kB, 0x451};
  // Hops of 6 each way: the lines are in the "10+ Hops" class.
  for (int i = 0; i < 3; ++i) {
    Feed(IpxFrame(kB, kA, 17, y, x, Bytes(40, 0), 6));
    Feed(IpxFrame(kA, kB, 17, x, y, Bytes(40, 0), 6));
  }
  a->framesRead = counter;
  net.mode = NetMapMode::Ip;
  net.Refill(*a, "");
  EXPECT_EQ(net.mode, NetMapMode::Ipx);
  ASSERT_EQ(net.grid().shownRows(), 2);

  net.mode = NetMapMode::IpxHops;
  net.ApplyKeys(*a, NetworkStatsModel::KeyCommand::Reapply);
  PeerMapPicture p = net.Paint(*a, 600, 400, m);
  EXPECT_EQ(p.keys[10].text, "10+ Hops");
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].colours, std::vector<MapColour>{MapColour::Green});
  net.SetKey(*a, 10, false);
  EXPECT_EQ(net.Paint(*a, 600, 400, m).placed, 0);
}

}  // namespace
}  // namespace tw::test
