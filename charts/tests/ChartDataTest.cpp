// The meaning of the chart calls, as every implementation keeps it: the three data modes, the
// messages that set looks and texts, the answers, and the recording fake's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/ChartData.h"
#include "charts/RecordingChart.h"

namespace zw {
namespace {

std::vector<double> Values(const ChartData& d) {
  std::vector<double> v;
  for (int i = 0; i < d.Points(); ++i) v.push_back(d.Value(0, i));
  return v;
}

std::vector<std::string> Labels(const ChartData& d) {
  std::vector<std::string> v;
  for (int i = 0; i < d.Points(); ++i) v.push_back(d.Label(i));
  return v;
}

// A chart of n points holding 1, 2, ... n, labelled "p0", "p1" ...
ChartData Filled(int n) {
  ChartData d;
  d.OpenData(1, chart_data::Size(std::uint32_t(n), 1));
  for (int i = 0; i < n; ++i) {
    d.SetValue(0, i, i + 1);
    d.Send(chart_msg::kPointLabel, i, ("p" + std::to_string(i)).c_str());
  }
  d.CloseData(1);
  return d;
}

void AddNewest(ChartData& d, double v) {
  d.OpenData(1025, 65537);
  d.SetValue(0, 0, v);
  d.CloseData(chart_data::kCloseAdd);
}

TEST(ChartDataTest, DimensioningEmptiesTheValuesAndKeepsLabelsThatStillHaveAPoint) {
  ChartData d = Filled(4);
  d.OpenData(1, chart_data::Size(3, 1));
  d.CloseData(1);
  ASSERT_EQ(d.Points(), 3);
  for (double v : Values(d)) EXPECT_TRUE(ChartData::IsEmpty(v));
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"p0", "p1", "p2"}));
}

TEST(ChartDataTest, LabelsSentBeforeTheDimensionsAreKept) {
  ChartData d;
  d.Send(chart_msg::kPointLabel, 0, "first");
  d.Send(chart_msg::kPointLabel, 2, "third");
  d.Send(chart_msg::kPointLabel, 70000, "beyond any window");  // ignored
  d.OpenData(1, chart_data::Size(3, 1));
  d.CloseData(1);
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"first", "", "third"}));
  AddNewest(d, 1);
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"", "third", ""}));
}

TEST(ChartDataTest, ReplacingInPlaceKeepsTheDimensionsInBothOpenModes) {
  for (std::uint32_t mode : {1u, 129u}) {
    SCOPED_TRACE(mode);
    ChartData d = Filled(7);
    d.OpenData(mode, 0);
    d.SetValue(0, 0, 1.0);
    for (int i = 1; i < 7; ++i) d.SetValue(0, i, 0.0);
    d.CloseData(1);
    EXPECT_EQ(Values(d), (std::vector<double>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(d.Label(6), "p6");
  }
}

TEST(ChartDataTest, AddingTheNewestPointScrollsValuesAndLabelsTowardsTheStart) {
  ChartData d = Filled(4);
  AddNewest(d, 9);
  EXPECT_EQ(Values(d), (std::vector<double>{2, 3, 4, 9}));
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"p1", "p2", "p3", ""}));
  AddNewest(d, 10);
  EXPECT_EQ(Values(d), (std::vector<double>{3, 4, 9, 10}));
  EXPECT_EQ(d.Points(), 4);
}

TEST(ChartDataTest, AHistoryFillsFromTheRightAfterDimensioning) {
  ChartData d;
  d.OpenData(1, chart_data::Size(3, 1));
  d.CloseData(1);
  AddNewest(d, 5);
  const auto v = Values(d);
  EXPECT_TRUE(ChartData::IsEmpty(v[0]));
  EXPECT_TRUE(ChartData::IsEmpty(v[1]));
  EXPECT_EQ(v[2], 5);
}

TEST(ChartDataTest, CallsOutsideTheDataAreIgnored) {
  ChartData d = Filled(3);
  d.SetValue(0, 3, 99);
  d.SetValue(0, -1, 99);
  d.SetValue(1, 0, 99);
  d.Send(chart_msg::kPointLabel, 3, "past the end");  // the index equal to the count comes
  d.Send(chart_msg::kPointLabel, -1, "before");
  EXPECT_EQ(Values(d), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"p0", "p1", "p2"}));

  ChartData none;  // no dimensions yet: an add has nowhere to go
  AddNewest(none, 1);
  EXPECT_EQ(none.Points(), 0);

  ChartData huge = Filled(2);  // a dimensioning far beyond any window is refused
  huge.OpenData(1, chart_data::Size(65535, 65535));
  huge.CloseData(1);
  EXPECT_EQ(Values(huge), (std::vector<double>{1, 2}));
}

TEST(ChartDataTest, LabelsAreClearedByEmptyTextOrNull) {
  ChartData d = Filled(2);
  d.Send(chart_msg::kPointLabel, 0, "");
  d.Send(chart_msg::kPointLabel, 1, nullptr);
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"", ""}));
}

TEST(ChartDataTest, MessagesSetTheLooksAndAnswerTheirReads) {
  ChartData d(0x11000 | chart_style::kPie | chart_style::kThreeD);
  EXPECT_EQ(d.Send(1, 0, 0), 0x11105);
  EXPECT_EQ(d.Type(), chart_style::kPie);
  EXPECT_TRUE(d.ThreeD());
  EXPECT_TRUE(d.Borders());
  d.Send(1, 1, 0x23000006 | chart_style::kNoBorders);
  EXPECT_EQ(d.Send(1, 0, 0), 0x27000006);
  EXPECT_EQ(d.Type(), chart_style::kArea);
  EXPECT_FALSE(d.ThreeD());
  EXPECT_FALSE(d.Borders());

  // The two numbers tied to a history unit: set, then read back with the reading arguments.
  d.Send(4, 2, 2);
  d.Send(3, 0, 44);
  EXPECT_EQ(d.Send(4, -1, 2), 2);
  EXPECT_EQ(d.Send(3, 0, -1), 44);

  struct Case {
    int message;
    std::int64_t wParam;
    ChartColor (ChartData::*read)() const;
  };
  const Case cases[] = {
      {10, 0, &ChartData::SeriesColor},      {26, 0, &ChartData::Background},
      {27, 0, &ChartData::Interior},         {28, 0, &ChartData::Interior},
      {59, 2, &ChartData::TitleText},        {59, 4, &ChartData::ValueText},
      {59, 6, &ChartData::ValueText},        {59, 7, &ChartData::LegendText},
      {97, 4096, &ChartData::LegendBackground},
  };
  ChartColor colour = 0x102030;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ++colour;
    EXPECT_EQ(d.Send(c.message, c.wParam, colour), 0);
    EXPECT_EQ((d.*c.read)(), colour);
  }
  // Set-up words of message 97 are not the legend colour.
  d.Send(97, 0, 0x1040000);
  d.Send(97, 0x2000, 0);
  EXPECT_EQ(d.LegendBackground(), colour);

  d.Send(33, 2, "Packet Size Distribution");
  EXPECT_EQ(d.Title(), "Packet Size Distribution");
  for (int unused : {8, 22, 29, 70, 71, 78, 88, 89, 90, 105, 106}) EXPECT_EQ(d.Send(unused, 0, 1), 0);
  EXPECT_EQ(d.Send(1, 0, 0), 0x27000006);
}

TEST(RecordingChartTest, RecordsEveryCallInOrderAndAnswersLikeAChart) {
  RecordingChartFactory factory;
  {
    auto chart = factory.Create(0x11105, 26, 0, 300, 400);
    ASSERT_EQ(factory.Last(), chart.get());
    chart->Send(33, 2, "Packet Size Distribution");
    chart->Send(37, 0, "<= 64");
    chart->Send(37, 0, nullptr);
    chart->OpenData(1, 0x70001);
    chart->SetValue(0, 0, 1.0);
    chart->SetValue(0, 1, 0.5);
    chart->CloseData(1);
    chart->SetAdm(1, 1.0);
    // A window's Pie command: read the style word, replace its type byte, write it back.
    const auto style = std::uint32_t(chart->Send(1, 0, 0));
    chart->Send(1, 1, (style & ~0xFFu) | 2);
    chart->Send(91, 1, 0);
    ChartCanvas page;
    chart->Paint(page, 0, 0, 640, 480);
    EXPECT_EQ(factory.Last()->Data().Type(), chart_style::kBar);
    EXPECT_EQ(factory.Last()->Data().Value(0, 1), 0.5);
    EXPECT_EQ(factory.Last()->Copies(), 1);
  }
  EXPECT_EQ(factory.Last(), nullptr);
  EXPECT_EQ(factory.Calls(), (ChartCallLog{
                                 "Create(69893, 26, 0, 300, 400)",
                                 "Send(33, 2, \"Packet Size Distribution\")",
                                 "Send(37, 0, \"<= 64\")",
                                 "Send(37, 0, null)",
                                 "OpenData(1, 458753)",
                                 "SetValue(0, 0, 1)",
                                 "SetValue(0, 1, 0.5)",
                                 "CloseData(1)",
                                 "SetAdm(1, 1)",
                                 "Send(1, 0, 0)",
                                 "Send(1, 1, 69890)",
                                 "Send(91, 1, 0)",
                                 "Paint(0, 0, 640, 480)",
                                 "Destroy()",
                             }));
}

}  // namespace
}  // namespace zw

namespace zw {
namespace {

TEST(ChartDataTest, MarksLegendPointColoursAndGradientAsSent) {
  ChartData pie(chart_style::kPie), bar(chart_style::kBar);
  EXPECT_TRUE(pie.ValueMarks());
  EXPECT_TRUE(pie.ShowLegend());
  EXPECT_FALSE(bar.ValueMarks());
  EXPECT_FALSE(bar.ShowLegend());
  pie.Send(chart_msg::kValueMarks, 0, 0);
  pie.Send(chart_msg::kShowLegend, 0, 0);
  bar.Send(chart_msg::kValueMarks, 1, 0);
  EXPECT_FALSE(pie.ValueMarks());
  EXPECT_FALSE(pie.ShowLegend());
  EXPECT_TRUE(bar.ValueMarks());

  ChartColor c = 0;
  EXPECT_FALSE(bar.PointColor(3, c));
  bar.Send(chart_msg::kPointColor, 3, 0x123456);
  ASSERT_TRUE(bar.PointColor(3, c));
  EXPECT_EQ(c, 0x123456u);
  EXPECT_FALSE(bar.PointColor(2, c));
  bar.Send(chart_msg::kPointColor, 3, -1);
  EXPECT_FALSE(bar.PointColor(3, c));
  bar.Send(chart_msg::kPointColor, -1, 0x10);  // out of range: ignored
  bar.Send(chart_msg::kPointColor, ChartData::kMaxLabelIndex + 1, 0x10);
  EXPECT_FALSE(bar.PointColor(-1, c));

  EXPECT_FALSE(bar.Gradient());
  bar.Send(chart_msg::kGradient, 1, 0x00FFFF);
  EXPECT_TRUE(bar.Gradient());
  EXPECT_EQ(bar.GradientBottom(), 0x00FFFFu);
}

}  // namespace
}  // namespace zw
