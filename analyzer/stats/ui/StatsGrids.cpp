#include "analyzer/stats/ui/StatsGrids.h"

#include <algorithm>

#include <QGuiApplication>

#include "analyzer/stats/StatViews.h"
#include "platform/ui/QtText.h"

namespace zx {

using zw::Q;

bool CtrlHeld() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; }

BarTableGrid::BarTableGrid(QWidget* parent, Rows rows)
    : TMiniGrid(parent, int(rows.labels.size()) + 1, 4), rows_(std::move(rows)) {
  setMinimumHeight(16 * (int(rows_.labels.size()) + 1) + 2);
}

int BarTableGrid::ColumnWidth(int c) {
  const int widths[] = {130, std::max(40, width() - 270), 60, 80};
  return widths[c];
}

void BarTableGrid::PaintCell(QPainter& p, const QRect& r, int row, int column) {
  if (row == 0) {
    PaintHeaderCell(p, r, Qt::AlignCenter, rows_.heads[std::size_t(column)]);
    return;
  }
  const int i = row - 1;
  const int align = Qt::AlignRight | Qt::AlignVCenter;
  switch (column) {
    case 0:
      PaintHeaderCell(p, r, align, Q(rows_.labels[std::size_t(i)]));
      break;
    case 1:
      PaintBarCell(p, r, rows_.scale(), rows_.fraction(i));
      break;
    case 2:
      PaintTextCell(p, r, align, Q(PercentText(rows_.fraction(i))));
      break;
    default:
      PaintTextCell(p, r, align, rows_.value(i));
      break;
  }
}

}  // namespace zx
