// The access keys of the windows in the main window's client area, in the running program: for
// each kind of window, opened from its menu the way the user opens it, every access key of its
// shown, enabled controls pressed with Alt while the window has the focus does what the control
// does (a button is pressed, a check box or radio button clicked, a label's field gets the focus)
// and opens no menu of the main window, whose "&Tools" and "&Statistics" share letters with
// "De&tails..." and "&Sort...". A letter that two controls of one window share is a fault too.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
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
#include "platform/testing/PopupCloser.h"
#include "platform/MessageBox.h"

namespace zx::test::child_access_keys {
namespace {

// The controls of `child` that carry an access key, shown and enabled, with their key.
std::vector<std::pair<QWidget*, QKeySequence>> KeyedControls(QMdiSubWindow& child) {
  std::vector<std::pair<QWidget*, QKeySequence>> found;
  for (QWidget* w : child.widget()->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->buddy() != nullptr) text = label->text();
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) found.emplace_back(w, key);
  }
  return found;
}

// Gives the child the focus again: on its list when it has one, else on its first control.
void FocusChild(TVaneMDIFrame& frame, QMdiSubWindow& child) {
  QApplication::setActiveWindow(&frame);
  frame.Client()->setActiveSubWindow(&child);
  QWidget* start = nullptr;
  for (QAbstractItemView* list : child.widget()->findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QHeaderView*>(list) == nullptr && list->isVisible()) {
      start = list;
      break;
    }
  }
  if (start == nullptr) start = child.widget()->nextInFocusChain();
  start->setFocus();
  QApplication::processEvents();
}

class Walk {
 public:
  explicit Walk(TVaneMDIFrame& frame) : frame_(frame) {}

  // Opens the window with `command` (after `before`), highlights the first row of its list, and
  // presses each of its access keys in turn.
  void Family(const std::string& what, int command, std::function<QMdiSubWindow*()> open = {}) {
    QApplication::setActiveWindow(&frame_);
    QMdiSubWindow* child = nullptr;
    if (open) {
      child = open();
    } else {
      frame_.Route(command);
      QTest::qWait(300);
      child = frame_.Client()->activeSubWindow();
    }
    if (child == nullptr || child->widget() == nullptr) {
      problems.push_back(what + ": no window opened");
      return;
    }
    QPointer<QMdiSubWindow> guard(child);
    FocusChild(frame_, *child);
    HighlightFirstRow(*child);
    std::map<QKeySequence, std::vector<std::string>> byKey;
    auto controls = KeyedControls(*child);
    for (const auto& [control, key] : controls) byKey[key].push_back(ControlText(control));
    for (const auto& [key, texts] : byKey) {
      if (texts.size() > 1) problems.push_back(what + ": " + key.toString().toStdString() + " is shared by " + Join(texts));
    }
    int tried = 0;
    for (const auto& [control, key] : controls) {
      if (guard.isNull()) break;
      if (byKey[key].size() > 1) continue;
      QPointer<QWidget> c(control);
      FocusChild(frame_, *guard);
      if (c.isNull() || !c->isVisible() || !c->isEnabled()) continue;  // an earlier key changed the window
      Press(what, *guard, c, key);
      ++tried;
    }
    tried_[what] = tried;
    for (QMdiSubWindow* sub : frame_.Client()->subWindowList()) {
      if (sub != guard.data() && !before_.contains(sub)) sub->close();
    }
  }

  // Windows the walk must not close (the capture window, the one a family is opened from).
  void Keep() { before_ = frame_.Client()->subWindowList(); }
  int Tried(const std::string& what) const { return tried_.count(what) != 0 ? tried_.at(what) : 0; }
  std::vector<std::string> problems;

 private:
  static std::string ControlText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return "\"" + b->text().toStdString() + "\"";
    if (auto* l = qobject_cast<QLabel*>(w)) return "\"" + l->text().toStdString() + "\"";
    return w->metaObject()->className();
  }
  static std::string Join(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : ", ") + t;
    return out;
  }

  void HighlightFirstRow(QMdiSubWindow& child) {
    for (QAbstractItemView* list : child.widget()->findChildren<QAbstractItemView*>()) {
      if (qobject_cast<QHeaderView*>(list) != nullptr || !list->isVisible() || list->model() == nullptr) continue;
      if (list->model()->rowCount() > 0) {
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
      }
      QApplication::processEvents();
      return;
    }
  }

  void Press(const std::string& what, QMdiSubWindow& child, const QPointer<QWidget>& control, const QKeySequence& key) {
    const std::string name = what + ": Alt+" + key.toString().toStdString().substr(4) + " (" + ControlText(control) + ")";
    bool pressed = false;
    QMetaObject::Connection connection;
    auto* button = qobject_cast<QAbstractButton*>(control.data());
    if (button != nullptr) connection = QObject::connect(button, &QAbstractButton::clicked, [&pressed] { pressed = true; });
    QWidget* buddy = button == nullptr ? qobject_cast<QLabel*>(control.data())->buddy() : nullptr;
    // A menu that opens, or a dialog the control opens, is closed as it comes.
    zw::test::PopupCloser closer(true);
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !child.isAncestorOf(focus)) {
      problems.push_back(name + ": the window does not have the focus");
      focus = child.widget();
    }
    const Qt::Key letter = key[0].key();
    QTest::keyClick(focus, letter, Qt::AltModifier);
    QTest::qWait(150);
    const bool menuOpened = closer.Finish();
    if (connection) QObject::disconnect(connection);
    if (menuOpened) problems.push_back(name + " opens a menu of the main window");
    if (button != nullptr && !pressed) problems.push_back(name + " does not press it");
    if (buddy != nullptr && QApplication::focusWidget() != buddy) problems.push_back(name + " does not go to its field");
  }

  TVaneMDIFrame& frame_;
  QList<QMdiSubWindow*> before_;
  std::map<std::string, int> tried_;
};

TEST(ChildAccessKeys, EachWindowsAccessKeysPressItsOwnControls) {
  ProgramFolders folders;
  folders.NameAdapter("lo");  // the sample opens at once
  QApplication& qapp = MainTestApp();
  DialogsAfterStart dialogs;
  zw::RecordingMessageSink messages;
  std::vector<std::string> problems;
  std::map<std::string, int> tried;
  bool ran = false;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &dialogs;
  hooks.started = [&](zxApp&, QtApp& ui) {
    QTimer::singleShot(0, ui.Frame(), [&] {
      dialogs.live = true;
      TVaneMDIFrame& frame = *ui.Frame();
      Walk walk(frame);
      walk.Keep();
      const std::pair<const char*, int> families[] = {
          {"Source statistics", cmd::StatsSource},   {"Destination statistics", cmd::StatsDestination},
          {"Dual statistics", cmd::StatsDual},       {"Protocol statistics", cmd::StatsProtocol},
          {"Network statistics", cmd::StatsNetwork}, {"Error statistics", cmd::StatsError},
          {"Size chart", cmd::StatsSize},            {"History chart", cmd::StatsHistory},
          {"Summary", cmd::StatsSummary},            {"Name table", cmd::NameTable},
          {"Filters", cmd::Filters},                 {"Select", cmd::Select},
      };
      for (const auto& [what, command] : families) walk.Family(what, command);
      // The detail window, from a node row of the source statistics window.
      walk.Family("Detail", 0, [&frame]() -> QMdiSubWindow* {
        frame.Route(cmd::StatsSource);
        // The window and its node rows come a while after the command on a busy or checking build.
        const auto rowsShown = [&frame] {
          QMdiSubWindow* shown = frame.Client()->activeSubWindow();
          if (shown == nullptr || shown->widget() == nullptr) return false;
          for (QAbstractItemView* list : shown->widget()->findChildren<QAbstractItemView*>())
            if (qobject_cast<QHeaderView*>(list) == nullptr && list->model() != nullptr && list->model()->rowCount() > 0)
              return true;
          return false;
        };
        (void)QTest::qWaitFor(rowsShown, 60000);
        QMdiSubWindow* stats = frame.Client()->activeSubWindow();
        if (stats == nullptr) return nullptr;
        for (QAbstractItemView* list : stats->widget()->findChildren<QAbstractItemView*>()) {
          if (qobject_cast<QHeaderView*>(list) != nullptr || list->model() == nullptr || list->model()->rowCount() == 0) continue;
          list->setFocus();
          list->setCurrentIndex(list->model()->index(0, 0));
        }
        for (QAbstractButton* b : stats->widget()->findChildren<QAbstractButton*>()) {
          if (b->text() != QStringLiteral("De&tails...")) continue;
          (void)QTest::qWaitFor([b] { return b->isEnabled(); }, 60000);  // once the row is the selected one
          b->click();
        }
        (void)QTest::qWaitFor([&frame, stats] { return frame.Client()->activeSubWindow() != stats; }, 60000);
        QMdiSubWindow* detail = frame.Client()->activeSubWindow();
        return detail != stats ? detail : nullptr;
      });
      problems = walk.problems;
      for (const auto& [what, command] : families) tried[what] = walk.Tried(what);
      tried["Detail"] = walk.Tried("Detail");
      ran = true;
      ui.PostCommand(cmd::Exit);
    });
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks), 0);
  EXPECT_TRUE(ran);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  // The windows with buttons had keys to try.
  for (const char* what : {"Source statistics", "Destination statistics", "Dual statistics", "Protocol statistics",
                           "Filters", "Select", "Summary"}) {
    EXPECT_GE(tried[what], 2) << what;
  }
  EXPECT_GE(tried["Name table"], 1);  // Add; the others wait for an entry
  std::string list;
  for (const auto& [what, n] : tried) list += what + ": " + std::to_string(n) + "\n";
  std::printf("Access keys tried:\n%s", list.c_str());
}

}  // namespace
}  // namespace zx::test::child_access_keys
