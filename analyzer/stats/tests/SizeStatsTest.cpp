// The packet size chart's logic: the length classes, its stored settings and the calls it makes
// on its chart, recorded by the chart layer's fake.
#include "analyzer/stats/SizeStats.h"

#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"
#include "charts/RecordingChart.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

TEST(SizeStatsTest, LengthsFallInTheirClasses) {
  struct Case {
    std::uint32_t length;
    int sizeClass;
  };
  const Case cases[] = {{0, 0},    {60, 0},   {64, 0},   {65, 1},   {127, 1},  {128, 2},
                        {255, 2},  {256, 3},  {511, 3},  {512, 4},  {1023, 4}, {1024, 5},
                        {1517, 5}, {1518, 6}, {1600, 6}, {65535, 6}};
  for (const Case& c : cases) EXPECT_EQ(SizeClassOf(c.length), c.sizeClass) << c.length;
  EXPECT_STREQ(SizeClassLabel(0), "<= 64");
  EXPECT_STREQ(SizeClassLabel(6), ">= 1518");
  EXPECT_STREQ(SizeClassLabel(7), "");
}

TEST(SizeStatsTest, SettingsHaveTheirDefaultsAndSurviveASaveAsBytes) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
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
  PutPrefInt(kSizeStatisticsSection, "UpdateInterval", 300);  // kept as one byte
  EXPECT_EQ(LoadSizeChartSettings().updateInterval, 300 % 256);
  SetPrefsStores(nullptr);
}

TEST(SizeStatsTest, StyleWordFollowsTypeShadingAndBorders) {
  struct Case {
    std::uint8_t type, threeD, borders;
    std::uint32_t style;
  };
  const Case cases[] = {{0, 1, 1, 0x11105}, {1, 1, 1, 0x11102}, {255, 0, 1, 0x11002},
                        {0, 0, 0, 0x4011005}};
  for (const Case& c : cases) {
    SizeChartSettings s;
    s.chartType = c.type;
    s.chart3d = c.threeD;
    s.borders = c.borders;
    EXPECT_EQ(SizeChartStyle(s), c.style);
  }
}

TEST(SizeStatsTest, TheChartIsSetUpWithTheWholePieOnTheFirstClass) {
  zw::RecordingChartFactory factory;
  auto chart = factory.Create(SizeChartStyle({}), 26, 0, 300, 400);
  SetUpSizeChart(*chart);
  ApplySizeChartSettings(*chart, SizeChartSettings{});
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
                                 "SetValue(0, 0, 1)",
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
  EXPECT_EQ(data.Points(), kSizeClasses);
  EXPECT_EQ(data.Value(0, 0), 1.0);
  EXPECT_EQ(data.Label(6), ">= 1518");
  EXPECT_EQ(data.Background(), 0xFFC0C0u);
}

TEST(SizeStatsTest, CountsReplaceTheValuesInPlaceAndAResetBringsBackTheStart) {
  zw::RecordingChartFactory factory;
  auto chart = factory.Create(SizeChartStyle({}), 26, 0, 300, 400);
  SetUpSizeChart(*chart);
  factory.ClearCalls();
  ShowSizeCounts(*chart, {5, 0, 3, 0, 0, 0, 4000000000u});
  const zw::ChartData& data = factory.Last()->Data();
  EXPECT_EQ(data.Value(0, 0), 5.0);
  EXPECT_EQ(data.Value(0, 6), 4e9);
  EXPECT_EQ(factory.Calls().front(), "OpenData(1, 0)");
  EXPECT_EQ(factory.Calls().back(), "CloseData(1)");
  factory.ClearCalls();
  ResetSizeChart(*chart);
  EXPECT_EQ(factory.Calls().front(), "OpenData(129, 0)");
  EXPECT_EQ(factory.Calls().size(), 9u);
  for (int i = 0; i < kSizeClasses; ++i) EXPECT_EQ(data.Value(0, i), i == 0 ? 1.0 : 0.0);
  EXPECT_EQ(data.Label(0), "<= 64");
}

}  // namespace
}  // namespace zx
