// Every window of the analyzer, opened from its menu command with the sample loaded, as a user
// sees it on a 1600x1000 screen: on the screen, its columns as wide as their text, its controls
// apart, a dialog that closes on Escape; the Window menu lists the open windows. Under
// scripts/window-check.sh the same run writes the windows' pictures.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/main/tests/DialogsAfterStart.h"

#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <set>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/MessageBox.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/WindowFit.h"
#include "platform/ui/ChildrenOfType.h"

namespace zx::test {
namespace {

// A picture's name from a window's title: "zx-" and the title's words in lower case.
QString ShotName(const QString& title) {
  const qsizetype cut = title.indexOf(QStringLiteral(" - "));
  return zw::test::ShotName(QStringLiteral("zx-"), QStringView(title).left(cut >= 0 ? cut : title.size()));
}

// The commands that open a window, in menu order.
constexpr int kWindowCommands[] = {
    cmd::ShowLogWindow, cmd::LoadPackets,   cmd::SaveAllPackets,   cmd::Select,        cmd::FindText,
    cmd::GoTo,          cmd::Filters,       cmd::MakeFilter,       cmd::TriggerStart,  cmd::TriggerStop,
    cmd::SelectAdapter, cmd::CaptureBuffer, cmd::NetworkSpeed,     cmd::SetSendPacket, cmd::EditSendPacket,
    cmd::SendParameters, cmd::DisplayOptions, cmd::StatsSource,    cmd::StatsDestination, cmd::StatsDual,
    cmd::StatsProtocol, cmd::StatsNetwork,  cmd::StatsError,       cmd::StatsSize,     cmd::StatsSummary,
    cmd::StatsHistory,  cmd::HtmlOutput,    cmd::NameTable,        cmd::InsertIntoNameTable, cmd::NameLookupOptions,
    cmd::PlugIns,       cmd::ProtocolInfo,  cmd::CustomizeTools,   cmd::About,         cmd::DecodeSelected,
};

class WindowRound {
 public:
  WindowRound(QtApp& ui, std::vector<std::string>& problems) : ui_(ui), problems_(problems) {}

  void Run(std::function<void()> done) {
    done_ = std::move(done);
    TVaneMDIFrame* frame = ui_.Frame();
    // The client area the capture window opened in, before the frame is maximised.
    const int openedIn = frame->Client()->viewport()->width();
    // Maximised, also on a display without a window manager to do it.
    frame->setGeometry(frame->screen()->availableGeometry());
    frame->showMaximized();
    QTimer::singleShot(300, frame, [this, openedIn] {
      Check(*ui_.Frame(), QStringLiteral("zx-main"));
      CheckCaptureWindowWidth(openedIn);
      Next(0);
    });
  }

  std::set<QString> childTitles;

 private:
  void Next(std::size_t i) {
    if (i == std::size(kWindowCommands)) {
      done_();
      return;
    }
    TVaneMDIFrame* frame = ui_.Frame();
    before_ = frame->Client()->subWindowList();
    ui_.PostCommand(kWindowCommands[i]);
    QTimer::singleShot(400, frame, [this, i] { Look(i); });
  }

  void Look(std::size_t i) {
    TVaneMDIFrame* frame = ui_.Frame();
    const std::string command = "command " + std::to_string(kWindowCommands[i]) + ": ";
    // A dialog: checked, then closed with Escape.
    for (const QPointer<QWidget>& w : zw::test::ShownWindows({frame})) {
      if (w.isNull()) continue;
      zw::test::PaintAndSettle(*w);
      if (w.isNull()) continue;
      Note(command, zw::test::WindowFitProblems(*w));
      zw::test::Shoot(*w, ShotName(w->windowTitle()));
      zw::test::EscapeCloses(w, command + "dialog", problems_);
    }
    // A child window: checked, pictured alone, then closed (the capture window stays).
    for (QMdiSubWindow* child : frame->Client()->subWindowList()) {
      if (before_.contains(child)) continue;
      childTitles.insert(child->windowTitle());
      zw::test::PaintAndSettle(*frame);
      Note(command, zw::test::WindowFitProblems(*frame));
      zw::test::Shoot(*child, ShotName(child->windowTitle()));
    }
    QTimer::singleShot(50, frame, [this, i] { Next(i + 1); });
  }

  // The capture window (the one open at start) opens showing every column of its packet list
  // without scrolling, unless the client area it opened in (`room` wide) is too narrow for them.
  void CheckCaptureWindowWidth(int room) {
    TVaneMDIFrame* frame = ui_.Frame();
    const QList<QMdiSubWindow*> open = frame->Client()->subWindowList();
    ASSERT_EQ(open.size(), 1);
    const QList<TListLayoutWindow*> lists = zw::ChildrenOfType<TListLayoutWindow>(*open.front());
    ASSERT_EQ(lists.size(), 1);
    const int columns = lists.front()->Header()->length();
    const int shown = lists.front()->List()->viewport()->width();
    if (columns > shown && open.front()->width() < room)
      problems_.push_back("the capture window shows " + std::to_string(shown) + " of its columns' " + std::to_string(columns) +
                          " pixels at " + std::to_string(open.front()->width()) + " wide, in a client area " +
                          std::to_string(room) + " wide");
  }

  void Check(QWidget& window, const QString& shot) {
    zw::test::PaintAndSettle(window);
    Note("", zw::test::WindowFitProblems(window));
    zw::test::Shoot(window, shot);
  }

  void Note(const std::string& prefix, const std::vector<std::string>& found) {
    for (const std::string& p : found) problems_.push_back(prefix + p);
  }

  QtApp& ui_;
  std::vector<std::string>& problems_;
  std::function<void()> done_;
  QList<QMdiSubWindow*> before_;
};

TEST(AnalyzerWindows, EveryWindowFitsTheScreenAndItsText) {
  ProgramFolders folders;
  folders.NameAdapter("lo");  // the sample opens at once
  QApplication& qapp = zw::test::QtTestApp();
  zw::RecordingMessageSink messages;
  std::vector<std::string> problems;
  std::set<std::string> listed, open;
  RunHooks hooks;
  hooks.messages = &messages;
  DialogsAfterStart dialogs;
  hooks.captureDialogs = &dialogs;
  std::unique_ptr<WindowRound> round;
  hooks.started = [&](zxApp&, QtApp& ui) {
    dialogs.live = true;
    round = std::make_unique<WindowRound>(ui, problems);
    round->Run([&] {
      // The Window menu lists every open child window.
      TVaneMDIFrame* frame = ui.Frame();
      for (QMdiSubWindow* child : frame->Client()->subWindowList()) open.insert(child->windowTitle().toStdString());
      for (QAction* top : frame->menuBar()->actions()) {
        if (top->text() != QStringLiteral("&Window")) continue;
        Q_EMIT top->menu()->aboutToShow();
        for (QAction* item : top->menu()->actions()) {
          if (item->property("windowListItem").toBool() && !item->isSeparator()) listed.insert(item->text().remove(QRegularExpression(QStringLiteral("^&\\d "))).replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString());
        }
      }
      ui.PostCommand(cmd::Exit);
    });
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks), 0);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_GE(round->childTitles.size(), 10u);  // the statistics, name, filter and log windows came up
  EXPECT_FALSE(open.empty());
  EXPECT_EQ(listed, open);
}

}  // namespace
}  // namespace zx::test
