#pragma once
// Draws a chart's data with QPainter: pie, bar, area and line, flat or with a simple
// three-dimensional shading, with or without borders. The widget paints through it on screen,
// on the clipboard picture and on printer pages.
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>
#include <vector>

#include "charts/ChartData.h"

namespace zw {

QColor ToQColor(ChartColor c);

// The colour of pie slice i.
QColor SliceColor(int i);
// The colour of a mark drawn on `fill` (a pie slice): `text` (the chart's value-text colour)
// where it stands out from the fill by its lightness, else white on a dark fill (maroon, navy)
// and black on a light one.
QColor MarkColourOn(const QColor& fill, const QColor& text);

// A value axis number in the locale, with the given decimals and the locale's group separator.
QString AxisNumber(double value, int decimals, const QLocale& locale);
// A point's label as the legend and the axis show it. Labels written to stand before a value
// ("18 to 64 -") end in a separator; no value follows them here, so the separator and the
// blanks before it are left off.
QString ShownLabel(const std::string& label);

// The top of the value axis and its step for values up to max: 1, 2 or 5 times a power of ten,
// and never finer than the axis numbers show (`decimals`): each mark's number is its own value,
// none repeats the one below it ("0 / 1 / 1" for 0, 0.5 and 1 without decimals) and none is
// rounded ("0.0 / 0.3 / 0.5 / 0.8 / 1.0" for quarters with one decimal).
struct AxisScale {
  double top = 1.0;
  double step = 0.25;
};
AxisScale ScaleFor(double max, int decimals = 9);

// Where the point labels go under the points of an x-y chart whose plot starts at `plotLeft` with
// `slot` pixels a point, inside `area`: each centred under its point (or moved inside the area),
// in one row where they fit, else in two (a label goes to the second where it would touch the one
// before it in the first). Where not all fit, every second, third ... label is shown, counted back
// from the last, so that they spread evenly over the whole axis and the newest points keep theirs.
struct PlacedLabel {
  QString text;
  double x;
  double width;
  int row;
  int point;
};
std::vector<PlacedLabel> PlaceLabels(const ChartData& data, const QFontMetrics& fm, double plotLeft, double slot,
                                     const QRect& area);

// Where the values go over the bars of a bar chart whose plot is `plot`, `slot` pixels a point,
// `scale` pixels a unit and top faces `lift` pixels deep, inside `area`: each centred over its
// bar's top face, wholly inside the area. Where not all stand clear of each other, every second,
// third ... value is shown, counted back from the last.
struct PlacedValue {
  QString text;
  QRectF rect;
  int point;
};
std::vector<PlacedValue> PlaceBarValues(const ChartData& data, const QFontMetrics& fm, const QRectF& plot,
                                       double slot, double scale, double lift, const QRect& area,
                                       const QLocale& locale = QLocale());

void PaintChart(QPainter& painter, const QRect& area, const ChartData& data,
                const QLocale& locale = QLocale());

}  // namespace zw
