// The analysis windows opened through the main window's hooks over real traces: each opens,
// paints its model and is listed for printing. With TW_SHOTS=<folder> each window's picture is
// saved there as a PNG for looking at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QDir>
#include <QScreen>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <set>
#include <algorithm>
#include <cmath>

#include "expert/shell/MainShell.h"
#include "expert/model/Model.h"
#include "expert/ui/AnalysisWindows.h"
#include "expert/ui/Controls.h"
#include "expert/ui/MainWindow.h"
#include "expert/ui/ProblemWindowUi.h"
#include "expert/testing/DecoderTestSupport.h"
#include "expert/ui/RibbonView.h"
#include "expert/ui/StatisticsWindows.h"
#include "expert/ui/SuperStringGrid.h"
#include "expert/analysis/Toolbox.h"
#include "expert/ui/ToolboxCharts.h"
#include "expert/ui/ToolboxWindow.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/PaintedTexts.h"
#include "platform/testing/TsharkFields.h"
#include "platform/testing/QtTestApp.h"
#include "platform/ui/ChildrenOfType.h"

namespace tw::ui {
namespace {

class AnalysisWindowsUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    settings = zw::SettingsStore::InMemory();
    analysis = std::make_unique<TracewiseAnalysis>();
    window = std::make_unique<MainWindow>(*analysis, *settings, messages);
    window->resize(900, 650);
    window->show();
  }
  void TearDown() override {
    CloseAnalysisWindows(window->Host());
    window.reset();
  }
  bool Open(const char* name) {
    const bool ok = window->OpenTrace(QString::fromUtf8(ZW_EXPERT_TEST_DATA) + "/" + name);
    QApplication::processEvents();
    return ok;
  }
  // The picture of a widget; saved when TW_SHOTS names a folder.
  QImage Shot(QWidget* w, const QString& name) {
    QApplication::processEvents();
    QImage image = w->grab().toImage();
    if (const char* dir = std::getenv("TW_SHOTS")) image.save(QDir(QString::fromUtf8(dir)).filePath(name + ".png"));
    return image;
  }
  static int Colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
  }
  zw::RecordingMessageSink messages;
  std::unique_ptr<zw::SettingsStore> settings;
  std::unique_ptr<TracewiseAnalysis> analysis;
  std::unique_ptr<MainWindow> window;
};

// The throughput and latency charts' scale: the top, the half and "0", each ending at the axis
// (x 29, "0" at x 30) however wide, read from the texts the chart paints; a number wider than
// the space before the axis moves the chart right instead of losing its first digits.
TEST(BarChartScaleTest, NumbersEndAtTheAxisAndZeroIsDrawn) {
  zw::test::QtTestApp();
  const struct {
    std::array<double, 4> values;
    const char* top;
    const char* half;
  } cases[] = {{{12219, 4000, 100, 7}, "12219", "6110"}, {{21782, 4000, 100, 7}, "21782", "10891"},
               {{174256, 25000, 30000, 7}, "174256", "87128"}, {{420, 95, 60, 3}, "450", "225"},
               {{4.2, 1, 0, 0}, "4.5", "2.2"}, {{0, 0, 0, 0}, "0.5", "0.2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    BarChartData chart;
    chart.values = c.values;
    const QImage image = PaintBarChart(chart, 140, 125);
    zw::test::TextRecordingDevice device(image.width(), 125);
    {
      QPainter p(&device);
      PaintBarChart(p, chart, 140, 125);
    }
    const QFontMetrics fm(SmallFont(), &device);
    const int room = image.width() - 140;
    EXPECT_EQ(room, BarChartLeftRoom(chart, fm));
    const auto endsAt = [&](const char* text, int right, int top) {
      for (const auto& t : device.Texts()) {
        if (t.text != QString::fromLatin1(text) || t.at.y() < top || t.at.y() > top + fm.height()) continue;
        EXPECT_NEAR(t.at.x() + fm.horizontalAdvance(t.text), room + right + 1, 1.0) << text;
        EXPECT_GE(t.at.x(), 0) << text << " starts left of the picture";
        return;
      }
      ADD_FAILURE() << "no \"" << text << "\" at y " << top;
    };
    endsAt(c.top, 29, 125 - 111);
    endsAt(c.half, 29, 125 - 66);
    endsAt("0", 30, 125 - 21);
    // The axis moves with the numbers.
    EXPECT_LT(qGray(image.pixel(room + 33, 60)), 100);
  }
}

TEST_F(AnalysisWindowsUiTest, EveryWindowOpensOverAnEthernetTraceAndPaints) {
  ASSERT_TRUE(Open("conversation_trace.enc"));
  for (AnalysisWindow w : kAllAnalysisWindows) {
    ShowAnalysisWindow(window->Host(), w);
    QApplication::processEvents();
  }
  std::vector<QWidget*> visible;
  for (const auto& [kind, w] : VisibleAnalysisWindows()) visible.push_back(w);
  ASSERT_EQ(visible.size(), 7u);
  for (QWidget* w : visible) {
    const QImage image = Shot(w, w->windowTitle().section(' ', 0, 0).toLower() + "-" +
                                     QString::number(reinterpret_cast<quintptr>(w) % 1000));
    EXPECT_GT(Colours(image), 3) << w->windowTitle().toStdString();
  }

  // The station window: its grid holds a row per sending station, its map places them.
  auto* station = dynamic_cast<StationStatsWindow*>(visible[0]);
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(station->Grid().Model().RowCount() - 1, station->Model().grid().shownRows());
  EXPECT_GT(station->Model().grid().shownRows(), 1);
  station->Map().resize(500, 400);
  Shot(&station->Map(), "station-map");
  EXPECT_FALSE(station->Map().last().labels.empty());
  station->Pages().setCurrentIndex(1);
  Shot(station, "station-grid");

  auto* network = dynamic_cast<NetworkStatsWindow*>(visible[1]);
  ASSERT_NE(network, nullptr);
  EXPECT_GT(network->Model().grid().shownRows(), 1);
  network->Map().resize(500, 400);
  Shot(&network->Map(), "network-map");
  EXPECT_FALSE(network->Map().last().lines.empty());

  // The expert pages of the main window.
  for (int i = 0; i < window->Pages()->count(); ++i) {
    window->Pages()->setCurrentIndex(i);
    Shot(window.get(), "page-" + QString::number(i));
  }

  // A new read closes the windows (each keeping its place in the settings) and rebuilds them
  // when they open again.
  CloseAnalysisWindows(window->Host());
  QApplication::processEvents();
  EXPECT_TRUE(VisibleAnalysisWindows().empty());
  for (const char* name : {"StationStats", "NetworkStatisticsForm", "SharpeyeToolboxForm", "LatencyAnalysisForm"})
    EXPECT_TRUE(ReadLayout(*settings, name).has_value()) << name;
}

TEST_F(AnalysisWindowsUiTest, AClientServerRowOpensTheToolboxOnItsConversation) {
  ASSERT_TRUE(Open("conversation_trace.enc"));
  QWidget* page = window->PageList()[1].widget;
  auto* grid = zw::ChildOfType<SuperStringGrid>(*page);
  ASSERT_NE(grid, nullptr);
  ASSERT_GT(grid->Model().RowCount(), 3);
  // The legend under the grid; the IPX vendor switch only on a trace with IPX stations.
  QStringList legend;
  for (QLabel* memo : page->findChildren<QLabel*>("LegendMemo")) legend << memo->text();
  EXPECT_EQ(legend.join('\n').toStdString(),
            "A = Low Server to Client Throughput\nB = Slow Response Time\nC = Busy Network or Server\n"
            "D = Inefficient Client\nE = # of Transport Retransmissions\nF = # of Pkts In/Out Same Router Port\n"
            "* Throughput in KBytes/Second\n- = Insufficient Data");
  for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
    if (box->text() == "Show IPX Node by OUI") {
      EXPECT_FALSE(box->isVisible());
    }
  }
  const std::string client = grid->Model().Cell(6, 3), server = grid->Model().Cell(7, 3);
  const std::string app = grid->Model().Cell(8, 3);
  Q_EMIT grid->clicked(grid->ItemModel().index(2, 8));
  ShowAnalysisWindow(window->Host(), AnalysisWindow::Toolbox);
  QApplication::processEvents();
  ASSERT_EQ(VisibleAnalysisWindows().size(), 1u);
  QWidget* toolbox = VisibleAnalysisWindows()[0].second;
  const QList<QComboBox*> lists = toolbox->findChildren<QComboBox*>();
  ASSERT_EQ(lists.size(), 3);
  EXPECT_EQ(lists[0]->currentText().toStdString(), client);
  EXPECT_EQ(lists[1]->currentText().toStdString(), server);
  EXPECT_EQ(lists[2]->currentText().toStdString(), app);
  Shot(toolbox, "toolbox-preselected");
}

// The texts of a grid row (view row, movable columns).
std::vector<std::string> RowTexts(SuperStringGrid& grid, int viewRow) {
  std::vector<std::string> out;
  const GridModel& m = grid.Model();
  for (int c = m.FixedCols(); c < m.ColCount(); ++c) out.push_back(m.Cell(c, viewRow + m.FixedRows()));
  return out;
}

// The one view row the highlight covers (-1 for none or several).
int HighlightedRow(SuperStringGrid& grid) {
  const QModelIndexList cells = grid.selectionModel()->selectedIndexes();
  if (cells.isEmpty()) return -1;
  for (const QModelIndex& i : cells)
    if (i.row() != cells.front().row()) return -1;
  return cells.front().row();
}

// A view row, unlike every other, that a sort by `column` moves (-1 for none); with `wanted`,
// one whose texts it accepts.
int RowTheSortMoves(SuperStringGrid& grid, int column, bool byText, bool descending,
                    const std::function<bool(const std::vector<std::string>&)>& wanted = {}) {
  GridModel sorted = grid.Model();
  sorted.Sort(descending, column + sorted.FixedCols(), byText);
  const int rows = sorted.RowCount() - sorted.FixedRows();
  for (int r = 0; r < rows; ++r) {
    const std::vector<std::string> texts = RowTexts(grid, r);
    int twins = 0;
    for (int o = 0; o < rows; ++o) twins += RowTexts(grid, o) == texts;
    if (twins != 1 || (wanted && !wanted(texts))) continue;
    std::vector<std::string> there;
    for (int c = sorted.FixedCols(); c < sorted.ColCount(); ++c)
      there.push_back(sorted.Cell(c, r + sorted.FixedRows()));
    if (there != texts) return r;
  }
  return -1;
}

// Opens an analysis window as its command does; the window, or null when none of that kind shows.
QWidget* OpenAnalysisWindow(AnalysisHost& host, AnalysisWindow kind) {
  ShowAnalysisWindow(host, kind);
  QApplication::processEvents();
  for (const auto& [shown, w] : VisibleAnalysisWindows())
    if (shown == kind) return w;
  return nullptr;
}

QPushButton* ButtonNamed(QWidget& parent, const QString& text) {
  for (QPushButton* b : parent.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Every row of the client/server page opens the toolbox on the conversation of that row, whatever
// the page and the toolbox call it: on a trace of an HTTP fetch and then a ping between the same
// two stations (real curl and ping in network namespaces, make_fetch_then_ping.sh), the ping's row
// ("ICMP Echo (Ping)" there, "ICMP (Echo)" in the toolbox) opened the TCP conversation listed first. Latency then analyses
// the ping: its response times are tshark's.
TEST_F(AnalysisWindowsUiTest, EveryClientServerRowOpensTheToolboxOnExactlyItsConversation) {
  for (const char* trace : {"fetch_then_ping.enc", "conversation_trace.enc"}) {
    SCOPED_TRACE(trace);
    ASSERT_TRUE(Open(trace));
    QWidget* page = window->PageList()[1].widget;
    auto* grid = zw::ChildOfType<SuperStringGrid>(*page);
    ASSERT_NE(grid, nullptr);
    const ServerGrid rows = BuildServerGrid(*analysis, {});
    std::set<std::string> kinds;
    bool textsDiffer = false;
    for (int r = 1; r < grid->Model().RowCount(); ++r) {
      const std::int64_t tag = grid->Model().RowTag(r);
      ASSERT_GE(tag, 1);
      const ServerGridRow& row = rows.rows[static_cast<std::size_t>(tag - 1)];
      SCOPED_TRACE(row[6] + " " + row[7] + " " + row[8]);
      const std::int32_t head = std::stoi(row[19]);
      const TTransHead* conversation = analysis->AnalysisHeadList.TryGet<TTransHead>(head);
      ASSERT_NE(conversation, nullptr);
      const std::string toolboxText = ToolboxConversationText(*analysis, *conversation);
      kinds.insert(row[8].substr(0, 4));
      textsDiffer = textsDiffer || toolboxText != row[8];
      Q_EMIT grid->clicked(grid->ItemModel().index(r - 1, 8));
      QWidget* toolbox = OpenAnalysisWindow(window->Host(), AnalysisWindow::Toolbox);
      ASSERT_NE(toolbox, nullptr);
      const QList<QComboBox*> lists = toolbox->findChildren<QComboBox*>();
      ASSERT_EQ(lists.size(), 3);
      EXPECT_EQ(lists[0]->currentText().toStdString(), grid->Model().Cell(6, r));
      EXPECT_EQ(lists[1]->currentText().toStdString(), grid->Model().Cell(7, r));
      EXPECT_EQ(lists[2]->currentText().toStdString(), toolboxText);
      // The very conversation, also where two of the pair have the same text.
      ToolboxModel model;
      model.Refill(*analysis, false);
      ToolboxPreselection p;
      ASSERT_TRUE(ServerGridPreselection(*analysis, row, p));
      ASSERT_TRUE(model.Preselect(*analysis, p));
      ASSERT_TRUE(model.Select(*analysis));
      EXPECT_EQ(model.selection().forwardTransHead, head);
      EXPECT_EQ(lists[2]->currentIndex(), model.application());
      CloseAnalysisWindows(window->Host());

      if (std::string(trace) != "fetch_then_ping.enc" || row[8] != "ICMP Echo (Ping)") continue;
      // Latency over the ping, beside tshark's response times of the echoes.
      model.selection().packetRangeFrom = 1;
      model.selection().packetRangeTo = analysis->framesRead;
      const LatencyWindow latency = RunLatencyAnalysis(*analysis, model.selection(), true, LatencyMeasure::All);
      ASSERT_TRUE(latency.forward.figures);
      EXPECT_EQ(latency.caption, "Detailed Latency Analysis for ICMP (Echo)");
      std::vector<double> times;
      for (const auto& echo :
           zw::test::TsharkFieldRows("-Y icmp.resptime", std::string(ZW_EXPERT_TEST_DATA) + "/fetch_then_ping.enc",
                                     {"icmp.resptime"}))
        times.push_back(std::stod(echo.at("icmp.resptime")));
      if (times.empty()) continue;  // no tshark
      // The last echo is the last request of the range, which gets no response time: the first
      // two pairs are measured, as tshark measures them (in milliseconds).
      ASSERT_EQ(times.size(), 3u);
      EXPECT_EQ(latency.forward.notes, "2 packet pair included in the latency analysis over the range 1 to 22.");
      EXPECT_NEAR(std::stod(latency.forward.minimum), std::min(times[0], times[1]), 0.0011);
      EXPECT_NEAR(std::stod(latency.forward.maximum), std::max(times[0], times[1]), 0.0011);
      EXPECT_NEAR(std::stod(latency.forward.average), (times[0] + times[1]) / 2, 0.0011);
    }
    EXPECT_TRUE(kinds.count("ICMP") && kinds.count("TCP/")) << trace;
    EXPECT_TRUE(textsDiffer);  // the page's ping text is not the toolbox's
  }
}

// A row clicked and then sorted keeps the highlight, in every sortable grid of the program, and
// on the client/server page the toolbox opens on the conversation highlighted: after the sort,
// and after the keys moved the highlight.
TEST_F(AnalysisWindowsUiTest, TheHighlightGoesWithItsRowThroughASort) {
  ASSERT_TRUE(Open("conversation_trace.enc"));
  QWidget* stations = OpenAnalysisWindow(window->Host(), AnalysisWindow::StationStatistics);
  ASSERT_NE(stations, nullptr);
  auto* tabs = zw::ChildOfType<QTabWidget>(*stations);
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);
  struct Case {
    const char* what;
    QWidget* holder;
    const char* button;
    int column;  // the one clicked, and the one sorted by
    bool byText, descending;
  };
  const Case cases[] = {
      {"client/server, by packets", window->PageList()[1].widget, "A-Z", 9, false, false},
      {"client/server, by protocol", window->PageList()[1].widget, "Z-A", 8, true, true},
      {"protocol table, by packets", window->PageList()[5].widget, "Z-A", 1, false, true},
      {"station statistics, by address", stations, "Sort Descending", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.holder != stations) window->Pages()->setCurrentWidget(c.holder);
    auto* grid = zw::ChildOfType<SuperStringGrid>(*c.holder);
    ASSERT_NE(grid, nullptr);
    QApplication::processEvents();
    // On the client/server page a conversation the toolbox lists under the same name (its
    // ICMP entry reads "ICMP (Echo)", the grid's "ICMP Echo (Ping)").
    const int row =
        RowTheSortMoves(*grid, c.column, c.byText, c.descending, [&](const std::vector<std::string>& texts) {
          return c.holder != window->PageList()[1].widget || texts[8].rfind("ICMP", 0) != 0;
        });
    ASSERT_GE(row, 0);
    const std::vector<std::string> picked = RowTexts(*grid, row);
    const QModelIndex cell = grid->ItemModel().index(row, c.column);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    ASSERT_EQ(HighlightedRow(*grid), row);
    QPushButton* sort = ButtonNamed(*c.holder, QString::fromLatin1(c.button));
    ASSERT_NE(sort, nullptr);
    sort->click();
    QApplication::processEvents();
    const int now = HighlightedRow(*grid);
    ASSERT_GE(now, 0);
    EXPECT_NE(now, row);
    EXPECT_EQ(RowTexts(*grid, now), picked);
    EXPECT_EQ(grid->currentIndex().row(), now);
    if (c.holder != window->PageList()[1].widget) continue;

    // The toolbox opens on the highlighted conversation: after the sort, then on the row the
    // arrow keys move the highlight to.
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(moved ? "moved by a key" : "sorted");
      if (moved) {
        grid->setFocus();
        QTest::keyClick(grid, now > 0 ? Qt::Key_Up : Qt::Key_Down);
        ASSERT_EQ(HighlightedRow(*grid), now > 0 ? now - 1 : now + 1);
      }
      const std::vector<std::string> shown = RowTexts(*grid, HighlightedRow(*grid));
      QWidget* toolbox = OpenAnalysisWindow(window->Host(), AnalysisWindow::Toolbox);
      ASSERT_NE(toolbox, nullptr);
      const QList<QComboBox*> lists = toolbox->findChildren<QComboBox*>();
      ASSERT_EQ(lists.size(), 3);
      EXPECT_EQ(lists[0]->currentText().toStdString(), shown[6]);
      EXPECT_EQ(lists[1]->currentText().toStdString(), shown[7]);
      if (shown[8].rfind("ICMP", 0) != 0) {
        EXPECT_EQ(lists[2]->currentText().toStdString(), shown[8]);
      }
      toolbox->close();
    }
  }
}

// The toolbox names its trace, starts at 16 bytes a pixel ("Medium" on Ethernet, "Large" on
// Token Ring), keeps its packet range within the trace and its two ends in order, and its list
// labels mark their keys instead of showing "&".
TEST_F(AnalysisWindowsUiTest, ToolboxCaptionScaleRangeAndLabels) {
  for (const char* trace : {"conversation_trace.enc", "tokenring.trc"}) {
    SCOPED_TRACE(trace);
    ASSERT_TRUE(Open(trace));
    ShowAnalysisWindow(window->Host(), AnalysisWindow::Toolbox);
    QApplication::processEvents();
    ASSERT_EQ(VisibleAnalysisWindows().size(), 1u);
    QWidget* toolbox = VisibleAnalysisWindows()[0].second;
    EXPECT_EQ(toolbox->windowTitle().toStdString(), std::string("Sharpeye ToolBox (tm) - ") + trace);
    QAction* checked = nullptr;
    for (QMenu* menu : toolbox->findChildren<QMenu*>())
      if (menu->title() == "Packet Scale...")
        for (QAction* act : menu->actions())
          if (act->isChecked()) checked = act;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->text(), std::string(trace) == "tokenring.trc" ? "Large" : "Medium");

    auto* from = zw::ChildOfType<BetterSpinEdit>(*toolbox, "StartPacketSpinEdit");
    auto* to = zw::ChildOfType<BetterSpinEdit>(*toolbox, "EndPacketSpinEdit");
    ASSERT_TRUE(from && to);
    EXPECT_EQ(from->Value(), 1);
    EXPECT_EQ(to->Value(), analysis->framesRead);
    to->SetValue(analysis->framesRead + 50);
    EXPECT_EQ(to->Value(), analysis->framesRead) << "no further than the last packet";
    ASSERT_GE(analysis->framesRead, 4);
    to->SetValue(3);
    from->SetValue(4);
    EXPECT_EQ(from->Value(), 3) << "From stays at or below To";
    from->SetValue(2);
    to->SetValue(1);
    EXPECT_EQ(to->Value(), 2) << "To stays at or above From";
    // From at the last packet: To keeps to that one packet.
    to->SetValue(analysis->framesRead);
    from->SetValue(analysis->framesRead);
    EXPECT_EQ(from->Value(), analysis->framesRead);
    to->SetValue(analysis->framesRead - 1);
    EXPECT_EQ(to->Value(), analysis->framesRead) << "To below From";
    to->SetValue(analysis->framesRead + 100);
    EXPECT_EQ(to->Value(), analysis->framesRead) << "To beyond the trace";
    EXPECT_EQ(from->Value(), analysis->framesRead);

    for (QLabel* label : toolbox->findChildren<QLabel*>()) {
      if (label->text().contains('&')) {
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
      }
    }
    CloseAnalysisWindows(window->Host());
  }
}

// The Ribbonview's time scale: ticks from x 41 to 45 (to 50 for every fifth), the running time
// at x 56, and a long gap's short dotted vertical line at x 64 with the whole gap below it;
// nothing is drawn across the ribbon.
TEST(RibbonViewTest, DrawsTheTimeScaleAndABrokenGap) {
  zw::test::QtTestApp();
  Ribbon ribbon;
  ribbon.ticks = {{20, false}, {22, true}};
  ribbon.labels = {{12, "100 ms"}};
  ribbon.breaks = {{40, 61, "30000 ms"}};
  ribbon.height = 120;
  RibbonView view;
  view.SetRibbon(&ribbon);
  const QImage image = view.grab().toImage();
  const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
  EXPECT_TRUE(dark(41, 20) && dark(45, 20));
  EXPECT_FALSE(dark(47, 20));
  EXPECT_TRUE(dark(41, 22) && dark(50, 22));
  EXPECT_FALSE(dark(52, 22));
  int dots = 0;
  for (int y = 40; y <= 60; ++y) dots += dark(64, y);
  EXPECT_GE(dots, 5);
  EXPECT_LT(dots, 21) << "dotted";
  for (int y : {40, 41, 45, 50}) {
    int across = 0;
    for (int x = 70; x < image.width(); ++x) across += dark(x, y);
    EXPECT_EQ(across, 0) << "y " << y;
  }

  zw::test::TextRecordingDevice device(1280, 120);
  view.render(&device);
  const QFontMetrics fm(SmallFont(), &device);
  const auto at = [&](const char* text, int top) {
    for (const auto& t : device.Texts())
      if (t.text == QString::fromLatin1(text)) {
        EXPECT_EQ(t.at.x(), 56) << text;
        EXPECT_NEAR(t.at.y() - fm.ascent(), top, 1.0) << text;
        return;
      }
    ADD_FAILURE() << "no \"" << text << "\"";
  };
  at("100 ms", 12);
  at("30000 ms", 61);
}

// The Options menu opens at the button's left edge with its bottom at the button's top.
TEST_F(AnalysisWindowsUiTest, ToolboxOptionsMenuOpensAboveItsButton) {
  ASSERT_TRUE(Open("conversation_trace.enc"));
  ShowAnalysisWindow(window->Host(), AnalysisWindow::Toolbox);
  QApplication::processEvents();
  ASSERT_EQ(VisibleAnalysisWindows().size(), 1u);
  QWidget* toolbox = VisibleAnalysisWindows()[0].second;
  auto* button = toolbox->findChild<QPushButton*>("OptionsButton");
  auto* menu = toolbox->findChild<QMenu*>("OptionsPopupMenu");
  ASSERT_TRUE(button && menu);
  button->click();
  QApplication::processEvents();
  ASSERT_TRUE(menu->isVisible());
  const QPoint corner = button->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(menu->geometry().left(), corner.x());
  EXPECT_EQ(menu->geometry().bottom() + 1, corner.y());
  menu->close();
}

// The problem window shows its longest lines whole (the retransmissions after damaged packets,
// the checksum errors), however narrow the window was made.
class ProblemWindowTextTest : public tw::test::DecoderFixture {};

TEST_F(ProblemWindowTextTest, ItsLongestLinesShowWhole) {
  zw::test::QtTestApp();
  for (int i = 0; i < 3; ++i) {
    ClientServerTcp(true, 1000 + 100 * i, 1, 100, 1000);
    ClientServerTcp(true, 1000 + 100 * i, 1, 100, 150000);  // its retransmission
  }
  a->framesRead = counter;
  for (std::size_t i = 0; i < a->AnalysisPacketList.size(); ++i) {
    TPacket& p = a->AnalysisPacketList[static_cast<std::int32_t>(i)];
    if (p.packetNumber % 2 == 1) p.flags |= 0x1000;  // a TCP checksum error
    else if (p.packetNumber > 0) {
      p.flags |= 0x0800;
      p.retransmissionDistance = 1;
    }
  }
  ToolboxModel model;
  model.Refill(*a, false);
  ASSERT_FALSE(model.sources().empty());
  model.ChooseSource(*a, 0);
  ASSERT_TRUE(model.Select(*a));
  model.Draw(*a, RibbonOptions{});
  ProblemWindowUi window(*a, model, nullptr);
  window.resize(200, 200);
  window.show();
  QApplication::processEvents();
  bool damaged = false;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    damaged = damaged || label->text().contains("follow a packet with a CRC or checksum error.");
    EXPECT_GE(label->contentsRect().width() - 2 * label->margin(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
  }
  EXPECT_TRUE(damaged) << "no line of retransmissions after damaged packets";
  window.close();
}

// Problem Analysis opens centred on the screen each time it is opened: not where a place saved
// for it says, nor where it was moved before it was closed. It has a single border: no
// minimise or maximise buttons, and a size the user cannot change.
TEST_F(AnalysisWindowsUiTest, ProblemAnalysisOpensCentredOnTheScreen) {
  ASSERT_TRUE(Open("conversation_trace.enc"));
  ASSERT_TRUE(WriteLayout(*settings, "ProblemAnalysisForm", WindowLayout{300, 5, 5, 450, 0}));
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    QWidget* problem = OpenAnalysisWindow(window->Host(), AnalysisWindow::ProblemAnalysis);
    ASSERT_NE(problem, nullptr);
    const Qt::WindowFlags flags = problem->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(problem->minimumSize(), problem->maximumSize());
    EXPECT_EQ(problem->size(), problem->minimumSize());
    const QRect area = problem->screen()->availableGeometry();
    const QRect frame = problem->frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1) << frame.x() << "," << frame.y();
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1) << frame.x() << "," << frame.y();
    problem->move(area.topLeft() + QPoint(10, 10));
    problem->close();
    QApplication::processEvents();
  }
}

// On a conversation of a single packet the Ribbonview's blue time axis still runs from the top
// of the drawing panel to its bottom.
class RibbonAxisTest : public tw::test::DecoderFixture {};

TEST_F(RibbonAxisTest, TheAxisReachesTheBottomOnAOnePacketConversation) {
  zw::test::QtTestApp();
  ClientServerTcp(true, 1000, 1, 100, 1000);
  a->framesRead = counter;
  ToolboxModel model;
  ToolboxWindow toolbox(*a, model, nullptr, {});
  toolbox.resize(700, 600);
  toolbox.show();
  toolbox.Activate();
  QApplication::processEvents();
  auto* view = zw::ChildOfType<RibbonView>(toolbox);
  ASSERT_NE(view, nullptr);
  QWidget* panel = view->parentWidget();  // the scroll area's viewport
  ASSERT_NE(panel, nullptr);
  ASSERT_GT(panel->height(), 200) << "a panel taller than the old 100-pixel drawing";
  const QImage image = panel->grab().toImage();
  for (const int y : {2, 50, 150, panel->height() / 2, panel->height() - 3}) {
    const QColor c = image.pixelColor(40, y);
    EXPECT_TRUE(c.blue() > 200 && c.red() < 60 && c.green() < 60) << "y " << y << " of " << panel->height();
  }
  toolbox.close();
}

TEST_F(AnalysisWindowsUiTest, TokenRingTraceShowsTheRingMapPage) {
  ASSERT_TRUE(Open("tokenring.trc"));
  ShowAnalysisWindow(window->Host(), AnalysisWindow::StationStatistics);
  QApplication::processEvents();
  ASSERT_EQ(VisibleAnalysisWindows().size(), 1u);
  for (int i = 0; i < window->Pages()->count(); ++i) {
    window->Pages()->setCurrentIndex(i);
    Shot(window.get(), "tr-page-" + QString::number(i));
  }
}

// The ring map names a station by vendor while "Show Station by OUI" is ticked, as the station
// statistics do, also on a ring whose trace holds no error reports: the repository's Token Ring
// trace has an Active Monitor Present from 10:00:5A:01:02:03, whose OUI the vendor table knows.
TEST_F(AnalysisWindowsUiTest, RingMapNamesStationsByVendorWhileTheBoxIsTicked) {
  analysis->ouiTable.Add(std::array<std::uint8_t, 3>{0x10, 0x00, 0x5A}, "RingCo");
  ASSERT_TRUE(Open("tokenring.trc"));
  auto* map = window->findChild<QWidget*>(QStringLiteral("RingMapPaintBox"));
  ASSERT_NE(map, nullptr);
  QCheckBox* byOui = nullptr;
  for (QCheckBox* box : window->findChildren<QCheckBox*>())
    if (box->text() == "Show Station by OUI") byOui = box;
  ASSERT_NE(byOui, nullptr);
  ASSERT_TRUE(byOui->isEnabled());
  for (const bool ticked : {true, false, true}) {
    SCOPED_TRACE(ticked ? "ticked" : "not ticked");
    byOui->setChecked(ticked);
    QApplication::processEvents();
    zw::test::TextRecordingDevice device(std::max(map->width(), 400), std::max(map->height(), 300));
    map->render(&device);
    EXPECT_EQ(device.Has("RingCo010203"), ticked);
    EXPECT_EQ(device.Has("10005A010203"), !ticked);
  }
}

}  // namespace
}  // namespace tw::ui
