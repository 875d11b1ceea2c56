// Every window of Tracewise, opened from its menu, tool bar or the button that opens it with a
// trace loaded, as a user sees it on a 1600x1000 screen: on the screen, its columns as wide as
// their text, its controls apart, a dialog that closes on Escape. Under scripts/window-check.sh
// the same run writes the windows' pictures.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTreeView>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <set>

#include "expert/model/Model.h"
#include "expert/shell/MainShell.h"
#include "expert/ui/AnalysisWindows.h"
#include "expert/ui/MainWindow.h"
#include "expert/ui/SuperStringGrid.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/WindowFit.h"
#include "platform/ui/ChildrenOfType.h"

namespace tw::ui {
namespace {

namespace fs = std::filesystem;

QString ShotName(const QString& title) { return zw::test::ShotName(QStringLiteral("tracewise-"), title); }

// Texts a window shows only in part: a one-line label narrower than its text, a check box or
// radio button narrower than its box and text, a drop-down list narrower than its current item.
std::vector<std::string> CutTexts(const QWidget& window) {
  std::vector<std::string> cut;
  const std::string where = zw::test::WindowLabel(&window).toStdString();
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&window) || label->wordWrap() || label->text().isEmpty() || label->pixmap().isNull() == false) continue;
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) continue;
    int widest = 0;
    for (const QString& line : label->text().split('\n'))
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(QString(line).remove('&')));
    if (label->contentsRect().width() - 2 * label->margin() - label->indent() < widest - 1)
      cut.push_back(where + ": label \"" + label->text().toStdString() + "\" is " + std::to_string(label->width()) +
                    " wide for " + std::to_string(widest));
  }
  for (const QAbstractButton* box : window.findChildren<QAbstractButton*>()) {
    if (!box->isVisibleTo(&window) || box->text().isEmpty()) continue;
    if (!box->inherits("QCheckBox") && !box->inherits("QRadioButton")) continue;
    if (box->width() < box->sizeHint().width() || box->height() < box->minimumSizeHint().height())
      cut.push_back(where + ": \"" + box->text().toStdString() + "\" is " + zw::test::Rect(box->geometry()) + " for " +
                    std::to_string(box->sizeHint().width()) + "x" + std::to_string(box->minimumSizeHint().height()));
  }
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
    if (button->height() < button->fontMetrics().height() + 4 ||
        button->width() < button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')) + 4)
      cut.push_back(where + ": button \"" + button->text().toStdString() + "\" is " + zw::test::Rect(button->geometry()));
  }
  for (const QComboBox* list : window.findChildren<QComboBox*>()) {
    if (!list->isVisibleTo(&window) || list->currentText().isEmpty()) continue;
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    const int text = list->fontMetrics().horizontalAdvance(list->currentText());
    if (field.width() < text)
      cut.push_back(where + ": list item \"" + list->currentText().toStdString() + "\" shows " + std::to_string(field.width()) +
                    " of " + std::to_string(text));
  }
  return cut;
}

class TracewiseWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    config_ = std::make_unique<zw::test::ScopedEnv>("XDG_CONFIG_HOME", (folder_ / "config").string());
    data_ = std::make_unique<zw::test::ScopedEnv>("XDG_DATA_HOME", (folder_ / "data").string());
  }

  // Checks and pictures every visible top-level window that was not there before, then closes
  // it with Escape (a window that stays is a problem, and is closed).
  void LookAtNewWindows(const std::set<QWidget*>& before, const std::string& how) {
    for (const QPointer<QWidget>& w : zw::test::ShownWindows(before)) {
      if (w.isNull()) continue;
      zw::test::PaintAndSettle(*w);
      if (w.isNull()) continue;
      // A window manager frames the window a moment after it shows, and the window is brought
      // onto the screen with its frame then: that moment is waited for.
      (void)QTest::qWaitFor([&] { return w.isNull() || w->screen()->availableGeometry().contains(w->frameGeometry()); }, 3000);
      if (w.isNull()) continue;
      for (const std::string& p : zw::test::WindowFitProblems(*w)) problems_.push_back(how + ": " + p);
      for (const std::string& p : CutTexts(*w)) problems_.push_back(how + ": " + p);
      zw::test::Shoot(*w, ShotName(w->windowTitle()));
      opened_.push_back(w);
    }

  }

  void Escape(const QPointer<QWidget>& w, const std::string& how) { zw::test::EscapeCloses(w, how, problems_); }

  zw::test::TestFolder folder_;
  std::unique_ptr<zw::test::ScopedEnv> config_, data_;
  std::unique_ptr<zw::SettingsStore> store_ = zw::SettingsStore::InMemory();
  zw::RecordingMessageSink messages_;
  std::vector<std::string> problems_;
  std::vector<QPointer<QWidget>> opened_;
};

TEST_F(TracewiseWindows, EveryWindowFitsTheScreenAndItsText) {
  TracewiseAnalysis analysis;
  MainWindow main(analysis, *store_, messages_);
  // Maximised, also on a display without a window manager to do it.
  main.setGeometry(main.screen()->availableGeometry());
  main.showMaximized();
  // The sample from a folder of traces of its own: the pictures show no path of the build. The
  // window check names a folder where a user keeps traces (scripts/window-check.sh makes it in a
  // mount namespace of the test's own), so that the guide's picture shows no temporary folder.
  const QString shotTraces = qEnvironmentVariable("ZW_SHOT_TRACES");
  const fs::path trace = (shotTraces.isEmpty() ? folder_ / "traces" : fs::path(shotTraces.toStdString())) / "sample.pkt";
  fs::create_directories(trace.parent_path());
  fs::copy_file(ZW_SAMPLE_FILE, trace, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(main.OpenTrace(QString::fromStdString(trace.string())));
  // The pages of the main window.
  for (int i = 0; i < main.Pages()->count(); ++i) {
    main.Pages()->setCurrentIndex(i);
    zw::test::PaintAndSettle(main);
    for (const std::string& p : zw::test::WindowFitProblems(main))
      problems_.push_back("page " + main.Pages()->tabText(i).toStdString() + ": " + p);
    zw::test::Shoot(main, i == 0 ? QStringLiteral("tracewise-main") : ShotName(main.Pages()->tabText(i)));
  }
  main.Pages()->setCurrentIndex(0);

  // The dialogs of the menus.
  for (const char* action : {"ChartProperties1", "SystemInformation1", "About1", "Print1"}) {
    const std::set<QWidget*> before = zw::test::VisibleWindows();
    bool seen = false;
    QTimer::singleShot(300, [&] {
      seen = QApplication::activeModalWidget() != nullptr;
      opened_.clear();
      LookAtNewWindows(before, action);
      for (const QPointer<QWidget>& w : opened_) Escape(w, action);
    });
    main.findChild<QAction*>(action)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(seen) << action;
  }

  // The Open dialog, in the folder of the trace: its columns show their whole text too.
  {
    bool listed = false;
    const std::set<QWidget*> before = zw::test::VisibleWindows();
    QTimer::singleShot(300, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* view = dialog->findChild<QTreeView*>("treeView");
      ASSERT_NE(view, nullptr);
      listed = QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 10000);
      QTest::qWait(200);
      opened_.clear();
      LookAtNewWindows(before, "Open1");
      zw::test::CheckColumns(*view, problems_);
      dialog->reject();
    });
    main.findChild<QAction*>("Open1")->trigger();
    EXPECT_TRUE(listed) << "the Open dialog listed no trace";
  }

  // The toolbox opens on the conversation of the client/server row clicked last: a TCP one.
  main.Pages()->setCurrentIndex(1);
  auto* servers = zw::ChildOfType<SuperStringGrid>(*main.PageList()[1].widget);
  ASSERT_NE(servers, nullptr);
  bool tcpRow = false;
  for (int row = 1; row < servers->Model().RowCount() && !tcpRow; ++row) {
    if (!servers->Model().Cell(8, row).starts_with("TCP/")) continue;
    Q_EMIT servers->clicked(servers->ItemModel().index(row - 1, 8));
    tcpRow = true;
  }
  EXPECT_TRUE(tcpRow) << "the sample has no TCP conversation";
  main.Pages()->setCurrentIndex(0);

  // The analysis windows from the tool bar, and the windows their buttons open.
  const char* const kOpeners[] = {"Latency Analysis", "Throughput Analysis", "Problem Analysis", "\"What If\" Analysis"};
  for (const char* button : {"StationBtn", "NetworkBtn", "AnalyzeBtn"}) {
    const std::set<QWidget*> before = zw::test::VisibleWindows();
    messages_.Clear();
    main.findChild<QAction*>(button)->trigger();
    QApplication::processEvents();
    opened_.clear();
    LookAtNewWindows(before, button);
    std::vector<QPointer<QWidget>> windows = opened_;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].isNull()) continue;
      for (const char* opener : kOpeners) {
        for (QPushButton* b : windows[i]->findChildren<QPushButton*>()) {
          if (b->text() != QLatin1String(opener) || !b->isVisible() || !b->isEnabled()) continue;
          const std::set<QWidget*> shown = zw::test::VisibleWindows();
          b->click();
          QApplication::processEvents();
          opened_.clear();
          LookAtNewWindows(shown, std::string(button) + " > " + opener);
          windows.insert(windows.end(), opened_.begin(), opened_.end());
        }
      }
    }
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) Escape(*it, button);
  }

  // The statistics windows in their other identification modes (more keys on the map), the
  // toolbox on every source station (IPX ones named by vendor), What-If in half duplex.
  const std::pair<AnalysisWindow, const char*> modes[] = {{AnalysisWindow::StationStatistics, "Protocol"},
                                                          {AnalysisWindow::StationStatistics, "Encapsulation"},
                                                          {AnalysisWindow::NetworkStatistics, "IPX"},
                                                          {AnalysisWindow::NetworkStatistics, "IPX-Hops"}};
  for (const auto& [kind, mode] : modes) {
    const std::string how = std::string(AnalysisWindowTitle(kind)) + " in " + mode;
    ShowAnalysisWindow(main.Host(), kind);
    QApplication::processEvents();
    for (const auto& [shown, widget] : VisibleAnalysisWindows()) {
      if (shown != kind) continue;
      for (QRadioButton* r : widget->findChildren<QRadioButton*>())
        if (r->text() == QLatin1String(mode)) r->click();
      zw::test::PaintAndSettle(*widget);
      for (const std::string& p : CutTexts(*widget)) problems_.push_back(how + ": " + p);
      zw::test::Shoot(*widget, ShotName(widget->windowTitle() + " " + mode));
      widget->close();
    }
  }
  ShowAnalysisWindow(main.Host(), AnalysisWindow::Toolbox);
  QApplication::processEvents();
  for (const auto& [shown, widget] : VisibleAnalysisWindows()) {
    if (shown != AnalysisWindow::Toolbox) continue;
    auto* sources = widget->findChildren<QComboBox*>().value(0);
    ASSERT_NE(sources, nullptr);
    for (int i = 0; i < sources->count(); ++i) {
      sources->setCurrentIndex(i);
      zw::test::PaintAndSettle(*widget);
      for (const std::string& p : CutTexts(*widget)) problems_.push_back("Toolbox on " + sources->itemText(i).toStdString() + ": " + p);
    }
    widget->close();
  }

  ShowAnalysisWindow(main.Host(), AnalysisWindow::WhatIfAnalysis);
  QApplication::processEvents();
  for (const auto& [shown, widget] : VisibleAnalysisWindows()) {
    if (shown != AnalysisWindow::WhatIfAnalysis) continue;
    for (QCheckBox* box : widget->findChildren<QCheckBox*>())
      if (box->text() == QLatin1String("Full Duplex") && box->isChecked()) box->click();
    zw::test::PaintAndSettle(*widget);
    for (const std::string& p : zw::test::WindowFitProblems(*widget)) problems_.push_back("What-If in half duplex: " + p);
    for (const std::string& p : CutTexts(*widget)) problems_.push_back("What-If in half duplex: " + p);
    zw::test::Shoot(*widget, ShotName(widget->windowTitle() + " half duplex"));
    for (QCheckBox* box : widget->findChildren<QCheckBox*>())
      if (box->text() == QLatin1String("Full Duplex")) box->click();
    widget->close();
  }

  // Every analysis window on its own, whether or not a button of another one opens it: it fits,
  // and Escape closes it (before the windows it brought along, which might close it too).
  for (AnalysisWindow kind : kAllAnalysisWindows) {
    const std::string how(AnalysisWindowTitle(kind));
    const std::set<QWidget*> before = zw::test::VisibleWindows();
    ShowAnalysisWindow(main.Host(), kind);
    QApplication::processEvents();
    opened_.clear();
    LookAtNewWindows(before, how);
    QPointer<QWidget> self;
    for (const auto& [shown, widget] : VisibleAnalysisWindows())
      if (shown == kind) self = widget;
    EXPECT_FALSE(self.isNull()) << how;
    // Its buttons are in view as it opens, without scrolling sideways (on an 800-pixel screen the
    // latency window hid its "What If" buttons past the right edge).
    if (!self.isNull())
      for (const QPushButton* b : self->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(self) || b->text().isEmpty()) continue;
        const QRect at(b->mapTo(self.data(), QPoint(0, 0)), b->size());
        if (at.right() > self->rect().right())
          problems_.push_back(how + ": button \"" + b->text().toStdString() + "\" at " + zw::test::Rect(at) +
                              " lies past the window's right edge " + std::to_string(self->width()));
      }
    // The two windows of figures side by side open with room across for their vertical scroll bar,
    // and the toolbox with room for its lists and buttons (its bottom row was wider than an
    // 800-pixel screen).
    if (!self.isNull() && (kind == AnalysisWindow::LatencyAnalysis || kind == AnalysisWindow::ThroughputAnalysis ||
                           kind == AnalysisWindow::Toolbox))
      for (const QScrollArea* scrolling : self->findChildren<QScrollArea*>())
        // (The Ribbonview scrolls sideways in its own panel by design.)
        if (scrolling->horizontalScrollBar()->isVisible() && scrolling->objectName() != "RibbonScroll")
          problems_.push_back(how + ": scrolls sideways: a page of " + std::to_string(scrolling->widget()->minimumSizeHint().width()) +
                              " in a view of " + std::to_string(scrolling->viewport()->width()));
    Escape(self, how);
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) Escape(*it, how);
  }
  CloseAnalysisWindows(main.Host());
  for (const std::string& p : problems_) ADD_FAILURE() << p;
}

// The statistics windows made as small as they go, on each page and in each identification
// mode (the modes show different keys): every caption, key and option shows whole.
TEST_F(TracewiseWindows, StatisticsWindowsAtTheirMinimumShowEveryCaptionWhole) {
  TracewiseAnalysis analysis;
  MainWindow main(analysis, *store_, messages_);
  main.show();
  const fs::path trace = folder_ / "traces" / "sample.pkt";
  fs::create_directories(trace.parent_path());
  fs::copy_file(ZW_SAMPLE_FILE, trace, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(main.OpenTrace(QString::fromStdString(trace.string())));
  const std::pair<AnalysisWindow, std::vector<const char*>> windows[] = {
      {AnalysisWindow::StationStatistics, {"Errors", "Encapsulation", "Protocol"}},
      {AnalysisWindow::NetworkStatistics, {"IP", "IPX", "IPX-Hops"}}};
  for (const auto& [kind, modes] : windows) {
    ShowAnalysisWindow(main.Host(), kind);
    QApplication::processEvents();
    QWidget* window = nullptr;
    for (const auto& [shown, widget] : VisibleAnalysisWindows())
      if (shown == kind) window = widget;
    ASSERT_NE(window, nullptr);
    auto* pages = window->findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    for (const char* mode : modes) {
      for (QRadioButton* r : window->findChildren<QRadioButton*>())
        if (r->text() == QLatin1String(mode)) r->click();
      for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        window->resize(1, 1);  // as small as it lets itself be made
        zw::test::PaintAndSettle(*window);
        const std::string how = std::string(AnalysisWindowTitle(kind)) + " in " + mode + " on " +
                                pages->tabText(page).toStdString() + " at " + std::to_string(window->width()) + "x" +
                                std::to_string(window->height());
        EXPECT_EQ(window->size(), window->minimumSize()) << how;
        for (const std::string& p : CutTexts(*window)) problems_.push_back(how + ": " + p);
      }
    }
    window->close();
  }
  CloseAnalysisWindows(main.Host());
  for (const std::string& p : problems_) ADD_FAILURE() << p;
}

// Lets a window manager frame a shown window and the window settle inside `area`: events until
// both or a few seconds have passed (without a window manager the window keeps no frame, or the
// platform's own).
void SettleFrame(QWidget& w, const QRect& area) {
  QElapsedTimer clock;
  clock.start();
  const auto settled = [&] { return w.frameGeometry().size() != w.size() && area.contains(w.frameGeometry()); };
  while (!settled() && clock.elapsed() < 5000) QTest::qWait(20);
  QApplication::processEvents();
}

// A layout saved on a larger screen (a window wider and taller than this screen, its top just
// below a title bar) opens with the whole window, title bar and borders included, on this screen;
// what is saved when it closes opens the same way at the next start.
TEST_F(TracewiseWindows, ALayoutLargerThanTheScreenOpensWithItsFrameOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const WindowLayout big{.height = area.height() + 300, .left = 1, .top = 23, .width = area.width() + 300, .state = 0};
  // The latency window placed low: its bottom edge at the screen's, the frame below it.
  const WindowLayout low{.height = 500, .left = 40, .top = area.height() - 500, .width = 600, .state = 0};
  WriteLayout(*store_, "MainForm", big);
  WriteLayout(*store_, "SharpeyeToolboxForm", big);
  WriteLayout(*store_, "LatencyAnalysisForm", low);
  const fs::path trace = folder_ / "traces" / "sample.pkt";
  fs::create_directories(trace.parent_path());
  fs::copy_file(ZW_SAMPLE_FILE, trace);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    TracewiseAnalysis analysis;
    MainWindow main(analysis, *store_, messages_);
    main.show();
    SettleFrame(main, area);
    const auto onScreen = [&](QWidget& w, const char* what) {
      EXPECT_TRUE(area.contains(w.frameGeometry()))
          << what << ": frame " << zw::test::Rect(w.frameGeometry()) << " on " << zw::test::Rect(area) << " min "
          << w.minimumWidth() << "x" << w.minimumHeight() << " hint " << w.minimumSizeHint().width() << "x"
          << w.minimumSizeHint().height();
    };
    onScreen(main, "main window");
    ASSERT_TRUE(main.OpenTrace(QString::fromStdString(trace.string())));
    SettleFrame(main, area);
    onScreen(main, "main window with a trace");
    for (AnalysisWindow kind : {AnalysisWindow::Toolbox, AnalysisWindow::LatencyAnalysis}) {
      ShowAnalysisWindow(main.Host(), kind);
      QApplication::processEvents();
      for (const auto& [shown, widget] : VisibleAnalysisWindows()) {
        if (shown != kind) continue;
        SettleFrame(*widget, area);
        onScreen(*widget, std::string(AnalysisWindowTitle(kind)).c_str());
      }
    }
    main.close();
    QApplication::processEvents();
    // What was saved is a place on the screen, the frame's too.
    const auto saved = ReadLayout(*store_, "MainForm");
    ASSERT_TRUE(saved.has_value());
    const QMargins frame(main.geometry().left() - main.frameGeometry().left(), main.geometry().top() - main.frameGeometry().top(),
                         main.frameGeometry().right() - main.geometry().right(),
                         main.frameGeometry().bottom() - main.geometry().bottom());
    EXPECT_TRUE(area.contains(QRect(saved->left, saved->top, saved->width, saved->height) + frame))
        << saved->left << "," << saved->top << " " << saved->width << "x" << saved->height;
  }
}

}  // namespace
}  // namespace tw::ui
