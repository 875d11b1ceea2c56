// Where the child windows come back when the program starts again: a tiled layout whose windows
// cannot all be as narrow as their shares, and a layout left on a large main window with a child
// maximised, restored on the small offscreen screen. Every window stands inside the client area,
// at a usable size, whatever was stored.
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
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

// One run of the program (in the test's private folders): `use` runs once the windows of the
// last run are back, then the program exits.
void RunOnce(const std::function<void(TVaneMDIFrame&)>& use) {
  QApplication& qapp = MainTestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  bool ran = false;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zxApp&, QtApp& ui) {
    QTimer::singleShot(0, ui.Frame(), [&] {
      QTest::qWait(300);  // the stored windows are opened by posted commands
      use(*ui.Frame());
      ran = true;
      ui.PostCommand(cmd::Exit);
    });
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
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

}  // namespace
}  // namespace zx::test
