// The analyzer as it really runs, with real message boxes (no message sink of the test's): what a
// fired trigger shows and does, and what the last save at Exit says when the settings cannot be
// written. A watcher records every box that comes up and closes it.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/Trigger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zx::test {
namespace {

// Every message box shown while it lives: its caption, its text and whether a window owns it;
// each is closed as it comes.
class BoxWatcher {
 public:
  struct Box {
    std::string caption;
    std::string text;
    bool owned;
  };

  BoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible() || box->property("zwSeen").toBool()) continue;
        box->setProperty("zwSeen", true);
        boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->parentWidget() != nullptr});
        if (onBox) onBox();
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start(20);
  }

  // The boxes whose text starts with `start`.
  std::vector<Box> Starting(const std::string& start) const {
    std::vector<Box> found;
    for (const Box& b : boxes)
      if (b.text.rfind(start, 0) == 0) found.push_back(b);
    return found;
  }

  std::vector<Box> boxes;
  std::function<void()> onBox;  // called as each box is seen

 private:
  QTimer timer_;
};

// Both triggers set to notify with a message and a program each, then fired in the running
// program: each message shows in a box of its own ("Trigger", no owner), each program runs.
TEST(ProgramMessages, AFiredTriggerShowsItsMessageAndRunsItsProgram) {
  ProgramFolders folders;
  QApplication& qapp = MainTestApp();
  BoxWatcher watcher;
  NullCaptureDocUi noDialogs;
  RunHooks hooks;
  hooks.captureDialogs = &noDialogs;
  const std::filesystem::path ran = folders.Path("ran");
  std::filesystem::create_directories(ran);
  // The boxes open after the firing code has returned: the capture window's poll, which fires
  // the triggers, goes on while they wait for the user.
  bool fired = false;
  watcher.onBox = [&] { EXPECT_TRUE(fired) << "a box opened inside the code that fired the trigger"; };
  QElapsedTimer waited;
  hooks.started = [&](zxApp& /*app*/, QtApp& ui) {
    struct Row {
      Trigger* trigger;
      const char* text;
      const char* file;
    };
    for (const Row& row : {Row{StartTriggerPtr(), "The start trigger fired", "start"},
                           Row{StopTriggerPtr(), "The stop trigger fired", "stop"}}) {
      ASSERT_NE(row.trigger, nullptr);
      row.trigger->Notify = true;
      row.trigger->message = ActionMessage(row.text, true);
      row.trigger->run = ActionRun("/usr/bin/touch " + (ran / row.file).string(), true);
      row.trigger->Fire(nullptr);
    }
    fired = true;
    // Exit once both boxes have come and gone.
    auto* waitForBoxes = new QTimer(ui.Frame());
    QObject::connect(waitForBoxes, &QTimer::timeout, [&, waitForBoxes] {
      if (watcher.boxes.size() < 2 && waited.elapsed() < 30000) return;
      waitForBoxes->stop();
      ui.PostCommand(cmd::Exit);
    });
    waited.start();
    waitForBoxes->start(20);
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);

  for (const char* text : {"The start trigger fired", "The stop trigger fired"}) {
    const std::vector<BoxWatcher::Box> shown = watcher.Starting(text);
    ASSERT_EQ(shown.size(), 1u) << text;
    EXPECT_EQ(shown[0].caption, "Trigger");
    EXPECT_FALSE(shown[0].owned);
  }
  // The programs run detached: give them time on a busy machine.
  for (const char* name : {"start", "stop"}) {
    waited.start();
    while (!std::filesystem::exists(ran / name) && waited.elapsed() < 30000) QThread::msleep(20);
    EXPECT_TRUE(std::filesystem::exists(ran / name)) << name;
  }
}

// The settings on a full disk: a change while the program runs is reported (and kept in memory);
// Exit, after the windows have gone, says that the changes since the last save are lost.
TEST(ProgramMessages, SettingsThatCannotBeSavedAtExitAreReported) {
  ProgramFolders folders;
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "needs to mount a tmpfs of its own";
  zw::test::ScopedEnv config("XDG_CONFIG_HOME", (disk / "config").string());
  QApplication& qapp = MainTestApp();
  BoxWatcher watcher;
  NullCaptureDocUi noDialogs;
  RunHooks hooks;
  hooks.captureDialogs = &noDialogs;
  std::size_t boxesWhileRunning = 0;
  hooks.started = [&](zxApp& /*app*/, QtApp& ui) {
    ASSERT_TRUE(PrefsStore() != nullptr && PrefsStore()->Flush());
    disk.Fill();
    PutPrefInt("Display", "ScrollDuringCapture", 0);
    PutPrefInt("Display", "ScrollDuringCapture", 1);
    boxesWhileRunning = watcher.boxes.size();
    ui.PostCommand(cmd::Exit);
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);

  const std::vector<BoxWatcher::Box> running = watcher.Starting("The settings could not be saved. Your changes are kept");
  ASSERT_EQ(running.size(), 1u) << "each new failure once";
  EXPECT_EQ(boxesWhileRunning, 1u);
  const std::vector<BoxWatcher::Box> atExit =
      watcher.Starting("The settings could not be saved; the changes since the last save are lost.");
  ASSERT_EQ(atExit.size(), 1u);
  EXPECT_EQ(atExit[0].caption, std::string(EthernetEdition().productTitle));
  EXPECT_NE(atExit[0].text.find("zx.conf"), std::string::npos) << atExit[0].text;
  EXPECT_EQ(watcher.boxes.size(), 2u);
}

}  // namespace
}  // namespace zx::test
