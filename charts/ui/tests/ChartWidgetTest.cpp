// The chart widget as a user sees it: each chart type painted and compared with a reference
// picture, the borders and three-dimensional flags, painting onto part of a page, Copy, and the
// value axis in the user's locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <functional>
#include <string>

#include "charts/ui/ChartPainter.h"
#include "charts/ui/ChartWidget.h"
#include "platform/testing/QtTestApp.h"
#include "platform/ui/ChildrenOfType.h"

namespace zw {
namespace {

class ChartWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
};

const char* const kClasses[] = {"<= 64", "65-127", "128-255", "256-511",
                                "512-1023", "1024-1517", ">= 1518"};

// A packet size chart with its default colours and the given counts.
void SizeChart(Chart& c, std::uint32_t type, std::uint32_t flags, const double (&counts)[7]) {
  c.Send(1, 1, 0x11000 | type | flags);
  c.Send(26, 0, 0xFFC0C0);
  c.Send(27, 0, 0xFFFFFF);
  c.Send(28, 0, 0xFFFFFF);
  c.Send(97, 0x1000, 0xFFFFFF);
  c.Send(33, 2, "Packet Size Distribution");
  c.OpenData(1, chart_data::Size(7, 1));
  for (int i = 0; i < 7; ++i) {
    c.Send(37, i, kClasses[i]);
    c.SetValue(0, i, counts[i]);
  }
  c.CloseData(1);
}

// A history chart of n one-minute samples, the last `filled` of them drawn, every 30th labelled
// with its start time in the user's locale.
void HistoryChart(Chart& c, std::uint32_t style, int n, int filled) {
  c.Send(1, 1, style);
  c.Send(26, 0, 0xC0C0C0);
  c.Send(10, 0, 0x008000);
  c.Send(4, 2, 2);
  c.Send(3, 0, 44);
  c.Send(33, 2, "Utilization");
  c.OpenData(1, chart_data::Size(std::uint32_t(n), 1));
  c.CloseData(1);
  c.SetAdm(1, 1.0);
  const QDateTime start(QDate(2026, 3, 7), QTime(9, 30, 0));
  const QLocale locale;
  for (int i = 0; i < filled; ++i) {
    c.Send(37, 0, nullptr);
    if (i % 30 == 0) {
      const QDateTime at = start.addSecs(60 * i);
      const QString text = locale.toString(at.date(), QLocale::ShortFormat) + ' ' +
                           locale.toString(at.time(), QLocale::ShortFormat);
      c.Send(37, n - 1, text.toStdString().c_str());
    }
    c.OpenData(1025, 65537);
    c.SetValue(0, 0, 20 + 15 * std::sin(i / 40.0) + (i * 7 % 5));
    c.CloseData(17153);
  }
}

// Spikes among 1,800 empty one-second samples, far apart: one of 588 that sets the value axis
// to 600, and samples of a few packets that are far less than a pixel high beside it.
constexpr int kSpikeAt[] = {100, 350, 600, 850, 1100, 1350, 1799};
constexpr double kSpikeValue[] = {588, 1, 3, 40, 1, 250, 2};

void SpikyHistory(Chart& c, std::uint32_t style, bool spikes = true) {
  c.Send(1, 1, style);
  c.Send(26, 0, 0xC0C0C0);
  c.Send(10, 0, 0x008000);
  c.Send(4, 1, 2);
  c.Send(3, 0, 60);
  c.Send(33, 2, "Packets/second");
  c.OpenData(1, chart_data::Size(1800, 1));
  c.CloseData(1);
  c.SetAdm(1, 600.0);  // the same axis with and without the spikes
  c.OpenData(1, 0);
  for (int i = 0; i < 1800; ++i) c.SetValue(0, i, 0.0);
  if (spikes) {
    for (std::size_t k = 0; k < std::size(kSpikeAt); ++k) c.SetValue(0, kSpikeAt[k], kSpikeValue[k]);
  }
  c.CloseData(1);
}

QImage Painted(const std::function<void(Chart&)>& build, QSize size = QSize(420, 300)) {
  ChartWidget chart(chart_style::kBar, nullptr);
  chart.resize(size);
  build(chart);
  return chart.Picture();
}

// The share of pixels that differ clearly from the reference.
double Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y);
      const QColor q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) > 40 || std::abs(p.green() - q.green()) > 40 ||
          std::abs(p.blue() - q.blue()) > 40)
        ++differing;
    }
  }
  return double(differing) / (double(a.width()) * a.height());
}

TEST_F(ChartWidgetTest, EachChartTypeLooksLikeItsReferencePicture) {
  const double counts[7] = {420, 95, 60, 33, 12, 9, 240};
  const double zeros[7] = {0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::function<void(Chart&)> build;
  };
  const Case cases[] = {
      {"pie-3d", [&](Chart& c) { SizeChart(c, 5, chart_style::kThreeD, counts); }},
      {"pie-flat-no-borders", [&](Chart& c) { SizeChart(c, 5, chart_style::kNoBorders, counts); }},
      {"pie-empty", [&](Chart& c) { SizeChart(c, 5, chart_style::kThreeD, zeros); }},
      {"bar-3d", [&](Chart& c) { SizeChart(c, 2, chart_style::kThreeD, counts); }},
      {"bar-flat", [&](Chart& c) { SizeChart(c, 2, 0, counts); }},
      {"history-bar-3d", [](Chart& c) { HistoryChart(c, 0x23000102, 120, 90); }},
      {"history-area-3d", [](Chart& c) { HistoryChart(c, 0x23000106, 1800, 1800); }},
      {"history-line", [](Chart& c) { HistoryChart(c, 0x23000001, 120, 120); }},
      {"history-bar-dense", [](Chart& c) { HistoryChart(c, 0x23000102, 1800, 1800); }},
      {"history-line-dense", [](Chart& c) { HistoryChart(c, 0x23000101, 1800, 1800); }},
      {"history-bar-spiky", [](Chart& c) { SpikyHistory(c, 0x23000102); }},
      {"history-area-spiky", [](Chart& c) { SpikyHistory(c, 0x23000106); }},
      {"history-line-spiky", [](Chart& c) { SpikyHistory(c, 0x23000001); }},
  };
  const QString folder = QStringLiteral(ZW_TEST_DATA_DIR);
  const bool update = qEnvironmentVariableIsSet("ZW_UPDATE_CHART_REFERENCES");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage picture = Painted(c.build).convertToFormat(QImage::Format_RGB32);
    const QString path = folder + "/" + c.name + ".png";
    if (update) {
      QDir().mkpath(folder);
      ASSERT_TRUE(picture.save(path));
      continue;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    EXPECT_LT(Difference(picture, reference), 0.01);
  }
}

// The groups of pixel columns in which two pictures differ; columns less than 8 apart are one
// group (a three-dimensional chart shows a value twice, in front and in its shade behind).
int DifferingColumnRuns(const QImage& a, const QImage& b) {
  int runs = 0;
  int last = -100;
  for (int x = 0; x < a.width(); ++x) {
    bool differs = false;
    for (int y = 0; y < a.height() && !differs; ++y) differs = a.pixel(x, y) != b.pixel(x, y);
    if (!differs) continue;
    if (x - last >= 8) ++runs;
    last = x;
  }
  return runs;
}

TEST_F(ChartWidgetTest, EverySampleWithTrafficShowsInEveryChartTypeHoweverNarrowOrSmall) {
  for (const std::uint32_t style : {0x23000102u, 0x23000002u, 0x23000106u, 0x23000006u, 0x23000101u, 0x23000001u}) {
    SCOPED_TRACE(style);
    const QImage spikes = Painted([&](Chart& c) { SpikyHistory(c, style); });
    const QImage none = Painted([&](Chart& c) { SpikyHistory(c, style, false); });
    EXPECT_EQ(DifferingColumnRuns(spikes, none), int(std::size(kSpikeAt)));
  }
}

TEST_F(ChartWidgetTest, LabelsMadeToStandBeforeAValueShowWithoutTheirSeparator) {
  const std::pair<const char*, const char*> cases[] = {{"18 to 64 -", "18 to 64"},
                                                       {" Less than 64 -", " Less than 64"},
                                                       {"IP -", "IP"},
                                                       {"<= 64", "<= 64"},
                                                       {"65-127", "65-127"},
                                                       {"a - b", "a - b"},
                                                       {"-", "-"},
                                                       {"", ""}};
  for (const auto& [label, shown] : cases) EXPECT_EQ(ShownLabel(label).toStdString(), shown) << label;
  // The pie's legend and the bars' labels show them so: the same picture with or without.
  for (const std::uint32_t type : {5u, 2u}) {
    const auto chart = [type](const char* suffix) {
      return Painted([&](Chart& c) {
        c.Send(1, 1, 0x11000 | type | chart_style::kThreeD);
        c.OpenData(1, chart_data::Size(3, 1));
        const char* names[] = {"IP", "IPX", "NetBIOS"};
        for (int i = 0; i < 3; ++i) {
          c.Send(37, i, (std::string(names[i]) + suffix).c_str());
          c.SetValue(0, i, 10.0 * (i + 1));
        }
        c.CloseData(1);
      });
    };
    EXPECT_EQ(chart(" -"), chart("")) << type;
  }
}

// The time labels of a long history (every 30th of 1,800 points, and the same scrolled so that
// the newest label stands near the end) at several widths: where not all fit, every k-th is shown,
// counted back from the newest, so that they spread evenly from the start of the axis to its end;
// none runs into another in its row.
TEST_F(ChartWidgetTest, PointLabelsSpreadEvenlyOverTheWholeAxisAndTheNewestKeepsItsLabel) {
  const QFontMetrics fm(QApplication::font());
  for (const int firstLabelled : {0, 19}) {
    ChartData data(0x23000102);
    data.OpenData(1, chart_data::Size(1800, 1));
    data.CloseData(1);
    for (int i = firstLabelled; i < 1800; i += 30) {
      data.Send(37, i, QStringLiteral("3/7/26 9:%1:00 AM").arg(i / 60, 2, 10, QLatin1Char('0')).toStdString().c_str());
    }
    const int newest = firstLabelled + (1800 - 1 - firstLabelled) / 30 * 30;
    for (const int width : {300, 420, 800, 1200, 2000, 6000}) {
      SCOPED_TRACE(std::to_string(firstLabelled) + " " + std::to_string(width));
      const QRect area(0, 0, width, 200);
      const double plotLeft = 50;
      const double slot = (width - 60) / 1800.0;
      const std::vector<PlacedLabel> labels = PlaceLabels(data, fm, plotLeft, slot, area);
      ASSERT_GE(labels.size(), 2u);
      EXPECT_EQ(labels.back().point, newest);
      const int stride = labels[1].point - labels[0].point;
      EXPECT_LE(labels.front().point, firstLabelled + stride - 30) << "the labels start at the axis' start";
      double lastRight[2] = {-1e9, -1e9};
      for (std::size_t k = 0; k < labels.size(); ++k) {
        const PlacedLabel& l = labels[k];
        if (k > 0) {
          EXPECT_EQ(l.point - labels[k - 1].point, stride) << "evenly spread, at label " << k;
        }
        ASSERT_TRUE(l.row == 0 || l.row == 1);
        EXPECT_GE(l.x, lastRight[l.row]) << "label " << k << " runs into the one before it in its row";
        lastRight[l.row] = l.x + l.width;
        EXPECT_GE(l.x, area.left());
        EXPECT_LE(l.x + l.width, area.right() + 1);
      }
      if (width >= 6000) {
        EXPECT_EQ(stride, 30) << "room for every label";
      }
    }
  }
}

TEST_F(ChartWidgetTest, BarValuesStandWholeOverTheTopFacesAndClearOfEachOther) {
  const QFontMetrics fm(QApplication::font());
  const double shares[15] = {5.7, 3.1, 1.0, 2.1, 78.0, 4.1, 0.5, 0.5, 1.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0};
  ChartData data(chart_style::kBar | chart_style::kThreeD);
  data.OpenData(1, chart_data::Size(15, 1));
  for (int i = 0; i < 15; ++i) data.SetValue(0, i, shares[i]);
  data.CloseData(1);
  data.Send(chart_msg::kValueMarks, 1, 0);
  data.Send(chart_msg::kValueTexts, chart_text::kPercent, 0);
  data.Send(chart_msg::kUnitDecimals, 1, 2);
  const struct {
    int width;
    bool all;
  } cases[] = {{300, false}, {750, false}, {1280, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const QRect area(0, 0, c.width, 300);
    const QRectF plot(50, 40, c.width - 62, 230);
    const double slot = plot.width() / 15;
    const double scale = plot.height() / 80;
    const double lift = 8;
    const std::vector<PlacedValue> values = PlaceBarValues(data, fm, plot, slot, scale, lift, area);
    ASSERT_FALSE(values.empty());
    if (c.all) {
      EXPECT_EQ(values.size(), 15u) << "room for every value";
    }
    EXPECT_EQ(values.back().point, 14) << "the last bar keeps its value";
    for (std::size_t k = 0; k < values.size(); ++k) {
      const PlacedValue& v = values[k];
      EXPECT_EQ(v.text, QLocale().toString(shares[v.point], 'f', 1) + QLatin1Char('%'));
      EXPECT_GE(v.rect.width(), fm.horizontalAdvance(v.text)) << "cut short: " << v.text.toStdString();
      EXPECT_TRUE(QRectF(area).contains(v.rect)) << "value " << k << " outside the chart";
      const double faceTop = std::min(plot.bottom() - shares[v.point] * scale, plot.bottom() - 1.0) - lift;
      EXPECT_LE(v.rect.bottom(), faceTop) << "value " << k << " over its bar's top face";
      if (k > 0) {
        EXPECT_FALSE(v.rect.intersects(values[k - 1].rect)) << "value " << k << " runs into the one before it";
        EXPECT_EQ(v.point - values[k - 1].point, values[1].point - values[0].point) << "evenly thinned";
      }
    }
  }
}

bool HasBlack(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == QColor(0, 0, 0)) return true;
  return false;
}

TEST_F(ChartWidgetTest, TheStyleFlagsChangeTheDrawing) {
  const double counts[7] = {5, 4, 3, 2, 1, 2, 3};
  for (std::uint32_t type : {1u, 2u, 5u, 6u}) {
    SCOPED_TRACE(type);
    const auto build = [&](std::uint32_t flags) {
      return Painted([&](Chart& c) {
        SizeChart(c, type, flags, counts);
        for (int which : {2, 4, 7}) c.Send(59, which, 0xFF0000);  // blue texts, no black but borders
      });
    };
    const QImage flat = build(0);
    const QImage bordered3d = build(chart_style::kThreeD);
    const QImage plain3d = build(chart_style::kThreeD | chart_style::kNoBorders);
    EXPECT_GT(Difference(flat, bordered3d), 0.001) << "the 3-D shading shows";
    if (type != 1) {  // a line has no border
      EXPECT_TRUE(HasBlack(bordered3d));
      EXPECT_FALSE(HasBlack(plain3d));
    }
  }
}

TEST_F(ChartWidgetTest, PaintDrawsOnlyOverItsPartOfThePage) {
  ChartWidget chart(chart_style::kPie, nullptr);
  const double counts[7] = {1, 2, 3, 4, 5, 6, 7};
  SizeChart(chart, 5, 0, counts);
  QImage page(600, 500, QImage::Format_RGB32);
  page.fill(QColor(1, 2, 3));
  {
    QPainter painter(&page);
    PainterCanvas canvas(painter);
    chart.Paint(canvas, 100, 50, 400, 300);
    ChartCanvas other;  // a canvas the widget cannot draw on is left alone
    chart.Paint(other, 0, 0, 600, 500);
  }
  const QColor background(0xC0, 0xC0, 0xFF);  // 0xFFC0C0 as 0x00BBGGRR
  EXPECT_EQ(page.pixelColor(101, 51), background);
  EXPECT_EQ(page.pixelColor(498, 348), background);
  for (QPoint outside : {QPoint(99, 50), QPoint(100, 49), QPoint(500, 200), QPoint(300, 350)})
    EXPECT_EQ(page.pixelColor(outside), QColor(1, 2, 3)) << outside.x() << "," << outside.y();
}

TEST_F(ChartWidgetTest, CopyPutsThePictureOnTheClipboard) {
  QWidget window;
  ChartWidgetFactory factory(&window);
  auto chart = factory.Create(0x11105, 26, 0, 300, 200);
  auto* widget = dynamic_cast<ChartWidget*>(chart.get());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->parentWidget(), &window);
  EXPECT_EQ(widget->geometry(), QRect(26, 0, 300, 200));
  const double counts[7] = {3, 1, 0, 0, 0, 0, 1};
  SizeChart(*chart, 5, 0, counts);
  QApplication::clipboard()->clear();
  chart->Send(91, 1, 0);
  const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(copied.size(), QSize(300, 200));
  EXPECT_EQ(copied, widget->Picture().convertToFormat(QImage::Format_RGB32));
  chart.reset();
  EXPECT_TRUE(zw::ChildrenOfType<ChartWidget>(window).isEmpty());
}

TEST_F(ChartWidgetTest, ValueAxisNumbersFollowTheLocale) {
  struct Case {
    QLocale locale;
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), 1234.5, 1, "1,234.5"},
      {QLocale(QLocale::English, QLocale::UnitedStates), 1800, 0, "1,800"},
      {QLocale(QLocale::German, QLocale::Germany), 1234.5, 2, "1.234,50"},
      {QLocale(QLocale::French, QLocale::France), 0.25, 2, "0,25"},
  };
  for (const Case& c : cases) EXPECT_EQ(AxisNumber(c.value, c.decimals, c.locale), c.text);
}

TEST_F(ChartWidgetTest, TheValueAxisEndsOnARoundStepAboveTheLargestValue) {
  struct Case {
    double max;
    int decimals;
    double top, step;
  };
  const Case cases[] = {
      {0, 9, 1, 0.25},     {-3, 9, 1, 0.25},   {7, 9, 8, 2},         {100, 9, 100, 50},
      {101, 9, 150, 50},   {0.3, 9, 0.3, 0.1}, {1e6, 9, 1e6, 5e5},   {HUGE_VAL, 9, 1, 0.25},
      // Steps no finer than the numbers show: an empty chart without decimals reads 0 / 1.
      {0, 0, 1, 1},        {1, 0, 1, 1},       {2, 0, 2, 1},         {3, 0, 3, 1},
      {7, 0, 8, 2},        {1, 1, 1, 0.5},       {0.2, 1, 0.2, 0.1}, {1, 2, 1, 0.5},
      // An empty axis in quarters only where the numbers show them; with one decimal in halves.
      {0, 1, 1, 0.5},      {0, 2, 1, 0.25},      {-1, 1, 1, 0.5},    {HUGE_VAL, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max << " with " << c.decimals << " decimals");
    const AxisScale s = ScaleFor(c.max, c.decimals);
    EXPECT_DOUBLE_EQ(s.top, c.top);
    EXPECT_DOUBLE_EQ(s.step, c.step);
    // Every mark's number differs from the one below it.
    const QLocale c_locale = QLocale::c();
    for (double v = s.step; v <= s.top * (1 + 1e-9); v += s.step) {
      EXPECT_NE(AxisNumber(v, c.decimals, c_locale), AxisNumber(v - s.step, c.decimals, c_locale)) << v;
    }
    // And every mark's number is its value, not a rounding of it.
    for (int k = 0; k * s.step <= s.top * (1 + 1e-9); ++k) {
      const double v = k * s.step;
      EXPECT_NEAR(c_locale.toDouble(AxisNumber(v, c.decimals, c_locale)), v, 1e-9 * std::max(1.0, v)) << v;
    }
  }
}

}  // namespace
}  // namespace zw

namespace zw {
namespace {

int CountColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
  return n;
}

// The layer's own looks: each point in its fixed colour, value marks and the legend switched on
// and off (a pie shows both until told, other types neither), and a background gradient.
TEST_F(ChartWidgetTest, PointColoursValueMarksLegendAndGradient) {
  const double counts[7] = {5, 4, 3, 2, 1, 2, 3};
  for (std::uint32_t type : {chart_style::kBar, chart_style::kPie}) {
    SCOPED_TRACE(type);
    const auto build = [&](int marks, int legend, bool colours) {
      return Painted([&](Chart& c) {
        SizeChart(c, type, 0, counts);
        if (marks >= 0) c.Send(chart_msg::kValueMarks, marks, 0);
        if (legend >= 0) c.Send(chart_msg::kShowLegend, legend, 0);
        if (colours)
          for (int i = 0; i < 7; ++i) c.Send(chart_msg::kPointColor, i, i == 2 ? 0x00A5FF : 0x808000);
      });
    };
    // Fixed colours: 0x00A5FF is orange (0xFFA500 as RGB), 0x808000 teal.
    const QImage coloured = build(-1, -1, true);
    EXPECT_GT(CountColour(coloured, 0xFFA500), 20);
    EXPECT_GT(CountColour(coloured, 0x008080), 20);
    EXPECT_EQ(CountColour(build(-1, -1, false), 0xFFA500), 0);
    // Marks and legend each change the picture when switched against the type's default.
    const bool pie = type == chart_style::kPie;
    EXPECT_GT(Difference(build(-1, -1, true), build(pie ? 0 : 1, -1, true)), 0.0005) << "value marks";
    EXPECT_GT(Difference(build(-1, -1, true), build(-1, pie ? 0 : 1, true)), 0.005) << "legend";
  }
  // The gradient: the top colour at the top edge, the bottom colour at the bottom edge.
  const QImage shaded = Painted([&](Chart& c) {
    SizeChart(c, chart_style::kPie, 0, counts);
    c.Send(chart_msg::kBackground, 0, 0xFFFFFF);
    c.Send(chart_msg::kGradient, 1, 0x00FFFF);  // yellow
  });
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 && std::abs(qBlue(a) - qBlue(b)) <= 3;
  };
  EXPECT_TRUE(near(shaded.pixel(2, 0), qRgb(255, 255, 255)));
  EXPECT_TRUE(near(shaded.pixel(2, shaded.height() - 1), qRgb(255, 255, 0)));
  EXPECT_TRUE(near(shaded.pixel(2, shaded.height() / 2), qRgb(255, 255, 128)));
}

// A slice's mark is drawn in a colour that stands out from the slice: white on a dark slice
// (maroon, blue), black on a light one (yellow). The marks were black on every slice, unreadable
// on the maroon one of the size chart.
TEST_F(ChartWidgetTest, SliceMarksStandOutFromTheirSlices) {
  const double counts[7] = {10, 10, 10, 10, 10, 10, 10};
  const auto pie = [&](int marks) {
    return Painted([&](Chart& c) {
             SizeChart(c, chart_style::kPie, chart_style::kNoBorders, counts);
             c.Send(chart_msg::kValueMarks, marks, 0);
           })
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage plain = pie(0);
  const QImage marked = pie(1);
  ASSERT_EQ(plain.size(), marked.size());
  struct Case {
    const char* name;
    int slice;
    bool lightText;
  };
  for (const Case& c : {Case{"maroon", 6, true}, Case{"blue", 0, true}, Case{"yellow", 3, false}}) {
    SCOPED_TRACE(c.name);
    const QRgb fill = SliceColor(c.slice).rgb();
    // The pixels of the slice that the mark changed: lighter or darker than the slice.
    int light = 0, dark = 0;
    const int ground = qGray(fill);
    for (int y = 0; y < plain.height(); ++y) {
      for (int x = 0; x < plain.width(); ++x) {
        if ((plain.pixel(x, y) & 0xFFFFFF) != (fill & 0xFFFFFF) || plain.pixel(x, y) == marked.pixel(x, y)) continue;
        const int gray = qGray(marked.pixel(x, y));
        if (gray > ground + 40) ++light;
        if (gray < ground - 40) ++dark;
      }
    }
    EXPECT_GT(light + dark, 10) << "no mark in the slice";
    if (c.lightText) {
      EXPECT_GT(light, 4 * dark);
    } else {
      EXPECT_GT(dark, 4 * light);
    }
  }
  EXPECT_EQ(MarkColourOn(QColor(0x80, 0, 0), Qt::black), QColor(Qt::white));
  EXPECT_EQ(MarkColourOn(QColor(0xFF, 0xFF, 0), Qt::black), QColor(Qt::black));
  EXPECT_EQ(MarkColourOn(QColor(0x80, 0, 0), Qt::yellow), QColor(Qt::yellow));  // a chosen colour that stands out stays
}

}  // namespace
}  // namespace zw
