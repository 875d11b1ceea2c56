// What the toolbox's windows share: the small font, the bar chart and the figure panel.

#include "expert/ui/ToolboxCharts.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {

using zw::Q;

QLabel* Panel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setMinimumWidth(90);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

}  // namespace

QFont SmallFont() {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(8);
  return f;
}

// ---- Bar chart -------------------------------------------------------------------------------

int BarChartLeftRoom(const BarChartData& chart, const QFontMetrics& fm) {
  const ChartLayout l = LayOutChart(chart, 140, 125);
  int widest = 0;
  for (const std::string& text : {l.topLabel, l.halfLabel}) widest = std::max(widest, fm.horizontalAdvance(Q(text).trimmed()));
  // The scale's numbers end at x 29: a number wider than that needs room left of the chart.
  return std::max(0, widest - 29);
}

void PaintBarChart(QPainter& p, const BarChartData& chart, int width, int height) {
  const ChartLayout l = LayOutChart(chart, width, height);
  p.save();
  p.setFont(SmallFont());
  const QFontMetrics fm(p.font(), p.device());
  p.translate(BarChartLeftRoom(chart, fm), 0);
  p.setPen(Qt::black);
  p.drawLine(l.axis[0], l.axis[1], l.axis[0], l.axis[3]);
  p.drawLine(l.axis[0], l.axis[3], l.axis[2], l.axis[3]);
  for (int i = 0; i < 2; ++i) p.drawLine(l.axis[0] - 3, l.tickY[static_cast<std::size_t>(i)], l.axis[0], l.tickY[static_cast<std::size_t>(i)]);
  // The scale: its top and half beside their ticks and "0" at the axis' foot, each ending at the
  // axis (the numbers' leading blanks would only push them off it).
  const auto scaleText = [&](int right, int top, const std::string& text) {
    p.drawText(QRect(0, top, right + 1, fm.height()), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, Q(text).trimmed());
  };
  scaleText(29, height - 111, l.topLabel);
  scaleText(29, height - 66, l.halfLabel);
  scaleText(30, height - 21, "0");
  for (std::size_t b = 0; b < l.bars.size(); ++b) {
    const ChartRect& r = l.bars[b];
    const auto v = static_cast<std::size_t>(l.barIndex[b]);
    p.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), QColor::fromRgb(chart.colours[v]));
  }
  // Each label under its bar's place: bars are 24 pixels apart from x 35.
  for (std::size_t v = 0; v < 4; ++v)
    p.drawText(QRect(35 + 24 * static_cast<int>(v), l.axis[3] + 1, 24, fm.height()), Qt::AlignCenter,
               Q(chart.labels[v]));
  p.restore();
}

QImage PaintBarChart(const BarChartData& chart, int width, int height) {
  const int room = BarChartLeftRoom(chart, QFontMetrics(SmallFont()));
  QImage image(width + room, height, QImage::Format_RGB32);
  image.fill(QApplication::palette().color(QPalette::Button));
  QPainter p(&image);
  PaintBarChart(p, chart, width, height);
  return image;
}

FigureSide::FigureSide(QWidget* w, QVBoxLayout* layout, const char* groupTitle, std::initializer_list<const char*> figureNames,
                        std::initializer_list<const char*> packetNames, QPushButton* extraButton)
    : extra(extraButton) {
  heading = new QLabel(w);
  notes = new QLabel(QStringLiteral("Notes"), w);
  notes->setWordWrap(true);
  notes->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto table = [](QGroupBox* box, std::initializer_list<const char*> names, std::vector<QLabel*>& panels) {
    auto* g = new QGridLayout(box);
    int row = 0;
    for (const char* name : names) {
      panels.push_back(Panel(box));
      g->addWidget(new QLabel(QString::fromLatin1(name), box), row, 0);
      g->addWidget(panels.back(), row++, 1);
    }
  };
  group = new QGroupBox(QString::fromLatin1(groupTitle), w);
  table(group, figureNames, figures);
  auto* pk = new QGroupBox(QStringLiteral("Packets"), w);
  table(pk, packetNames, packets);
  chart = new QLabel(w);
  chart->setFixedSize(140, 125);
  copyGraphic = new QPushButton(QStringLiteral("Copy graphic"), w);
  copyGraphic->setToolTip(QStringLiteral("Copy graphic to clipboard"));
  copyData = new QPushButton(QStringLiteral("Copy data"), w);
  copyData->setToolTip(QStringLiteral("Copy data to clipboard"));
  auto* row = new QHBoxLayout;
  row->addWidget(group);
  row->addWidget(pk);
  auto* chartColumn = new QVBoxLayout;
  chartColumn->addWidget(chart);
  buttons = new QGridLayout;
  buttons->addWidget(copyGraphic, 0, 0);
  buttons->addWidget(copyData, 0, 1);
  PlaceExtraBelow(false);
  chartColumn->addLayout(buttons);
  row->addLayout(chartColumn);
  layout->addWidget(heading);
  layout->addLayout(row);
  layout->addWidget(notes);
  QObject::connect(copyGraphic, &QPushButton::clicked, w, [this] { QApplication::clipboard()->setPixmap(chart->pixmap()); });
}

void FigureSide::PlaceExtraBelow(bool below) {
  if (!extra) return;
  buttons->removeWidget(extra);
  if (below) buttons->addWidget(extra, 1, 0, 1, 2);
  else buttons->addWidget(extra, 0, 2);
}

void FigureSide::Show(const std::string& head, const std::string& note, const std::vector<std::string>& f,
                      const std::vector<std::string>& p, const BarChartData& data, bool shown) {
  heading->setText(Q(head));
  notes->setText(Q(note.empty() ? "Notes" : note));
  for (std::size_t i = 0; i < figures.size() && i < f.size(); ++i) figures[i]->setText(Q(f[i]));
  for (std::size_t i = 0; i < packets.size() && i < p.size(); ++i) packets[i]->setText(Q(p[i]));
  chart->setVisible(shown);
  if (shown) {
    const QImage image = PaintBarChart(data, 140, 125);
    // A wide scale number makes the picture wider: the whole number shows.
    chart->setFixedSize(image.size());
    chart->setPixmap(QPixmap::fromImage(image));
  }
  copyGraphic->setEnabled(shown);
  copyData->setEnabled(shown);
}

}  // namespace tw::ui
