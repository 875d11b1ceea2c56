#include "charts/ui/ChartWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QStyle>
#include <QStyleOptionFrame>

#include "charts/ui/ChartPainter.h"

namespace zw {

ChartWidget::ChartWidget(std::uint32_t style, QWidget* parent) : QWidget(parent), data_(style) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWidget::OpenData(std::uint32_t mode, std::uint32_t size) { data_.OpenData(mode, size); }

void ChartWidget::CloseData(std::uint32_t mode) {
  data_.CloseData(mode);
  update();
}

void ChartWidget::SetValue(int series, int point, double value) {
  data_.SetValue(series, point, value);
}

void ChartWidget::SetAdm(int which, double value) {
  data_.SetAdm(which, value);
  update();
}

std::int32_t ChartWidget::Send(int message, std::int64_t wParam, ChartParam lParam) {
  if (message == chart_msg::kCopy) {
    if (wParam == 1) QApplication::clipboard()->setImage(Picture());
    return 0;
  }
  const std::int32_t result = data_.Send(message, wParam, lParam);
  update();
  return result;
}

void ChartWidget::Paint(ChartCanvas& canvas, int x, int y, int width, int height) {
  auto* target = dynamic_cast<PainterCanvas*>(&canvas);
  if (!target || width <= 0 || height <= 0) return;
  QPainter& painter = target->Painter();
  painter.save();
  PaintChart(painter, QRect(x, y, width, height), data_);
  painter.restore();
}

QImage ChartWidget::Picture() const {
  QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter painter(&image);
  PaintChart(painter, image.rect(), data_);
  return image;
}

void ChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintChart(painter, rect(), data_);
  // The sunken client edge the chart windows have.
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.rect = rect();
  frame.lineWidth = 2;
  frame.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
}

std::unique_ptr<Chart> ChartWidgetFactory::Create(std::uint32_t style, int x, int y, int width,
                                                  int height) {
  auto chart = std::make_unique<ChartWidget>(style, parent_);
  chart->setGeometry(x, y, width, height);
  chart->show();
  return chart;
}

}  // namespace zw
