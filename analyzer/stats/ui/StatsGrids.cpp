#include "analyzer/stats/ui/StatsGrids.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGuiApplication>

#include "analyzer/base/Edition.h"
#include "analyzer/stats/StatViews.h"
#include "platform/ui/QtText.h"

namespace zx {

using zw::Q;

bool CtrlHeld() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; }

QString MessageCaption() { return Q(CurrentEdition().productTitle); }

BarTableGrid::BarTableGrid(QWidget* parent, Rows rows)
    : TMiniGrid(parent, int(rows.labels.size()) + 1, 4), rows_(std::move(rows)) {
  // A cell's text has its frame and 2 pixels on either side.
  constexpr int kTextPad = 8;
  const QFontMetrics head(HeaderFont(), this);
  const QFontMetrics text(TextFont(), this);
  labelWidth_ = std::max(labelWidth_, head.horizontalAdvance(QString::fromUtf8(rows_.heads[0])) + kTextPad);
  for (std::string_view label : rows_.labels) labelWidth_ = std::max(labelWidth_, head.horizontalAdvance(Q(label)) + kTextPad);
  percentWidth_ = std::max({percentWidth_, text.horizontalAdvance(Q(PercentText(1.0))) + kTextPad,
                            head.horizontalAdvance(QString::fromUtf8(rows_.heads[2])) + kTextPad});
  valueWidth_ = std::max({valueWidth_, text.horizontalAdvance(rows_.widestValue) + kTextPad,
                          head.horizontalAdvance(QString::fromUtf8(rows_.heads[3])) + kTextPad});
  setMinimumHeight(16 * (int(rows_.labels.size()) + 1) + 2);
  setMinimumWidth(labelWidth_ + 40 + percentWidth_ + valueWidth_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int BarTableGrid::ColumnWidth(int c) {
  const int widths[] = {labelWidth_, std::max(40, width() - labelWidth_ - percentWidth_ - valueWidth_), percentWidth_,
                        valueWidth_};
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
