// The mini grid's cell layout (shared frame lines) and its three cell painters, read back from
// the pixels they leave.

#include "analyzer/base/ui/MiniGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "analyzer/base/ui/tests/UiTestApp.h"


namespace zx {
namespace {

class RecordingGrid : public TMiniGrid {
 public:
  RecordingGrid() : TMiniGrid(nullptr, 2, 3) {}
  int RowHeight(int row) override { return row == 0 ? 8 : 12; }
  int ColumnWidth(int) override { return 10; }
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override {
    cells.push_back({r, CellIndex(row, column)});
    PaintTextCell(p, r, Qt::AlignCenter, QString());
  }
  struct Cell {
    QRect r;
    int index;
  };
  std::vector<Cell> cells;
};

TEST(MiniGridTest, CellsOverlapByOnePixel) {
  test::UiTestApp();
  RecordingGrid grid;
  EXPECT_EQ(grid.GridSize(), QSize(28, 19));  // 3 x (10 - 1) + 1, 8 + 12 - 1
  grid.resize(grid.GridSize());
  const QImage image = grid.grab().toImage();
  ASSERT_EQ(grid.cells.size(), 6u);
  EXPECT_EQ(grid.cells[0].r, QRect(0, 0, 10, 8));
  EXPECT_EQ(grid.cells[1].r, QRect(9, 0, 10, 8));
  EXPECT_EQ(grid.cells[2].r, QRect(18, 0, 10, 8));
  EXPECT_EQ(grid.cells[3].r, QRect(0, 7, 10, 12));
  EXPECT_EQ(grid.cells[5].index, 5);
  // The shared line between the first two cells is black, the cells' insides white.
  EXPECT_EQ(QColor(image.pixel(9, 4)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(27, 18)), QColor(Qt::black));
}

class BarGrid : public TMiniGrid {
 public:
  BarGrid() : TMiniGrid(nullptr, 1, 1) {}
  int RowHeight(int) override { return 10; }
  int ColumnWidth(int) override { return 104; }
  void PaintCell(QPainter&, const QRect&, int, int) override {}
};

TEST(MiniGridTest, BarCellsClampAndShowTinyValues) {
  test::UiTestApp();
  BarGrid grid;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double fraction;
    int barPixels;  // filled pixels from the inner left edge (x = 2)
  };
  for (const Case& c : {Case{0.0, 0}, Case{1e-9, 1}, Case{0.5, 50}, Case{1.0, 100}, Case{1.7, 100}, Case{-0.2, 0},
                        Case{nan, 0}}) {
    SCOPED_TRACE(c.fraction);
    QImage image(104, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    {
      QPainter p(&image);
      grid.PaintBarCell(p, QRect(0, 0, 104, 10), 1, c.fraction);
    }
    int filled = 0;
    for (int x = 2; x < 102; ++x) {
      if (QColor(image.pixel(x, 5)) == TMiniGrid::BarColor()) ++filled;
    }
    EXPECT_EQ(filled, c.barPixels);
    EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(102, 5)), QColor(Qt::white));  // the white ring stays
  }
}

// A right-aligned number wider than its cell stays inside the cell, shortened with an ellipsis
// at its end, instead of losing its leading digits past the cell's left edge; one that fits is
// drawn whole against the right edge.
TEST(MiniGridTest, ATextWiderThanItsCellIsShortenedVisiblyInsideIt) {
  test::UiTestApp();
  struct Case {
    int cellWidth;
    bool fits;
  };
  for (const Case c : {Case{34, false}, Case{200, true}}) {
    SCOPED_TRACE(c.cellWidth);
    BarGrid grid;
    QImage image(300, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QRect cell(60, 2, c.cellWidth, 16);
    grid.PaintTextCell(p, cell, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("553,474,112"));
    p.end();
    // The dark pixels of the text, between the cell's frame lines.
    int left = image.width(), right = -1;
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (x >= cell.left() && x <= cell.right() && (x <= cell.left() + 1 || x >= cell.right() - 1)) continue;
        if (qGray(image.pixel(x, y)) < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    ASSERT_GE(right, 0);
    EXPECT_GT(left, cell.left());
    EXPECT_LT(right, cell.right());
    const QFontMetrics metrics(grid.TextFont());
    const int whole = metrics.horizontalAdvance(QStringLiteral("553,474,112"));
    if (c.fits) {
      EXPECT_GE(right - left + 1, whole - 4);
      EXPECT_GE(right, cell.right() - 6);  // against the right edge
    } else {
      // The leading digit stands whole at the cell's left: the same pixels as a "5" drawn there.
      const QRect inner = cell.adjusted(3, 1, -3, -1);
      QImage digit(image.size(), QImage::Format_RGB32);
      digit.fill(Qt::white);
      QPainter d(&digit);
      d.setFont(grid.TextFont());
      d.setPen(Qt::black);
      d.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("5"));
      d.end();
      int differing = 0;
      for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x < inner.left() + metrics.horizontalAdvance(QChar('5')); ++x) {
          differing += image.pixel(x, y) != digit.pixel(x, y) ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace
}  // namespace zx
