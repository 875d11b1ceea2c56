#include "analyzer/base/ui/MiniGrid.h"

#include <vector>

#include <QPaintEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "analyzer/base/GridGeometry.h"
#include "analyzer/base/ui/ColumnFit.h"

namespace zx {

namespace {

QFont GridFont(bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(8);
  f.setBold(bold);
  return f;
}

// Frames `r` with a 1-pixel line inside its edges.
void Frame(QPainter& p, const QRect& r, const QColor& color) {
  if (r.isEmpty()) return;
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}

}  // namespace

TMiniGrid::TMiniGrid(QWidget* parent, int rows, int columns)
    : QWidget(parent), rows_(rows), columns_(columns), headerFont_(GridFont(true)), textFont_(GridFont(false)) {
  // Painting covers every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMiniGrid::PaintHeaderCell(QPainter& p, QRect r, int flags, const QString& text) {
  Frame(p, r, Qt::black);
  r.adjust(1, 1, -1, -1);
  p.fillRect(r, palette().color(QPalette::Dark));
  p.setFont(headerFont_);
  p.setPen(Qt::white);
  r.adjust(2, 0, -2, 0);
  DrawFitted(p, r, flags, text);
}

void TMiniGrid::DrawFitted(QPainter& p, const QRect& r, int flags, const QString& text) {
  // A text wider than its cell is shortened with an ellipsis at its end, never cut at the side
  // its alignment pushes out (a right-aligned number would lose its leading digits unseen, a
  // centred title both its ends).
  const QString shown = FittedCellText(p, r, text);
  p.drawText(r, shown == text ? flags : (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft, shown);
}

void TMiniGrid::PaintTextCell(QPainter& p, QRect r, int flags, const QString& text) {
  Frame(p, r, Qt::black);
  r.adjust(1, 1, -1, -1);
  p.fillRect(r, Qt::white);
  p.setFont(textFont_);
  p.setPen(Qt::black);
  r.adjust(2, 0, -2, 0);
  DrawFitted(p, r, flags, text);
}

void TMiniGrid::PaintBarCell(QPainter& p, QRect r, int scale, double fraction) {
  Frame(p, r, Qt::black);
  p.fillRect(r.adjusted(1, 1, -1, -1), Qt::white);
  const CellRect outer{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  const int right = BarRight(outer, static_cast<std::uint32_t>(scale), fraction);
  const QRect inner = r.adjusted(2, 2, -2, -2);
  if (right > inner.left()) p.fillRect(QRect(inner.left(), inner.top(), right - inner.left(), inner.height()), BarColor());
}

QSize TMiniGrid::GridSize() {
  std::vector<int> heights, widths;
  for (int r = 0; r < rows_; ++r) heights.push_back(RowHeight(r));
  for (int c = 0; c < columns_; ++c) widths.push_back(ColumnWidth(c));
  return {GridExtent(widths), GridExtent(heights)};
}

QSize TMiniGrid::sizeHint() const { return const_cast<TMiniGrid*>(this)->GridSize(); }

void TMiniGrid::paintEvent(QPaintEvent* /*event*/) {
  // Drawn into a pixmap first and copied in one go.
  QPixmap buffer(size() * devicePixelRatio());
  buffer.setDevicePixelRatio(devicePixelRatio());
  buffer.fill(palette().color(QPalette::Button));
  {
    QPainter p(&buffer);
    int y = 0;
    for (int r = 0; r < rows_; ++r) {
      const int h = RowHeight(r);
      int x = 0;
      for (int c = 0; c < columns_; ++c) {
        const int w = ColumnWidth(c);
        PaintCell(p, QRect(x, y, w, h), r, c);
        x += w - 1;
      }
      y += h - 1;
    }
  }
  QPainter target(this);
  target.drawPixmap(0, 0, buffer);
}

}  // namespace zx
