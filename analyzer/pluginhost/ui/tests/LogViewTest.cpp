#include "analyzer/pluginhost/ui/LogView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <thread>
#include <vector>

#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/base/Edition.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using zw::test::ReadFile;
using zw::test::TestFolder;
using zw::test::WriteFile;

QApplication& App() { return zw::test::QtTestApp(); }

void DeleteClosedWindows() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    WriteFile(File(), "first\r\nsecond\r\n");
    ASSERT_TRUE(OpenLogFile(File()));
  }
  void TearDown() override {
    SetLogWindowHost(nullptr);
    CloseLogFile();
    DeleteClosedWindows();
  }
  std::filesystem::path File() const { return folder / "LOG.LOG"; }
  TestFolder folder;
};

TEST_F(LogViewTest, StartsWithTheFileAndIsReadOnly) {
  TLogView view;
  EXPECT_EQ(view.windowTitle(), "CableVane Log");
  EXPECT_STREQ(view.GetPlacementName(), "Log Window Placement");
  EXPECT_EQ(view.Edit()->toPlainText(), "first\nsecond\n");
  EXPECT_TRUE(view.Edit()->isReadOnly());
  EXPECT_FALSE(view.Edit()->isUndoRedoEnabled());

  view.show();
  view.Edit()->setFocus();
  QTest::keyClicks(view.Edit(), "typed");
  QTest::keyClick(view.Edit(), Qt::Key_Delete);
  QTest::keyClick(view.Edit(), Qt::Key_Backspace);
  QTest::keyClick(view.Edit(), Qt::Key_Return);
  QApplication::clipboard()->setText("pasted");
  QTest::keyClick(view.Edit(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(view.Edit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view.Edit(), Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(view.Edit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view.Edit()->toPlainText(), "first\nsecond\n");
  // Copy works on the selection (Ctrl+A selected everything).
  QTest::keyClick(view.Edit(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "first\nsecond\n");
}

// The window opens wide enough to show its lines without scrolling sideways, short or long.
TEST_F(LogViewTest, OpensWideEnoughForItsLines) {
  for (const std::string& longest : {std::string("short"), "12/15/2026 19:42:00  CableVane Launched, adapter " + std::string(40, 'x')}) {
    SCOPED_TRACE(longest);
    CloseLogFile();
    WriteFile(File(), "first\r\n" + longest + "\r\nlast\r\n");
    ASSERT_TRUE(OpenLogFile(File()));
    TLogView view;
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.Edit()->horizontalScrollBar()->maximum(), 0) << view.width();
  }
}

TEST_F(LogViewTest, ContextMenuHoldsCopyClearLogAndSelectAllOnly) {
  TLogView view;
  QMenu* menu = view.Edit()->BuildContextMenu();
  std::vector<int> ids;
  for (QAction* action : menu->actions()) ids.push_back(action->data().toInt());
  EXPECT_EQ(ids, (std::vector<int>{kCmdLogCopy, kCmdLogClear, kCmdLogSelectAll}));
  EXPECT_FALSE(menu->actions()[0]->isEnabled());  // nothing selected to copy

  menu->actions()[2]->trigger();  // Select All
  EXPECT_EQ(view.Edit()->textCursor().selectedText().size(), QString("first\nsecond\n").size());
  QMenu* again = view.Edit()->BuildContextMenu();
  EXPECT_TRUE(again->actions()[0]->isEnabled());

  again->actions()[1]->trigger();  // Clear Log: the file and the window
  EXPECT_EQ(ReadFile(File()), "");
  EXPECT_EQ(view.Edit()->toPlainText(), "");
  WriteLog(0, "after");
  EXPECT_EQ(ReadFile(File()), "after\r\n");
  EXPECT_EQ(view.Edit()->toPlainText(), "after\n");
}

TEST_F(LogViewTest, LinesFromAnotherThreadArriveThroughTheEventLoop) {
  TLogView view;
  WriteLog(0, "from the user-interface thread");
  std::thread mailer([] { WriteLog(0, "Error while sending email: Invalid Host"); });
  mailer.join();
  EXPECT_EQ(view.Edit()->toPlainText(), "first\nsecond\nfrom the user-interface thread\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(view.Edit()->toPlainText(),
            "first\nsecond\nfrom the user-interface thread\nError while sending email: Invalid Host\n");
}

TEST_F(LogViewTest, LongLogsShowTheBannerAndTrim) {
  CloseLogFile();
  std::string big;
  while (big.size() < 30000) big += std::string(48, 'o') + "\r\n";
  WriteFile(File(), big);
  ASSERT_TRUE(OpenLogFile(File()));
  TLogView view;
  const QString shown = view.Edit()->toPlainText();
  EXPECT_TRUE(shown.startsWith("<More entries exist in the log file than can be displayed>\n"));
  for (int i = 0; i < 200; ++i) WriteLog(0, std::string(48, 'n'));
  EXPECT_EQ(view.Edit()->toPlainText(), QString::fromUtf8(view.Model().Text()).remove('\r'));
  EXPECT_LE(view.Model().CharacterCount(), kLogTailBytes + 200);
}

TEST_F(LogViewTest, ControllerCreatesOnceShowsAndCloses) {
  int placed = 0;
  LogWindowController controller([&](TLogView* view) -> QWidget* {
    ++placed;
    return view;
  });
  SetLogWindowHost(&controller);
  EXPECT_FALSE(LogWindowVisible());
  ShowLogWindow();
  ShowLogWindow();
  EXPECT_EQ(placed, 1);
  ASSERT_TRUE(controller.Exists());
  EXPECT_TRUE(LogWindowVisible());
  EXPECT_EQ(controller.View()->Edit()->toPlainText(), "first\nsecond\n");

  CloseLogWindow();
  DeleteClosedWindows();
  EXPECT_FALSE(controller.Exists());
  EXPECT_FALSE(LogWindowVisible());
  WriteLog(0, "nobody listens");  // the closed window has let go of the log

  // Closing the log file closes the window first.
  ShowLogWindow();
  EXPECT_EQ(placed, 2);
  CloseLogFile();
  DeleteClosedWindows();
  EXPECT_FALSE(controller.Exists());
}

}  // namespace
}  // namespace zx
