// The Help buttons of the dialogs, in the running program with the sample open: each dialog
// opened the way the user opens it (from its menu command, from a child window's tool button or
// button, from a button of another dialog) has one, and it shows what Help Topics shows. (Edit
// Send Packet needs an adapter to send on, Select Decoder a packet whose decoder is asked for,
// and Plug-Ins loaded plug-ins, which bind to the program itself and not to a test: their
// buttons are tried in the dialogs' own tests or by hand.)
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/decode/ui/PacketListWindow.h"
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
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

class DialogHelp {
 public:
  DialogHelp(zw::RecordingMessageSink& messages, std::string helpText)
      : messages_(messages), helpText_(std::move(helpText)) {}

  // Runs `open`, which returns once the modal dialog it opens (another than `under`) is closed:
  // as soon as the dialog is up its Help must show the help text; `inside` then runs on it and it
  // is cancelled. With `eachInTurn`, every dialog `open` opens after it (a command that asks one
  // question after another) is looked at the same way.
  void Run(const std::string& what, const std::function<void()>& open, const std::function<void(QWidget&)>& inside = {},
           bool eachInTurn = false, const QWidget* under = nullptr) {
    int looked = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog == under || !dialog->isVisible()) return;
      poll.stop();
      ++looked;
      Look(what, *dialog);
      if (inside) inside(*dialog);
      dialog->reject();
      if (eachInTurn) poll.start(20);
    });
    poll.start(20);
    open();
    poll.stop();
    if (looked == 0) problems.push_back(what + ": no dialog opened");
  }

  std::vector<std::string> titles;
  std::vector<std::string> problems;

 private:
  void Look(const std::string& what, QWidget& dialog) {
    titles.push_back(dialog.windowTitle().toStdString());
    const std::string name = what + " (\"" + titles.back() + "\")";
    QPushButton* help = ButtonOf(&dialog, QStringLiteral("Help"));
    if (help == nullptr) {
      problems.push_back(name + ": no Help button");
      return;
    }
    if (help->text() != QStringLiteral("Help")) problems.push_back(name + ": the Help button reads " + help->text().toStdString());
    const std::size_t before = messages_.shown().size();
    help->click();
    if (messages_.shown().size() != before + 1 || messages_.shown().back().text != helpText_) {
      problems.push_back(name + ": Help did not show the help text");
    }
  }

  zw::RecordingMessageSink& messages_;
  std::string helpText_;
};

TEST(DialogHelp, EachDialogsHelpButtonShowsTheHelp) {
  ProgramFolders folders;
  folders.NameAdapter("lo");  // the sample opens at once
  zw::RecordingMessageSink messages;
  std::vector<std::string> titles;
  std::vector<std::string> problems;
  bool ran = false;
  const int exitCode = RunProgramWithDialogs(EthernetEdition(), {ZW_SAMPLE_FILE}, messages, [&](TVaneMDIFrame& frame) {
    // What Help Topics shows.
    frame.Route(cmd::HelpTopics);
    DialogHelp probe(messages, messages.shown().empty() ? std::string("(Help Topics showed nothing)")
                                                        : messages.shown().back().text);
    const auto route = [&frame](int command) { return [&frame, command] { frame.Route(command); }; };
    // A child window from its command, then a command of the child's own (its tool button).
    const auto inChild = [&frame](int window, int command) {
      return [&frame, window, command] { TriggerInChild(frame, window, command); };
    };
    // A button of a child window.
    const auto buttonOf = [&frame](int window, const char* button) {
      return [&frame, window, button] {
        if (QPushButton* b = ButtonOf(ChildFor(frame, window), QString::fromLatin1(button))) b->click();
      };
    };
    // A command on the capture window's first packet.
    const auto onFirstPacket = [&frame](int command) {
      return [&frame, command] {
        const QList<TPktListView*> lists = frame.findChildren<TPktListView*>();
        if (lists.isEmpty()) return;
        TPktListView* list = lists.front();
        for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
          if (child->isAncestorOf(list)) frame.Client()->setActiveSubWindow(child);
        }
        (void)QTest::qWaitFor([list] { return list->model()->rowCount() > 0; }, 60000);
        const QRect first = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        frame.Route(command);
      };
    };
    // A dialog's own dialog from its button.
    const auto opensFrom = [&probe](const char* button, std::function<void(QWidget&)> prepare = {}) {
      return [&probe, button, prepare](QWidget& dialog) {
        if (prepare) prepare(dialog);
        QPushButton* open = ButtonOf(&dialog, QString::fromLatin1(button));
        if (open == nullptr || !open->isEnabled()) {
          probe.problems.push_back(dialog.windowTitle().toStdString() + ": no " + button + " to press");
          return;
        }
        probe.Run(button, [open] { open->click(); }, {}, false, &dialog);
      };
    };
    // Filter Settings: each of its dialogs from its button once its condition is ticked; the name
    // table's is offered while an address field has the focus.
    const auto filterSettingsDialogs = [&](QWidget& settings) {
      opensFrom("Offset Filter...", [](QWidget& d) { Tick(d, QStringLiteral("Offset filter")); })(settings);
      opensFrom("Protocol...", [](QWidget& d) { Tick(d, QStringLiteral("Protocol filter")); })(settings);
      opensFrom("Name Table...", [](QWidget& d) {
        Tick(d, QStringLiteral("Address filter"));
        if (QPushButton* open = ButtonOf(&d, QStringLiteral("Name Table..."))) FocusFieldsUntilEnabled(d, *open);
      })(settings);
    };
    // The trigger's notification, once a condition and Notify are ticked.
    const auto notification = opensFrom("Set Notification...", [](QWidget& d) {
      Tick(d, QStringLiteral("Time:"));
      Tick(d, QStringLiteral("Notify:"));
    });
    const struct {
      std::string what;
      std::function<void()> open;
      std::function<void(QWidget&)> inside;
      bool eachInTurn = false;
    } table[] = {
        {"Capture > Select Adapter", route(cmd::SelectAdapter), {}},
        {"Capture > Capture Buffer", route(cmd::CaptureBuffer), {}},
        {"Capture > Network Speed", route(cmd::NetworkSpeed), {}},
        {"Tools > Customize", route(cmd::CustomizeTools), {}},
        {"Capture > Trigger Start", route(cmd::TriggerStart), notification},
        {"Capture > Trigger Stop", route(cmd::TriggerStop), {}},
        {"Send > Send Parameters", route(cmd::SendParameters), {}},
        {"Options > Display Options", route(cmd::DisplayOptions), {}},
        {"Options > Notifications", route(cmd::Notifications), {}},
        {"Statistics > HTML Output", route(cmd::HtmlOutput), {}},
        {"Size chart > Properties", inChild(cmd::StatsSize, sizecmd::Properties), {}},
        {"History chart > Properties", inChild(cmd::StatsHistory, historycmd::Properties), {}},
        {"Special > Name Lookup Options", route(cmd::NameLookupOptions), {}},
        {"Name Table > Add", buttonOf(cmd::NameTable, "Add..."), {}},
        // One entry dialog for each address of the packet.
        {"Insert Into Name Table", onFirstPacket(cmd::InsertIntoNameTable), {}, true},
        {"Filters > Add", buttonOf(cmd::Filters, "Add..."), filterSettingsDialogs},
    };
    for (const auto& row : table) {
      QApplication::setActiveWindow(&frame);
      probe.Run(row.what, row.open, row.inside, row.eachInTurn);
    }
    titles = probe.titles;
    problems = probe.problems;
    ran = true;
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ran);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  // Every dialog opened, each once (an address's entry dialog is captioned by its role).
  std::string opened;
  for (const std::string& t : titles) opened += "\"" + t + "\" ";
  for (const char* title :
       {"Select Adapter", "Capture Buffer Options", "Network Speed", "Customize Tools Menu", "Start Trigger",
        "Notification", "Stop Trigger", "Send Parameters", "Display Options", "Notification Options", "HTML Output Options",
        "Size Statistics Options", "History Statistics Options", "Name Lookup Options", "Edit Name",
        "Source Physical Address", "Destination Physical Address", "Filter Settings", "Offset Filter",
        "Edit Protocol", "Select Name"}) {
    EXPECT_EQ(std::count(titles.begin(), titles.end(), title), 1) << title << " among " << opened;
  }
}

}  // namespace
}  // namespace zx::test
