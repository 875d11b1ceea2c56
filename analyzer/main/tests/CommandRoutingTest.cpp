// The menu commands reach the active child window of the running program, whatever holds the
// focus: each statistics window kind answers Save Statistics and, where it has it, Copy; a
// window that takes no focus (the charts) included. A right-click on a row of the capture
// window makes it the active window first, so its menu is not greyed by another window.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Commands.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

struct WindowKind {
  const char* name;
  int open;      // the command that opens it
  bool saves;    // Save Statistics is enabled on the sample (History's only once it took a sample)
  bool copies;   // Edit > Copy is the window's
};

constexpr WindowKind kKinds[] = {
    {"Source", cmd::StatsSource, true, false}, {"Protocol", cmd::StatsProtocol, true, false},
    {"Size", cmd::StatsSize, true, true},      {"History", cmd::StatsHistory, false, true},
    {"Summary", cmd::StatsSummary, true, true},
};

// The capture window's packet list (the widget that holds the focus while the user reads it).
QAbstractItemView* CaptureList(TVaneMDIFrame& frame) {
  for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
    if (dynamic_cast<CaptureView*>(child->widget()) == nullptr) continue;
    for (QAbstractItemView* list : child->widget()->findChildren<QAbstractItemView*>()) {
      if (qobject_cast<QHeaderView*>(list) == nullptr && list->isVisible() && list->model() != nullptr && list->model()->rowCount() > 0) return list;
    }
  }
  return nullptr;
}

TEST(CommandRouting, EachWindowKindAnswersItsCommandsWhateverHoldsTheFocus) {
  ProgramFolders folders;
  QApplication& qapp = MainTestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  std::vector<std::string> problems;
  std::vector<QString> saveDialogs;
  bool ran = false;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  SetFileDialogRunner([&saveDialogs](QFileDialog& d) {
    saveDialogs.push_back(d.nameFilters().join(';'));
    return int(QDialog::Rejected);
  });
  hooks.started = [&](zxApp&, QtApp& ui) {
    QTimer::singleShot(0, ui.Frame(), [&] {
      TVaneMDIFrame& frame = *ui.Frame();
      frame.activateWindow();
      for (const WindowKind& kind : kKinds) {
        const std::string name = kind.name;
        QMdiSubWindow* capture = frame.Client()->activeSubWindow();
        QAbstractItemView* list = CaptureList(frame);
        if (list == nullptr) {
          problems.push_back("no capture window list");
          break;
        }
        frame.Route(kind.open);
        QTest::qWait(300);
        QMdiSubWindow* window = frame.Client()->activeSubWindow();
        if (window == capture) {
          problems.push_back(name + ": did not open");
          continue;
        }
        // The focus as a user leaves it: on the window's frame, or back in the capture window's
        // list (a click on the chart does not take it).
        for (bool focusInCapture : {false, true}) {
          const std::string where = name + (focusInCapture ? ", focus in the capture window: " : ", focus on its frame: ");
          if (focusInCapture) {
            list->setFocus();
          } else {
            window->setFocus();
          }
          if (frame.Client()->activeSubWindow() != window) frame.Client()->setActiveSubWindow(window);
          // The window's own answer, never the capture window's Save Selected Packets.
          bool saves = kind.saves;
          if (auto* own = dynamic_cast<CommandTarget*>(window->widget()); own != nullptr && !kind.saves) {
            CommandState state;
            saves = own->QueryCommand(cmd::SaveSelectedPackets, state) && state.enabled;
          }
          if (frame.Query(cmd::SaveSelectedPackets).enabled != saves) {
            problems.push_back(where + "Save Statistics " + (saves ? "greyed" : "enabled"));
          }
          const std::size_t dialogs = saveDialogs.size();
          frame.Route(cmd::SaveSelectedPackets);
          if (saves && saveDialogs.size() != dialogs + 1) problems.push_back(where + "Save Statistics asked for no file");
          if (!kind.copies || !saves) continue;
          if (!frame.Query(cmd::Copy).enabled) problems.push_back(where + "Copy greyed");
          QApplication::clipboard()->clear();
          frame.Route(cmd::Copy);
          const QMimeData* copied = QApplication::clipboard()->mimeData();
          if (copied == nullptr || (!copied->hasImage() && !copied->hasText())) problems.push_back(where + "Copy copied nothing");
        }
        window->close();
        QTest::qWait(50);
      }
      // A right-click on a capture window row while a statistics window is active: the capture
      // window comes first and its menu's Decode item is enabled.
      frame.Route(cmd::StatsSummary);
      QTest::qWait(300);
      QMdiSubWindow* other = frame.Client()->activeSubWindow();
      QAbstractItemView* list = CaptureList(frame);
      if (list != nullptr && other != nullptr && dynamic_cast<CaptureView*>(other->widget()) == nullptr) {
        const QModelIndex shown = list->indexAt(QPoint(8, 4));  // the first row in sight
        list->setCurrentIndex(shown);
        frame.Client()->setActiveSubWindow(other);
        bool captureActive = false;
        int enabled = 0;
        // Read and closed as soon as the menu shows (a generous wait on a slow machine).
        QTimer poll;
        int polls = 0;
        QObject::connect(&poll, &QTimer::timeout, &frame, [&] {
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (menu == nullptr && ++polls < 500) return;
          poll.stop();
          QMdiSubWindow* active = frame.Client()->activeSubWindow();
          captureActive = active != nullptr && dynamic_cast<CaptureView*>(active->widget()) != nullptr;
          if (menu == nullptr) return;
          for (QAction* action : menu->actions()) enabled += action->isEnabled() && !action->isSeparator() ? 1 : 0;
          menu->close();
        });
        poll.start(20);
        // The menu as the list asks for it, at the row.
        CaptureView* view = nullptr;
        for (QWidget* w = list; w != nullptr && view == nullptr; w = w->parentWidget()) view = dynamic_cast<CaptureView*>(w);
        if (view != nullptr) view->ShowContextMenu(list->viewport()->mapToGlobal(list->visualRect(shown).center()));
        poll.stop();
        if (!captureActive) problems.push_back("a right-click left the capture window inactive");
        if (enabled == 0) problems.push_back("the capture window's menu was all grey");
      } else {
        problems.push_back("no statistics window to stand before the capture window");
      }
      ran = true;
      ui.PostCommand(cmd::Exit);
    });
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks), 0);
  SetFileDialogRunner({});
  EXPECT_TRUE(ran);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

}  // namespace
}  // namespace zx::test
