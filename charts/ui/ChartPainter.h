#pragma once
// Draws a chart's data with QPainter: pie, bar, area and line, flat or with a simple
// three-dimensional shading, with or without borders. The widget paints through it on screen,
// on the clipboard picture and on printer pages.
#include <QLocale>
#include <QPainter>
#include <QRect>
#include <QString>

#include "charts/ChartData.h"

namespace zw {

QColor ToQColor(ChartColor c);

// The colour of pie slice i.
QColor SliceColor(int i);

// A value axis number in the locale, with the given decimals and the locale's group separator.
QString AxisNumber(double value, int decimals, const QLocale& locale);

// The top of the value axis and its step for values up to max: 1, 2 or 5 times a power of ten.
struct AxisScale {
  double top = 1.0;
  double step = 0.25;
};
AxisScale ScaleFor(double max);

void PaintChart(QPainter& painter, const QRect& area, const ChartData& data,
                const QLocale& locale = QLocale());

}  // namespace zw
