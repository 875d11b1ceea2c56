#pragma once
// The chart on screen: a child widget that keeps a ChartData, paints it with PaintChart, copies
// itself to the clipboard as a picture and paints onto printer pages through a PainterCanvas.
#include <QPainter>
#include <QWidget>

#include "charts/Chart.h"
#include "charts/ChartData.h"

namespace zw {

// A QPainter (printer, PDF writer, image) as a canvas for Chart::Paint.
class PainterCanvas : public ChartCanvas {
 public:
  explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
  QPainter& Painter() const { return painter_; }

 private:
  QPainter& painter_;
};

class ChartWidget : public QWidget, public Chart {
 public:
  ChartWidget(std::uint32_t style, QWidget* parent);

  void OpenData(std::uint32_t mode, std::uint32_t size) override;
  void CloseData(std::uint32_t mode) override;
  void SetValue(int series, int point, double value) override;
  void SetAdm(int which, double value) override;
  std::int32_t Send(int message, std::int64_t wParam, ChartParam lParam) override;
  void Paint(ChartCanvas& canvas, int x, int y, int width, int height) override;

  const ChartData& Data() const { return data_; }
  // The chart as a picture of the widget's size (what Copy puts on the clipboard).
  QImage Picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChartData data_;
};

// Makes ChartWidgets as children of one window.
class ChartWidgetFactory : public ChartFactory {
 public:
  explicit ChartWidgetFactory(QWidget* parent) : parent_(parent) {}
  std::unique_ptr<Chart> Create(std::uint32_t style, int x, int y, int width, int height) override;

 private:
  QWidget* parent_;
};

}  // namespace zw
