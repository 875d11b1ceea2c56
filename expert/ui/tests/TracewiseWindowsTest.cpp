// Tracewise's windows offscreen: the grid's copy and sort, the start-up order and a damaged
// settings file, traces opened from the menu (damaged, not a trace, a big one stopped from the
// progress window), chart properties, and printing to a PDF that is looked at as a picture.

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QKeyEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QFontMetricsF>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QFileSystemModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QComboBox>
#include <QCryptographicHash>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>

#include <filesystem>
#include <fstream>
#include <map>

#include "charts/ui/ChartPainter.h"
#include "charts/ui/ChartWidget.h"
#include "expert/model/Model.h"
#include "expert/ui/AnalysisWindows.h"
#include "expert/ui/MainWindow.h"
#include "expert/ui/ProgressWindow.h"
#include "expert/analysis/SummaryModel.h"
#include "expert/ui/SummaryPages.h"
#include "expert/ui/SuperStringGrid.h"
#include "expert/ui/TracewiseApp.h"
#include "expert/ui/WindowLayout.h"
#include "expert/ui/AboutWindow.h"
#include "expert/ui/ChartPropertiesDialog.h"
#include "expert/ui/ErrorWindow.h"
#include "expert/ui/PrintSelectionDialog.h"
#include "expert/ui/SystemInformationWindow.h"
#include "expert/ui/TechnicalSupportWindow.h"
#include "expert/ui/testing/MixedTraceFiles.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/NoViewerPath.h"
#include "platform/testing/PaintedTexts.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"
#include "platform/ui/ChildrenOfType.h"

namespace tw::ui {
namespace {

namespace fs = std::filesystem;
const fs::path kData = ZW_EXPERT_TEST_DATA;

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    config_ = std::make_unique<zw::test::ScopedEnv>("XDG_CONFIG_HOME", (folder_ / "config").string());
    data_ = std::make_unique<zw::test::ScopedEnv>("XDG_DATA_HOME", (folder_ / "data").string());
  }
  std::unique_ptr<MainWindow> MakeWindow() {
    analysis_ = std::make_unique<TracewiseAnalysis>();
    auto w = std::make_unique<MainWindow>(*analysis_, *store_, messages_);
    w->show();
    return w;
  }
  QAction* Action(QWidget& w, const char* name) { return w.findChild<QAction*>(name); }

  zw::test::TestFolder folder_;
  std::unique_ptr<zw::test::ScopedEnv> config_, data_;
  std::unique_ptr<zw::SettingsStore> store_ = zw::SettingsStore::InMemory();
  zw::RecordingMessageSink messages_;
  std::unique_ptr<TracewiseAnalysis> analysis_;
};

TEST_F(WindowsTest, GridCopiesHeaderClickSelectionsAndSortsByNumber) {
  SuperStringGrid grid;
  GridModel& m = grid.Model();
  m.SetColCount(3);
  m.SetRowCount(4);
  m.SetFixed(1, 1);
  m.SetRow(0, {"#", "Station", "Bytes"});
  m.SetRow(1, {"1", "alpha", "1,200"});
  m.SetRow(2, {"2", "beta", "950"});
  m.SetRow(3, {"3", "gamma", "12%"});
  grid.Refresh();
  grid.resize(400, 200);
  grid.show();

  // A click on the "Bytes" header selects the column; Ctrl+C copies it with both headers.
  grid.horizontalHeader()->sectionClicked(1);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&grid, &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "#\tBytes\r\n1\t1,200\r\n2\t950\r\n3\t12%");

  ASSERT_TRUE(grid.Sort(false, 2, false));
  EXPECT_EQ(grid.model()->index(0, 1).data().toString(), "12%");
  EXPECT_EQ(grid.model()->index(2, 1).data().toString(), "1,200");
  EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), "1");  // the fixed column stays
  EXPECT_FALSE(grid.Sort(false, 2, false));

  grid.SelectAll();
  ASSERT_TRUE(grid.CopyToClipboard());
  EXPECT_EQ(QApplication::clipboard()->text().count("\r\n"), 3);
}

TEST_F(WindowsTest, StartupRunsInOrderAndSurvivesADamagedSettingsFile) {
  const fs::path file = zw::SettingsFileFor("zwgroup", "tracewise");
  fs::create_directories(file.parent_path());
  zw::test::WriteFile(file, "this is not a settings file\n\x01\x02");
  StartupOptions options;
  options.splashMilliseconds = 50;
  options.registerFileTypes = false;
  options.messages = &messages_;
  options.arguments = {(kData / "conversation_trace.enc").string()};
  TracewiseApp app(options);
  app.Start();
  EXPECT_EQ(app.StartupLog(), (std::vector<std::string>{"splash", "settings", "vendors", "main window", "shown",
                                                        "open " + options.arguments[0]}));
  ASSERT_FALSE(messages_.shown().empty());
  EXPECT_NE(messages_.shown()[0].text.find("The settings file could not be read"), std::string::npos);
  // The damaged file was moved aside, not overwritten; the new settings save beside it.
  EXPECT_GE(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(app.Window().isVisible());
  EXPECT_EQ(TheAnalysis().framesRead, 188);
  app.Window().SaveState();
  EXPECT_EQ(LoadShellSettings(app.Settings()).recentFiles.Entries()[0], options.arguments[0]);
  app.Window().close();
}

// The settings on a full disk: a change while Tracewise runs says once that it could not be
// written (and is kept), and Exit says once that the changes since the last save are lost.
TEST_F(WindowsTest, SettingsThatCannotBeSavedOnAFullDiskAreReported) {
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "needs to mount a tmpfs of its own";
  zw::test::ScopedEnv config("XDG_CONFIG_HOME", (disk / "config").string());
  StartupOptions options;
  options.splashMilliseconds = 50;
  options.registerFileTypes = false;
  options.messages = &messages_;
  TracewiseApp app(options);
  app.Start();
  ASSERT_TRUE(app.Settings().Flush());
  messages_.Clear();

  disk.Fill();
  app.Settings().SetString("Software\\Test", "One", "1");
  app.Settings().SetString("Software\\Test", "Two", "2");
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text.rfind("The settings could not be saved. Your changes are kept", 0), 0u)
      << messages_.shown()[0].text;
  EXPECT_NE(messages_.shown()[0].text.find("tracewise"), std::string::npos) << "the file is named";

  app.Window().resize(app.Window().width() + 40, app.Window().height() + 30);
  Action(app.Window(), "Exit1")->trigger();
  ASSERT_EQ(messages_.shown().size(), 2u);
  EXPECT_EQ(messages_.shown()[1].text.rfind("The settings could not be saved; the changes since the last save are lost.", 0), 0u)
      << messages_.shown()[1].text;
  EXPECT_EQ(messages_.shown()[1].flags & zw::mb::IconMask, zw::mb::IconExclamation);
}

TEST_F(WindowsTest, DamagedTracesFromTheMenuKeepTheLoadedTrace) {
  auto w = MakeWindow();
  const fs::path good = kData / "conversation_trace.enc";
  const fs::path garbage = folder_ / "garbage.cap";
  zw::test::WriteFile(garbage, std::string(300, 'x'));
  // The good trace cut in the middle of a record.
  const fs::path cut = folder_ / "cut.enc";
  {
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    zw::test::WriteFile(cut, bytes.substr(0, bytes.size() / 2 + 7));
  }
  QString next;
  w->chooseFile = [&] { return next; };

  next = QString::fromStdString(good.string());
  Action(*w, "Open1")->trigger();
  EXPECT_EQ(analysis_->framesRead, 188);
  EXPECT_TRUE(messages_.shown().empty());

  next = QString::fromStdString(garbage.string());
  Action(*w, "Open1")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "garbage.cap is not a trace file or supported format.");
  EXPECT_EQ(analysis_->tracePath, good.string());  // the loaded trace stays
  EXPECT_EQ(w->Settings().recentFiles.Entries()[0], good.string());

  messages_.Clear();
  next = QString::fromStdString(cut.string());
  Action(*w, "Open1")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].caption, "File Read Error");
  EXPECT_GT(analysis_->framesRead, 0);
  EXPECT_LT(analysis_->framesRead, 188);
  EXPECT_EQ(w->Settings().recentFiles.Entries()[0], cut.string());
  EXPECT_TRUE(Action(*w, "Print1")->isEnabled());

  // The recent list reopens the first trace.
  Action(*w, "MRU2")->trigger();
  EXPECT_EQ(analysis_->framesRead, 188);
  Action(*w, "Close1")->trigger();
  EXPECT_FALSE(Action(*w, "Print1")->isEnabled());
}

// A trace named relative to the folder the program started in (its command line) and the same
// trace chosen in the Open dialog are one entry of File > Reopen, which opens it from anywhere.
TEST_F(WindowsTest, ReopenListsATraceOnceByItsFullNameWhereverItWasTypedFrom) {
  const fs::path traces = fs::canonical(folder_.path()) / "traces";
  fs::create_directories(traces);
  fs::copy_file(kData / "conversation_trace.enc", traces / "t1.enc");
  const std::string full = (traces / "t1.enc").string();
  const fs::path before = fs::current_path();
  auto w = MakeWindow();
  fs::current_path(traces);
  const bool opened = w->OpenTrace("t1.enc");
  fs::current_path(before);
  ASSERT_TRUE(opened);
  EXPECT_EQ(w->Settings().recentFiles.Entries()[0], full);
  EXPECT_EQ(w->Settings().lastDirectory, traces.string());

  w->chooseFile = [&] { return QString::fromStdString((traces / ".." / "traces" / "t1.enc").string()); };
  Action(*w, "Open1")->trigger();
  EXPECT_EQ(w->Settings().recentFiles.Entries()[0], full);
  EXPECT_EQ(w->Settings().recentFiles.Entries()[1], "");
  EXPECT_TRUE(Action(*w, "MRU1")->isVisible());
  EXPECT_FALSE(Action(*w, "MRU2")->isVisible());

  Action(*w, "Close1")->trigger();
  Action(*w, "MRU1")->trigger();  // from the test's own folder, not traces/
  EXPECT_TRUE(messages_.shown().empty());
  EXPECT_EQ(analysis_->framesRead, 188);
  EXPECT_EQ(analysis_->tracePath, full);
}

// Every menu item that has an access key has one no other item of its menu shares; the Windows
// menu's entries all have one (they had none), and the toolbar shows their names without it.
TEST_F(WindowsTest, MenuAccessKeysAreUniqueAndTheWindowsMenuHasThem) {
  auto w = MakeWindow();
  QMenu* windows = nullptr;
  for (QAction* top : w->menuBar()->actions()) {
    QMenu* menu = top->menu();
    ASSERT_NE(menu, nullptr);
    if (menu->title() == "&Windows") windows = menu;
    std::map<QString, QString> keys;
    for (QAction* a : menu->actions()) {
      const QString key = QKeySequence::mnemonic(a->text()).toString().toLower();
      if (key.isEmpty()) continue;
      const auto [at, added] = keys.emplace(key, a->text());
      EXPECT_TRUE(added) << menu->title().toStdString() << ": " << a->text().toStdString() << " and "
                         << at->second.toStdString() << " share " << key.toStdString();
    }
  }
  ASSERT_NE(windows, nullptr);
  ASSERT_EQ(windows->actions().size(), 3);
  const auto* toolbar = w->findChild<QToolBar*>("ToolBar");
  ASSERT_NE(toolbar, nullptr);
  for (QAction* a : windows->actions()) {
    EXPECT_FALSE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(a));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->text().contains('&')) << button->text().toStdString();
  }
}

TEST_F(WindowsTest, StopInTheProgressWindowEndsABigReadEarly) {
  const fs::path pcap = folder_ / "big.pcap", trace = folder_ / "big.enc";
  if (!testing::WriteMixedTraces(pcap, trace, 300000)) GTEST_SKIP() << "editcap is not available";
  auto w = MakeWindow();
  int yields = 0;
  bool closedDuringRead = false;
  w->Progress()->onYield = [&](int) {
    // The window gets its events while the read runs. Closing the main window now must wait
    // (the read fills the model it owns); the second time round the user presses Stop.
    if (++yields == 1) closedDuringRead = w->close();
    if (yields == 2) w->Progress()->StopButton()->click();
  };
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString(trace.string())));
  EXPECT_GE(yields, 2);
  EXPECT_TRUE(analysis_->partiallyRead);
  EXPECT_GT(analysis_->framesRead, 0);
  EXPECT_LT(analysis_->framesRead, 300000);
  EXPECT_FALSE(w->Reading());
  EXPECT_FALSE(w->Progress()->isVisible());
  EXPECT_FALSE(closedDuringRead);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->close());
}

TEST_F(WindowsTest, ChartPropertiesApplyOnlyWhenChangedAndRedrawTheCharts) {
  auto w = MakeWindow();
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  auto* chart = zw::ChildOfType<zw::ChartWidget>(*w, "PacketSizeChart");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->Data().Type(), zw::chart_style::kPie);
  EXPECT_EQ(chart->Data().Title(), "Packet Size Distribution");

  int applied = 0;
  ChartPropertiesDialog dialog(w.get(), w->Settings().chart, [&] {
    ++applied;
    w->RefreshPages();
  });
  auto* apply = dialog.findChild<QPushButton*>("ApplyButton");
  auto* bar = dialog.findChild<QButtonGroup*>("ChartTypeRadioGroup")->button(1);
  auto* pie = dialog.findChild<QButtonGroup*>("ChartTypeRadioGroup")->button(0);
  EXPECT_FALSE(apply->isEnabled());
  bar->click();
  EXPECT_TRUE(apply->isEnabled());
  pie->click();
  EXPECT_FALSE(apply->isEnabled());  // changed and changed back
  bar->click();
  dialog.findChild<QCheckBox*>("ShowTitleCheckBox")->click();
  apply->click();
  EXPECT_EQ(applied, 1);
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_EQ(chart->Data().Type(), zw::chart_style::kBar);
  EXPECT_EQ(chart->Data().Title(), "");
  EXPECT_EQ(w->Settings().chart.chartType, 1);

  // A right click on either chart opens the chart properties; on any other widget of the pages
  // (here the page tabs) it does not.
  auto rightClick = [](QWidget* target) {
    QString opened;
    QTimer::singleShot(0, [&] {
      if (QWidget* d = QApplication::activeModalWidget()) {
        opened = d->windowTitle();
        d->close();
      }
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &click);
    QApplication::processEvents();
    return opened.toStdString();
  };
  for (const char* name : {"PacketSizeChart", "ProtocolDistChart"}) {
    auto* target = zw::ChildOfType<zw::ChartWidget>(*w, name);
    ASSERT_NE(target, nullptr) << name;
    EXPECT_EQ(rightClick(target), "Chart Properties") << name;
  }
  auto* pages = w->findChild<QTabWidget*>("MainPageControl");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(rightClick(pages->tabBar()), "");
}

// After File > Close the pages stay empty whatever asks them to refill: OK in Chart Properties
// with nothing changed, a packet class chosen on the protocol chart. Every text of the pages, both
// charts and the protocol table are as right after the close (they were refilled with the closed
// trace's figures). With a trace loaded the same OK refills them.
TEST_F(WindowsTest, AClosedTraceStaysClosedWhenTheChartPropertiesAreApplied) {
  auto w = MakeWindow();
  auto* pages = w->findChild<QTabWidget*>("MainPageControl");
  ASSERT_NE(pages, nullptr);
  auto* sizeChart = zw::ChildOfType<zw::ChartWidget>(*w, "PacketSizeChart");
  auto* protocolChart = zw::ChildOfType<zw::ChartWidget>(*w, "ProtocolDistChart");
  auto* grid = w->findChild<SuperStringGrid*>("ProtoGrid");
  ASSERT_TRUE(sizeChart && protocolChart && grid);
  // What the pages show: every label's text, the charts' points and the table's rows.
  auto shown = [&] {
    std::vector<std::string> texts;
    for (QLabel* l : pages->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    texts.push_back("size points " + std::to_string(sizeChart->Data().Points()));
    texts.push_back("protocol points " + std::to_string(protocolChart->Data().Points()));
    texts.push_back("protocol rows " + std::to_string(grid->Model().RowCount()));
    return texts;
  };
  auto pressOkInChartProperties = [&] {
    bool pressed = false;
    QTimer::singleShot(0, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        pressed = d->windowTitle() == "Chart Properties";
        d->accept();
      }
    });
    Action(*w, "ChartProperties1")->trigger();
    return pressed;
  };
  const auto empty = shown();
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  const auto loaded = shown();
  ASSERT_NE(loaded, empty);
  EXPECT_GT(sizeChart->Data().Points(), 0);

  w->CloseTrace();
  const auto closed = shown();
  EXPECT_EQ(sizeChart->Data().Points(), 0);
  EXPECT_EQ(protocolChart->Data().Points(), 0);
  ASSERT_TRUE(pressOkInChartProperties());
  EXPECT_EQ(shown(), closed);
  ASSERT_EQ(protocolChart->parentWidget()->findChildren<QRadioButton*>().size(), 3);
  for (QRadioButton* b : protocolChart->parentWidget()->findChildren<QRadioButton*>())
    if (b->text() == "Broadcast") b->click();
  EXPECT_EQ(protocolChart->Data().Points(), 0);
  EXPECT_EQ(protocolChart->Data().Title(), ProtocolChartTitle(1));
  for (QRadioButton* b : protocolChart->parentWidget()->findChildren<QRadioButton*>())
    if (b->text() == "All") b->click();
  EXPECT_EQ(shown(), closed);

  // Loaded again, the same OK refills the pages with the trace's figures.
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  ASSERT_TRUE(pressOkInChartProperties());
  EXPECT_EQ(shown(), loaded);
}

// What a main window shows, as lines of text: the title and status bar; every label, list,
// notes box, gauge, button and inner page of the pages, shown or hidden; the charts, the tables,
// the ring map's texts and picture; and what the clipboard holds.
std::vector<std::string> WindowContents(MainWindow& w) {
  std::vector<std::string> out;
  auto add = [&](const QString& line) { out.push_back(line.toStdString()); };
  auto picture = [](const QImage& image) {
    if (image.isNull()) return QStringLiteral("none");
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return QStringLiteral("%1x%2 ").arg(rgb.width()).arg(rgb.height()) +
           QString::fromLatin1(QCryptographicHash::hash(QByteArrayView(rgb.constBits(), rgb.sizeInBytes()),
                                                        QCryptographicHash::Md5).toHex());
  };
  add("title " + w.windowTitle());
  for (QLabel* l : w.statusBar()->findChildren<QLabel*>()) add("status " + l->text());
  add("page " + QString::number(w.Pages()->currentIndex()));
  for (QWidget* x : w.Pages()->findChildren<QWidget*>()) {
    const QString seen = x->isVisibleTo(&w) ? "shown " : "hidden ";
    if (auto* l = dynamic_cast<QLabel*>(x)) {
      add(seen + "label " + l->text());
    } else if (auto* combo = dynamic_cast<QComboBox*>(x)) {
      QStringList items;
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      add(seen + "list " + combo->currentText() + " of " + items.join('|'));
    } else if (auto* t = dynamic_cast<QPlainTextEdit*>(x)) {
      add(seen + "notes " + t->toPlainText());
    } else if (auto* g = dynamic_cast<QProgressBar*>(x)) {
      add(seen + "gauge " + g->text());
    } else if (auto* b = dynamic_cast<QAbstractButton*>(x); b && !b->text().isEmpty()) {  // not the scroll arrows
      add(seen + "button " + b->text() + (b->isChecked() ? " checked" : "") + (b->isEnabled() ? "" : " disabled"));
    } else if (auto* tabs = dynamic_cast<QTabWidget*>(x)) {
      add(seen + "inner page " + QString::number(tabs->currentIndex()));
    } else if (auto* chart = dynamic_cast<zw::ChartWidget*>(x)) {
      add(seen + "chart " + QString::fromStdString(chart->Data().Title()) + ", points " +
          QString::number(chart->Data().Points()));
    } else if (auto* grid = dynamic_cast<SuperStringGrid*>(x)) {
      const GridModel& m = grid->Model();
      for (int r = 0; r < m.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.ColCount(); ++c) cells << QString::fromStdString(m.Cell(c, r));
        add(seen + "row " + cells.join('|'));
      }
    }
  }
  if (auto* map = w.findChild<QWidget*>("RingMapPaintBox")) {
    zw::test::TextRecordingDevice device(std::max(map->width(), 1), std::max(map->height(), 1));
    map->render(&device);
    for (const auto& t : device.Texts()) add("map text " + t.text);
    // Laid out only once shown.
    if (map->isVisibleTo(&w)) add("map picture " + picture(map->grab().toImage()));
  }
  add("clipboard text " + QApplication::clipboard()->text());
  add("clipboard picture " + picture(QApplication::clipboard()->image()));
  return out;
}

// File > Close leaves nothing of the closed trace in any page, chart, map, title, status or copy
// of the main window, whichever control is touched next: the window that had a trace shows just
// what a window that never had one shows after the same touches (the DLC page kept drawing the
// closed ring's map and soft errors, and copied zeros; the protocol chart was titled "All" while
// "Broadcast" stayed chosen). The trace read next shows its own figures only.
TEST_F(WindowsTest, AClosedTraceLeavesNothingBehindWhateverIsTouchedNext) {
  struct Case {
    const char* trace;
    const char* next;
  };
  const Case cases[] = {{"ring_errors.trc", "conversation_trace.enc"},
                        {"conversation_trace.enc", "ring_errors.trc"},
                        {"ring_errors.trc", "tokenring.trc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trace) + ", then " + c.next);
    TracewiseAnalysis neverAnalysis, closedAnalysis;
    MainWindow never(neverAnalysis, *store_, messages_);
    MainWindow closed(closedAnalysis, *store_, messages_);
    const std::array<MainWindow*, 2> both{&never, &closed};
    for (MainWindow* w : both) w->show();
    auto page = [](MainWindow& w, int i) { return w.PageList()[static_cast<std::size_t>(i)].widget; };
    auto same = [&](const std::string& when) {
      QApplication::processEvents();
      const auto had = WindowContents(closed), hadNot = WindowContents(never);
      // Told by the lines that differ, in order.
      std::string differences;
      for (std::size_t i = 0; i < std::max(had.size(), hadNot.size()); ++i) {
        const std::string a = i < had.size() ? had[i] : "(nothing)", b = i < hadNot.size() ? hadNot[i] : "(nothing)";
        if (a != b && differences.size() < 4000) differences += "\n  line " + std::to_string(i) + ": \"" + a + "\" where the other has \"" + b + "\"";
      }
      EXPECT_TRUE(differences.empty()) << when << differences;
    };
    // The same touch in both windows: the n-th button of a page.
    auto click = [&](int i, std::size_t n) {
      QApplication::clipboard()->clear();
      for (MainWindow* w : both) page(*w, i)->findChildren<QAbstractButton*>()[n]->click();
    };
    auto chartPropertiesOk = [&](MainWindow& w) {
      bool pressed = false;
      QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
          pressed = d->windowTitle() == "Chart Properties";
          d->accept();
        }
      });
      Action(w, "ChartProperties1")->trigger();
      return pressed;
    };
    const QString trace = QString::fromStdString((kData / c.trace).string());
    ASSERT_TRUE(closed.OpenTrace(trace));
    const auto loaded = WindowContents(closed);
    if (std::string(c.trace) == "ring_errors.trc") {
      // The ring of eight and its error reports are on the page.
      for (const char* part : {"map text 10005A000001", "map text 10005A000008", "10005A000006/10005A000005/7"})
        EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [&](const std::string& l) { return l.find(part) != l.npos; }))
            << part;
    }
    // Chosen before the close, in both windows: "Broadcast" on the protocol chart, the DLC page
    // and on it the ring map; and the station statistics window open.
    for (MainWindow* w : both) {
      for (QRadioButton* b : page(*w, 4)->findChildren<QRadioButton*>())
        if (b->text() == "Broadcast") b->click();
      w->Pages()->setCurrentIndex(2);
      page(*w, 2)->findChild<QTabWidget*>()->setCurrentIndex(0);
    }
    Action(closed, "StationBtn")->trigger();
    ASSERT_EQ(VisibleAnalysisWindows().size(), 1u);

    closed.CloseTrace();
    EXPECT_TRUE(VisibleAnalysisWindows().empty());
    same("right after the close");
    for (int i = 0; i < closed.Pages()->count(); ++i) {
      for (MainWindow* w : both) w->Pages()->setCurrentIndex(i);
      same("on page " + std::to_string(i));
      const auto inner = page(closed, i)->findChildren<QTabWidget*>();
      for (int t = 0; t < (inner.isEmpty() ? 1 : inner.front()->count()); ++t) {
        if (!inner.isEmpty())
          for (MainWindow* w : both) page(*w, i)->findChild<QTabWidget*>()->setCurrentIndex(t);
        const auto buttons = page(closed, i)->findChildren<QAbstractButton*>();
        for (std::size_t n = 0; n < static_cast<std::size_t>(buttons.size()); ++n) {
          QAbstractButton* b = buttons[static_cast<qsizetype>(n)];
          if (!b->isVisibleTo(&closed) || !b->isEnabled() || b->text().isEmpty()) continue;
          click(i, n);
          same("after \"" + b->text().toStdString() + "\" on page " + std::to_string(i) + "." + std::to_string(t));
        }
      }
    }
    for (MainWindow* w : both) ASSERT_TRUE(chartPropertiesOk(*w));
    same("after Chart Properties");
    for (MainWindow* w : both) w->Pages()->setCurrentIndex(4);
    same("on the protocol chart after Chart Properties");
    EXPECT_NE(WindowContents(closed), loaded);

    // The next trace: the same figures as in the window that never had the closed one.
    const QString next = QString::fromStdString((kData / c.next).string());
    for (MainWindow* w : both) ASSERT_TRUE(w->OpenTrace(next));
    for (int i = 0; i < closed.Pages()->count(); ++i) {
      for (MainWindow* w : both) w->Pages()->setCurrentIndex(i);
      same("with " + std::string(c.next) + " on page " + std::to_string(i));
    }
  }
}

// Edit > Copy on the DLC Error Expert page copies what the page's copy button copies: the frame
// error report on Ethernet, and on Token Ring the soft error report or the ring map picture,
// whichever inner page is shown; with no trace it is disabled.
TEST_F(WindowsTest, EditCopyOnTheDlcPageCopiesWhatItsCopyButtonDoes) {
  struct Case {
    const char* trace;
    int inner;  // the Token Ring page's inner page, -1 on Ethernet
    bool picture;
  };
  const Case cases[] = {{"conversation_trace.enc", -1, false}, {"ring_errors.trc", 1, false}, {"ring_errors.trc", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trace) + " inner page " + std::to_string(c.inner));
    auto w = MakeWindow();
    ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / c.trace).string())));
    w->Pages()->setCurrentIndex(2);
    QWidget* page = w->PageList()[2].widget;
    if (c.inner >= 0) page->findChild<QTabWidget*>()->setCurrentIndex(c.inner);
    QApplication::processEvents();
    QAction* copy = Action(*w, "Copy1");
    ASSERT_TRUE(copy->isEnabled());
    EXPECT_EQ(copy->text(), "&Copy");
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(w.get()) && b->text().startsWith("Copy")) button = b;
    ASSERT_NE(button, nullptr);
    QApplication::clipboard()->clear();
    button->click();
    const QString text = QApplication::clipboard()->text();
    const QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(c.picture, text.isEmpty());
    EXPECT_EQ(c.picture, !image.isNull());
    QApplication::clipboard()->clear();
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    EXPECT_EQ(QApplication::clipboard()->image(), image);
    w->CloseTrace();
    EXPECT_FALSE(copy->isEnabled());
  }
}

// "Bar" kept as the chart type: both charts are bars from the first start on, with no trace, with
// one loaded, and after it is closed again (the empty charts were pies until the properties were
// applied again).
TEST_F(WindowsTest, ASavedChartTypeDrawsTheChartsFromTheStart) {
  ShellSettings saved;
  saved.chart.chartType = 1;
  ASSERT_TRUE(SaveShellSettings(*store_, saved));
  auto w = MakeWindow();
  ASSERT_EQ(w->Settings().chart.chartType, 1);
  auto expectBars = [&](const char* when) {
    for (const char* name : {"PacketSizeChart", "ProtocolDistChart"}) {
      auto* chart = zw::ChildOfType<zw::ChartWidget>(*w, name);
      ASSERT_NE(chart, nullptr) << name;
      EXPECT_EQ(chart->Data().Type(), zw::chart_style::kBar) << name << " " << when;
    }
  };
  expectBars("on a fresh start");
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  expectBars("with a trace loaded");
  w->CloseTrace();
  expectBars("once the trace is closed");
}

// What the charts say for each chart type and unit, read from the texts they paint: a pie's
// marks hold the label and the value, bars the value; the legend has the value at the right of
// each label; with "Percent" every value is a percentage. The 2 % slice (7 degrees) is marked too.
TEST_F(WindowsTest, ChartMarksAndLegendFollowTheTypeAndUnits) {
  zw::test::QtTestApp();
  const std::vector<ChartPoint> points = {
      {"IP -", 61, {255, 0, 0}}, {"IPX -", 29, {0, 255, 0}}, {"NetBIOS -", 8, {0, 0, 255}}, {"Other -", 2, {9, 9, 9}}};
  struct Case {
    int type, units;
    std::vector<const char*> marks;   // the values on the points, in point order
    std::vector<const char*> values;  // the legend's values, in point order
  };
  const Case cases[] = {
      {0, 0, {"IP - 61.0%", "IPX - 29.0%", "NetBIOS - 8.0%", "Other - 2.0%"}, {"61.0%", "29.0%", "8.0%", "2.0%"}},
      {0, 1, {"IP - 61", "IPX - 29", "NetBIOS - 8", "Other - 2"}, {"61", "29", "8", "2"}},
      {1, 0, {"61.0%", "29.0%", "8.0%", "2.0%"}, {"61.0%", "29.0%", "8.0%", "2.0%"}},
      {1, 1, {"61", "29", "8", "2"}, {"61", "29", "8", "2"}},
  };
  const char* labels[] = {"IP", "IPX", "NetBIOS", "Other"};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", units " << c.units);
    zw::ChartWidget chart(zw::chart_style::kPie, nullptr);
    ChartProperties p;
    p.chartType = c.type;
    p.showValues = c.units;
    p.showMarks = true;
    p.showLegend = true;
    ShowChartPoints(chart, points, "Protocol Distribution", p);
    zw::test::TextRecordingDevice device(700, 420);
    {
      QPainter painter(&device);
      zw::PaintChart(painter, QRect(0, 0, 700, 420), chart.Data(), QLocale(QLocale::English, QLocale::UnitedStates));
    }
    const auto& texts = device.Texts();
    const auto find = [&](const QString& text, std::size_t from = 0) -> const zw::test::PaintedText* {
      for (std::size_t i = from; i < texts.size(); ++i)
        if (texts[i].text == text) return &texts[i];
      return nullptr;
    };
    for (std::size_t i = 0; i < 4; ++i) {
      // The legend: the label, and its value on the same line at its right.
      const zw::test::PaintedText* label = find(QString::fromLatin1(labels[i]));
      ASSERT_NE(label, nullptr) << labels[i];
      bool valueBeside = false;
      int valueCount = 0;
      for (const auto& t : texts) {
        if (t.text != QString::fromLatin1(c.values[i])) continue;
        ++valueCount;
        if (std::abs(t.at.y() - label->at.y()) < 1 && t.at.x() > label->at.x() + 10) valueBeside = true;
      }
      EXPECT_TRUE(valueBeside) << c.values[i];
      // The mark: for a pie a text of its own; for bars the same text as the legend's, once more.
      if (c.type == 0) {
        EXPECT_NE(find(QString::fromLatin1(c.marks[i])), nullptr) << c.marks[i];
      } else {
        EXPECT_EQ(valueCount, 2) << c.marks[i];
      }
    }
  }
}

// A bar chart's value axis reads its marks' own values, from the bottom up: an empty chart in
// Percent in halves ("0.0 / 0.3 / 0.5 / 0.8 / 1.0" stood at quarters), in counts in wholes, and
// counts of five and six digits in round steps with the group separator.
TEST_F(WindowsTest, BarChartScalesLabelTheirOwnValues) {
  zw::test::QtTestApp();
  const auto points = [](double ip, double ipx) {
    return std::vector<ChartPoint>{{"IP -", ip, {255, 0, 0}}, {"IPX -", ipx, {0, 255, 0}}};
  };
  const struct {
    const char* name;
    std::vector<ChartPoint> points;
    int units;  // 0 percent, 1 counts
    std::vector<std::string> scale;
  } cases[] = {
      {"empty, percent", points(0, 0), 0, {"0.0", "0.5", "1.0"}},
      {"empty, counts", points(0, 0), 1, {"0", "1"}},
      {"percent", points(61, 39), 0, {"0.0", "20.0", "40.0", "60.0", "80.0"}},
      {"five digits", points(61'000, 39'000), 1, {"0", "20,000", "40,000", "60,000", "80,000"}},
      {"six digits", points(123'456, 9), 1, {"0", "50,000", "100,000", "150,000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zw::ChartWidget chart(zw::chart_style::kBar, nullptr);
    ChartProperties p;
    p.chartType = 1;
    p.showValues = c.units;
    p.showMarks = false;
    p.showLegend = false;
    ShowChartPoints(chart, c.points, "Protocol Distribution", p);
    zw::test::TextRecordingDevice device(700, 420);
    {
      QPainter painter(&device);
      zw::PaintChart(painter, QRect(0, 0, 700, 420), chart.Data(), QLocale(QLocale::English, QLocale::UnitedStates));
    }
    std::vector<std::string> scale;
    static const QRegularExpression number(QStringLiteral("^[0-9][0-9,]*(\\.[0-9]+)?$"));
    for (const auto& t : device.Texts())
      if (number.match(t.text).hasMatch()) scale.push_back(t.text.toStdString());
    EXPECT_EQ(scale, c.scale);
  }
}

// A pie's marks never run over each other: a slice wide enough by its angle but too narrow for its
// mark's text (two slices of 20 degrees side by side at the bottom of the pie, "Appletalk - 5.6%"
// and "NetBIOS - 5.6%") has its mark beside the pie, as a narrow slice.
TEST_F(WindowsTest, PieMarksDoNotRunOverEachOther) {
  zw::test::QtTestApp();
  const std::vector<ChartPoint> points = {{"IP -", 47.2, {255, 0, 0}},
                                          {"Appletalk -", 5.6, {0, 255, 0}},
                                          {"NetBIOS -", 5.6, {0, 0, 255}},
                                          {"IPX -", 41.6, {9, 9, 9}}};
  for (const QSize size : {QSize(700, 420), QSize(420, 260)}) {
    SCOPED_TRACE(size.width());
    zw::ChartWidget chart(zw::chart_style::kPie, nullptr);
    ChartProperties p;
    p.chartType = 0;
    p.showValues = 0;
    p.showMarks = true;
    p.showLegend = true;
    ShowChartPoints(chart, points, "Protocol Distribution", p);
    zw::test::TextRecordingDevice device(size.width(), size.height());
    std::vector<QRectF> marks;
    {
      QPainter painter(&device);
      zw::PaintChart(painter, QRect(QPoint(0, 0), size), chart.Data(), QLocale(QLocale::English, QLocale::UnitedStates));
      const QFontMetricsF fm = painter.fontMetrics();
      for (const auto& t : device.Texts()) {
        if (!t.text.contains(" - ")) continue;  // the marks ("label - value"), not the legend
        marks.push_back(QRectF(t.at.x(), t.at.y() - fm.ascent(), fm.horizontalAdvance(t.text), fm.height()));
      }
    }
    ASSERT_EQ(marks.size(), points.size());
    for (std::size_t i = 0; i < marks.size(); ++i)
      for (std::size_t j = i + 1; j < marks.size(); ++j)
        EXPECT_FALSE(marks[i].intersects(marks[j])) << i << " and " << j;
  }
}

// Help Topics opens the guide through the desktop's opener and waits for its result: with no
// viewer, or no opener at all, the user is told which file failed to open; a missing guide too.
TEST_F(WindowsTest, HelpTopicsTellsWhenNoViewerOpensTheGuide) {
  auto w = MakeWindow();
  const fs::path guide = folder_ / "tracewise.md";
  std::ofstream(guide) << "# Tracewise\n";
  const struct {
    const char* name;
    bool opener;
    bool guide;
    const char* error;
  } cases[] = {{"no-viewer", true, true, "\r\nError: "},
               {"no-opener", false, true, "\r\nError: No desktop opener (xdg-open) could be started."},
               {"no-guide", true, false, "\r\nError: The file was not found."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = zw::test::NoViewerPath(folder_.path(), c.name, c.opener);
    if (path.empty()) GTEST_SKIP() << "xdg-open is not installed";
    zw::test::ScopedEnv env("PATH", path);
    const fs::path file = c.guide ? guide : folder_ / "missing.md";
    w->helpFile = QString::fromStdString(file.string());
    messages_.Clear();
    Action(*w, "HelpTopics1")->trigger();
    for (int waited = 0; waited < 30000 && messages_.shown().empty(); waited += 20) QTest::qWait(20);
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text.rfind("Failed to open text file " + file.string() + c.error, 0), 0u)
        << messages_.shown()[0].text;
  }
}

// Share of pixels darker than mid-grey inside a rectangle of the picture.
double InkShare(const QImage& image, const QRect& r) {
  int ink = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x, ++all)
      if (qGray(image.pixel(x, y)) < 128) ++ink;
  return all ? static_cast<double>(ink) / all : 0;
}

TEST_F(WindowsTest, PrintsTheMainWindowToPdfWithItsHeaderLine) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
  auto w = MakeWindow();
  w->resize(900, 600);
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  const fs::path pdf = folder_ / "print.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  w->printerForTests = &printer;

  // File > Print: the dialog comes up with the main window checked; OK prints.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Print");
    dialog->findChild<QPushButton*>("OKPrtBtn")->click();
  });
  Action(*w, "Print1")->trigger();
  ASSERT_TRUE(fs::exists(pdf));

  const fs::path png = folder_ / "page";
  const std::string command = "pdftoppm -r 50 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  QImage page(QString::fromStdString(png.string() + ".png"));
  ASSERT_FALSE(page.isNull());
  // A4 at 50 dpi: 413 x 585. One-inch margins (50 px): the header line sits at half the top
  // margin, the window's picture fills the width between the margins, nothing is left of them.
  EXPECT_GT(InkShare(page, QRect(50, 15, 150, 12)), 0.02) << "header line";
  EXPECT_GT(InkShare(page, QRect(60, 60, 290, 200)), 0.01) << "window picture";
  EXPECT_EQ(InkShare(page, QRect(0, 0, 40, page.height())), 0.0) << "left margin";
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    const fs::path txt = folder_ / "page.txt";
    ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
    EXPECT_NE(zw::test::ReadFile(txt).find(" File " + (kData / "conversation_trace.enc").string()), std::string::npos);
  }
}

}  // namespace
}  // namespace tw::ui

namespace tw::ui {
namespace {

// Saves a picture of a window when TW_SHOT_DIR names a folder (for looking at the windows).
void Shot(QWidget* w, const QString& name) {
  if (const char* dir = std::getenv("TW_SHOT_DIR")) w->grab().save(QString(dir) + "/" + name + ".png");
}

TEST_F(WindowsTest, EveryWindowOpensFromItsMenu) {
  auto w = MakeWindow();
  w->resize(900, 620);
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  for (int i = 0; i < w->Pages()->count(); ++i) {
    w->Pages()->setCurrentIndex(i);
    QApplication::processEvents();
    Shot(w.get(), QString("page%1").arg(i));
  }
  struct Case {
    const char* action;
    const char* title;
  } cases[] = {{"Print1", "Print"},
               {"ChartProperties1", "Chart Properties"},
               {"SystemInformation1", "System Information"},
               {"About1", "About Tracewise"}};
  for (const Case& c : cases) {
    QString seen;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr) << c.action;
      seen = dialog->windowTitle();
      Shot(dialog, c.action);
      dialog->close();
    });
    Action(*w, c.action)->trigger();
    EXPECT_EQ(seen, c.title) << c.action;
  }
  // The analysis windows open from their buttons.
  const std::pair<const char*, AnalysisWindow> buttons[] = {{"StationBtn", AnalysisWindow::StationStatistics},
                                                           {"NetworkBtn", AnalysisWindow::NetworkStatistics},
                                                           {"AnalyzeBtn", AnalysisWindow::Toolbox}};
  for (const auto& [name, kind] : buttons) {
    messages_.Clear();
    Action(*w, name)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(messages_.shown().empty()) << name;
    bool open = false;
    for (const auto& [k, window] : VisibleAnalysisWindows()) open = open || k == kind;
    EXPECT_TRUE(open) << name;
  }
  CloseAnalysisWindows(w->Host());
  auto splash = MakeSplash();
  splash->show();
  Shot(splash.get(), "splash");
  QString errorTitle;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    errorTitle = dialog->windowTitle();
    Shot(dialog, "error");
    dialog->findChild<QPushButton*>()->click();
  });
  ShowErrorInformation(w.get(), "Exception std::runtime_error in Module tracewise at 00000000.", "bad thing.");
  EXPECT_EQ(errorTitle, "Error Information");
}

}  // namespace
}  // namespace tw::ui

namespace tw::ui {
namespace {

TEST_F(WindowsTest, SavedLayoutsComeBackOnTheScreen) {
  QWidget window;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  WriteLayout(*store_, "StationForm", WindowLayout{300, -50, 20, screen.width() + 500, 0});
  RestoreWindowLayout(window, *store_, "StationForm");
  EXPECT_EQ(window.width(), screen.width());
  EXPECT_EQ(window.x(), 0);
  EXPECT_EQ(window.height(), 300);
  RestoreWindowLayout(window, *store_, "Unknown");  // nothing saved: unchanged
  EXPECT_EQ(window.width(), screen.width());
  WriteLayout(*store_, "StationForm", WindowLayout{10, 10, 10, 10, 2});
  RestoreWindowLayout(window, *store_, "StationForm");
  EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
  window.setWindowState(Qt::WindowNoState);
  window.setGeometry(40, 50, 400, 300);
  SaveWindowLayout(window, *store_, "StationForm");
  EXPECT_EQ(ReadLayout(*store_, "StationForm"), (WindowLayout{300, 40, 50, 400, 0}));
}

// With no printer installed File > Print offers a PDF file; a print that cannot be written says
// so instead of ending silently.
TEST_F(WindowsTest, PrintingWithoutAPrinterGoesToAPdfAndAFailureIsShown) {
  auto w = MakeWindow();
  ASSERT_TRUE(w->OpenTrace(QString::fromStdString((kData / "conversation_trace.enc").string())));
  const auto clickOk = [] {
    QTimer::singleShot(0, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->findChild<QPushButton*>("OKPrtBtn")->click();
    });
  };
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    const fs::path pdf = folder_ / "no-printer.pdf";
    w->choosePdfFile = [&] { return QString::fromStdString(pdf.string()); };
    clickOk();
    Action(*w, "Print1")->trigger();
    EXPECT_TRUE(fs::exists(pdf));
    EXPECT_GT(fs::file_size(pdf), 1000u);
    EXPECT_TRUE(messages_.shown().empty());
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((folder_ / "no-such-folder" / "out.pdf").string()));
  w->printerForTests = &printer;
  messages_.Clear();
  clickOk();
  Action(*w, "Print1")->trigger();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_NE(messages_.shown()[0].text.find("Printing failed"), std::string::npos) << messages_.shown()[0].text;

  // "Main Window" unchecked, no other window open: "&OK" stays enabled, and printing asks for no
  // file, prints nothing and says so.
  w->printerForTests = nullptr;
  bool asked = false;
  w->choosePdfFile = [&] {
    asked = true;
    return QString::fromStdString((folder_ / "nothing.pdf").string());
  };
  messages_.Clear();
  QTimer::singleShot(0, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      dialog->findChild<QCheckBox*>("PrtCheck1")->click();
      auto* ok = dialog->findChild<QPushButton*>("OKPrtBtn");
      EXPECT_TRUE(ok->isEnabled());
      ok->click();
    }
  });
  Action(*w, "Print1")->trigger();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(fs::exists(folder_ / "nothing.pdf"));
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "Nothing was printed: no open window was chosen.");
}

// The Open dialog's Type column names each trace file by the formats the program reads from its
// extension (the desktop's type database names *.pkt, the program's own sample packet file, as
// another program's capture); where two formats share the extension, by the one its first bytes
// show, or by both when they show neither; other files keep the desktop's names.
TEST(OpenTraceDialogTest, TypeColumnNamesTraceFilesByTheirFormats) {
  zw::test::QtTestApp();
  zw::test::TestFolder folder;
  const std::string packetFile(64, '\x07');  // a packet file's version byte, 7
  const struct {
    const char* file;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"sample.pkt", packetFile, "ZW Group CableVane"},
      {"probe.pkt", std::string(20, '\0') + "ProbeApps" + std::string(40, '\0'), "FireBerd 500"},
      {"neither.pkt", std::string(64, '\0'), "FireBerd 500 / ZW Group CableVane"},
      {"tiny.pkt", "\x07", "FireBerd 500 / ZW Group CableVane"},  // too short to tell
      {"ring.zqc", packetFile, "ZW Group CableVane"},
      {"t.enc", packetFile, "Network General Sniffer"},
      {"monitor.cap", "RTSS" + std::string(60, '\0'), "Microsoft NetMon"},
      {"t.CAP", packetFile, "Microsoft NetMon / IntelNetSight/LANDest Analyst"},
      {"t.trn", packetFile, "HP Internetwork  Advisor / HP 4972"},
  };
  for (const auto& c : cases) zw::test::WriteFile(folder / c.file, c.bytes);
  const auto dialog = MakeOpenTraceDialog(nullptr, QString::fromStdString(folder.path().string()));
  dialog->show();
  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QModelIndex index = model->index(QString::fromStdString((folder / c.file).string()));
    // The types come from the model's own thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->type(index) == QString::fromLatin1(c.type); }, 10000))
        << model->type(index).toStdString();
  }
  dialog->close();
}

// A folder's name typed in the Open dialog's name field opens the completion list of what it
// holds; Enter enters the folder, and the list closes with it instead of covering "Files of
// type" until Escape. Typing goes on completing in the folder entered.
TEST(OpenTraceDialogTest, EnterOnATypedFolderClosesTheCompletionList) {
  zw::test::QtTestApp();
  zw::test::TestFolder folder;
  std::filesystem::create_directories(folder / "traces");
  zw::test::WriteFile(folder / "traces" / "monday.pkt", std::string(64, '\x07'));
  zw::test::WriteFile(folder / "traces" / "tuesday.pkt", std::string(64, '\x07'));
  const auto dialog = MakeOpenTraceDialog(nullptr, QString::fromStdString(folder.path().string()));
  dialog->show();
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->completer(), nullptr);
  QAbstractItemView* list = field->completer()->popup();
  // Completion offers what the dialog has listed: the folder's names come from the model's thread.
  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex top = model->index(QString::fromStdString(folder.path().string()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(top) > 0; }, 10000));
  field->setFocus();
  QTest::keyClicks(field, "traces");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
  QTest::keyClick(list, Qt::Key_Return);
  const QString entered = QString::fromStdString((folder / "traces").string());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->directory().absolutePath() == entered; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000));
  EXPECT_TRUE(dialog->isVisible());
  const QModelIndex inner = model->index(entered);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(inner) == 2; }, 10000));
  QTest::keyClicks(field, "tu");
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
  dialog->close();
}

// A file of the folder above typed as "../name" while the completion list shows it: Enter opens
// that file (it entered the folder above and left the dialog open). A folder typed so is entered.
TEST(OpenTraceDialogTest, EnterOnAFileOfTheFolderAboveOpensIt) {
  zw::test::QtTestApp();
  zw::test::TestFolder folder;
  const fs::path top = fs::canonical(folder.path());
  fs::create_directories(top / "traces");
  fs::create_directories(top / "older");
  zw::test::WriteFile(top / "monday.pkt", std::string(64, '\x07'));
  zw::test::WriteFile(top / "traces" / "tuesday.pkt", std::string(64, '\x07'));
  struct Case {
    const char* typed;
    bool opens;
    fs::path where;  // the file opened, or the folder entered
  };
  const Case cases[] = {{"../monday.pkt", true, top / "monday.pkt"}, {"../older", false, top / "older"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto dialog = MakeOpenTraceDialog(nullptr, QString::fromStdString((top / "traces").string()));
    dialog->show();
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    QAbstractItemView* list = field->completer()->popup();
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex inner = model->index(QString::fromStdString((top / "traces").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(inner) > 0; }, 10000));
    field->setFocus();
    QTest::keyClicks(field, c.typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
    QTest::keyClick(list, Qt::Key_Return);
    const QString where = QString::fromStdString(c.where.string());
    if (c.opens) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
      EXPECT_EQ(dialog->result(), QDialog::Accepted);
      ASSERT_EQ(dialog->selectedFiles().size(), 1);
      EXPECT_EQ(QFileInfo(dialog->selectedFiles()[0]).canonicalFilePath(), where);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->directory().absolutePath() == where; }, 10000))
          << dialog->directory().absolutePath().toStdString();
      EXPECT_TRUE(dialog->isVisible());
      dialog->close();
    }
  }
}

}  // namespace
}  // namespace tw::ui
