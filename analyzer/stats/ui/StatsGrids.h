#pragma once
// Pieces the statistics windows share: the Ctrl key's state for the scale buttons, and the table
// of rows under a header row (label, bar, percentage and value of each row) of the network
// window's utilisation and the error window's counts.
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include <QString>

#include "analyzer/base/ui/MiniGrid.h"

namespace zx {

bool CtrlHeld();

class BarTableGrid : public TMiniGrid {
 public:
  struct Rows {
    std::array<const char*, 4> heads;
    std::vector<std::string_view> labels;
    std::function<double(int row)> fraction;
    std::function<QString(int row)> value;
    std::function<int()> scale;
  };
  BarTableGrid(QWidget* parent, Rows rows);
  int RowHeight(int) override { return 16; }
  int ColumnWidth(int c) override;
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override;

 private:
  Rows rows_;
};

}  // namespace zx
