// Every statistics window of both editions, with its detail window where it has one, opened on
// the sample from its menu command: each closes with its close box, and the program quits with
// all of them open and saves its shut-down (the "Quit" line of its log).
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"

#include <filesystem>

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/main/tests/ProgramRun.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "analyzer/stats/ui/DetailStatsView.h"
#include "analyzer/stats/ui/StatView.h"
#include "analyzer/stats/ui/StatsWindowTable.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

// The child windows of the client that are not in `before`.
std::vector<QPointer<QMdiSubWindow>> NewChildren(TVaneMDIFrame& frame, const QList<QMdiSubWindow*>& before) {
  std::vector<QPointer<QMdiSubWindow>> made;
  for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
    if (!before.contains(child)) made.emplace_back(child);
  }
  return made;
}

// Opens the statistics window of `command` and, when it lists nodes or protocols, the detail
// window of its first row. The windows opened, the statistics window first.
std::vector<QPointer<QMdiSubWindow>> OpenWithDetails(TVaneMDIFrame& frame, int command, std::vector<std::string>& problems) {
  const QList<QMdiSubWindow*> before = frame.Client()->subWindowList();
  frame.Route(command);
  QTest::qWait(50);
  std::vector<QPointer<QMdiSubWindow>> made = NewChildren(frame, before);
  if (made.size() != 1) {
    problems.push_back("command " + std::to_string(command) + " opened " + std::to_string(made.size()) + " windows");
    return made;
  }
  auto* view = dynamic_cast<TStatView*>(made.front()->widget());
  if (view == nullptr) return made;
  // The rows come with the window's timer (generous for a slow machine).
  auto* list = static_cast<QAbstractItemView*>(view->List());
  for (int waited = 0; waited < 300 && (list->model() == nullptr || list->model()->rowCount() == 0); ++waited) {
    QTest::qWait(50);
  }
  if (list->model() == nullptr || list->model()->rowCount() == 0) {
    problems.push_back("command " + std::to_string(command) + ": no rows to show details of");
    return made;
  }
  list->setCurrentIndex(list->model()->index(0, 0));
  QPushButton* details = nullptr;
  for (QPushButton* button : view->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("De&tails...")) details = button;
  }
  if (details == nullptr) {
    problems.push_back("command " + std::to_string(command) + ": no Details button");
    return made;
  }
  const QList<QMdiSubWindow*> withView = frame.Client()->subWindowList();
  details->click();
  std::vector<QPointer<QMdiSubWindow>> detail;
  for (int waited = 0; waited < 100 && detail.empty(); ++waited) {
    QTest::qWait(50);
    detail = NewChildren(frame, withView);
  }
  if (detail.size() != 1 || dynamic_cast<TDetailStatsView*>(detail.front()->widget()) == nullptr) {
    problems.push_back("command " + std::to_string(command) + ": Details... opened no detail window");
  }
  made.insert(made.end(), detail.begin(), detail.end());
  return made;
}

TEST(StatisticsWindowsLife, EachClosesAndTheProgramQuitsWithAllOpen) {
  for (const Edition* edition : {&EthernetEdition(), &TokenRingEdition()}) {
    SCOPED_TRACE(std::string(edition->productTitle));
    ProgramFolders folders;
    zw::RecordingMessageSink messages;
    std::vector<std::string> problems;
    int details = 0;
    bool ran = false;
    const auto use = [&](TVaneMDIFrame& frame) {
      // Each window and its detail window close with their close boxes: the detail first,
      // then the window; and the window first, then its detail.
      for (bool detailFirst : {true, false}) {
        for (const StatsWindowRow& row : StatsWindowTable()) {
          std::vector<QPointer<QMdiSubWindow>> open = OpenWithDetails(frame, row.menu.command, problems);
          if (open.size() > 1) ++details;
          if (detailFirst) std::reverse(open.begin(), open.end());
          for (const QPointer<QMdiSubWindow>& w : open) {
            if (!w.isNull()) w->close();
            QTest::qWait(20);
          }
        }
      }
      // All open at once, and Exit.
      for (const StatsWindowRow& row : StatsWindowTable()) OpenWithDetails(frame, row.menu.command, problems);
      QTest::qWait(300);
      ran = true;
    };
    // The sample's records under the edition's own extension: the windows need rows to show
    // details of, not frames of that medium.
    const std::filesystem::path sample = folders.Path("sample" + std::string(edition->packetExtension));
    std::filesystem::copy_file(ZW_SAMPLE_FILE, sample);
    EXPECT_EQ(RunProgramWith(*edition, {sample.string()}, messages, use), 0);
    SelectEdition(EthernetEdition());
    EXPECT_TRUE(ran);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    // Source, destination, dual and protocol windows, in two rounds.
    EXPECT_EQ(details, 8);
    for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
    const std::string log = zw::test::ReadFile(edition->UserDataFolder() / edition->logFile);
    EXPECT_NE(log.find(edition->QuitLogLine()), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace zx::test
