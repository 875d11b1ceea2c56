#include "charts/ui/ChartPainter.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zw {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The resolution the chart's pixel measures are made for.
constexpr int kScreenDpi = 96;

bool Drawable(double v) { return std::isfinite(v); }

// A point's own colour where it has one, else `fallback`.
QColor PointQColor(const ChartData& data, int point, const QColor& fallback) {
  ChartColor c = 0;
  return data.PointColor(point, c) ? ToQColor(c) : fallback;
}

// A point's value as its mark and the legend show it: in the chart's decimals, with "%" after it
// where the values are percentages.
QString ShownValue(const ChartData& data, int point, const QLocale& locale) {
  QString text = AxisNumber(data.Value(0, point), data.UnitDecimals(), locale);
  if (data.ValueTexts() & chart_text::kPercent) text += QLatin1Char('%');
  return text;
}

// The mark of pie slice `point`: its value, after its label where the chart asks for that.
QString PieMark(const ChartData& data, int point, const QLocale& locale) {
  if (!(data.ValueTexts() & chart_text::kPieLabel) || data.Label(point).empty()) return ShownValue(data, point, locale);
  return QString::fromStdString(data.Label(point)).trimmed() + QLatin1Char(' ') + ShownValue(data, point, locale);
}

QPen BorderPen(const ChartData& data) {
  return data.Borders() ? QPen(QColor(0, 0, 0), 1) : QPen(Qt::NoPen);
}

// The title line at the top of r; r loses its height.
void PaintTitle(QPainter& p, QRect& r, const ChartData& data) {
  if (data.Title().empty()) return;
  QFont font = p.font();
  font.setBold(true);
  p.setFont(font);
  const int height = QFontMetrics(font, p.device()).height() + 4;
  p.setPen(ToQColor(data.TitleText()));
  p.drawText(QRect(r.left(), r.top(), r.width(), height), Qt::AlignCenter,
             QString::fromStdString(data.Title()));
  font.setBold(false);
  p.setFont(font);
  r.setTop(r.top() + height + 2);
}

// The legend at the right of r (one entry per labelled point), each value at the right of its
// label where the chart asks for that; r loses its width.
void PaintLegend(QPainter& p, QRect& r, const ChartData& data, const QLocale& locale) {
  const QFontMetrics fm(p.font(), p.device());
  const bool values = (data.ValueTexts() & chart_text::kLegendValue) != 0;
  int entries = 0;
  int textWidth = 0;
  int valueWidth = 0;
  for (int i = 0; i < data.Points(); ++i) {
    if (data.Label(i).empty()) continue;
    ++entries;
    textWidth = std::max(textWidth, fm.horizontalAdvance(ShownLabel(data.Label(i))));
    if (values) valueWidth = std::max(valueWidth, fm.horizontalAdvance(ShownValue(data, i, locale)));
  }
  if (entries == 0) return;
  const int line = fm.height() + 4;
  const int swatch = fm.height() - 4;
  const int gap = values ? 10 : 0;
  const int width = std::min(textWidth + gap + valueWidth + swatch + 18, r.width() / 2);
  const int height = std::min(entries * line + 8, r.height());
  const QRect box(r.right() - width + 1, r.top() + (r.height() - height) / 2, width, height);
  p.setPen(BorderPen(data));
  p.setBrush(ToQColor(data.LegendBackground()));
  p.drawRect(box.adjusted(0, 0, -1, -1));
  int y = box.top() + 4;
  const int textLeft = box.left() + swatch + 12;
  const int textRight = box.right() - 5;
  for (int i = 0; i < data.Points(); ++i) {
    if (data.Label(i).empty()) continue;
    p.setPen(BorderPen(data));
    p.setBrush(PointQColor(data, i, data.Type() == chart_style::kPie ? SliceColor(i) : ToQColor(data.SeriesColor())));
    p.drawRect(box.left() + 6, y + (line - swatch) / 2, swatch, swatch);
    p.setPen(ToQColor(data.LegendText()));
    if (values) {
      const int shown = std::max(0, textRight - textLeft - valueWidth - gap);
      p.drawText(QRect(textLeft, y, shown, line), Qt::AlignVCenter | Qt::AlignLeft, ShownLabel(data.Label(i)));
      p.drawText(QRect(textRight - valueWidth, y, valueWidth, line), Qt::AlignVCenter | Qt::AlignRight,
                 ShownValue(data, i, locale));
    } else {
      p.drawText(QRect(textLeft, y, width - swatch - 14, line), Qt::AlignVCenter | Qt::AlignLeft,
                 ShownLabel(data.Label(i)));
    }
    y += line;
  }
  r.setRight(box.left() - 8);
}

// A narrow slice (under 14 degrees) has no room for its mark inside the pie.
constexpr int kNarrowSlice = 14 * 16;

// The marks of narrow slices beside the pie, in a column at its left or right: each as near the
// height of its slice as the marks above it allow, moved up together where the column would run
// past the bottom of `area`; a line joins each mark to its slice.
struct OutsideMark {
  QString text;
  QPointF edge;  // where the slice's middle meets the rim
  bool right;
  double y = 0;  // the mark's top
};

void PlaceOutsideMarks(std::vector<OutsideMark>& marks, double lineHeight, const QRect& area) {
  for (const bool right : {false, true}) {
    std::vector<OutsideMark*> column;
    for (OutsideMark& m : marks)
      if (m.right == right) column.push_back(&m);
    std::sort(column.begin(), column.end(), [](const OutsideMark* a, const OutsideMark* b) { return a->edge.y() < b->edge.y(); });
    double next = area.top();
    for (OutsideMark* m : column) {
      m->y = std::max(m->edge.y() - lineHeight / 2, next);
      next = m->y + lineHeight;
    }
    double last = area.bottom() + 1;
    for (auto it = column.rbegin(); it != column.rend(); ++it) {
      (*it)->y = std::max(double(area.top()), std::min((*it)->y, last - lineHeight));
      last = (*it)->y;
    }
  }
}

void PaintPie(QPainter& p, QRect r, const ChartData& data, const QLocale& locale) {
  if (data.ShowLegend()) PaintLegend(p, r, data, locale);
  if (!data.Gradient()) p.fillRect(r, ToQColor(data.Interior()));
  const bool threeD = data.ThreeD();
  const QFontMetrics fm(p.font(), p.device());

  double total = 0;
  for (int i = 0; i < data.Points(); ++i) {
    const double v = data.Value(0, i);
    if (Drawable(v) && v > 0) total += v;
  }
  struct Slice {
    int point;
    int start;  // sixteenths of a degree, counter-clockwise from three o'clock
    int span;
  };
  std::vector<Slice> slices;
  double angle = 90.0;  // from twelve o'clock, clockwise
  for (int i = 0; i < data.Points() && total > 0; ++i) {
    const double v = data.Value(0, i);
    if (!Drawable(v) || v <= 0) continue;
    const double span = v / total * 360.0;
    slices.push_back({i, int(std::lround(angle * 16)), -int(std::lround(span * 16))});
    angle -= span;
  }
  // The pie's width with `side` pixels kept free on each side.
  const auto pieWidth = [&](int side) {
    const QRect pieArea = r.adjusted(side, 0, -side, 0);
    const double room = std::max(0, std::min(pieArea.width(), pieArea.height()) - 16);
    return std::max(threeD ? std::min(double(pieArea.width() - 16), (pieArea.height() - 16) / 0.67) : room, 0.0);
  };
  const bool everySlice = data.ValueMarks() && (data.ValueTexts() & chart_text::kEverySlice);
  // A slice narrower than 14 degrees is narrow. Where every slice is marked (and so a narrow
  // slice's mark goes beside the pie), so is one too narrow for its text where the mark stands, at
  // 0.32 of the pie's width from its centre: inside, the text would run over its neighbours'.
  const auto narrow = [&](const Slice& s, double width) {
    if (-s.span < kNarrowSlice) return true;
    if (!everySlice) return false;
    const double half = std::min(-s.span / 16.0 / 2.0, 90.0) * kPi / 180.0;
    return fm.horizontalAdvance(PieMark(data, s.point, locale)) > 2 * width * 0.32 * std::sin(half);
  };
  // Where every slice is marked, the narrow slices' marks need a column of room on each side; the
  // room makes the pie smaller, which can make more slices narrow.
  int side = 0;
  double w = pieWidth(side);
  for (int pass = 0; everySlice && pass < 4; ++pass) {
    int needed = 0;
    for (const Slice& s : slices)
      if (narrow(s, w)) needed = std::max(needed, fm.horizontalAdvance(PieMark(data, s.point, locale)) + 24);
    needed = std::min(needed, r.width() / 4);
    if (needed <= side) break;
    side = needed;
    w = pieWidth(side);
  }
  const QRect pieArea = r.adjusted(side, 0, -side, 0);
  const double h = threeD ? w * 0.55 : w;
  const double depth = threeD ? w * 0.12 : 0.0;
  const QRectF oval(pieArea.left() + (pieArea.width() - w) / 2, pieArea.top() + (pieArea.height() - h - depth) / 2, w, h);
  if (w < 2) return;

  p.setRenderHint(QPainter::Antialiasing, true);
  if (total <= 0) {
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(oval);
    return;
  }
  if (threeD) {
    // The side: the slices repeated downwards in a darker shade, then the lower rim.
    for (int d = int(depth); d >= 1; --d) {
      for (const Slice& s : slices) {
        const QColor c = PointQColor(data, s.point, SliceColor(s.point)).darker(150);
        p.setPen(QPen(c, 1));
        p.setBrush(c);
        p.drawPie(oval.translated(0, d), s.start, s.span);
      }
    }
    if (data.Borders()) {
      p.setPen(QPen(QColor(0, 0, 0), 1));
      p.drawArc(oval.translated(0, depth), 180 * 16, 180 * 16);
      p.drawLine(QPointF(oval.left(), oval.center().y()),
                 QPointF(oval.left(), oval.center().y() + depth));
      p.drawLine(QPointF(oval.right(), oval.center().y()),
                 QPointF(oval.right(), oval.center().y() + depth));
    }
  }
  p.setPen(BorderPen(data));
  for (const Slice& s : slices) {
    p.setBrush(PointQColor(data, s.point, SliceColor(s.point)));
    if (s.span == -360 * 16) p.drawEllipse(oval);
    else p.drawPie(oval, s.start, s.span);
  }
  // The mark of each slice: inside a wide one; beside the pie for a narrow one, where every
  // slice is marked (else a narrow slice goes without).
  if (!data.ValueMarks()) return;
  const QColor valueText = ToQColor(data.ValueText());
  p.setPen(valueText);
  std::vector<OutsideMark> outside;
  for (const Slice& s : slices) {
    const double mid = (s.start + s.span / 2.0) / 16.0 * kPi / 180.0;
    const QString text = PieMark(data, s.point, locale);
    if (!narrow(s, w)) {
      const QPointF at(oval.center().x() + std::cos(mid) * w * 0.32, oval.center().y() - std::sin(mid) * h * 0.32);
      const int tw = fm.horizontalAdvance(text);
      p.setPen(MarkColourOn(PointQColor(data, s.point, SliceColor(s.point)), valueText));
      p.drawText(QRectF(at.x() - tw / 2.0 - 2, at.y() - fm.height() / 2.0, tw + 4, fm.height()), Qt::AlignCenter, text);
      p.setPen(valueText);
    } else if (everySlice) {
      const QPointF edge(oval.center().x() + std::cos(mid) * w * 0.5, oval.center().y() - std::sin(mid) * h * 0.5);
      outside.push_back({text, edge, std::cos(mid) >= 0});
    }
  }
  PlaceOutsideMarks(outside, fm.height(), r);
  for (const OutsideMark& m : outside) {
    const int tw = fm.horizontalAdvance(m.text);
    const double x = m.right ? oval.right() + 12 : oval.left() - 12 - tw;
    const QPointF end(m.right ? x - 2 : x + tw + 2, m.y + fm.height() / 2.0);
    p.drawLine(m.edge, end);
    p.drawText(QRectF(x, m.y, tw + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, m.text);
  }
}

// Where a value stands: a value above 0 at least one pixel above the axis, however small it is
// beside the largest, so that no sample with traffic looks like one without.
double ValueTop(double v, double bottom, double scale) {
  if (!(v > 0)) return bottom;
  return std::min(bottom - v * scale, bottom - 1.0);
}

// One contiguous stretch of drawable points, as (x, y) pairs.
std::vector<QPolygonF> Runs(const ChartData& data, double left, double slot, double bottom,
                            double scale) {
  std::vector<QPolygonF> runs;
  QPolygonF run;
  for (int i = 0; i < data.Points(); ++i) {
    const double v = data.Value(0, i);
    if (!Drawable(v)) {
      if (!run.isEmpty()) runs.push_back(std::move(run));
      run = QPolygonF();
      continue;
    }
    run.append(QPointF(left + (i + 0.5) * slot, ValueTop(v, bottom, scale)));
  }
  if (!run.isEmpty()) runs.push_back(std::move(run));
  return runs;
}

// A line of many points to a pixel as one vertical stroke per pixel column, from the column's
// first point over its lowest and highest to its last: every point still moves a pixel of its
// column (a segment shorter than a pixel would paint only its start), and the line has no more
// corners than the chart has columns.
QPolygonF PixelColumns(const QPolygonF& run) {
  QPolygonF out;
  for (qsizetype i = 0; i < run.size();) {
    const double column = std::floor(run[i].x());
    const double x = column + 0.5;
    const double first = run[i].y();
    double low = first, high = first, last = first;
    for (; i < run.size() && std::floor(run[i].x()) == column; ++i) {
      low = std::min(low, run[i].y());
      high = std::max(high, run[i].y());
      last = run[i].y();
    }
    out << QPointF(x, first) << QPointF(x, low) << QPointF(x, high) << QPointF(x, last);
  }
  return out;
}

}  // namespace

std::vector<PlacedLabel> PlaceLabels(const ChartData& data, const QFontMetrics& fm, double plotLeft, double slot,
                                     const QRect& r) {
  struct Candidate {
    int point;
    QString text;
    double width;
  };
  std::vector<Candidate> labelled;
  double least = 1e9;
  for (int i = 0; i < data.Points(); ++i) {
    if (data.Label(i).empty()) continue;
    QString text = ShownLabel(data.Label(i));
    const double width = fm.horizontalAdvance(text);
    least = std::min(least, width);
    labelled.push_back({i, std::move(text), width});
  }
  const int count = int(labelled.size());
  if (count == 0) return {};
  constexpr double kGap = 6;
  const auto left = [&](const Candidate& c) {
    const double x = plotLeft + (c.point + 0.5) * slot - c.width / 2;
    return std::clamp(x, double(r.left()), std::max(double(r.left()), r.right() - c.width));
  };
  // Every `stride`-th label, counted back from the last (so that the newest points keep theirs),
  // each in the first of `rows` rows where it keeps clear of the one before; empty when one fits
  // in none.
  const auto place = [&](int stride, int rows) {
    std::vector<PlacedLabel> placed;
    double lastRight[2] = {-1e9, -1e9};
    for (int k = (count - 1) % stride; k < count; k += stride) {
      const Candidate& c = labelled[std::size_t(k)];
      const double x = left(c);
      int row = 0;
      while (row < rows && x < lastRight[row] + kGap) ++row;
      if (row == rows) return std::vector<PlacedLabel>{};
      lastRight[row] = x + c.width;
      placed.push_back({c.text, x, c.width, row, c.point});
    }
    return placed;
  };
  // A row holds at most this many labels: no stride below the one that leaves two rows room.
  const int perRow = std::max(1, int((r.width() + kGap) / (least + kGap)));
  for (int stride = std::max(1, count / (2 * perRow)); stride <= count; ++stride) {
    for (const int rows : {1, 2}) {
      std::vector<PlacedLabel> placed = place(stride, rows);
      if (!placed.empty()) return placed;
    }
  }
  // Not even the last label alone fits: it is shown cut by the edges.
  const Candidate& c = labelled.back();
  return {{c.text, left(c), c.width, 0, c.point}};
}

std::vector<PlacedValue> PlaceBarValues(const ChartData& data, const QFontMetrics& fm, const QRectF& plot,
                                       double slot, double scale, double lift, const QRect& area,
                                       const QLocale& locale) {
  struct Candidate {
    int point;
    QString text;
    QRectF rect;
  };
  std::vector<Candidate> valued;
  for (int i = 0; i < data.Points(); ++i) {
    const double v = data.Value(0, i);
    if (!Drawable(v)) continue;
    QString text = ShownValue(data, i, locale);
    const double width = fm.horizontalAdvance(text);
    const double height = fm.height();
    // Centred over the bar's top face, which the depth moves right and up.
    const double x = plot.left() + (i + 0.5) * slot + lift / 2 - width / 2;
    const double y = ValueTop(v, plot.bottom(), scale) - lift - 1 - height;
    const QRectF rect(std::clamp(x, double(area.left()), std::max(double(area.left()), area.right() + 1 - width)),
                      std::max(y, double(area.top())), width, height);
    valued.push_back({i, std::move(text), rect});
  }
  const int count = int(valued.size());
  constexpr double kGap = 4;
  // Every `stride`-th value, counted back from the last as the point labels are; empty where two
  // would touch.
  const auto place = [&](int stride) {
    std::vector<PlacedValue> placed;
    double lastRight = -1e9;
    for (int k = (count - 1) % stride; k < count; k += stride) {
      const Candidate& c = valued[std::size_t(k)];
      if (c.rect.left() < lastRight + kGap) return std::vector<PlacedValue>{};
      lastRight = c.rect.right();
      placed.push_back({c.text, c.rect, c.point});
    }
    return placed;
  };
  for (int stride = 1; stride <= count; ++stride) {
    std::vector<PlacedValue> placed = place(stride);
    if (!placed.empty()) return placed;
  }
  return {};
}

namespace {

void PaintXY(QPainter& p, QRect r, const ChartData& data, const QLocale& locale) {
  if (data.ShowLegend()) PaintLegend(p, r, data, locale);
  const QFontMetrics fm(p.font(), p.device());
  double max = data.AxisMinimumTop();
  for (int i = 0; i < data.Points(); ++i) {
    const double v = data.Value(0, i);
    if (Drawable(v)) max = std::max(max, v);
  }
  const int decimals = data.UnitDecimals();
  const AxisScale axis = ScaleFor(max, decimals);
  const int axisWidth =
      std::max(data.UnitWidth(), fm.horizontalAdvance(AxisNumber(axis.top, decimals, locale)) + 10);
  const int labelRow = fm.height() + 4;
  const bool threeD = data.ThreeD();
  const int depth = threeD ? std::clamp(r.width() / 40, 4, 12) : 0;
  const int plotLeft = r.left() + axisWidth;
  const int plotWidth = r.width() - axisWidth - depth;
  const int n = data.Points();
  const double slot = n > 0 ? double(plotWidth) / n : 0;
  const auto labels = PlaceLabels(data, fm, plotLeft, slot, r);
  int rows = 1;
  for (const PlacedLabel& l : labels) rows = std::max(rows, l.row + 1);
  const auto type = data.Type();
  const bool bars = type != chart_style::kLine && type != chart_style::kArea;
  // Room above the plot for the top axis number, and for the value over the highest bar.
  const int headroom = bars && data.ValueMarks() ? fm.height() + 2 : fm.height() / 2;
  const QRect plot(plotLeft, r.top() + depth + headroom, plotWidth,
                   r.height() - rows * labelRow - depth - headroom);
  if (plot.width() < 4 || plot.height() < 4) return;

  const QColor interior = ToQColor(data.Interior());
  const QPointF back(depth, -depth);
  const QRectF plotF(plot);
  if (threeD) {
    // The open box: back wall, left wall and floor, shaded by their turn to the light.
    p.fillRect(plotF.translated(back), interior);
    p.setPen(BorderPen(data));
    p.setBrush(interior.darker(112));
    p.drawPolygon(QPolygonF({plotF.topLeft(), plotF.topLeft() + back, plotF.bottomLeft() + back,
                             plotF.bottomLeft()}));
    p.setBrush(interior.darker(125));
    p.drawPolygon(QPolygonF({plotF.bottomLeft(), plotF.bottomLeft() + back,
                             plotF.bottomRight() + back, plotF.bottomRight()}));
  } else {
    p.fillRect(plot, interior);
  }
  const double scale = plotF.height() / axis.top;
  const double bottom = plotF.bottom();

  // Grid and value axis.
  const QColor valueText = ToQColor(data.ValueText());
  for (int k = 0; k * axis.step <= axis.top * (1 + 1e-9); ++k) {
    const double v = k * axis.step;
    const double y = bottom - v * scale;
    p.setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
    p.drawLine(QPointF(plotF.left(), y) + back, QPointF(plotF.right(), y) + back);
    p.setPen(valueText);
    p.drawText(QRectF(r.left(), y + back.y() - fm.height() / 2.0, axisWidth - 6, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, AxisNumber(v, decimals, locale));
  }
  if (data.Borders()) {
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(threeD ? plotF.translated(back) : plotF);
  }

  const QColor series = ToQColor(data.SeriesColor());
  // Where points stand closer than two pixels (a long history), smoothing buys nothing visible
  // and costs more than a frame: lines are then drawn one pixel wide and edges left hard.
  const bool dense = slot < 2;
  if (n > 0 && type == chart_style::kLine) {
    p.setRenderHint(QPainter::Antialiasing, !dense);
    p.setBrush(Qt::NoBrush);
    const int lineWidth = dense ? 0 : 2;
    auto runs = Runs(data, plotF.left(), slot, bottom, scale);
    if (dense) {
      for (QPolygonF& run : runs) run = PixelColumns(run);
    }
    if (threeD) {
      p.setPen(QPen(series.darker(160), lineWidth));
      for (const QPolygonF& run : runs) p.drawPolyline(run.translated(back / 2));
    }
    p.setPen(QPen(series, lineWidth));
    for (const QPolygonF& run : runs) p.drawPolyline(run);
  } else if (n > 0 && type == chart_style::kArea) {
    p.setRenderHint(QPainter::Antialiasing, !dense);
    for (QPolygonF run : Runs(data, plotF.left(), slot, bottom, scale)) {
      if (dense) {
        // Many points to a pixel: the area as pixel columns, which fill far faster than one
        // polygon of thousands of corners; a border line would only blacken its top.
        const auto columns = [&](QPointF offset, const QColor& colour) {
          for (const QPointF& pt : run) {
            const QPointF at = pt + offset;
            const int x0 = int(std::floor(at.x() - slot / 2));
            const int x1 = std::max(x0 + 1, int(std::ceil(at.x() + slot / 2)));
            p.fillRect(QRectF(x0, at.y(), x1 - x0, bottom + offset.y() - at.y()), colour);
          }
        };
        if (threeD) columns(back / 2, series.darker(150));
        columns(QPointF(), series);
        continue;
      }
      run.prepend(QPointF(run.first().x(), bottom));
      run.append(QPointF(run.last().x(), bottom));
      if (threeD) {
        p.setPen(Qt::NoPen);
        p.setBrush(series.darker(150));
        p.drawPolygon(run.translated(back / 2));
      }
      p.setPen(BorderPen(data));
      p.setBrush(series);
      p.drawPolygon(run);
    }
  } else if (n > 0) {
    // Bars, also for any type the layer does not draw otherwise.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double width = slot >= 3 ? slot * 0.7 : slot;
    const bool faces = threeD && width >= 4;
    const double d = faces ? std::min(double(depth), width * 0.5) : 0;
    const QPen pen = width >= 3 ? BorderPen(data) : QPen(Qt::NoPen);
    const QColor top = series.lighter(130);
    const QColor side = series.darker(140);
    p.setPen(pen);
    for (int i = 0; i < n; ++i) {
      const double v = data.Value(0, i);
      if (!Drawable(v) || v <= 0) continue;
      double x = plotF.left() + i * slot + (slot - width) / 2;
      const double y = ValueTop(v, bottom, scale);
      double w = width;
      if (pen.style() == Qt::NoPen) {
        // Narrow bars fill whole pixel columns, at least one each: a bar narrower than a pixel
        // would otherwise paint nothing, and a lone spike among thousands of samples vanish.
        const double x0 = std::floor(x);
        w = std::max(1.0, std::floor(x + width) - x0);
        x = x0;
      }
      const QRectF bar(x, y, w, bottom - y);
      const QColor fill = PointQColor(data, i, series);
      if (faces) {
        p.setBrush(fill == series ? top : fill.lighter(130));
        p.drawPolygon(QPolygonF({QPointF(x, y), QPointF(x + d, y - d),
                                 QPointF(x + width + d, y - d), QPointF(x + width, y)}));
        p.setBrush(fill == series ? side : fill.darker(140));
        p.drawPolygon(QPolygonF({QPointF(x + width, y), QPointF(x + width + d, y - d),
                                 QPointF(x + width + d, bottom - d), QPointF(x + width, bottom)}));
      }
      if (pen.style() == Qt::NoPen) {
        p.fillRect(bar, fill);
      } else {
        p.setBrush(fill);
        p.drawRect(bar);
      }
    }
    if (data.ValueMarks()) {
      // Above the top faces, in the chart's text colour, and only as many as stand clear of
      // each other.
      p.setPen(valueText);
      for (const PlacedValue& value : PlaceBarValues(data, fm, plotF, slot, scale, d, r, locale)) {
        p.drawText(value.rect.bottomLeft() - QPointF(0, fm.descent()), value.text);
      }
    }
  }

  // Point labels under the points.
  p.setPen(valueText);
  for (const PlacedLabel& l : labels) {
    p.drawText(QRectF(l.x, bottom + 2 + l.row * labelRow, l.width + 1, labelRow),
               Qt::AlignLeft | Qt::AlignTop, l.text);
  }
}

}  // namespace

QColor ToQColor(ChartColor c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

QColor MarkColourOn(const QColor& fill, const QColor& text) {
  // Lightness as the eye weighs it (0 black to 255 white); a text this far from its ground
  // reads well.
  constexpr int kContrast = 96;
  const int ground = qGray(fill.rgb());
  if (std::abs(ground - qGray(text.rgb())) >= kContrast) return text;
  return ground < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

QColor SliceColor(int i) {
  static constexpr std::array<QRgb, 12> kColors = {
      0x0000FF, 0x00C000, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000,
      0x008000, 0x000080, 0x808000, 0x800080, 0x008080};
  return QColor(kColors[std::size_t(i) % kColors.size()]);
}

QString AxisNumber(double value, int decimals, const QLocale& locale) {
  return locale.toString(value, 'f', std::clamp(decimals, 0, 9));
}

QString ShownLabel(const std::string& label) {
  std::string_view text(label);
  if (text.size() >= 2 && text.ends_with(" -")) {
    text.remove_suffix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

AxisScale ScaleFor(double max, int decimals) {
  const double finest = std::pow(10.0, -std::clamp(decimals, 0, 9));
  AxisScale scale;
  if (max > 0 && std::isfinite(max)) {
    const double raw = max / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    scale.step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
  } else {
    max = scale.top;
  }
  // A step the numbers can show: a whole number of their finest figure. The empty axis's quarter
  // becomes a half with one decimal ("0.3" at 0.25 was not its value) and a whole without any.
  const double figures = scale.step / finest;
  if (std::abs(figures - std::round(figures)) > 1e-6 * figures) scale.step *= 2;
  scale.step = std::max(scale.step, finest);
  scale.top = std::ceil(max / scale.step - 1e-9) * scale.step;
  return scale;
}

void PaintChart(QPainter& p, const QRect& deviceArea, const ChartData& data, const QLocale& locale) {
  if (deviceArea.width() <= 0 || deviceArea.height() <= 0) return;
  p.save();
  // A device finer than a screen (a printer page) is drawn on as a screen of its size would be:
  // the painter scaled by its resolution over the screen's, the font in the pixels a screen gives
  // it, so that depths, gaps and lines keep their proportions to the text and to the chart, and
  // the page shows what the window shows.
  QRect area = deviceArea;
  const double scale = p.device() != nullptr ? p.device()->logicalDpiY() / double(kScreenDpi) : 1.0;
  if (scale > 1.5) {
    p.scale(scale, scale);
    area = QRect(int(std::lround(deviceArea.x() / scale)), int(std::lround(deviceArea.y() / scale)),
                 int(deviceArea.width() / scale), int(deviceArea.height() / scale));
    QFont font = p.font();
    if (font.pointSizeF() > 0) font.setPixelSize(int(std::lround(font.pointSizeF() * kScreenDpi / 72.0)));
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
  }
  p.setClipRect(area);
  if (data.Gradient()) {
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, ToQColor(data.Background()));
    shade.setColorAt(1, ToQColor(data.GradientBottom()));
    p.fillRect(area, shade);
  } else {
    p.fillRect(area, ToQColor(data.Background()));
  }
  QRect r = area.adjusted(6, 6, -6, -6);
  PaintTitle(p, r, data);
  if (data.Type() == chart_style::kPie) PaintPie(p, r, data, locale);
  else PaintXY(p, r, data, locale);
  p.restore();
}

}  // namespace zw
