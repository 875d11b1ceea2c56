#include "expert/ui/SummaryPages.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "charts/ui/ChartWidget.h"
#include "expert/model/Model.h"
#include "expert/analysis/SummaryModel.h"
#include "expert/ui/Controls.h"
#include "expert/ui/SuperStringGrid.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {

using zw::Q;

QLabel* ValueBox(QWidget* parent) { return new TextBox(parent, Qt::AlignRight | Qt::AlignVCenter, 90); }

QProgressBar* Gauge(QWidget* parent) {
  auto* g = new QProgressBar(parent);
  g->setRange(0, 100);
  g->setMaximumWidth(90);
  g->setFormat("%p%");
  return g;
}

}  // namespace

// ---- Charts --------------------------------------------------------------------------------------

void ShowChartPoints(zw::ChartWidget& chart, const std::vector<ChartPoint>& points, const std::string& title,
                     const ChartProperties& p) {
  const bool pie = p.chartType == 0;
  // A pie shows only the groups that have frames; bars show every group.
  std::vector<ChartPoint> shown;
  double total = 0;
  for (const ChartPoint& pt : points) {
    total += pt.value;
    if (!pie || pt.value != 0) shown.push_back(pt);
  }
  std::uint32_t style = pie ? zw::chart_style::kPie : zw::chart_style::kBar;
  if (p.view3d) style |= zw::chart_style::kThreeD;
  chart.Send(zw::chart_msg::kStyle, 1, style);
  chart.Send(zw::chart_msg::kTitle, 2, p.showTitle ? title.c_str() : "");
  // "Show Gradient": the background shades from the top colour to the bottom colour.
  chart.Send(zw::chart_msg::kBackground, 0, p.backgroundOn ? p.topColor : 0xFFFFFFu);
  chart.Send(zw::chart_msg::kInterior, 0, 0xFFFFFFu);
  chart.Send(zw::chart_msg::kGradient, p.backgroundOn ? 1 : 0, p.bottomColor);
  chart.Send(zw::chart_msg::kValueMarks, p.showMarks ? 1 : 0, 0);
  chart.Send(zw::chart_msg::kShowLegend, p.showLegend ? 1 : 0, 0);
  // Chart units: percent of all (0) or the values themselves (1). A pie's marks say the label
  // and the value, bars the value; the legend has each value at the right of its label.
  const bool percent = p.showValues == 0;
  chart.Send(zw::chart_msg::kUnitDecimals, percent ? 1 : 0, 2);
  std::uint32_t texts = zw::chart_text::kLegendValue | zw::chart_text::kEverySlice;
  if (pie) texts |= zw::chart_text::kPieLabel;
  if (percent) texts |= zw::chart_text::kPercent;
  chart.Send(zw::chart_msg::kValueTexts, texts, 0);
  chart.OpenData(zw::chart_data::kValues, zw::chart_data::Size(static_cast<std::uint32_t>(shown.size()), 1));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const double v = percent ? (total > 0 ? shown[i].value * 100.0 / total : 0.0) : shown[i].value;
    chart.SetValue(0, static_cast<int>(i), v);
    chart.Send(zw::chart_msg::kPointLabel, static_cast<std::int64_t>(i), shown[i].label.c_str());
    // Each size group and protocol keeps its own colour.
    const Rgb& c = shown[i].color;
    chart.Send(zw::chart_msg::kPointColor, static_cast<std::int64_t>(i),
               static_cast<std::uint32_t>(c.red) | static_cast<std::uint32_t>(c.green) << 8 |
                   static_cast<std::uint32_t>(c.blue) << 16);
  }
  chart.CloseData(zw::chart_data::kValues);
  chart.update();
}

namespace {

struct ChartPage {
  QWidget* widget;
  zw::ChartWidget* chart;
};

ChartPage MakeChartPage(QWidget* parent, const char* objectName, QWidget* extra) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  auto* top = new QHBoxLayout;
  if (extra) top->addWidget(extra);
  top->addStretch(1);
  auto* copy = new QPushButton("Copy", w);
  copy->setToolTip("Copy graphic to clipboard");
  top->addWidget(copy);
  layout->addLayout(top);
  auto* chart = new zw::ChartWidget(zw::chart_style::kPie, w);
  chart->setObjectName(objectName);
  chart->setMinimumSize(300, 240);
  layout->addWidget(chart, 1);
  QObject::connect(copy, &QPushButton::clicked, chart, [chart] { QGuiApplication::clipboard()->setImage(chart->Picture()); });
  return {w, chart};
}

}  // namespace

ExpertPage MakePacketSizeChartPage(AnalysisHost& host, QWidget* parent) {
  ChartPage page = MakeChartPage(parent, "PacketSizeChart", nullptr);
  ExpertPage p;
  p.widget = page.widget;
  zw::ChartWidget* chart = page.chart;
  p.refill = [&host, chart] {
    ShowChartPoints(*chart, PacketSizePoints(host.analysis), "Packet Size Distribution", *host.chartProperties);
  };
  p.clear = [&host, chart] { ShowChartPoints(*chart, {}, "Packet Size Distribution", *host.chartProperties); };
  // The empty chart is drawn as the chart properties kept from the last run say (a saved "Bar"
  // drew a pie until the properties were applied again).
  p.clear();
  p.copy = [chart] {
    QGuiApplication::clipboard()->setImage(chart->Picture());
    return true;
  };
  p.tips = [] { return TipSet{1, 33}; };
  return p;
}

ExpertPage MakeProtocolChartPage(AnalysisHost& host, QWidget* parent) {
  auto* box = new QGroupBox("Packet Class");
  auto* boxLayout = new QHBoxLayout(box);
  auto* group = new QButtonGroup(box);
  const char* names[] = {"All", "Broadcast", "Non-Broadcast"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(names[i], box);
    b->setChecked(i == 0);
    group->addButton(b, i);
    boxLayout->addWidget(b);
  }
  ChartPage page = MakeChartPage(parent, "ProtocolDistChart", box);
  ExpertPage p;
  p.widget = page.widget;
  zw::ChartWidget* chart = page.chart;
  // The chart of the class chosen; with no trace loaded (at start, after File > Close) the empty
  // chart, titled by the class chosen all the same.
  auto loaded = std::make_shared<bool>(false);
  auto draw = [&host, chart, group, loaded] {
    const int cls = std::max(group->checkedId(), 0);
    ShowChartPoints(*chart, *loaded ? ProtocolPoints(host.analysis, cls) : std::vector<ChartPoint>{}, ProtocolChartTitle(cls),
                    *host.chartProperties);
  };
  QObject::connect(group, &QButtonGroup::idClicked, chart, draw);
  p.refill = [draw, loaded] {
    *loaded = true;
    draw();
  };
  p.clear = [draw, loaded] {
    *loaded = false;
    draw();
  };
  p.clear();  // drawn as the saved chart properties say from the start
  p.copy = [chart] {
    QGuiApplication::clipboard()->setImage(chart->Picture());
    return true;
  };
  p.tips = [] { return TipSet{1, 33}; };
  return p;
}

// ---- Protocol table -------------------------------------------------------------------------------

ExpertPage MakeProtocolTablePage(AnalysisHost& host, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  auto* buttons = new QHBoxLayout;
  auto* ascending = new QPushButton("A-Z", w);
  ascending->setToolTip("Sort ascending");
  auto* descending = new QPushButton("Z-A", w);
  descending->setToolTip("Sort descending");
  auto* copy = new QPushButton("Copy", w);
  copy->setToolTip("Copy to clipboard");
  buttons->addWidget(ascending);
  buttons->addWidget(descending);
  buttons->addWidget(copy);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  auto* grid = new SuperStringGrid(w);
  grid->setObjectName("ProtoGrid");
  InitProtocolGrid(grid->Model());
  grid->Refresh();
  layout->addWidget(grid, 1);

  // Columns 0 and 6 sort as text, the figures as numbers; a double click repeats the last direction.
  auto lastAscending = std::make_shared<bool>(true);
  auto sort = [grid, lastAscending](bool asc) {
    *lastAscending = asc;
    const QModelIndex current = grid->currentIndex();
    const int col = current.isValid() ? current.column() : grid->Model().CurrentCol();
    grid->Sort(!asc, col, col == 0 || col == 6);
  };
  QObject::connect(ascending, &QPushButton::clicked, grid, [sort] { sort(true); });
  QObject::connect(descending, &QPushButton::clicked, grid, [sort] { sort(false); });
  QObject::connect(grid, &QTableView::doubleClicked, grid, [sort, lastAscending] { sort(*lastAscending); });
  QObject::connect(copy, &QPushButton::clicked, grid, [grid] { grid->CopyToClipboard(); });

  ExpertPage p;
  p.widget = w;
  p.refill = [&host, grid] {
    FillProtocolGrid(grid->Model(), host.analysis);
    grid->Refresh();
  };
  p.clear = [grid] {
    InitProtocolGrid(grid->Model());
    grid->Refresh();
  };
  p.copy = [grid] { return grid->CopyToClipboard(); };
  p.selectAll = [grid] { grid->SelectAll(); };
  p.tips = [] { return TipSet{8, 9}; };
  return p;
}

// ---- File Summary -----------------------------------------------------------------------------------

ExpertPage MakeFileSummaryPage(AnalysisHost& host, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("FileSummaryPage");
  auto* outer = new QGridLayout(w);

  auto* info = new QGroupBox("File Information", w);
  auto* infoLayout = new QGridLayout(info);
  const char* infoNames[] = {"Analyzer:", "Topology:", "Bandwidth:", "Duration:", "Date:", "Size (Bytes):", "Frames:", "Bytes:"};
  auto figures = std::make_shared<std::array<QLabel*, 8>>();
  for (int i = 0; i < 8; ++i) {
    infoLayout->addWidget(new QLabel(infoNames[i], info), i % 4, (i / 4) * 2);
    (*figures)[static_cast<std::size_t>(i)] = ValueBox(info);
    infoLayout->addWidget((*figures)[static_cast<std::size_t>(i)], i % 4, (i / 4) * 2 + 1);
  }
  outer->addWidget(info, 0, 0, 1, 2);

  auto* stats = new QGroupBox("Frame Statistics", w);
  auto* statsLayout = new QGridLayout(stats);
  const char* heads[] = {"Count", "Bytes", "Ave Size", "Largest", "% Frames", "% Bytes"};
  for (int c = 0; c < 6; ++c) statsLayout->addWidget(new QLabel(heads[c], stats), 0, c + 1, Qt::AlignCenter);
  struct StatWidgets {
    QLabel* label;
    std::array<QLabel*, 4> values;
    QProgressBar* frames;
    QProgressBar* bytes;
  };
  auto statRows = std::make_shared<std::array<StatWidgets, 4>>();
  for (int r = 0; r < 4; ++r) {
    StatWidgets& s = (*statRows)[static_cast<std::size_t>(r)];
    s.label = new QLabel(stats);
    statsLayout->addWidget(s.label, r + 1, 0);
    for (int c = 0; c < 4; ++c) {
      s.values[static_cast<std::size_t>(c)] = ValueBox(stats);
      statsLayout->addWidget(s.values[static_cast<std::size_t>(c)], r + 1, c + 1);
    }
    s.frames = Gauge(stats);
    s.bytes = Gauge(stats);
    statsLayout->addWidget(s.frames, r + 1, 5);
    statsLayout->addWidget(s.bytes, r + 1, 6);
  }
  outer->addWidget(stats, 1, 0, 1, 2);

  auto* encaps = new QGroupBox("DLC Encapsulation Types", w);
  auto* encapsLayout = new QGridLayout(encaps);
  struct EncapWidgets {
    QLabel* label;
    QLabel* count;
    QProgressBar* gauge;
  };
  auto encapRows = std::make_shared<std::array<EncapWidgets, 4>>();
  for (int r = 0; r < 4; ++r) {
    EncapWidgets& e = (*encapRows)[static_cast<std::size_t>(r)];
    e.label = new QLabel(encaps);
    e.count = ValueBox(encaps);
    e.gauge = Gauge(encaps);
    encapsLayout->addWidget(e.label, r, 0);
    encapsLayout->addWidget(e.count, r, 1);
    encapsLayout->addWidget(e.gauge, r, 2);
  }
  outer->addWidget(encaps, 2, 0);

  auto* media = new QGroupBox("Media Utilization", w);
  auto* mediaLayout = new QGridLayout(media);
  auto* selection = new QButtonGroup(media);
  auto* all = new QRadioButton("All", media);
  auto* broadcast = new QRadioButton("Broadcast", media);
  all->setChecked(true);
  selection->addButton(all, 0);
  selection->addButton(broadcast, 1);
  mediaLayout->addWidget(all, 0, 0);
  mediaLayout->addWidget(broadcast, 0, 1);
  const char* mediaNames[] = {"Ave Packets/Sec:", "Peak Packets/Sec:", "Ave Bytes/Sec:", "Peak Bytes/Sec:", "Ave Bandwidth:",
                              "Peak Bandwidth:"};
  auto mediaValues = std::make_shared<std::array<QLabel*, 6>>();
  for (int i = 0; i < 6; ++i) {
    mediaLayout->addWidget(new QLabel(mediaNames[i], media), i / 2 + 1, (i % 2) * 2);
    (*mediaValues)[static_cast<std::size_t>(i)] = ValueBox(media);
    mediaLayout->addWidget((*mediaValues)[static_cast<std::size_t>(i)], i / 2 + 1, (i % 2) * 2 + 1);
  }
  outer->addWidget(media, 2, 1);
  outer->setRowStretch(3, 1);

  auto loaded = std::make_shared<bool>(false);
  auto updateMedia = [&host, mediaValues, selection, loaded] {
    const auto texts = MediaUtilization(host.analysis, std::max(selection->checkedId(), 0));
    for (std::size_t i = 0; i < 6; ++i) (*mediaValues)[i]->setText(*loaded ? Q(texts[i]) : QString());
  };
  QObject::connect(selection, &QButtonGroup::idClicked, w, [updateMedia](int) { updateMedia(); });
  auto fill = [&host, figures, statRows, encapRows, loaded, updateMedia] {
    const FileSummary s = BuildFileSummary(host.analysis, *loaded);
    for (std::size_t i = 0; i < 8; ++i) (*figures)[i]->setText(Q(s.figures[i]));
    for (std::size_t r = 0; r < 4; ++r) {
      const FrameStatRow& row = s.frameStats[r];
      StatWidgets& sw = (*statRows)[r];
      sw.label->setText(Q(row.label));
      const std::string* v[] = {&row.count, &row.bytes, &row.aveSize, &row.largest};
      for (std::size_t c = 0; c < 4; ++c) sw.values[c]->setText(Q(*v[c]));
      sw.values[2]->setVisible(r < 3);
      sw.values[3]->setVisible(r < 3);
      sw.frames->setValue(row.framePercent);
      sw.bytes->setValue(row.bytePercent);
    }
    for (std::size_t r = 0; r < 4; ++r) {
      const EncapsulationRow& e = s.encapsulations[r];
      EncapWidgets& ew = (*encapRows)[r];
      ew.label->setText(Q(e.label));
      ew.label->setToolTip(Q(e.hint));
      ew.count->setText(Q(e.count));
      ew.gauge->setValue(e.percent);
      for (QWidget* x : {static_cast<QWidget*>(ew.label), static_cast<QWidget*>(ew.count), static_cast<QWidget*>(ew.gauge)})
        x->setVisible(e.visible);
    }
    updateMedia();
  };
  fill();
  ExpertPage p;
  p.widget = w;
  p.refill = [fill, loaded] {
    *loaded = true;
    fill();
  };
  p.clear = [fill, loaded] {
    *loaded = false;
    fill();
  };
  p.tips = [] { return TipSet{34, 35}; };
  return p;
}

}  // namespace tw::ui
