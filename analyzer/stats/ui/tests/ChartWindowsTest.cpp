// The size and history chart windows offscreen: commands and their enablers, the tool boxes, the
// options sheets, saving, copying, printing to a PDF page, and the time labels in a fixed locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTabWidget>
#include <QToolBar>
#include <fstream>
#include <sstream>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/TimeBase.h"
#include "analyzer/stats/tests/ChartStatsTestSupport.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "analyzer/stats/ui/ChartWindows.h"
#include "charts/ui/ChartWidget.h"
#include "analyzer/base/Messages.h"
#include "platform/MessageBox.h"
#include "platform/testing/AccessKeyTexts.h"
#include "platform/testing/PageKeys.h"
#include "platform/testing/PrintDialogAnswer.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TypeInField.h"

namespace zx::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

CommandState Query(CommandTarget& target, int id) {
  CommandState state;
  target.QueryCommand(id, state);
  return state;
}

class ChartWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    StatsWorld();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  // A host that saves to `path` as `kind` and keeps the error messages.
  ChartWindowHost SavingHost(const std::filesystem::path& path, int kind) {
    ChartWindowHost host;
    host.askSavePath = [path, kind] { return std::make_optional(std::make_pair(path, kind)); };
    host.showError = [this](const std::string& text) { errors.push_back(text); };
    return host;
  }

  std::vector<std::string> errors;
  TimedChain chain;
  zw::test::TestFolder folder;
};

TEST_F(ChartWindowsTest, SizeWindowCountsSavesAndCopiesOnceItHasSeenAPacket) {
  const auto path = folder.path() / "sizes.csv";
  TSizeStatsView view(&chain, EthernetEdition(), nullptr, SavingHost(path, 2));
  view.resize(500, 300);
  view.show();
  chain.CatchUpAll();
  EXPECT_EQ(view.windowTitle(), "Size Statistics");
  EXPECT_EQ(view.Timer().interval(), 1000);
  EXPECT_EQ(view.Chart()->geometry(), QRect(26, 0, 474, 300));
  EXPECT_FALSE(Query(view, cmd::SaveSelectedPackets).enabled);
  EXPECT_EQ(Query(view, cmd::SaveSelectedPackets).text, "Save S&tatistics...");
  EXPECT_FALSE(Query(view, cmd::Copy).enabled);
  EXPECT_TRUE(*Query(view, sizecmd::Pie).checked);
  EXPECT_FALSE(*Query(view, sizecmd::Bar).checked);

  chain.Add(60);
  chain.Add(1600);
  view.Tick();
  EXPECT_EQ(view.Chart()->Data().Value(0, 6), 1.0);
  EXPECT_TRUE(Query(view, cmd::Copy).enabled);
  ASSERT_TRUE(view.DoCommand(cmd::SaveSelectedPackets));
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "# This is an CableVane statistics file created:");
  EXPECT_NE(text.find("# Size range    Packets\r\n\"<= 64\",1\r\n"), std::string::npos);
  EXPECT_NE(text.find("\">= 1518\",1\r\n"), std::string::npos);

  QApplication::clipboard()->clear();
  ASSERT_TRUE(view.DoCommand(cmd::Copy));
  const QImage copied = QApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), view.Chart()->size());

  // The tool box's Bar button switches the chart and its check marks follow.
  QAction* bar = view.Tools()->actions().at(1);
  bar->trigger();
  EXPECT_EQ(view.Chart()->Data().Type(), 2u);
  EXPECT_TRUE(bar->isChecked());
  EXPECT_FALSE(view.Tools()->actions().at(0)->isChecked());

  chain.ResetAll(true);
  EXPECT_FALSE(Query(view, cmd::Copy).enabled);
}

TEST_F(ChartWindowsTest, AFailedSaveNamesTheFileAndKeepsWhatWasThere) {
  const auto path = folder.path() / "missing-folder" / "sizes.txt";
  TSizeStatsView view(&chain, TokenRingEdition(), nullptr, SavingHost(path, 1));
  chain.CatchUpAll();
  chain.Add(10000);
  view.DoCommand(cmd::SaveSelectedPackets);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error saving file " + path.string() + ".");
  EXPECT_EQ(view.Chart()->Data().Points(), 10);
}

TEST_F(ChartWindowsTest, SizeOptionsSheetAppliesCancelsAndKeepsItsRanges) {
  TSizeStatsView view(&chain, EthernetEdition(), nullptr);
  auto sheet = view.MakeOptionsSheet();
  EXPECT_EQ(sheet->windowTitle(), "Size Statistics Options");
  ASSERT_EQ(sheet->Tabs()->count(), 3);
  EXPECT_EQ(sheet->Seconds()->Low(), 1);
  EXPECT_EQ(sheet->Seconds()->High(), 60);
  EXPECT_EQ(sheet->Types()->count(), 2);
  EXPECT_FALSE(sheet->ApplyButton()->isEnabled());

  // Apply: the interval and a colour reach the window (and its timer).
  sheet->Seconds()->setValue(5);
  sheet->Well(0)->SetColor(0x00FF00);
  EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
  sheet->ApplyButton()->click();
  EXPECT_EQ(view.Stats().Settings().updateInterval, 5);
  EXPECT_EQ(view.Timer().interval(), 5000);
  EXPECT_EQ(view.Chart()->Data().Background(), 0x00FF00u);
  // No type selected: stored as 255, drawn as a bar.
  sheet->Types()->clearSelection();
  sheet->ThreeD()->setChecked(false);
  sheet->ApplyButton()->click();
  EXPECT_EQ(view.Stats().Settings().chartType, 255);
  EXPECT_EQ(view.Chart()->Data().Type(), 2u);
  EXPECT_FALSE(view.Chart()->Data().ThreeD());
  // Cancel puts back what the sheet opened with, also what was applied.
  sheet->reject();
  EXPECT_EQ(view.Stats().Settings(), SizeChartSettings{});
  EXPECT_EQ(view.Timer().interval(), 1000);
  EXPECT_EQ(view.Chart()->Data().Type(), 5u);

  // The next sheet opens on the page the last one closed on.
  auto second = view.MakeOptionsSheet();
  second->Tabs()->setCurrentIndex(2);
  second->accept();
  EXPECT_EQ(view.MakeOptionsSheet()->Tabs()->currentIndex(), 2);
}

// Seconds typed out of their range stay as typed; Apply and OK refuse them with the range named
// and the field selected on its page, and apply nothing.
TEST_F(ChartWindowsTest, SizeOptionsSheetRefusesSecondsOutOfTheirRange) {
  zw::RecordingMessageSink messages;
  SetMessageOwner(&messages, "CableVane");
  TSizeStatsView view(&chain, EthernetEdition(), nullptr);
  auto sheet = view.MakeOptionsSheet();
  sheet->show();
  sheet->Tabs()->setCurrentIndex(0);
  sheet->Well(0)->SetColor(0x00FF00);
  QLineEdit* text = &zw::test::FieldText(*sheet->Seconds());
  for (const char* typed : {"61", "0", "600", ""}) {
    SCOPED_TRACE(typed);
    messages.Clear();
    sheet->Tabs()->setCurrentIndex(2);
    zw::test::TypeInField(*sheet->Seconds(), typed);
    sheet->Tabs()->setCurrentIndex(1);
    for (int press = 0; press < 2; ++press) {  // Apply, then OK
      if (press == 0) {
        sheet->ApplyButton()->click();
      } else {
        sheet->accept();
      }
      ASSERT_EQ(messages.shown().size(), std::size_t(press + 1));
      EXPECT_EQ(messages.shown()[press].text, "Value is not in the range 1 to 60.");
      EXPECT_TRUE(sheet->isVisible());
      EXPECT_EQ(sheet->Tabs()->currentIndex(), 2);
      EXPECT_EQ(text->text(), typed);
      EXPECT_EQ(text->selectedText(), typed);
      EXPECT_EQ(view.Stats().Settings(), SizeChartSettings{}) << "nothing is applied";
    }
  }
  zw::test::TypeInField(*sheet->Seconds(), "7");
  sheet->accept();
  EXPECT_EQ(view.Stats().Settings().updateInterval, 7);
  EXPECT_EQ(view.Chart()->Data().Background(), 0x00FF00u);
  SetMessageOwner(nullptr, {});
}

// Apply answers Alt+A in both charts' option sheets, a key no other control of the sheet carries.
TEST_F(ChartWindowsTest, OptionsSheetsApplyByTheirAccessKey) {
  TSizeStatsView sizes(&chain, EthernetEdition(), nullptr);
  THistoryStatsView history(&chain, EthernetEdition(), nullptr);
  const auto check = [](auto& sheet, const zw::ChartWidget& chart) {
    SCOPED_TRACE(sheet.windowTitle().toStdString());
    EXPECT_EQ(sheet.ApplyButton()->text(), "&Apply");
    const auto keys = zw::test::AccessKeyTexts(sheet);
    ASSERT_EQ(keys.count('A'), 1u);
    EXPECT_EQ(keys.at('A').size(), 1u);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    const bool threeD = chart.Data().ThreeD();
    sheet.ThreeD()->setFocus();
    sheet.ThreeD()->toggle();
    ASSERT_TRUE(sheet.ApplyButton()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    // The key presses the button as a click would, which lets go of it a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.ApplyButton()->isEnabled(); }, 30000));
    EXPECT_NE(chart.Data().ThreeD(), threeD);
    EXPECT_TRUE(sheet.isVisible());
    sheet.reject();
  };
  auto sizeSheet = sizes.MakeOptionsSheet();
  check(*sizeSheet, *sizes.Chart());
  auto historySheet = history.MakeOptionsSheet();
  check(*historySheet, *history.Chart());
}

// Ctrl+Tab and Ctrl+PageDown turn to the next page of either chart's options sheet, Ctrl+Shift+Tab
// and Ctrl+PageUp to the one before, wherever the focus is: in the chart types list, a check box,
// a colour well, the seconds or the periods list. The control with the focus keeps its value.
TEST_F(ChartWindowsTest, OptionsSheetsTurnTheirPagesByKeyFromAnyControl) {
  TSizeStatsView sizes(&chain, EthernetEdition(), nullptr);
  THistoryStatsView history(&chain, EthernetEdition(), nullptr);
  const auto check = [](auto& sheet) {
    SCOPED_TRACE(sheet.windowTitle().toStdString());
    QWidget* interval = sheet.Seconds() != nullptr ? static_cast<QWidget*>(sheet.Seconds()) : sheet.Choices();
    const std::pair<const char*, QWidget*> controls[] = {
        {"types", sheet.Types()}, {"3-D", sheet.ThreeD()}, {"well", sheet.Well(0)}, {"interval", interval}};
    for (const auto& [name, control] : controls) {
      for (const zw::test::PageKey& key : zw::test::PageKeys()) {
        SCOPED_TRACE(std::string(name) + " " + key.name);
        const int row = sheet.Types()->currentRow();
        const int period = sheet.Choices() != nullptr ? sheet.Choices()->currentIndex() : -1;
        int from = 0;
        while (!sheet.Tabs()->widget(from)->isAncestorOf(control)) ++from;
        const int reached = zw::test::PageAfterKey(*sheet.Tabs(), *control, key);
        EXPECT_EQ(reached, (from + key.step + 3) % 3);
        EXPECT_EQ(sheet.Types()->currentRow(), row);
        if (period >= 0) {
          EXPECT_EQ(sheet.Choices()->currentIndex(), period);
        }
        EXPECT_FALSE(sheet.ApplyButton()->isEnabled()) << "nothing changed";
      }
    }
    sheet.reject();
  };
  auto sizeSheet = sizes.MakeOptionsSheet();
  check(*sizeSheet);
  auto historySheet = history.MakeOptionsSheet();
  check(*historySheet);
}

// The page keys turn either chart options sheet's pages with the focus on one of the buttons
// beside the pages too: OK, Cancel, Apply (once a change has made it usable) and Help. No key
// presses the button it is pressed on.
TEST_F(ChartWindowsTest, OptionsSheetsTurnTheirPagesByKeyFromTheirButtons) {
  ChartWindowHost host;
  host.help = [] {};
  TSizeStatsView sizes(&chain, EthernetEdition(), nullptr, host);
  THistoryStatsView history(&chain, EthernetEdition(), nullptr, host);
  const auto check = [](auto& sheet) {
    SCOPED_TRACE(sheet.windowTitle().toStdString());
    sheet.ThreeD()->toggle();
    ASSERT_TRUE(sheet.ApplyButton()->isEnabled());
    const std::vector<std::string> misses = zw::test::PageKeyMissesFromTheButtons(*sheet.Tabs());
    EXPECT_EQ(misses, std::vector<std::string>{});
    sheet.reject();
  };
  auto sizeSheet = sizes.MakeOptionsSheet();
  check(*sizeSheet);
  auto historySheet = history.MakeOptionsSheet();
  check(*historySheet);
}

TEST_F(ChartWindowsTest, SettingsAreStoredWhenTheWindowCloses) {
  {
    TSizeStatsView view(&chain, EthernetEdition(), nullptr);
    view.DoCommand(sizecmd::Bar);
  }
  EXPECT_EQ(LoadSizeChartSettings().chartType, 1);
  {
    THistoryStatsView view(&chain, EthernetEdition(), nullptr);
    view.Units()->setCurrentIndex(kBytesPerSecond);
  }
  EXPECT_EQ(LoadHistoryChartSettings().unit, kBytesPerSecond);
}

TEST_F(ChartWindowsTest, HistoryWindowDrawsSamplesInTheChosenUnitWithLocaleLabels) {
  const auto path = folder.path() / "history.txt";
  ChartWindowHost host = SavingHost(path, 1);
  THistoryStatsView view(&chain, TokenRingEdition(), nullptr, host);
  view.resize(500, 300);
  view.show();
  chain.CatchUpAll();
  EXPECT_EQ(view.Chart()->geometry(), QRect(0, 29, 500, 271));
  EXPECT_EQ(view.Units()->count(), 3);
  EXPECT_EQ(view.Chart()->Data().Title(), "Utilization");
  EXPECT_FALSE(Query(view, cmd::SaveSelectedPackets).enabled);

  const std::uint64_t start =
      std::uint64_t(LocalReadingToSeconds(2026, 12, 3, 6, 44, 50) + kSeconds1904To1970) * 1'000'000;
  for (int i = 0; i < 40; ++i) chain.Add(50'000, start + std::uint64_t(i));  // 2,000,000 bytes
  chain.Add(64, start + 5'000'001);                                           // closes the sample
  view.Tick();
  // The trace has been fed whole: its two samples, the second still open, over the whole width.
  const zw::ChartData& data = view.Chart()->Data();
  ASSERT_EQ(data.Points(), 2);
  EXPECT_NEAR(data.Value(0, 0), (2'000'000 + 320) * 800.0 / 5 / 16e6, 1e-9);
  EXPECT_NEAR(data.Value(0, 1), (64 + 8) * 800.0 / 5 / 16e6, 1e-9);
  EXPECT_EQ(data.Label(0), "12/3/26 6:44:50 AM");
  EXPECT_TRUE(Query(view, cmd::SaveSelectedPackets).enabled);

  view.Units()->setCurrentIndex(kPacketsPerSecond);
  EXPECT_EQ(data.Title(), "Packets/second");
  EXPECT_EQ(data.Value(0, 0), 8.0);
  EXPECT_EQ(data.Value(0, 1), 0.2);

  view.DoCommand(cmd::SaveSelectedPackets);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "# This is a RingVane statistics file created:");
  EXPECT_NE(text.find("# Time    Packets    Bytes    Utilization\r\n\"12/3/26 6:44:50 AM\"\t40\t2000000\t20.003\r\n"),
            std::string::npos);

  // Another locale writes its own date and time.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(LocaleTimeText(HistoryWallClock(start)), "03.12.26 06:44:50");
}

TEST_F(ChartWindowsTest, HistoryOptionsSheetOffersThePeriodsAndANewPeriodRefeeds) {
  THistoryStatsView view(&chain, EthernetEdition(), nullptr);
  chain.CatchUpAll();
  auto sheet = view.MakeOptionsSheet();
  EXPECT_EQ(sheet->windowTitle(), "History Statistics Options");
  ASSERT_NE(sheet->Choices(), nullptr);
  ASSERT_EQ(sheet->Choices()->count(), 5);
  EXPECT_EQ(sheet->Choices()->itemText(4), "60 sec./24 hr.");
  EXPECT_EQ(sheet->Choices()->currentIndex(), 1);
  EXPECT_EQ(sheet->Types()->count(), 3);
  sheet->Choices()->setCurrentIndex(0);
  sheet->Types()->setCurrentRow(2);
  sheet->accept();
  EXPECT_EQ(view.Stats().SamplesPerCycle(), 1800u);
  EXPECT_TRUE(chain.IsPending(&view.Stats()));
  EXPECT_EQ(view.Chart()->Data().Type(), 1u);  // line
  EXPECT_TRUE(*Query(view, historycmd::Line).checked);
}

// Prints onto a PDF page with the print dialog left out, and turns the page into a picture.
class ChartPrintTest : public ChartWindowsTest {
 protected:
  void SetUp() override {
    ChartWindowsTest::SetUp();  // the application first
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf.string()));
  }
  ChartWindowHost PrintingHost() {
    ChartWindowHost host;
    host.printer = [this] { return printer.get(); };
    host.printDialog = false;
    return host;
  }
  // The page `view` printed, as a picture of `dpi` dots an inch.
  QImage PrintedPage(ChartStatsWindow& view, int dpi) {
    std::filesystem::remove(pdf);
    if (!view.DoCommand(cmd::Print) || !std::filesystem::exists(pdf)) return {};
    QProcess raster;
    raster.start("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", QString::fromStdString(pdf.string()),
                              QString::fromStdString((folder.path() / "page").string())});
    if (!raster.waitForFinished(30000) || raster.exitCode() != 0) {
      ADD_FAILURE() << raster.readAllStandardError().toStdString();
      return {};
    }
    return QImage(QString::fromStdString((folder.path() / "page.png").string())).convertToFormat(QImage::Format_RGB32);
  }
  static bool Near(QColor c, QColor want, int within = 16) {
    return std::abs(c.red() - want.red()) < within && std::abs(c.green() - want.green()) < within &&
           std::abs(c.blue() - want.blue()) < within;
  }
  // The pixels of `picture` near `colour`.
  static int Count(const QImage& picture, QColor colour) {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) n += Near(picture.pixelColor(x, y), colour);
    }
    return n;
  }

  std::filesystem::path pdf = folder.path() / "chart.pdf";
  std::unique_ptr<QPrinter> printer;
};

TEST_F(ChartPrintTest, PrintPutsTheChartOnAPdfPage) {
  TSizeStatsView view(&chain, EthernetEdition(), nullptr, PrintingHost());
  chain.CatchUpAll();
  EXPECT_TRUE(Query(view, cmd::Print).enabled);
  EXPECT_EQ(view.GetPrintPageCount(), 1);
  for (int length : {60, 60, 60, 200, 1600}) chain.Add(std::uint16_t(length));
  view.Tick();

  // The page as a picture: one page, covered by the chart's background colour.
  const QImage page = PrintedPage(view, 20);
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(page.height(), page.width());  // a portrait page
  // The chart fills the page: its frame in the background colour, the pie's first class (three
  // of five packets) in the first series colour, and the white interior. The legend at the right
  // takes its share of the page's width, as it does of the window's.
  const int area = page.width() * page.height();
  EXPECT_GT(Count(page, QColor(0xC0, 0xC0, 0xFF)), area / 20);  // the default 0xFFC0C0 as red, green, blue
  EXPECT_GT(Count(page, QColor(0, 0, 0xFF)), area / 10);
  EXPECT_GT(Count(page, Qt::white), area / 8);
}

// The printed size chart keeps its legend beside the pie: the swatches of the classes without
// packets (yellow, magenta, cyan: in the legend only) stand to the right of the pie's rightmost
// pixel, with the legend box's own margin between.
TEST_F(ChartPrintTest, ThePrintedPiesLegendStandsClearOfThePie) {
  for (const bool threeD : {true, false}) {
    SCOPED_TRACE(threeD ? "3-D" : "flat");
    TSizeStatsView view(&chain, EthernetEdition(), nullptr, PrintingHost());
    SizeChartSettings settings = view.Stats().Settings();
    settings.chart3d = threeD ? 1 : 0;
    view.ApplySettings(settings);
    chain.CatchUpAll();
    for (int length : {60, 60, 60, 200, 1600}) chain.Add(std::uint16_t(length));
    view.Tick();
    const QImage page = PrintedPage(view, 60);
    ASSERT_FALSE(page.isNull());
    int legendLeft = page.width();
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        for (const QColor swatch : {QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255)}) {
          if (Near(page.pixelColor(x, y), swatch, 24)) legendLeft = std::min(legendLeft, x);
        }
      }
    }
    // The slices of the three classes with packets (blue, red, maroon) and their sides, left of
    // the legend's swatches (which show the same colours).
    int pieRight = -1;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < legendLeft; ++x) {
        for (const QColor slice : {QColor(0, 0, 255), QColor(0, 0, 170), QColor(255, 0, 0), QColor(170, 0, 0),
                                   QColor(128, 0, 0), QColor(85, 0, 0)}) {
          if (Near(page.pixelColor(x, y), slice, 24)) pieRight = std::max(pieRight, x);
        }
      }
    }
    ASSERT_GE(pieRight, 0);
    ASSERT_LT(legendLeft, page.width());
    // At 60 dots an inch the legend's 6 pixels before its swatches are almost 4 dots.
    EXPECT_LT(pieRight + 3, legendLeft);
  }
}

// The printed history chart is three-dimensional as the window draws it: its open box (the left
// wall and the floor in the interior's shades) and the bars' tops take about the share of the page
// they take of the window's picture.
TEST_F(ChartPrintTest, ThePrintedHistoryChartIsThreeDimensionalAsTheWindow) {
  THistoryStatsView view(&chain, EthernetEdition(), nullptr, PrintingHost());
  view.resize(600, 800);  // the page's proportions
  chain.CatchUpAll();
  const std::uint64_t start =
      std::uint64_t(LocalReadingToSeconds(2026, 12, 3, 6, 44, 50) + kSeconds1904To1970) * 1'000'000;
  for (int s = 0; s < 12; ++s) {
    for (int i = 0; i <= s % 4; ++i) chain.Add(1000, start + std::uint64_t(s) * 5'000'000 + std::uint64_t(i));
  }
  view.Tick();
  ASSERT_TRUE(view.Chart()->Data().ThreeD());
  const QImage window = view.Chart()->Picture().convertToFormat(QImage::Format_RGB32);
  const QImage page = PrintedPage(view, 30);
  ASSERT_FALSE(page.isNull());
  const QColor white(0xFF, 0xFF, 0xFF);  // the default interior
  const QColor green(0, 0xFF, 0);        // the default values colour
  const struct {
    const char* name;
    QColor colour;
  } faces[] = {{"left wall", white.darker(112)}, {"floor", white.darker(125)}, {"bar tops", green.lighter(130)},
               {"bar sides", green.darker(140)}};
  const double windowArea = double(window.width()) * window.height();
  const double pageArea = double(page.width()) * page.height();
  for (const auto& face : faces) {
    SCOPED_TRACE(face.name);
    const double inWindow = Count(window, face.colour) / windowArea;
    const double onPage = Count(page, face.colour) / pageArea;
    ASSERT_GT(inWindow, 0.0005);
    EXPECT_GT(onPage, inWindow / 3);
    EXPECT_LT(onPage, inWindow * 3);
  }
}

// File > Print of each chart window through the print dialog on the program's one printer: the
// dialog offers a file named after the window that prints, in the folder the previous printout to
// a file went to, never the previous window's file. The printout lands in the file offered, or in
// the one typed over it, whose folder the next print offers.
TEST_F(ChartPrintTest, EachPrintToAFileOffersItsOwnWindowsName) {
  zw::test::TestFolder other;
  struct Step {
    const char* window;
    std::filesystem::path typed;  // empty: the file offered is taken
    std::filesystem::path offered;
    std::filesystem::path written;
  };
  const std::filesystem::path size = folder / "Size Statistics.pdf";
  const std::filesystem::path history = folder / "History Statistics.pdf";
  const Step steps[] = {
      {"Size Statistics", {}, size, size},
      {"History Statistics", {}, history, history},
      {"Size Statistics", other / "sizes of the morning.pdf", size, other / "sizes of the morning.pdf"},
      {"History Statistics", {}, other / "History Statistics.pdf", other / "History Statistics.pdf"},
  };
  // What the previous job, a print of the history chart to a file, left on the printer.
  printer->setOutputFileName(QString::fromStdString(history.string()));
  printer->setDocName("History Statistics");
  ChartWindowHost host = PrintingHost();
  host.printDialog = true;
  TSizeStatsView sizeView(&chain, EthernetEdition(), nullptr, host);
  THistoryStatsView historyView(&chain, EthernetEdition(), nullptr, host);
  chain.CatchUpAll();
  for (int length : {60, 200, 1600}) chain.Add(std::uint16_t(length), 1'000'000);
  sizeView.Tick();
  historyView.Tick();
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.window) + (step.typed.empty() ? "" : ", another file typed"));
    std::filesystem::remove(step.written);
    zw::test::PrintDialogAnswer dialog(step.typed);
    ChartStatsWindow& view = std::string(step.window) == "Size Statistics" ? static_cast<ChartStatsWindow&>(sizeView)
                                                                           : historyView;
    view.DoCommand(cmd::Print);
    ASSERT_TRUE(dialog.answered()) << "no print dialog";
    EXPECT_EQ(dialog.title().toStdString(), step.window);
    EXPECT_EQ(dialog.offered().toStdString(), step.offered.string());
    EXPECT_TRUE(std::filesystem::exists(step.written));
    EXPECT_EQ(printer->docName().toStdString(), step.window);
  }
}

}  // namespace
}  // namespace zx::test
