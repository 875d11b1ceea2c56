// The access keys of the windows in the main window's client area, in the running program: for
// each kind of window, opened from its menu the way the user opens it, every access key of its
// shown, enabled controls pressed with Alt while the window has the focus does what the control
// does (a button is pressed, a check box or radio button clicked, a label's field gets the focus)
// and opens no menu of the main window, whose "&Tools" and "&Statistics" share letters with
// "De&tails..." and "&Sort...". A letter that two controls of one window share is a fault too.
// The dialogs, each opened from its menu or button: no letter is shared within one page and the
// dialog's own buttons (where a shared letter only steps the focus), also on a desktop whose
// theme gives the standard buttons access keys of their own ("&OK", "&Cancel", "&Close").
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <chrono>
#include <functional>
#include <set>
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
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/main/tests/ProgramControls.h"
#include "analyzer/main/tests/ProgramRun.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "analyzer/stats/HistoryStats.h"
#include "analyzer/stats/SizeStats.h"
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
  zw::RecordingMessageSink messages;
  std::vector<std::string> problems;
  std::map<std::string, int> tried;
  bool ran = false;
  const int exitCode = RunProgramWithDialogs(EthernetEdition(), {ZW_SAMPLE_FILE}, messages, [&](TVaneMDIFrame& frame) {
    Walk walk(frame);
    walk.Keep();
    const std::pair<const char*, int> families[] = {
        {"Source statistics", cmd::StatsSource},
        {"Destination statistics", cmd::StatsDestination},
        {"Dual statistics", cmd::StatsDual},
        {"Protocol statistics", cmd::StatsProtocol},
        {"Network statistics", cmd::StatsNetwork},
        {"Error statistics", cmd::StatsError},
        {"Size chart", cmd::StatsSize},
        {"History chart", cmd::StatsHistory},
        {"Summary", cmd::StatsSummary},
        {"Name table", cmd::NameTable},
        {"Filters", cmd::Filters},
        {"Select", cmd::Select},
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
        if (qobject_cast<QHeaderView*>(list) != nullptr || list->model() == nullptr || list->model()->rowCount() == 0)
          continue;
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
  });
  EXPECT_EQ(exitCode, 0);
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

// The standard buttons' texts of a desktop theme that gives them access keys, as GNOME's does.
class ThemeWithButtonKeys : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QByteArrayView(context) != "QPlatformTheme") return {};
    for (const char* text : {"OK", "Cancel", "Close"}) {
      if (QByteArrayView(source) == text) return QLatin1Char('&') + QLatin1String(text);
    }
    return {};
  }
};

// Labels whose keys stay as they stand although they share a letter (a press steps between
// the two): the Format page's "Time-stamp &precision:" and "&Packet color:", the history chart's
// "Chart &interior color:" and "T&itle text color:", Filter Settings' "&Filter:" and
// "O&ffset Filter...".
bool KeptAsTheyStand(const std::vector<std::string>& texts) {
  static const std::set<std::set<std::string>> kKept = {
      {"\"Time-stamp &precision:\"", "\"&Packet color:\""},
      {"\"Chart &interior color:\"", "\"T&itle text color:\""},
      {"\"&Filter:\"", "\"O&ffset Filter...\""},
  };
  return kKept.count(std::set<std::string>(texts.begin(), texts.end())) != 0;
}

// The access keys of a dialog that one key press can reach together: for each page of its tab
// widgets, the page's controls with the dialog's controls outside every page; for a dialog
// without pages, all its controls. A key given to two of them is a problem.
void SharedKeysOf(const std::string& what, QWidget& dialog, std::vector<std::string>& problems) {
  std::vector<QWidget*> pages;
  for (QTabWidget* tabs : dialog.findChildren<QTabWidget*>()) {
    for (int i = 0; i < tabs->count(); ++i) pages.push_back(tabs->widget(i));
  }
  const auto onPage = [&pages](QWidget* w) -> QWidget* {
    for (QWidget* page : pages) {
      if (page->isAncestorOf(w)) return page;
    }
    return nullptr;
  };
  // The controls of each group (null: outside every page) with their keys.
  std::map<QWidget*, std::map<QKeySequence, std::vector<std::string>>> groups;
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->buddy() != nullptr) text = label->text();
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty()) continue;
    QWidget* page = onPage(w);
    if (!w->isVisibleTo(page != nullptr ? page : &dialog)) continue;
    groups[page][key].push_back("\"" + text.toStdString() + "\"");
  }
  const auto outside = groups[nullptr];
  std::set<std::string> reported;
  const auto report = [&](const QKeySequence& key, const std::vector<std::string>& texts) {
    if (KeptAsTheyStand(texts)) return;
    std::string line =
        what + " (\"" + dialog.windowTitle().toStdString() + "\"): " + key.toString().toStdString() + " is shared by";
    for (const std::string& t : texts) line += " " + t;
    if (reported.insert(line).second) problems.push_back(line);
  };
  if (pages.empty()) {
    for (const auto& [key, texts] : outside) {
      if (texts.size() > 1) report(key, texts);
    }
    return;
  }
  for (QWidget* page : pages) {
    std::map<QKeySequence, std::vector<std::string>> keys = outside;
    for (const auto& [key, texts] : groups[page]) keys[key].insert(keys[key].end(), texts.begin(), texts.end());
    for (const auto& [key, texts] : keys) {
      if (texts.size() > 1) report(key, texts);
    }
  }
}

// Dialogs LookAtDialog has seen come up: a command that opened none may be pressed again.
int dialogsLookedAt = 0;

// Runs `open`, which returns once its modal dialog (another than `under`) is closed: the
// dialog's keys are looked at as soon as it is up, `inside` opens the dialogs it offers, then it
// is closed without OK.
void LookAtDialog(const std::string& what, const std::function<void()>& open, std::vector<std::string>& problems,
                  const std::function<void(QWidget&)>& inside = {}, const QWidget* under = nullptr) {
  bool looked = false;
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == under) {
      if (++polls > 3000) poll.stop();  // a minute: the command opened nothing
      return;
    }
    poll.stop();
    looked = true;
    ++dialogsLookedAt;
    SharedKeysOf(what, *dialog, problems);
    if (inside) inside(*dialog);
    dialog->reject();
  });
  poll.start(20);
  open();
  (void)QTest::qWaitFor([&] { return !poll.isActive(); }, 60000);
  poll.stop();
  if (!looked) problems.push_back(what + ": no dialog opened");
}

// Filter Settings' own dialogs, each from its button once its condition is ticked: the offset
// and protocol editors, and the name table's pick dialog from an address field.
void LookInsideFilterSettings(QWidget& settings, std::vector<std::string>& problems) {
  const std::pair<const char*, const char*> buttons[] = {
      {"Offset filter", "Offset Filter..."}, {"Protocol filter", "Protocol..."}, {"Address filter", "Name Table..."}};
  for (const auto& [condition, button] : buttons) {
    Tick(settings, QString::fromLatin1(condition));
    QPushButton* open = ButtonOf(&settings, QString::fromLatin1(button));
    if (open == nullptr) {
      problems.push_back(std::string("Filter Settings: no ") + button);
      continue;
    }
    LookAtDialog(
        std::string("Filter Settings > ") + button,
        [&settings, open] {
          FocusFieldsUntilEnabled(settings, *open);
          open->click();
        },
        problems, {}, &settings);
  }
}

// Every dialog of the table, in the edition's program (with the sample's packets when `args`
// names it).
void LookAtEveryDialog(const Edition& edition, const std::vector<std::string>& args) {
  const bool withPackets = !args.empty();
  ProgramFolders folders;
  if (withPackets) folders.NameAdapter("lo");  // the sample opens at once
  ThemeWithButtonKeys theme;
  MainTestApp();  // a translator goes in only once the application exists
  ASSERT_TRUE(QCoreApplication::installTranslator(&theme));
  zw::RecordingMessageSink messages;
  std::vector<std::string> problems;
  const int exitCode = RunProgramWithDialogs(edition, args, messages, [&](TVaneMDIFrame& frame) {
    const auto route = [&frame](int command) {
      return [&frame, command] {
        QApplication::setActiveWindow(&frame);
        frame.Route(command);
      };
    };
    // A child window from its command, then a command of the child's own (its tool button).
    const auto inChild = [&frame](int window, int command) {
      return [&frame, window, command] { TriggerInChild(frame, window, command); };
    };
    // A button of a child window. The statistics windows' Sort follows their rows at the next
    // update: a press taken while the rows are rebuilt (a busy machine) opens nothing, as a greyed
    // button would not, and is made again.
    const auto buttonOf = [&frame](int window, const char* button) {
      return [&frame, window, button] {
        QPushButton* b = ButtonOf(ChildFor(frame, window), QString::fromLatin1(button));
        if (b == nullptr) return;
        const int before = dialogsLookedAt;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
          (void)QTest::qWaitFor([b] { return b->isEnabled(); }, 60000);
          b->click();  // returns once the dialog it opened is closed
          if (dialogsLookedAt != before) break;
          QTest::qWait(200);
        } while (std::chrono::steady_clock::now() < deadline);
      };
    };
    const auto filterSettings = [&problems](QWidget& settings) { LookInsideFilterSettings(settings, problems); };
    const struct {
      std::string what;
      std::function<void()> open;
      std::function<void(QWidget&)> inside;
    } table[] = {
        {"Capture > Select Adapter", route(cmd::SelectAdapter), {}},
        {"Capture > Capture Buffer", route(cmd::CaptureBuffer), {}},
        {"Capture > Network Speed", route(cmd::NetworkSpeed), {}},
        {"Capture > Trigger Start", route(cmd::TriggerStart), {}},
        {"Capture > Trigger Stop", route(cmd::TriggerStop), {}},
        {"Send > Send Parameters", route(cmd::SendParameters), {}},
        {"Options > Display Options", route(cmd::DisplayOptions), {}},
        {"Options > Notifications", route(cmd::Notifications), {}},
        {"Statistics > HTML Output", route(cmd::HtmlOutput), {}},
        {"Size chart > Properties", inChild(cmd::StatsSize, sizecmd::Properties), {}},
        {"History chart > Properties", inChild(cmd::StatsHistory, historycmd::Properties), {}},
        // Offered once the window has rows to sort.
        {withPackets ? "Source statistics > Sort" : "", buttonOf(cmd::StatsSource, "Sort..."), {}},
        {"Special > Name Lookup Options", route(cmd::NameLookupOptions), {}},
        {"Name Table > Add", buttonOf(cmd::NameTable, "Add..."), {}},
        {"Filters > Add", buttonOf(cmd::Filters, "Add..."), filterSettings},
        {"Help > About", route(cmd::About), {}},
        {"Tools > Customize", route(cmd::CustomizeTools), {}},
    };
    for (const auto& row : table) {
      if (!row.what.empty()) LookAtDialog(row.what, row.open, problems, row.inside);
    }
  });
  QCoreApplication::removeTranslator(&theme);
  EXPECT_EQ(exitCode, 0);
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

TEST(ChildAccessKeys, NoDialogSharesAKeyWithinAPageAndItsButtons) {
  LookAtEveryDialog(EthernetEdition(), {ZW_SAMPLE_FILE});
}

TEST(ChildAccessKeys, NoDialogSharesAKeyWithinAPageAndItsButtonsTokenRingEdition) {
  LookAtEveryDialog(TokenRingEdition(), {});
}

}  // namespace
}  // namespace zx::test::child_access_keys
