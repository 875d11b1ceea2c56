// Enter and Escape in the dialogs, in the running program: each dialog opened the way the user
// opens it (its menu command, or the button of the window or dialog that offers it) has the
// default push button its description names, the first Enter in the field that has the focus
// when it opens presses that button, and Escape closes the dialog without OK. Both editions. The
// filter and select windows, forms in the client area with a default button, press it on Enter.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/main/tests/ProgramControls.h"
#include "analyzer/main/tests/ProgramRun.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"

namespace zx::test::dialog_keys {
namespace {

// The dialog a probe looks at: the modal one, else a top-level window other than the frame.
QWidget* OpenDialog(QWidget* frame) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != frame && w->isVisible() && qobject_cast<QDialog*>(w) != nullptr) return w;
  }
  return nullptr;
}

// Closes whatever dialogs are still open (a dialog that stayed open after Enter, and what it
// opened).
void CloseDialogs(QWidget* frame) {
  for (int i = 0; i < 8; ++i) {
    QWidget* d = OpenDialog(frame);
    if (d == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
    else d->close();
    QApplication::processEvents();
  }
}

class KeyProbe {
 public:
  explicit KeyProbe(QWidget* frame) : frame_(frame) {}

  // Opens the dialog twice with `open` (which returns once it is closed): the first time Enter
  // in the focused field must press the button named `defaultButton` (the first of those
  // offered that the dialog shows), the second time Escape must close it.
  void Try(const std::string& what, const std::vector<QString>& defaultButton, const std::function<void()>& open,
           std::function<void(QWidget&)> prepare = {}) {
    Arm(what, [this, what, defaultButton, prepare](QWidget& d) {
      if (prepare) prepare(d);
      EnterPresses(what, defaultButton, d);
    });
    open();
    Settle();
    Arm(what, [this, what](QWidget& d) { EscapeCloses(what, d); });
    open();
    Settle();
  }

  // A dialog's own button opens the next one: the outer dialog is left open meanwhile.
  void Inside(const std::string& what, std::function<void(QWidget&)> look) { Arm(what, std::move(look)); }

  // Whether a probe still waits for its dialog.
  bool Waiting() const { return pending_ > 0; }

  void Settle() {
    if (!QTest::qWaitFor([this] { return pending_ == 0; }, 120000)) problems.push_back("a probe never ran");
  }

  std::vector<std::string> seen;      // what: title
  std::vector<std::string> problems;

 private:
  // Looks once the dialog is up (waiting generously for it).
  void Arm(const std::string& what, std::function<void(QWidget&)> look) {
    ++pending_;
    auto* poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [this, what, look, poll, waited] {
      QWidget* d = OpenDialog(frame_);
      if (d == nullptr && ++*waited < 900) return;
      poll->stop();
      poll->deleteLater();
      --pending_;
      if (d == nullptr) {
        problems.push_back(what + ": no dialog opened");
        return;
      }
      QTest::qWait(100);  // settled
      look(*d);
      CloseDialogs(frame_);
    });
    poll->start(100);
  }

  void EnterPresses(const std::string& what, const std::vector<QString>& wanted, QWidget& d) {
    const std::string name = what + " (\"" + d.windowTitle().toStdString() + "\")";
    seen.push_back(name);
    QPushButton* expected = nullptr;
    for (const QString& text : wanted) {
      if ((expected = ButtonOf(&d, text)) != nullptr) break;
    }
    if (expected == nullptr) {
      problems.push_back(name + ": no button " + wanted.front().toStdString());
      return;
    }
    if (!expected->isDefault()) {
      std::string actual = "none";
      for (QPushButton* b : d.findChildren<QPushButton*>()) {
        if (b->isDefault() && b->isVisible()) actual = PlainText(b->text()).toStdString();
      }
      problems.push_back(name + ": the default button is " + actual + ", not " + PlainText(expected->text()).toStdString());
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != &d) {
      problems.push_back(name + ": nothing in the dialog has the focus when it opens");
      focus = &d;
    }
    bool pressed = false;
    QObject::connect(expected, &QAbstractButton::clicked, expected, [&pressed] { pressed = true; });
    const std::string in = focus->metaObject()->className();
    // What the button opens in turn (a message about a field, a dialog) is closed as it comes.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&d] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == &d) return;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      else modal->close();
    });
    closer.start(100);
    QTest::keyClick(focus, Qt::Key_Return);
    closer.stop();
    if (!pressed)
      problems.push_back(name + ": Enter in the focused " + in + " does not press " + PlainText(expected->text()).toStdString());
  }

  void EscapeCloses(const std::string& what, QWidget& d) {
    QPointer<QWidget> dialog(&d);
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != &d) focus = &d;
    QTest::keyClick(focus, Qt::Key_Escape);
    QApplication::processEvents();
    if (!dialog.isNull() && dialog->isVisible()) {
      problems.push_back(what + ": Escape leaves \"" + dialog->windowTitle().toStdString() + "\" open");
    } else if (auto* q = qobject_cast<QDialog*>(dialog.data()); q != nullptr && q->result() != QDialog::Rejected) {
      problems.push_back(what + ": Escape closed it with " + std::to_string(q->result()));
    }
  }

  QWidget* frame_;
  int pending_ = 0;
};

// The capture window made the active child, with its first packet the current, selected one.
bool ChooseFirstPacket(TVaneMDIFrame& frame) {
  for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
    if (dynamic_cast<CaptureView*>(child->widget()) == nullptr) continue;
    for (QAbstractItemView* list : child->widget()->findChildren<QAbstractItemView*>()) {
      if (qobject_cast<QHeaderView*>(list) != nullptr || !list->isVisible() || list->model() == nullptr ||
          list->model()->rowCount() == 0)
        continue;
      frame.Client()->setActiveSubWindow(child);
      list->setFocus();
      list->setCurrentIndex(list->model()->index(0, 0));
      QTest::qWait(100);
      return true;
    }
  }
  return false;
}

QCheckBox* CheckBoxOf(QWidget& window, const QString& plainText) {
  for (QCheckBox* b : window.findChildren<QCheckBox*>()) {
    if (PlainText(b->text()) == plainText) return b;
  }
  return nullptr;
}

void WalkDialogs(TVaneMDIFrame& frame, KeyProbe& probe, bool withPackets) {
  const std::vector<QString> ok{QStringLiteral("OK")};
  auto route = [&frame](int command) { return [&frame, command] { frame.Route(command); }; };
  // The dialogs of the menus.
  const struct {
    int command;
    const char* what;
    std::vector<QString> button;
  } menus[] = {
      {cmd::SelectAdapter, "Capture > Select Adapter", ok},
      {cmd::CaptureBuffer, "Capture > Capture Buffer", ok},
      {cmd::NetworkSpeed, "Capture > Network Speed", ok},
      {cmd::TriggerStart, "Capture > Start Trigger", ok},
      {cmd::TriggerStop, "Capture > Stop Trigger", ok},
      {cmd::SendParameters, "Send > Send Parameters", ok},
      {cmd::DisplayOptions, "Display > Display Options", ok},
      {cmd::Notifications, "Display > Notifications", ok},
      {cmd::HtmlOutput, "Statistics > HTML Output", ok},
      {cmd::NameLookupOptions, "Tools > Name Lookup Options", ok},
      {cmd::CustomizeTools, "Tools > Customize", ok},
      {cmd::About, "Help > About", {QStringLiteral("Close"), QStringLiteral("OK")}},
  };
  for (const auto& m : menus) probe.Try(m.what, m.button, route(m.command));
  if (withPackets) {
    if (!ChooseFirstPacket(frame)) probe.problems.push_back("the capture window shows no packet");
    probe.Try("Capture > Make Filter", ok, route(cmd::MakeFilter));
    ChooseFirstPacket(frame);
    probe.Try("Tools > Protocol Info", {QStringLiteral("Next"), QStringLiteral("Close")}, route(cmd::ProtocolInfo));
    // The sort dialog of a statistics window.
    if (QWidget* stats = ChildFor(frame, cmd::StatsSource); QPushButton* sort = ButtonOf(stats, "Sort...")) {
      probe.Try("Source statistics > Sort", {QStringLiteral("Sort")}, [sort, &probe] {
        // Offered once the window shows two rows. The button follows the window's rows at its
        // next update: a press the window takes while it has fewer (rebuilding them on a busy
        // machine) opens nothing, as a greyed button would not, and is made again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
          (void)QTest::qWaitFor([sort] { return sort->isEnabled(); }, 60000);
          sort->click();
          if (!probe.Waiting()) break;
          QTest::qWait(200);
        } while (probe.Waiting() && std::chrono::steady_clock::now() < deadline);
      });
    } else {
      probe.problems.push_back("the source statistics window has no Sort button");
    }
  }
  // Filter Settings from the filter window's Add, and the dialogs it opens.
  QWidget* filters = ChildFor(frame, cmd::Filters);
  QPushButton* add = ButtonOf(filters, "Add...");
  if (add == nullptr) {
    probe.problems.push_back("the filter window has no Add button");
    return;
  }
  probe.Try("Filters > Add", ok, [add] { add->click(); });
  for (const auto& pair : {std::pair{"Offset filter", "Offset Filter..."}, std::pair{"Protocol filter", "Protocol..."}}) {
    const char* condition = pair.first;
    const char* button = pair.second;
    probe.Inside(std::string("Filters > Add > ") + button, [&probe, condition, button, ok](QWidget& settings) {
      QCheckBox* use = CheckBoxOf(settings, condition);
      QPushButton* open = ButtonOf(&settings, button);
      if (use == nullptr || open == nullptr) {
        probe.problems.push_back(std::string("Filter Settings: no ") + condition + " or " + button);
        return;
      }
      if (!use->isChecked()) use->click();
      probe.Try(std::string("Filter Settings > ") + button, ok, [open] { open->click(); });
    });
    add->click();
    probe.Settle();
  }
  // "Name Table..." with the focus in an address field (the name table holds no entry: the
  // list is empty, and Select has nothing to take).
  probe.Inside("Filters > Add > Name Table", [&probe](QWidget& settings) {
    auto edits = settings.findChildren<QLineEdit*>();
    QPushButton* open = ButtonOf(&settings, "Name Table...");
    QCheckBox* use = CheckBoxOf(settings, "Address filter");
    if (open == nullptr || use == nullptr || edits.size() < 2) {
      probe.problems.push_back("Filter Settings: no Name Table button or address fields");
      return;
    }
    if (!use->isChecked()) use->click();
    probe.Try("Filter Settings > Name Table", {QStringLiteral("Select")}, [open, edits] {
      edits[1]->setFocus();
      QApplication::processEvents();
      open->click();
    });
  });
  add->click();
  probe.Settle();
  // The name table window's Add.
  if (QWidget* names = ChildFor(frame, cmd::NameTable); QPushButton* addName = ButtonOf(names, "Add...")) {
    probe.Try("Name Table > Add", ok, [addName] { addName->click(); });
  } else {
    probe.problems.push_back("the name table window has no Add button");
  }
}

// A form in the client area whose description names a default button: Enter in the field that
// has the focus presses it.
void FormEnterPresses(const std::string& what, QWidget* form, const QString& buttonText,
                      std::vector<std::string>& problems) {
  QPushButton* button = ButtonOf(form, buttonText);
  if (button == nullptr) {
    problems.push_back(what + ": no button " + buttonText.toStdString());
    return;
  }
  if (!button->isDefault()) problems.push_back(what + ": " + buttonText.toStdString() + " is not the default button");
  if (!button->isEnabled()) problems.push_back(what + ": " + buttonText.toStdString() + " is greyed");
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || !form->isAncestorOf(focus)) {
    problems.push_back(what + ": the focus is not in the window but in " +
                       (focus != nullptr ? std::string(focus->metaObject()->className()) + " of " + focus->window()->windowTitle().toStdString() : std::string("nothing")));
    return;
  }
  bool pressed = false;
  QObject::connect(button, &QAbstractButton::clicked, button, [&pressed] { pressed = true; });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, &closer, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  closer.start(100);
  const std::string in = focus->metaObject()->className();
  QTest::keyClick(focus, Qt::Key_Return);
  closer.stop();
  if (!pressed) problems.push_back(what + ": Enter in the focused " + in + " does not press " + buttonText.toStdString());
}

void WalkForms(TVaneMDIFrame& frame, std::vector<std::string>& problems) {
  // The filter window with a filter highlighted: Enter edits it.
  QWidget* filters = ChildFor(frame, cmd::Filters);
  auto lists = filters != nullptr ? filters->findChildren<QAbstractItemView*>() : QList<QAbstractItemView*>();
  lists.removeIf([](QAbstractItemView* l) { return qobject_cast<QHeaderView*>(l) != nullptr; });
  if (lists.isEmpty() || lists.front()->model()->rowCount() == 0) {
    problems.push_back("the filter window lists no filter");
  } else {
    lists.front()->setFocus();
    lists.front()->setCurrentIndex(lists.front()->model()->index(0, 0));
    QTest::qWait(100);
    FormEnterPresses("Filters window", filters, QStringLiteral("Edit..."), problems);
  }
  // The select window as it opens.
  QWidget* select = ChildFor(frame, cmd::Select);
  FormEnterPresses("Select window", select, QStringLiteral("Select Packets"), problems);
}

void RunWalk(const Edition& edition, const std::vector<std::string>& args, bool withPackets) {
  ProgramFolders folders;
  if (withPackets) folders.NameAdapter("lo");  // the sample opens at once
  zw::RecordingMessageSink messages;
  std::vector<std::string> seen, problems;
  bool ran = false;
  const int exitCode = RunProgramWithDialogs(edition, args, messages, [&](TVaneMDIFrame& frame) {
    QApplication::setActiveWindow(&frame);
    KeyProbe probe(&frame);
    WalkDialogs(frame, probe, withPackets);
    seen = probe.seen;
    problems = probe.problems;
    // Make Filter's OK (by Enter) added a filter.
    if (withPackets) WalkForms(frame, problems);
    ran = true;
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ran);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  std::string list;
  for (const std::string& s : seen) list += s + "\n";
  std::printf("Dialogs tried:\n%s", list.c_str());
}

TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscapeClosesEthernetEdition) {
  RunWalk(EthernetEdition(), {ZW_SAMPLE_FILE}, true);
}

TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscapeClosesTokenRingEdition) {
  RunWalk(TokenRingEdition(), {}, false);
}

}  // namespace
}  // namespace zx::test::dialog_keys
