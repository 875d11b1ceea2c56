#include "analyzer/stats/ui/ChartWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QTime>
#include <QToolBar>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/NetStats.h"
#include "analyzer/stats/ui/StatsSaveDialog.h"
#include "charts/ui/ChartPrintout.h"
#include "charts/ui/ChartWidget.h"
#include "analyzer/stats/ui/StatsGrids.h"
#include "platform/ui/QtText.h"

namespace zx {
namespace {

constexpr int kSizeChartLeft = 26;
constexpr int kHistoryChartTop = 29;
constexpr const char* kSaveText = "Save S&tatistics...";

using zw::Q;

// Save Statistics of either chart: the file asked for, the text made by `contents` for the
// chosen separator, written in one piece; a failure is told with the file's name.
void SaveStatistics(QWidget* parent, const ChartWindowHost& host,
                    const std::function<std::string(StatsSeparator, const std::tm&)>& contents) {
  const auto chosen = host.askSavePath ? host.askSavePath() : AskStatsSavePath(parent);
  if (!chosen) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string error;
  if (SaveStatsFile(chosen->first, contents(SeparatorOfKind(chosen->second), local), &error)) return;
  std::string message(kStatsSaveError);
  message.replace(message.find("%s"), 2, chosen->first.string());
  if (host.showError) {
    host.showError(message);
  } else {
    QMessageBox::critical(parent, MessageCaption(), Q(message));
  }
}

// Print of either chart: the chart over one page of the application's printer.
void PrintChart(QWidget* parent, const ChartWindowHost& host, const char* title, zw::Chart* chart) {
  QPrinter* printer = host.printer ? host.printer() : nullptr;
  if (printer == nullptr) return;
  const zw::ChartPrintout printout(title, chart);
  if (host.printDialog) {
    printout.Print(parent, *printer);
  } else {
    printout.PrintPage(*printer);
  }
}

// A tool box button for command `id`.
QAction* ToolButton(QToolBar* tools, QWidget* owner, CommandTarget& target, int id, const char* text, const QIcon& icon) {
  QAction* action = tools->addAction(icon, text);
  action->setToolTip(text);
  action->setData(id);
  QObject::connect(action, &QAction::triggered, owner, [&target, id] { target.DoCommand(id); });
  return action;
}

QToolBar* MakeTools(QWidget* parent, Qt::Orientation orientation) {
  auto* tools = new QToolBar(parent);
  tools->setOrientation(orientation);
  tools->setIconSize(QSize(16, 16));
  tools->setContentsMargins(2, 3, 2, 3);
  return tools;
}

// The tool box's own pictures, drawn here so that they do not depend on the icon theme.
QIcon DrawnIcon(const std::function<void(QPainter&)>& draw) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  return QIcon(QPixmap::fromImage(image));
}
QIcon PropertiesIcon() {
  return DrawnIcon([](QPainter& p) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    p.setPen(QPen(QColor(0, 64, 160), 1.5));
    for (double y : {5.0, 8.0, 11.0}) p.drawLine(QPointF(5, y), QPointF(11, y));
  });
}
QIcon PauseIcon() {
  return DrawnIcon([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 64, 160));
    p.drawRect(QRectF(3, 2, 3.5, 12));
    p.drawRect(QRectF(9.5, 2, 3.5, 12));
  });
}

}  // namespace

// ---- The chart type pictures and the sheet's placement ----------------------------------------

QIcon ChartTypeIcon(ChartPicture picture, bool threeD) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor face(0, 128, 192), side = face.darker(160), other(224, 192, 0);
  p.setPen(QPen(Qt::black, 1));
  switch (picture) {
    case ChartPicture::Pie: {
      const QRectF r(3, threeD ? 5 : 4, 26, threeD ? 18 : 24);
      if (threeD) {
        p.setBrush(side);
        p.drawEllipse(r.translated(0, 5));
        p.fillRect(QRectF(r.left() + 0.5, r.center().y(), r.width() - 1, 5), side);
      }
      p.setBrush(face);
      p.drawEllipse(r);
      p.setBrush(other);
      p.drawPie(r, 0, 100 * 16);
      break;
    }
    case ChartPicture::Bar: {
      const int heights[] = {14, 22, 10};
      for (int i = 0; i < 3; ++i) {
        const QRectF bar(4 + i * 9, 28 - heights[i], 7, heights[i]);
        if (threeD) {
          p.setBrush(side);
          p.drawPolygon(QPolygonF({bar.topRight(), bar.topRight() + QPointF(3, -3), bar.bottomRight() + QPointF(3, -3),
                                   bar.bottomRight()}));
          p.drawPolygon(QPolygonF({bar.topLeft(), bar.topLeft() + QPointF(3, -3), bar.topRight() + QPointF(3, -3),
                                   bar.topRight()}));
        }
        p.setBrush(i == 1 ? other : face);
        p.drawRect(bar);
      }
      break;
    }
    case ChartPicture::Area:
    case ChartPicture::Line: {
      const QPolygonF line({{3, 22}, {10, 12}, {17, 18}, {24, 6}, {29, 10}});
      if (threeD) {
        p.setPen(QPen(side, 3));
        p.drawPolyline(line.translated(2, 2));
        p.setPen(QPen(Qt::black, 1));
      }
      if (picture == ChartPicture::Area) {
        QPolygonF area = line;
        area << QPointF(29, 29) << QPointF(3, 29);
        p.setBrush(face);
        p.drawPolygon(area);
      } else {
        p.setPen(QPen(face, 2.5));
        p.drawPolyline(line);
      }
      break;
    }
  }
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

void CenterOnScreen(QWidget* dialog) {
  dialog->adjustSize();
  const QScreen* screen = dialog->parentWidget() != nullptr ? dialog->parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

std::string LocaleTimeText(const std::tm& t) {
  const QDate date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  const QTime time(t.tm_hour, t.tm_min, t.tm_sec);
  const QLocale locale;
  // The long time format has the seconds; the zone name it may carry has no meaning for a
  // wall-clock reading.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
  return (locale.toString(date, QLocale::ShortFormat) + ' ' + locale.toString(time, timeFormat.trimmed())).toStdString();
}

// ---- The options sheets' contents -------------------------------------------------------------

namespace {

const ChartSheetSpec<SizeChartSettings>& SizeSheetSpec() {
  static const ChartSheetSpec<SizeChartSettings> spec{
      "Size Statistics Options",
      {{"Pie", ChartPicture::Pie}, {"Bar", ChartPicture::Bar}},
      {{"Chart &background color:", &SizeChartSettings::background},
       {"Chart &interior color:", &SizeChartSettings::interior},
       {"&Legend background color:", &SizeChartSettings::legend},
       {"Le&gend text color:", &SizeChartSettings::legendText},
       {"&Values text color:", &SizeChartSettings::valueText},
       {"&Title text color:", &SizeChartSettings::titleText}},
      &SizeChartSettings::updateInterval,
      {},
      "&Update interval:"};
  return spec;
}

const ChartSheetSpec<HistoryChartSettings>& HistorySheetSpec() {
  static const ChartSheetSpec<HistoryChartSettings> spec{
      "History Statistics Options",
      {{"Bar", ChartPicture::Bar}, {"Area", ChartPicture::Area}, {"Line", ChartPicture::Line}},
      {{"Chart &background color:", &HistoryChartSettings::background},
       {"Chart &interior color:", &HistoryChartSettings::interior},
       {"&Values color:", &HistoryChartSettings::values},
       {"&Text color:", &HistoryChartSettings::text},
       {"T&itle text color:", &HistoryChartSettings::titleText}},
      &HistoryChartSettings::samplePeriod,
      {kHistoryPeriods[0].text, kHistoryPeriods[1].text, kHistoryPeriods[2].text, kHistoryPeriods[3].text,
       kHistoryPeriods[4].text},
      "&Sample interval:"};
  return spec;
}

// The page each kind's sheet opens on (the one selected when it last closed in this run).
int g_sizeSheetPage = 0;
int g_historySheetPage = 0;

}  // namespace

// ---- What both windows share -------------------------------------------------------------------

ChartStatsWindow::ChartStatsWindow(QWidget* parent, int resourceId, ChartWindowHost host, const char* title)
    : LayoutDialog(parent, resourceId), host_(std::move(host)), title_(title) {
  setWindowTitle(title);
  resize(508, 276);
}

ChartStatsWindow::~ChartStatsWindow() = default;

zw::ChartWidget* ChartStatsWindow::Chart() const { return static_cast<zw::ChartWidget*>(chart_.get()); }

void ChartStatsWindow::InstallCommands(const std::vector<TypeButton>& types, int propertiesId, int pauseId,
                                       std::function<std::uint32_t()> chartType) {
  commands_.Add(
      cmd::SaveSelectedPackets,
      [this](int) {
        SaveStatistics(this, host_, [this](StatsSeparator sep, const std::tm& now) { return SaveText(sep, now); });
      },
      [this](int, CommandState& s) {
        s.enabled = CanSave();
        s.text = kSaveText;
      });
  commands_.Add(cmd::Copy, [this](int) { CopyChart(); }, [this](int, CommandState& s) { s.enabled = CanSave(); });
  commands_.Add(cmd::Print, [this](int) { PrintChart(this, host_, title_, chart_.get()); },
                [this](int, CommandState& s) { s.enabled = host_.printer && host_.printer() != nullptr; });
  for (const TypeButton& t : types) {
    commands_.Add(
        t.id,
        [this, show = t.show](int) {
          show();
          RefreshTools();
        },
        [text = t.text, chartType, type = t.type](int, CommandState& s) {
          s.enabled = true;
          s.text = text;
          s.checked = chartType() == type;
        });
    ToolButton(tools_, this, *this, t.id, t.text, ChartTypeIcon(t.picture, true));
  }
  commands_.Add(propertiesId, [this](int) { RunProperties(); }, [](int, CommandState& s) {
    s.enabled = true;
    s.text = "Properties";
  });
  ToolButton(tools_, this, *this, propertiesId, "Properties", PropertiesIcon());
  commands_.Add(
      pauseId,
      [this](int) {
        TogglePause();
        RefreshTools();
      },
      [this](int, CommandState& s) {
        s.enabled = true;
        s.text = "Pause";
        s.checked = Paused();
      });
  ToolButton(tools_, this, *this, pauseId, "Pause", PauseIcon());
}

void ChartStatsWindow::RefreshTools() {
  for (QAction* action : tools_->actions()) {
    CommandState state;
    if (!QueryCommand(action->data().toInt(), state)) continue;
    action->setEnabled(state.enabled);
    action->setCheckable(state.checked.has_value());
    if (state.checked) action->setChecked(*state.checked);
  }
}

// ---- Size chart -------------------------------------------------------------------------------

TSizeStatsView::TSizeStatsView(PktProcMgr* chain, const Edition& edition, QWidget* parent, ChartWindowHost host)
    : ChartStatsWindow(parent, 1013, std::move(host), "Size Statistics"),
      edition_(edition),
      stats_(chain, SizeClassesFor(edition.medium)) {
  setMinimumSize(340, 200);
  const SizeChartSettings settings = LoadSizeChartSettings();
  zw::ChartWidgetFactory factory(this);
  chart_ = factory.Create(SizeChartStyle(settings), kSizeChartLeft, 0, 300, 400);
  Chart()->setObjectName("chart");
  tools_ = MakeTools(this, Qt::Vertical);
  InstallCommands({{sizecmd::Pie, "Pie", ChartPicture::Pie, zw::chart_style::kPie, [this] { stats_.ShowPie(); }},
                   {sizecmd::Bar, "Bar", ChartPicture::Bar, zw::chart_style::kBar, [this] { stats_.ShowBar(); }}},
                  sizecmd::Properties, sizecmd::Pause, [this] { return stats_.ChartType(); });
  stats_.AttachChart(*chart_, settings);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(stats_.UpdateIntervalMs());
  RefreshTools();
}

TSizeStatsView::~TSizeStatsView() {
  timer_.stop();
  SaveSizeChartSettings(stats_.Settings());
  stats_.DetachChart();
  chart_.reset();
}

void TSizeStatsView::Tick() {
  stats_.UpdateChart();
  RefreshTools();
}

void TSizeStatsView::ApplySettings(const SizeChartSettings& settings) {
  stats_.SetSettings(settings);
  timer_.start(stats_.UpdateIntervalMs());
  RefreshTools();
}

std::unique_ptr<ChartOptionsSheet<SizeChartSettings>> TSizeStatsView::MakeOptionsSheet() {
  return std::make_unique<ChartOptionsSheet<SizeChartSettings>>(
      this, SizeSheetSpec(), [this] { return stats_.Settings(); },
      [this](const SizeChartSettings& s) { ApplySettings(s); }, g_sizeSheetPage, host_.help);
}

void TSizeStatsView::resizeEvent(QResizeEvent* event) {
  LayoutDialog::resizeEvent(event);
  tools_->setGeometry(0, 0, kSizeChartLeft, height());
  Chart()->setGeometry(kSizeChartLeft, 0, std::max(0, width() - kSizeChartLeft), height());
}

// ---- History chart ----------------------------------------------------------------------------

THistoryStatsView::THistoryStatsView(PktProcMgr* chain, const Edition& edition, QWidget* parent, ChartWindowHost host)
    : ChartStatsWindow(parent, 1017, std::move(host), "History Statistics") {
  setMinimumSize(240, 200);
  units_ = new QComboBox(this);
  units_->setObjectName("units");
  for (const HistoryUnitInfo& u : kHistoryUnits) units_->addItem(Q(u.label));
  units_->setCurrentIndex(0);
  units_->setGeometry(3, 3, 132, 23);
  tools_ = MakeTools(this, Qt::Horizontal);
  InstallCommands({{historycmd::Bar, "Bar", ChartPicture::Bar, zw::chart_style::kBar, [this] { stats_->ShowBar(); }},
                   {historycmd::Area, "Area", ChartPicture::Area, zw::chart_style::kArea, [this] { stats_->ShowArea(); }},
                   {historycmd::Line, "Line", ChartPicture::Line, zw::chart_style::kLine, [this] { stats_->ShowLine(); }}},
                  historycmd::Properties, historycmd::Pause, [this] { return stats_->ChartType(); });

  const HistoryChartSettings settings = LoadHistoryChartSettings();
  zw::ChartWidgetFactory factory(this);
  chart_ = factory.Create(0x20000002 | zw::chart_style::kThreeD, 0, kHistoryChartTop, 300, 400);
  Chart()->setObjectName("chart");
  HistoryStatsHost h;
  h.linkSpeed = host_.linkSpeed;
  h.capturing = host_.capturing;
  h.timeText = LocaleTimeText;
  h.invalidate = [this] {
    if (chart_) Chart()->update();
  };
  stats_ = std::make_unique<THistoryStats>(chain, edition, std::move(h));
  stats_->AttachChart(*chart_, settings);
  units_->setCurrentIndex(stats_->Settings().unit);
  connect(units_, &QComboBox::currentIndexChanged, this, [this](int unit) {
    if (unit >= 0 && unit != stats_->Settings().unit) stats_->UnitsChanged(std::uint8_t(unit));
    RefreshTools();
  });
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(1000);
  RefreshTools();
}

THistoryStatsView::~THistoryStatsView() {
  timer_.stop();
  SaveHistoryChartSettings(stats_->Settings());
  stats_->DetachChart();
  stats_.reset();
  chart_.reset();
}

void THistoryStatsView::Tick() {
  stats_->TimerTick();
  RefreshTools();
}

void THistoryStatsView::ApplySettings(const HistoryChartSettings& settings) {
  stats_->SetSettings(settings);
  const QSignalBlocker quiet(units_);
  units_->setCurrentIndex(stats_->Settings().unit);
  RefreshTools();
}

std::unique_ptr<ChartOptionsSheet<HistoryChartSettings>> THistoryStatsView::MakeOptionsSheet() {
  return std::make_unique<ChartOptionsSheet<HistoryChartSettings>>(
      this, HistorySheetSpec(), [this] { return stats_->Settings(); },
      [this](const HistoryChartSettings& s) { ApplySettings(s); }, g_historySheetPage, host_.help);
}

void THistoryStatsView::resizeEvent(QResizeEvent* event) {
  LayoutDialog::resizeEvent(event);
  const int left = units_->geometry().right() + 6;
  tools_->setGeometry(left, 0, std::max(0, width() - left), kHistoryChartTop - 1);
  Chart()->setGeometry(0, kHistoryChartTop, width(), std::max(0, height() - kHistoryChartTop));
}

// ---- The menu's commands ----------------------------------------------------------------------

QWidget* ChartWindows::Open(int command, zxCapDoc& doc) {
  QPointer<QWidget>& open = command == cmd::StatsSize ? size_ : history_;
  if (command != cmd::StatsSize && command != cmd::StatsHistory) return nullptr;
  if (open) {
    for (QWidget* w = open; w != nullptr; w = w->parentWidget()) {
      if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
        if (sub->mdiArea() != nullptr) sub->mdiArea()->setActiveSubWindow(sub);
        sub->raise();
        return sub;
      }
    }
    open->raise();
    open->activateWindow();
    return open;
  }
  ChartWindowHost host;
  host.help = hooks_.help;
  host.printer = hooks_.printer;
  zxCapDoc* cap = &doc;
  // The network window's link speed: the adapter's, else the edition's assumed one.
  host.linkSpeed = [cap]() -> std::optional<std::uint64_t> { return UtilizationLinkSpeed(*cap); };
  host.capturing = [cap] { return cap->IsCapturing(); };
  LayoutDialog* window = nullptr;
  if (command == cmd::StatsSize) {
    window = new TSizeStatsView(&doc, CurrentEdition(), nullptr, std::move(host));
  } else {
    window = new THistoryStatsView(&doc, CurrentEdition(), nullptr, std::move(host));
  }
  window->setProperty("controlId", command == cmd::StatsSize ? 1013 : 1017);
  open = window;
  // The frame takes the stored placement or the made size (a resize here would undo either).
  QWidget* frame = hooks_.frame ? hooks_.frame(window, 1006, window->GetPlacementName()) : window;
  if (frame == window) window->show();
  return frame;
}

}  // namespace zx
