// The packet size chart's logic: the length classes of both editions, its stored settings, the
// calls it makes on its chart (recorded by the chart layer's fake) and the saved file.
#include "analyzer/stats/SizeStats.h"

#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"
#include "analyzer/stats/tests/ChartStatsTestSupport.h"
#include "charts/RecordingChart.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class SizeStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
  }
  void TearDown() override { SetPrefsStores(nullptr); }

  std::tm Now() const {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 3;
    t.tm_wday = 4;
    t.tm_hour = 6;
    t.tm_min = 44;
    t.tm_sec = 50;
    return t;
  }
};

TEST_F(SizeStatsTest, PacketsAreCountedIntoTheEditionsClasses) {
  struct Case {
    Medium medium;
    std::uint16_t length;
    int sizeClass;
  };
  const Case cases[] = {
      {Medium::Ethernet, 0, 0},       {Medium::Ethernet, 64, 0},      {Medium::Ethernet, 65, 1},
      {Medium::Ethernet, 127, 1},     {Medium::Ethernet, 128, 2},     {Medium::Ethernet, 1023, 4},
      {Medium::Ethernet, 1024, 5},    {Medium::Ethernet, 1517, 5},    {Medium::Ethernet, 1518, 6},
      {Medium::Ethernet, 1600, 6},    {Medium::Ethernet, 65535, 6},   {Medium::TokenRing, 63, 0},
      {Medium::TokenRing, 67, 1},     {Medium::TokenRing, 2047, 5},   {Medium::TokenRing, 2048, 6},
      {Medium::TokenRing, 10000, 8},  {Medium::TokenRing, 17999, 8},  {Medium::TokenRing, 18000, 9},
      {Medium::TokenRing, 65535, 9},
  };
  for (const Case& c : cases) {
    test::TimedChain chain;
    TSizeStats stats(&chain, SizeClassesFor(c.medium));
    chain.CatchUpAll();
    chain.Add(c.length);
    for (int i = 0; i < stats.Classes().count; ++i) {
      EXPECT_EQ(stats.CountOf(i), i == c.sizeClass ? 1u : 0u) << c.length << " class " << i;
    }
    EXPECT_TRUE(stats.Dirty());
  }
}

TEST_F(SizeStatsTest, SettingsHaveTheirDefaultsAndSurviveASaveAsBytes) {
  EXPECT_EQ(LoadSizeChartSettings(), SizeChartSettings{});
  SizeChartSettings s;
  s.chartType = 1;
  s.chart3d = 0;
  s.borders = 0;
  s.updateInterval = 60;
  s.background = 0x123456;
  s.titleText = 0x0000FF;
  SaveSizeChartSettings(s);
  EXPECT_EQ(LoadSizeChartSettings(), s);
  // Stored intervals outside 1 to 60 (after the byte cut) come back inside.
  const std::pair<int, int> intervals[] = {{0, 1}, {300, 44}, {256, 1}, {61, 60}, {255, 60}};
  for (auto [stored, loaded] : intervals) {
    PutPrefInt(kSizeStatisticsSection, "UpdateInterval", stored);
    EXPECT_EQ(LoadSizeChartSettings().updateInterval, loaded) << stored;
  }
}

TEST_F(SizeStatsTest, StyleWordFollowsTypeShadingAndBorders) {
  struct Case {
    std::uint8_t type, threeD, borders;
    std::uint32_t style;
  };
  const Case cases[] = {{0, 1, 1, 0x11105}, {1, 1, 1, 0x11102}, {255, 0, 1, 0x11002}, {0, 0, 0, 0x4011005}};
  for (const Case& c : cases) {
    SizeChartSettings s;
    s.chartType = c.type;
    s.chart3d = c.threeD;
    s.borders = c.borders;
    EXPECT_EQ(SizeChartStyle(s), c.style);
  }
}

TEST_F(SizeStatsTest, TheChartIsSetUpWithTheWholePieOnTheFirstClass) {
  zw::RecordingChartFactory factory;
  TSizeStats stats(nullptr, kEthernetSizeClasses);
  auto chart = factory.Create(SizeChartStyle({}), 26, 0, 300, 400);
  stats.AttachChart(*chart, SizeChartSettings{});
  EXPECT_EQ(factory.Calls(), (zw::ChartCallLog{
                                 "Create(69893, 26, 0, 300, 400)",
                                 "Send(105, 0, 1202)",
                                 "Send(90, 0, 2)",
                                 "Send(29, 2, 268)",
                                 "Send(71, 2, 0)",
                                 "Send(8, 1, 0)",
                                 "Send(97, 0, 17039360)",
                                 "Send(97, 8192, 0)",
                                 "Send(33, 2, \"Packet Size Distribution\")",
                                 "Send(37, 0, \"<= 64\")",
                                 "Send(37, 1, \"65-127\")",
                                 "Send(37, 2, \"128-255\")",
                                 "Send(37, 3, \"256-511\")",
                                 "Send(37, 4, \"512-1023\")",
                                 "Send(37, 5, \"1024-1517\")",
                                 "Send(37, 6, \">= 1518\")",
                                 "OpenData(1, 458753)",
                                 "SetValue(0, 0, 0)",
                                 "SetValue(0, 1, 0)",
                                 "SetValue(0, 2, 0)",
                                 "SetValue(0, 3, 0)",
                                 "SetValue(0, 4, 0)",
                                 "SetValue(0, 5, 0)",
                                 "SetValue(0, 6, 0)",
                                 "CloseData(1)",
                                 "Send(1, 1, 69893)",
                                 "Send(26, 0, 16761024)",
                                 "Send(27, 0, 16777215)",
                                 "Send(28, 0, 16777215)",
                                 "Send(97, 4096, 16777215)",
                                 "Send(59, 2, 0)",
                                 "Send(59, 4, 0)",
                                 "Send(59, 5, 0)",
                                 "Send(59, 6, 0)",
                                 "Send(59, 7, 0)",
                             }));
  const zw::ChartData& data = factory.Last()->Data();
  EXPECT_EQ(data.Points(), 7);
  // No packet yet: no class holds a value (an empty outline, not a whole pie marked "1").
  for (int i = 0; i < data.Points(); ++i) EXPECT_EQ(data.Value(0, i), 0.0) << i;
  EXPECT_EQ(data.Label(6), ">= 1518");
  EXPECT_EQ(data.Background(), 0xFFC0C0u);
  stats.DetachChart();
}

TEST_F(SizeStatsTest, TheTokenRingChartHasTenPointsWithTheirLabels) {
  zw::RecordingChartFactory factory;
  TSizeStats stats(nullptr, kTokenRingSizeClasses);
  auto chart = factory.Create(SizeChartStyle({}), 26, 0, 300, 400);
  stats.AttachChart(*chart, SizeChartSettings{});
  const zw::ChartData& data = factory.Last()->Data();
  ASSERT_EQ(data.Points(), 10);
  EXPECT_EQ(data.Label(0), "18-63");
  EXPECT_EQ(data.Label(8), "8192-17999");
  EXPECT_EQ(data.Label(9), ">= 18000");
  EXPECT_NE(std::find(factory.Calls().begin(), factory.Calls().end(), "OpenData(1, 655361)"), factory.Calls().end());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data.Value(0, i), 0.0);
  stats.DetachChart();
}

TEST_F(SizeStatsTest, TicksShowCountsOnlyWhenChangedAndNotPausedAndAResetBringsBackTheStart) {
  test::TimedChain chain;
  zw::RecordingChartFactory factory;
  TSizeStats stats(&chain, kEthernetSizeClasses);
  auto chart = factory.Create(SizeChartStyle({}), 26, 0, 300, 400);
  stats.AttachChart(*chart, SizeChartSettings{});
  chain.CatchUpAll();
  const zw::ChartData& data = factory.Last()->Data();
  EXPECT_FALSE(stats.CanSave());

  factory.ClearCalls();
  stats.UpdateChart();  // nothing counted: nothing sent
  EXPECT_TRUE(factory.Calls().empty());

  chain.Add(60);
  chain.Add(60);
  chain.Add(1600);
  EXPECT_TRUE(stats.CanSave());
  stats.UpdateChart();
  EXPECT_EQ(factory.Calls().front(), "OpenData(1, 0)");
  EXPECT_EQ(factory.Calls().back(), "CloseData(1)");
  EXPECT_EQ(data.Value(0, 0), 2.0);
  EXPECT_EQ(data.Value(0, 6), 1.0);
  factory.ClearCalls();
  stats.UpdateChart();  // clean again
  EXPECT_TRUE(factory.Calls().empty());

  // Paused: counts grow, the chart stands; the first tick after the pause shows them.
  stats.TogglePause();
  chain.Add(200);
  stats.UpdateChart();
  EXPECT_TRUE(factory.Calls().empty());
  EXPECT_EQ(data.Value(0, 2), 0.0);
  stats.TogglePause();
  stats.UpdateChart();
  EXPECT_EQ(data.Value(0, 2), 1.0);

  factory.ClearCalls();
  chain.ResetAll(true);
  EXPECT_FALSE(stats.CanSave());
  EXPECT_FALSE(stats.Dirty());
  EXPECT_EQ(factory.Calls().front(), "OpenData(129, 0)");
  EXPECT_EQ(factory.Calls().size(), 9u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(data.Value(0, i), 0.0);
  EXPECT_EQ(stats.CountOf(0), 0u);
  stats.DetachChart();
}

TEST_F(SizeStatsTest, PieAndBarRewriteTheTypeByteAndCopyAsksTheChart) {
  zw::RecordingChartFactory factory;
  TSizeStats stats(nullptr, kEthernetSizeClasses);
  auto chart = factory.Create(SizeChartStyle({}), 26, 0, 300, 400);
  SizeChartSettings noBorders;
  noBorders.borders = 0;
  stats.AttachChart(*chart, noBorders);
  EXPECT_EQ(stats.ChartType(), 5u);
  stats.ShowBar();
  EXPECT_EQ(stats.ChartType(), 2u);
  EXPECT_EQ(factory.Last()->Data().Style(), 0x4011102u);
  EXPECT_EQ(stats.Settings().chartType, 1);
  stats.ShowPie();
  EXPECT_EQ(stats.ChartType(), 5u);
  EXPECT_EQ(stats.Settings().chartType, 0);
  stats.Copy();
  EXPECT_EQ(factory.Calls().back(), "Send(91, 1, 0)");
  EXPECT_EQ(factory.Last()->Copies(), 1);
  stats.DetachChart();
}

TEST_F(SizeStatsTest, SavedFileHasTheHeaderAndOneQuotedRowPerClassInBothEditions) {
  test::TimedChain chain;
  TSizeStats eth(&chain, kEthernetSizeClasses);
  TSizeStats ring(&chain, kTokenRingSizeClasses);
  chain.CatchUpAll();
  chain.Add(60);
  chain.Add(1600);
  chain.Add(1600);
  EXPECT_EQ(eth.SaveText(EthernetEdition(), StatsSeparator::Comma, Now()),
            "# This is an CableVane statistics file created:\r\n"
            "# Thu Dec 03 06:44:50 2026\r\n"
            "# The format of this file is:\r\n"
            "# Size range    Packets\r\n"
            "\"<= 64\",1\r\n\"65-127\",0\r\n\"128-255\",0\r\n\"256-511\",0\r\n\"512-1023\",0\r\n"
            "\"1024-1517\",0\r\n\">= 1518\",2\r\n");
  const std::string ringText = ring.SaveText(TokenRingEdition(), StatsSeparator::Tab, Now());
  EXPECT_EQ(ringText.substr(0, ringText.find("\r\n")), "# This is a RingVane statistics file created:");
  EXPECT_NE(ringText.find("# Size range    Packets\r\n\"18-63\"\t1\r\n\"64-127\"\t0\r\n"), std::string::npos);
  EXPECT_NE(ringText.find("\"1024-2047\"\t2\r\n"), std::string::npos);
  EXPECT_NE(ringText.find("\">= 18000\"\t0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zx
