#include "analyzer/capture/ui/CaptureStatsGrid.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "analyzer/base/NumberFormat.h"

namespace zx {

TCaptureStatsGrid::TCaptureStatsGrid(QWidget* parent, std::function<CaptureViewModel::Counters()> values)
    : TMiniGrid(parent, kRows, 2), values_(std::move(values)) {}

const char* TCaptureStatsGrid::RowLabel(int row) {
  static const char* const kLabels[kRows] = {
      "Packets received:", "Packets filtered:", "Packets processed:", "Bytes available:", "Bytes used:"};
  return row >= 0 && row < kRows ? kLabels[row] : "";
}

std::string TCaptureStatsGrid::CellText(int row, int column) const {
  if (row < 0 || row >= kRows) return {};
  if (column == 0) return RowLabel(row);
  const CaptureViewModel::Counters c = values_ ? values_() : CaptureViewModel::Counters{};
  const std::uint32_t values[kRows] = {c.received, c.filtered, c.processed, c.bytesAvailable, c.bytesUsed};
  return FormatNumberUInt64(values[row]);
}

int TCaptureStatsGrid::RowHeight(int /*row*/) { return 16; }

int TCaptureStatsGrid::LabelWidth() const {
  // The layout's width, or more when the font this system substitutes draws the labels wider
  // (the cell's frame and margins take 6 pixels).
  const QFontMetrics metrics(HeaderFont());
  int widest = 0;
  for (int row = 0; row < kRows; ++row) widest = std::max(widest, metrics.horizontalAdvance(RowLabel(row)));
  return std::max(kLabelWidth, widest + 6);
}

int TCaptureStatsGrid::ColumnWidth(int column) {
  const int label = LabelWidth();
  return column == 0 ? label : std::max(0, width() - label);
}

void TCaptureStatsGrid::PaintCell(QPainter& p, const QRect& r, int row, int column) {
  const int flags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
  const QString text = QString::fromStdString(CellText(row, column));
  if (column == 0) {
    PaintHeaderCell(p, r, flags, text);
  } else {
    PaintTextCell(p, r, flags, text);
  }
}

}  // namespace zx
