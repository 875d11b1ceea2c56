// The Help buttons of the dialogs, in the running program: each dialog opened from its menu
// command (Filter Settings from the filter window's Add, Offset Filter and Edit Protocol from
// Filter Settings) has one, and it shows what Help Topics shows. (Edit Send Packet needs an
// adapter to send on: its button is tried in the editor's own test.)
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/main/tests/ProgramRun.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

QPushButton* ButtonOf(QWidget& dialog, const QString& text) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

class DialogHelp {
 public:
  DialogHelp(zw::RecordingMessageSink& messages, std::string helpText)
      : messages_(messages), helpText_(std::move(helpText)) {}

  // Once the modal dialog `command` opens is up: its Help shows the help text, `inside` runs on
  // it, then it is cancelled.
  void Probe(const std::string& what, std::function<void(QWidget&)> inside = {}) {
    ++pending_;
    QTimer::singleShot(300, [this, what, inside] {
      --pending_;
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) {
        problems.push_back(what + ": no dialog opened");
        return;
      }
      titles.push_back(dialog->windowTitle().toStdString());
      QPushButton* help = ButtonOf(*dialog, QStringLiteral("&Help"));
      if (help == nullptr) help = ButtonOf(*dialog, QStringLiteral("Help"));
      if (help == nullptr) {
        problems.push_back(what + " (" + titles.back() + "): no Help button");
      } else {
        const std::size_t before = messages_.shown().size();
        help->click();
        if (messages_.shown().size() != before + 1 || messages_.shown().back().text != helpText_) {
          problems.push_back(what + ": Help did not show the help text");
        }
      }
      if (inside) inside(*dialog);
      if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
    });
  }

  // Waits (generously) until every probe asked for has looked.
  void Settle() {
    if (!QTest::qWaitFor([this] { return pending_ == 0; }, 30000)) problems.push_back("a probe never ran");
  }

  std::vector<std::string> titles;
  std::vector<std::string> problems;

 private:
  int pending_ = 0;
  zw::RecordingMessageSink& messages_;
  std::string helpText_;
};

TEST(DialogHelp, EachDialogsHelpButtonShowsTheHelp) {
  ProgramFolders folders;
  zw::RecordingMessageSink messages;
  std::vector<std::string> titles;
  std::vector<std::string> problems;
  bool ran = false;
  const int exitCode = RunProgramWithDialogs(EthernetEdition(), {}, messages, [&](TVaneMDIFrame& frame) {
    // What Help Topics shows.
    frame.Route(cmd::HelpTopics);
    DialogHelp probe(messages, messages.shown().empty() ? std::string("(Help Topics showed nothing)")
                                                        : messages.shown().back().text);
    const std::pair<int, const char*> commands[] = {
        {cmd::SelectAdapter, "Select Adapter"},   {cmd::CaptureBuffer, "Capture Buffer Options"},
        {cmd::NetworkSpeed, "Network Speed"},     {cmd::CustomizeTools, "Customize Tools Menu"},
        {cmd::TriggerStart, "Start Trigger"},     {cmd::TriggerStop, "Stop Trigger"},
        {cmd::SendParameters, "Send Parameters"},
    };
    for (const auto& [command, what] : commands) {
      probe.Probe(what);
      frame.Route(command);
      probe.Settle();
    }
    // Filter Settings from the filter window, and the two dialogs it opens.
    frame.Route(cmd::Filters);
    QTest::qWait(100);
    QWidget* filters = frame.ActiveClientWindow();
    QPushButton* add = filters != nullptr ? ButtonOf(*filters, QStringLiteral("&Add...")) : nullptr;
    if (add == nullptr) {
      probe.problems.push_back("the filter window has no Add button");
    } else {
      probe.Probe("Filter Settings", [&probe](QWidget& settings) {
        // Each opens from its button once its condition is ticked.
        for (const auto& [condition, button] :
             {std::pair{"&Offset filter", "O&ffset Filter..."}, std::pair{"&Protocol filter", "P&rotocol..."}}) {
          QCheckBox* use = nullptr;
          for (QCheckBox* box : settings.findChildren<QCheckBox*>()) {
            if (box->text() == QString::fromUtf8(condition)) use = box;
          }
          QPushButton* open = ButtonOf(settings, QString::fromUtf8(button));
          if (use == nullptr || open == nullptr) {
            probe.problems.push_back(std::string("Filter Settings: no ") + condition + " or " + button);
            continue;
          }
          if (!use->isChecked()) use->click();
          probe.Probe(button);
          open->click();
        }
      });
      add->click();
      probe.Settle();
    }
    titles = probe.titles;
    problems = probe.problems;
    ran = true;
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ran);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  // Every dialog opened: the seven of the menus, Filter Settings, Offset Filter, Edit Protocol.
  std::string opened;
  for (const std::string& t : titles) opened += "\"" + t + "\" ";
  EXPECT_EQ(titles.size(), 10u) << opened;
}

}  // namespace
}  // namespace zx::test
