// The windows side of the application object over the real main frame (offscreen): the tool
// bar's place, the bars, queued commands, view windows in child frames, a hidden main window
// brought forward, F1, and the end of the program when the main window closes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/shell/App.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {
namespace {

void Spin(int ms = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class CountingView : public TView {
 public:
  explicit CountingView(TDocument& doc, int id) : TView(doc), id_(id) {}
  std::string_view GetViewName() const override { return "Counting"; }
  int ControlId() const override { return id_; }
  // Asking runs an event loop of its own, as a question's modal box does.
  bool CanClose() override {
    if (ask) {
      QEventLoop question;
      QTimer::singleShot(100, &question, &QEventLoop::quit);
      question.exec();
    }
    return agree;
  }
  bool agree = true;
  bool ask = false;

 private:
  int id_;
};

class AppQt : public ::testing::Test {
 protected:
  AppQt() : programFolder_(zw::ProgramFolder()), ui(EthernetEdition(), &messages), app(EthernetEdition(), ui, {}) {
    zw::SetProgramFolder(folder_.path());  // no help pages here
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ui.Attach(app);
    EXPECT_TRUE(ui.CreateMainFrame());
  }
  ~AppQt() override {
    ui.DestroyMainFrame();
    zw::SetProgramFolder(programFolder_);
    SetPrefsStores(nullptr);
  }

  QApplication& qapp_ = MainTestApp();  // before the windows side, which watches its events
  zw::test::TestFolder folder_;
  std::filesystem::path programFolder_;
  zw::RecordingMessageSink messages;
  QtApp ui;
  zxApp app;
};

TEST_F(AppQt, ToolBarSidesAndVisibility) {
  TVaneMDIFrame* frame = ui.Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(ui.ToolBarVisible());  // made hidden
  EXPECT_FALSE(ui.StatusBarVisible());
  for (int side : {2, 3, 4, 1}) {
    ui.DockToolBar({side, 0, 0});
    EXPECT_TRUE(ui.ToolBarVisible());
    EXPECT_EQ(ui.GetToolBarPlace().side, side);
  }
  ui.DockToolBar({9, 0, 0});  // not a side: the top
  EXPECT_EQ(frame->toolBarArea(frame->ToolBar()), Qt::TopToolBarArea);
  ui.UndockToolBar();
  EXPECT_FALSE(ui.ToolBarVisible());

  // The status bar's toggle is queued like a posted command.
  ui.ToggleStatusBar();
  EXPECT_FALSE(ui.StatusBarVisible());
  Spin();
  EXPECT_TRUE(ui.StatusBarVisible());
}

TEST_F(AppQt, PostedCommandsRunAfterTheCurrentEvent) {
  std::vector<int> ran;
  app.OwnCommands().Add(1500, [&](int id) { ran.push_back(id); });
  app.OwnCommands().Add(1082, [&](int id) { ran.push_back(id); });
  ui.PostCommand(1500);
  ui.PostCommand(1082);
  EXPECT_TRUE(ran.empty());
  Spin();
  EXPECT_EQ(ran, (std::vector<int>{1500, 1082}));
}

TEST_F(AppQt, ViewsAreWrappedInChildFramesWithTheirControlIds) {
  TDocTemplate tpl({"Packet Files", "*.pkt", "pkt", 0}, {}, {});
  TDocument doc(&tpl);
  auto* first = new CountingView(doc, 2100);
  auto* second = new CountingView(doc, 24000);
  ui.SetViewWindow(*first, new QWidget);
  ui.SetViewWindow(*second, new QWidget);
  app.EvNewView(*first);
  app.EvNewView(*second);
  ui.ShowMainDefault();
  Spin();
  EXPECT_EQ(ui.ChildControlIds(), (std::vector<int>{24000, 2100}));  // the active child first
  // A view that refuses keeps the program from closing.
  second->agree = false;
  EXPECT_FALSE(ui.WindowsCanClose());
  second->agree = true;
  EXPECT_TRUE(ui.WindowsCanClose());
  // A window that is no view.
  ASSERT_NE(ui.CreateChildFrame(new QWidget, 1005, nullptr), nullptr);
  Spin();
  EXPECT_EQ(ui.ChildControlIds().size(), 3u);
  ui.DestroyMainFrame();  // the child frames go before the views' document
}

// The caption names the adapter the capture window set, also while a child is maximised and
// after it is restored (the frame put "CableVane" back over any change).
TEST_F(AppQt, TheCaptionKeepsTheAdapterWhateverChildIsMaximised) {
  ui.ShowMainDefault();
  ui.Frame()->SetCaption("CableVane - lo");
  Spin();
  EXPECT_EQ(ui.Frame()->windowTitle().toStdString(), "CableVane - lo");
  QMdiSubWindow* child = ui.CreateChildFrame(new QWidget, 1005, nullptr);
  ASSERT_NE(child, nullptr);
  child->setWindowTitle("Log");
  for (const bool maximised : {true, false}) {
    if (maximised) {
      child->showMaximized();
    } else {
      child->showNormal();
    }
    Spin();
    EXPECT_EQ(ui.Frame()->windowTitle().toStdString(), "CableVane - lo") << maximised;
  }
  ui.DestroyMainFrame();
}

// A window without a stored place opens at the size it was made with, not at its minimum (the
// capture window opened with room for two packet rows).
TEST_F(AppQt, AWindowWithoutAStoredPlaceOpensAtItsOwnSize) {
  ui.ShowMainDefault();
  ui.Frame()->resize(1200, 900);
  auto* window = new QWidget;
  window->setMinimumSize(430, 200);
  window->resize(520, 340);
  ASSERT_NE(ui.CreateChildFrame(window, 1005, "Nowhere Stored Placement"), nullptr);
  Spin();
  EXPECT_GE(window->width(), 520);
  EXPECT_GE(window->height(), 340);
  ui.DestroyMainFrame();
}

TEST_F(AppQt, SecondStartShowsAHiddenMainWindow) {
  TVaneMDIFrame* frame = ui.Frame();
  ui.ShowMainDefault();
  frame->hide();  // the capture window hid it
  ui.BringForward();
  EXPECT_TRUE(frame->isVisible());
  frame->showMinimized();
  ui.BringForward();
  EXPECT_FALSE(frame->isMinimized());
}

TEST_F(AppQt, F1OverAMenuItemShowsItsTopicInsteadOfRunningIt) {
  bool ran = false;
  app.OwnCommands().Add(1200, [&](int) { ran = true; });
  ui.ShowMainDefault();
  QMenu menu(ui.Frame());
  QAction* action = menu.addAction("Start Capture");
  action->setData(1200);
  QObject::connect(action, &QAction::triggered, [&] { app.Find(1200); });
  menu.popup(QPoint(10, 10));
  Spin();
  menu.setActiveAction(action);
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(&menu, &f1);
  Spin();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_FALSE(app.F1Pending);

  // F1 elsewhere is taken (the contents) and reaches no window.
  QKeyEvent f1Frame(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  f1Frame.setAccepted(false);
  EXPECT_TRUE(QCoreApplication::sendEvent(ui.Frame(), &f1Frame));
}

TEST_F(AppQt, TheProgramEndsWhenTheMainWindowAgreesToClose) {
  ui.ShowMainDefault();
  TVaneMDIFrame* frame = ui.Frame();
  // A refused close (a window asks, and the answer is no) leaves the loop running: nothing that the
  // close queued may end the program while the question is open.
  TDocTemplate tpl({"Packet Files", "*.pkt", "pkt", 0}, {}, {});
  TDocument doc(&tpl);
  auto* view = new CountingView(doc, 2100);
  ui.SetViewWindow(*view, new QWidget);
  app.EvNewView(*view);
  view->agree = false;
  view->ask = true;
  bool refusedAndRunning = false;
  QTimer::singleShot(0, frame, [frame] { frame->close(); });
  QTimer::singleShot(400, frame, [&] {
    refusedAndRunning = frame->isVisible() && !app.ClosingDown;
    view->agree = true;
    frame->close();
  });
  // A safety net for this loop only: tied to a guard that ends with the test, so that on a busy
  // machine it never ends the loop of a later test instead.
  QObject guard;
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(refusedAndRunning) << "the program ended while the close was refused";
  EXPECT_TRUE(app.ClosingDown);
  ui.DestroyMainFrame();
}

}  // namespace
}  // namespace zx::test
