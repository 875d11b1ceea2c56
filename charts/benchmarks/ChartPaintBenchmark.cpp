// The cost of painting a history chart of 1,800 samples (half an hour of one-second samples) at
// a window's size, as bar, area and line, flat and three-dimensional: it must stay well under a
// frame (16 ms). Beside it, a bare QPainter polyline through the same points: the least any
// chart drawn with Qt can cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "charts/ChartData.h"
#include "charts/ui/ChartPainter.h"

namespace {

constexpr int kSamples = 1800;

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "charts_paint_benchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // never deleted, see the widgets'
  return *app;
}

double Sample(int i) { return 40 + 30 * std::sin(i / 37.0) + (i * 7919 % 13); }

zw::ChartData History(std::uint32_t style) {
  zw::ChartData d(style);
  d.Send(zw::chart_msg::kTitle, 2, "Utilization");
  d.OpenData(1, zw::chart_data::Size(kSamples, 1));
  d.CloseData(1);
  for (int i = 0; i < kSamples; ++i) {
    if (i % 30 == 0) d.Send(zw::chart_msg::kPointLabel, kSamples - 1, "12/14/26 9:30:00 PM");
    d.OpenData(1025, 65537);
    d.SetValue(0, 0, Sample(i));
    d.CloseData(zw::chart_data::kCloseAdd);
  }
  return d;
}

void BM_PaintHistory(benchmark::State& state) {
  App();
  const auto style = std::uint32_t(state.range(0)) | std::uint32_t(state.range(1));
  const zw::ChartData data = History(style);
  QImage image(1000, 500, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    zw::PaintChart(painter, image.rect(), data);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintHistory)
    ->ArgNames({"type", "3d"})
    ->ArgsProduct({{zw::chart_style::kBar, zw::chart_style::kArea, zw::chart_style::kLine},
                   {0, zw::chart_style::kThreeD}})
    ->Unit(benchmark::kMillisecond);

void BM_BarePolyline(benchmark::State& state) {
  App();
  QPolygonF line;
  for (int i = 0; i < kSamples; ++i) line.append(QPointF(i * 1000.0 / kSamples, 400 - Sample(i) * 4));
  QImage image(1000, 500, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::blue, 2));
    painter.drawPolyline(line);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_BarePolyline)->Unit(benchmark::kMillisecond);

}  // namespace
