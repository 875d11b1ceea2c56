#pragma once
// The capture window's statistics grid: five rows of a label and a number, the counters the
// capture window's model computed at its last update (packets received, filtered and processed,
// bytes available and used in the buffer).
#include <functional>
#include <string>

#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/base/ui/MiniGrid.h"

namespace zx {

class TCaptureStatsGrid : public TMiniGrid {
 public:
  static constexpr int kRows = 5;
  static constexpr int kLabelWidth = 118;

  // `values` gives the counters to show (read at every paint).
  TCaptureStatsGrid(QWidget* parent, std::function<CaptureViewModel::Counters()> values);

  static const char* RowLabel(int row);
  // The text painted in a cell: the label in column 0, the number in column 1.
  std::string CellText(int row, int column) const;

  int RowHeight(int row) override;
  int ColumnWidth(int column) override;
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override;
  // The label column's width: kLabelWidth, or the widest label in the header font.
  int LabelWidth() const;

 private:
  std::function<CaptureViewModel::Counters()> values_;
};

}  // namespace zx
