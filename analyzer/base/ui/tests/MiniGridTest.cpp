// The mini grid's cell layout (shared frame lines) and its three cell painters, read back from
// the pixels they leave.

#include "analyzer/base/ui/MiniGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

}  // namespace
}  // namespace zx
