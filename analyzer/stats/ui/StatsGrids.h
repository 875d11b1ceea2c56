#pragma once
// Pieces the statistics windows share: the Ctrl key's state for the scale buttons, the caption
// of their message boxes, and the table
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

// The caption of the statistics windows' message boxes: the program's title ("CableVane",
// "RingVane"), not the name of its file.
QString MessageCaption();

class BarTableGrid : public TMiniGrid {
 public:
  struct Rows {
    std::array<const char*, 4> heads;
    std::vector<std::string_view> labels;
    std::function<double(int row)> fraction;
    std::function<QString(int row)> value;
    std::function<int()> scale;
    QString widestValue;  // the widest text the value column can show
  };
  // The label and value columns are as wide as their widest texts, the percentage column as
  // "100.000%"; the bar column takes the rest, at least 40 pixels. The grid is never narrower
  // than that (a window narrower than its grid scrolls).
  BarTableGrid(QWidget* parent, Rows rows);
  int RowHeight(int) override { return 16; }
  int ColumnWidth(int c) override;
  void PaintCell(QPainter& p, const QRect& r, int row, int column) override;

 private:
  Rows rows_;
  int labelWidth_ = 130;
  int percentWidth_ = 60;
  int valueWidth_ = 80;
};

}  // namespace zx
