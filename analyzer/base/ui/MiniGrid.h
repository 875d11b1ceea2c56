#pragma once
// TMiniGrid: a small grid window of fixed rows and columns whose derived classes give the row
// heights, the column widths and the painting of each cell, with three ready-made cell painters
// (header cells, text cells and bar cells). Neighbouring cells overlap by one pixel so that they
// share their frame lines. Painting covers every pixel (the grid is drawn off-screen first).

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace zx {

class TMiniGrid : public QWidget {
 public:
  TMiniGrid(QWidget* parent, int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // row * columns + column.
  int CellIndex(int row, int column) const { return row * columns_ + column; }

  virtual int RowHeight(int row) = 0;
  virtual int ColumnWidth(int column) = 0;
  virtual void PaintCell(QPainter& p, const QRect& r, int row, int column) = 0;

  // A 1-pixel black frame, filled with the button-shadow colour, white bold text inset by 2
  // pixels left and right, drawn with `flags` (Qt alignment and text flags). In this and the
  // text cell a text too wide for the cell ends in an ellipsis.
  virtual void PaintHeaderCell(QPainter& p, QRect r, int flags, const QString& text);
  // As the header cell, filled white with black normal text.
  virtual void PaintTextCell(QPainter& p, QRect r, int flags, const QString& text);
  // A black frame, white inside, and a bar of `fraction` x `scale` of the inner width in the
  // bar colour (see BarRight).
  virtual void PaintBarCell(QPainter& p, QRect r, int scale, double fraction);

  // The grid's full size from the row heights and column widths.
  QSize GridSize();
  QSize sizeHint() const override;

  const QFont& HeaderFont() const { return headerFont_; }
  const QFont& TextFont() const { return textFont_; }
  static QColor BarColor() { return QColor(0x00, 0x00, 0x80); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static void DrawFitted(QPainter& p, const QRect& r, int flags, const QString& text);

  int rows_;
  int columns_;
  QFont headerFont_;
  QFont textFont_;
};

}  // namespace zx
