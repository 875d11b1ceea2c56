// Where the child windows stand: tiled side by side or one above the other, each window takes
// its share and none covers another, a window whose content needs more room scrolling in its
// frame; a first start on the small offscreen screen (800x600) opens the main window over the
// whole work area and every child inside the client area. And where they come back when the
// program starts again: a tiled layout, and a layout left on a large main window with a child
// maximised, restored on the small screen. Every window stands inside the client area, at a
// usable size, whatever was stored.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/WindowPlacement.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/base/ui/Placement.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/main/tests/ProgramRun.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MDIChild.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

// One run of the program (in the test's private folders): `use` runs once the windows of the
// last run are back, then the program exits.
void RunOnce(const std::function<void(TVaneMDIFrame&)>& use) {
  zw::RecordingMessageSink messages;
  bool ran = false;
  EXPECT_EQ(RunProgramWith(EthernetEdition(), {}, messages,
                           [&](TVaneMDIFrame& frame) {
                             QTest::qWait(300);  // the stored windows are opened by posted commands
                             use(frame);
                             ran = true;
                           }),
            0);
  EXPECT_TRUE(ran);
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

// Every child window inside the client area, none smaller than a usable size.
void ExpectInsideTheClientArea(TVaneMDIFrame& frame, const std::string& when) {
  const QRect area = frame.Client()->viewport()->rect();
  const QList<QMdiSubWindow*> children = frame.Client()->subWindowList();
  EXPECT_GE(children.size(), 4) << when;
  for (QMdiSubWindow* child : children) {
    SCOPED_TRACE(when + ": " + child->windowTitle().toStdString());
    EXPECT_TRUE(area.contains(child->geometry()))
        << child->x() << "," << child->y() << " " << child->width() << "x" << child->height() << " in " << area.width()
        << "x" << area.height();
    EXPECT_GE(child->height(), 60);
  }
}

// The child frame's window keeps at least its least size; where that is more than the frame
// shows, the frame's scroll bar in that direction reaches all of it.
void ExpectContentReachable(QMdiSubWindow& frame) {
  auto* child = dynamic_cast<TVaneMDIChild*>(&frame);
  ASSERT_NE(child, nullptr);
  QScrollArea* scroller = child->Scroller();
  QWidget* window = child->ClientWindow();
  ASSERT_NE(scroller, nullptr);
  ASSERT_NE(window, nullptr);
  const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
  EXPECT_GE(window->width(), least.width());
  EXPECT_GE(window->height(), least.height());
  const int wider = window->width() - scroller->viewport()->width();
  const int higher = window->height() - scroller->viewport()->height();
  if (wider > 0) {
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_GE(scroller->horizontalScrollBar()->maximum(), wider);
  }
  if (higher > 0) {
    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
    EXPECT_GE(scroller->verticalScrollBar()->maximum(), higher);
  }
}

// Window > Tile Vertically and Tile Horizontally with six windows in a main window of a
// 1280x1024 screen and seven in one of 800x600: every window has its share of the client area,
// in the order the windows were opened, none covers another, and what a window cannot show in
// its share scrolls. The summary used to keep about 330 pixels and cover the size chart, and at
// 800x600 the summary and network windows lay wholly under it.
TEST(WindowPlaces, TiledWindowsTakeTheirSharesAndScroll) {
  struct Case {
    const char* name;
    QSize mainWindow;
    std::vector<int> commands;  // the windows opened besides the capture window
  };
  const Case cases[] = {
      {"six windows, 1280x1024", {1280, 990}, {cmd::StatsSource, cmd::StatsProtocol, cmd::StatsSize, cmd::StatsHistory, cmd::StatsSummary}},
      {"seven windows, 800x600",
       {800, 570},
       {cmd::StatsSource, cmd::StatsDestination, cmd::StatsProtocol, cmd::StatsNetwork, cmd::StatsSize, cmd::StatsSummary}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolders folders;
    RunOnce([&](TVaneMDIFrame& frame) {
      frame.resize(c.mainWindow);
      QTest::qWait(50);
      for (int command : c.commands) {
        frame.Route(command);
        QTest::qWait(50);
      }
      QTest::qWait(200);
      for (const bool vertically : {true, false}) {
        SCOPED_TRACE(vertically ? "tiled vertically" : "tiled horizontally");
        frame.Route(vertically ? cmd::TileVertically : cmd::TileHorizontally);
        QTest::qWait(100);
        const QRect area = frame.Client()->viewport()->rect();
        const QList<QMdiSubWindow*> windows = frame.Client()->subWindowList(QMdiArea::CreationOrder);
        ASSERT_EQ(windows.size(), qsizetype(c.commands.size() + 1));
        const int n = int(windows.size());
        const int extent = vertically ? area.width() : area.height();
        for (int i = 0; i < n; ++i) {
          QMdiSubWindow* w = windows[i];
          SCOPED_TRACE(w->windowTitle().toStdString());
          const int from = extent * i / n;
          const int to = extent * (i + 1) / n;
          const QRect share = vertically ? QRect(from, 0, to - from, area.height()) : QRect(0, from, area.width(), to - from);
          EXPECT_EQ(w->geometry(), share);
          for (int j = i + 1; j < n; ++j) {
            EXPECT_FALSE(w->geometry().intersects(windows[j]->geometry())) << "covers " << windows[j]->windowTitle().toStdString();
          }
          ExpectContentReachable(*w);
        }
        // A window tiled above another, made the active one (clicked, or reached by its key),
        // keeps its share: it does not grow over its neighbour's title bar. (Side by side, a
        // share narrower than the title bar's buttons still takes their width when active.)
        for (int i = 0; i < n && !vertically; ++i) {
          const QRect tiled = windows[i]->geometry();
          frame.Client()->setActiveSubWindow(windows[i]);
          QTest::qWait(50);
          EXPECT_EQ(windows[i]->geometry(), tiled) << windows[i]->windowTitle().toStdString() << " made active";
        }
      }
      // Cascade after Tile gives each window back the size it was made with (cut to the area
      // from its place), not the tiled strip: the summary kept about 55 pixels of height.
      frame.Route(cmd::Cascade);
      QTest::qWait(100);
      const QRect area = frame.Client()->viewport()->rect();
      for (QMdiSubWindow* w : frame.Client()->subWindowList()) {
        const QSize wanted = WantedSize(*w).boundedTo(QSize(area.width() - w->x(), area.height() - w->y()));
        EXPECT_GE(w->width(), wanted.width()) << w->windowTitle().toStdString() << " cascaded";
        EXPECT_GE(w->height(), wanted.height()) << w->windowTitle().toStdString() << " cascaded";
      }
      // Tiled again when the program ends: the strips are not what is stored.
      frame.Route(cmd::TileHorizontally);
      QTest::qWait(100);
    });
    // The next start brings every window back at a size that shows it whole (cut to the area).
    RunOnce([&](TVaneMDIFrame& frame) {
      frame.resize(c.mainWindow);
      QTest::qWait(100);
      const QRect area = frame.Client()->viewport()->rect();
      const QList<QMdiSubWindow*> windows = frame.Client()->subWindowList();
      EXPECT_EQ(windows.size(), qsizetype(c.commands.size() + 1));
      for (QMdiSubWindow* w : windows) {
        const QSize whole = WholeSize(*w).boundedTo(area.size());
        EXPECT_GE(w->width(), whole.width()) << w->windowTitle().toStdString() << " restored";
        EXPECT_GE(w->height(), whole.height()) << w->windowTitle().toStdString() << " restored";
      }
    });
  }
}

// The first start with no stored layout on the small offscreen screen: the main window takes the
// whole work area (it opened at 533x400, the capture window's columns cut at its edge), and the capture
// window and the first window of each statistics kind open inside the client area, cut to it
// with their content scrolling (a statistics window opened wider than the client area, its close
// box and buttons past the edge).
TEST(WindowPlaces, AFirstStartOnASmallScreenFillsTheWorkAreaAndKeepsEveryWindowInside) {
  ProgramFolders folders;
  MainTestApp();
  RunOnce([&](TVaneMDIFrame& frame) {
    const QRect work = frame.screen()->availableGeometry();
    ASSERT_LE(work.width(), 800);  // narrower than the capture window's columns
    EXPECT_EQ(frame.frameGeometry(), work);
    const QRect area = frame.Client()->viewport()->rect();
    for (const int command : {0, cmd::StatsSource, cmd::StatsDestination, cmd::StatsDual, cmd::StatsProtocol,
                              cmd::StatsNetwork, cmd::StatsError, cmd::StatsSize, cmd::StatsSummary, cmd::StatsHistory}) {
      const QList<QMdiSubWindow*> before = frame.Client()->subWindowList();
      if (command != 0) {
        frame.Route(command);
        QTest::qWait(100);
      }
      QMdiSubWindow* opened = nullptr;
      for (QMdiSubWindow* w : frame.Client()->subWindowList()) {
        if (command == 0 ? ControlIdOf(w->widget()) == 2100 : !before.contains(w)) opened = w;
      }
      ASSERT_NE(opened, nullptr) << command;
      SCOPED_TRACE(opened->windowTitle().toStdString());
      EXPECT_TRUE(area.contains(opened->geometry()))
          << opened->x() << "," << opened->y() << " " << opened->width() << "x" << opened->height() << " in "
          << area.width() << "x" << area.height();
      ExpectContentReachable(*opened);
    }
  });
}

TEST(WindowPlaces, ChildrenComeBackInsideTheClientArea) {
  ProgramFolders folders;
  MainTestApp();
  const QSize screen = QGuiApplication::primaryScreen()->availableSize();
  // A main window wider than the screen: a layout left on a larger screen.
  const QSize large(std::max(1270, screen.width() + 400), std::max(900, screen.height() + 300));

  // Four windows tiled side by side in a 1270-pixel main window: the narrow shares are below the
  // statistics windows' least widths.
  RunOnce([&](TVaneMDIFrame& frame) {
    frame.resize(1270, 900);
    QTest::qWait(50);
    for (int command : {cmd::StatsNetwork, cmd::StatsError, cmd::StatsSummary}) frame.Route(command);
    QTest::qWait(100);
    frame.Route(cmd::TileVertically);
    QTest::qWait(50);
    ExpectInsideTheClientArea(frame, "tiled");
    frame.resize(large);
    QTest::qWait(50);
  });
  // Back at the large main window's size, then on the screen: the tiled places fit.
  RunOnce([&](TVaneMDIFrame& frame) {
    ExpectInsideTheClientArea(frame, "tiled, started again");
    // Left with a child maximised in a main window larger than the screen.
    frame.resize(large);
    QTest::qWait(50);
    frame.Client()->subWindowList().back()->showMaximized();
    QTest::qWait(50);
  });
  RunOnce([&](TVaneMDIFrame& frame) {
    ExpectInsideTheClientArea(frame, "maximised on a larger main window, started again");
    for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
      if (!child->isMaximized()) continue;
      child->showNormal();
      QTest::qWait(20);
      ExpectInsideTheClientArea(frame, "maximised window restored");
    }
  });
}

// A layout left on a wide main window (a 1280x1024 screen, six windows tiled side by side),
// opened again on the small screen: the network and error windows, whose controls scroll in a
// page of their own, come back from their strips (211 pixels, the error window's past the
// client area's right edge) at the size they open with, inside the client area. They kept the
// strip, pushed just inside the right edge, their tables cut, though the area had room.
TEST(WindowPlaces, AStripOfAWideLayoutComesBackAtTheWindowsOpeningSize) {
  ProgramFolders folders;
  MainTestApp();
  RunOnce([&](TVaneMDIFrame& frame) {
    const QRect area = frame.Client()->viewport()->rect();
    ASSERT_LE(area.width(), 800);
    struct Case {
      const char* section;
      int command;
      PlacementRect strip;
    };
    const Case cases[] = {
        {"Network Statistics Placement", cmd::StatsNetwork, {423, 0, 635, 904}},
        {"Error Statistics Placement", cmd::StatsError, {635, 0, 846, 904}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.section);
      WindowPlacementRec stored;
      stored.showCmd = kShowNormal;
      stored.minX = stored.minY = stored.maxX = stored.maxY = -1;
      stored.normal = c.strip;
      WritePlacement(c.section, stored);
      const QList<QMdiSubWindow*> before = frame.Client()->subWindowList();
      frame.Route(c.command);
      QTest::qWait(100);
      QMdiSubWindow* w = nullptr;
      for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
        if (!before.contains(child)) w = child;
      }
      ASSERT_NE(w, nullptr);
      std::printf("%s: a strip of %d restored at %d,%d %dx%d in %dx%d\n", c.section, c.strip.right - c.strip.left,
                  w->x(), w->y(), w->width(), w->height(), area.width(), area.height());
      EXPECT_TRUE(area.contains(w->geometry()));
      EXPECT_EQ(w->width(), std::min(WantedSize(*w).width(), area.width() - w->x()));
      EXPECT_GT(w->width(), 400);
    }
  });
}

}  // namespace
}  // namespace zx::test
