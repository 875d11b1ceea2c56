#pragma once
// What the toolbox's windows share: the small font of their charts, the bar chart the
// throughput and latency windows draw, and one direction's figure panel of those two windows.

#include <QFont>
#include <QImage>
#include <initializer_list>
#include <string>
#include <vector>

#include "expert/analysis/AnalysisWindowModels.h"

class QGridLayout;
class QGroupBox;
class QLabel;
class QFontMetrics;
class QPainter;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tw::ui {

// The 8-point font of the Ribbonview and the bar chart.
QFont SmallFont();

// The bar chart the throughput and latency windows share, as an image, or painted on `p` over
// (0, 0, width + room, height): the room, left of the chart, is what a scale number wider than
// the space before the axis needs (BarChartLeftRoom, 0 for most charts).
int BarChartLeftRoom(const BarChartData& chart, const QFontMetrics& fm);
QImage PaintBarChart(const BarChartData& chart, int width, int height);
void PaintBarChart(QPainter& p, const BarChartData& chart, int width, int height);

// One direction of the throughput and latency windows: heading, figures, packet counts, chart,
// copy buttons and notes.
struct FigureSide {
  QLabel* heading = nullptr;
  QLabel* notes = nullptr;
  QGroupBox* group = nullptr;
  std::vector<QLabel*> figures, packets;
  QLabel* chart = nullptr;
  QPushButton *copyGraphic = nullptr, *copyData = nullptr;
  QPushButton* extra = nullptr;  // a third button beside (or below) the copy buttons, or none
  QGridLayout* buttons = nullptr;

  FigureSide(QWidget* w, QVBoxLayout* layout, const char* groupTitle, std::initializer_list<const char*> figureNames,
             std::initializer_list<const char*> packetNames, QPushButton* extra);
  // The third button in a row of its own under the copy buttons (a narrower side), or beside them.
  void PlaceExtraBelow(bool below);
  void Show(const std::string& head, const std::string& note, const std::vector<std::string>& f,
            const std::vector<std::string>& p, const BarChartData& data, bool shown);
};

}  // namespace tw::ui
