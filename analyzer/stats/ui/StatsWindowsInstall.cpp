#include "analyzer/stats/ui/StatsWindowsInstall.h"

#include <memory>
#include <vector>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Commands.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/shell/AppHooks.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/SummaryStats.h"

#include <QTimer>

#include "analyzer/stats/ui/ChartWindows.h"
#include "analyzer/stats/ui/StatsWindowTable.h"
#include "analyzer/stats/ui/StatsWindows.h"
#include "analyzer/stats/ui/SummaryWindow.h"

namespace zx {

namespace {

void CaptureDocEnabler(int, CommandState& state) { state.enabled = CaptureDocPtr() != nullptr; }

// Commands `ids` open `windows`' window of the command on the capture document; when the
// registration ends the commands go first, then the windows' owner.
template <class Windows>
void AddOpeners(CommandTable& commands, std::vector<int> ids, std::shared_ptr<Windows> windows,
                Registration& registration) {
  for (int id : ids) {
    commands.Add(
        id, [windows](int command) {
          if (zxCapDoc* doc = CaptureDocPtr()) windows->Open(command, *doc);
        },
        &CaptureDocEnabler);
  }
  registration.OnUndo([&commands, ids, windows]() mutable {
    for (int id : ids) commands.Remove(id);
    windows.reset();
  });
}

}  // namespace

Registration AddStatsMenuEntries() {
  std::vector<MenuEntryDef> entries;
  for (const StatsWindowRow& row : StatsWindowTable()) entries.push_back(row.menu);
  return AddMenuEntries(entries);
}

Registration InstallStatsServices() {
  AppStatsHooks& app = AppStatistics();
  app.startSummaryStats = [](zxCapDoc& doc) { StartSummaryStats(doc); };
  app.stopSummaryStats = [] { StopSummaryStats(); };
  app.startHtmlOutput = [] { StartHtmlOutput(); };
  app.stopHtmlOutput = [] { StopHtmlOutput(); };
  CaptureSummaryHooks& capture = CaptureSummary();
  capture.summaryCaptureStarted = [] { SummaryCaptureStarted(); };
  capture.summaryCaptureStopped = [] { SummaryCaptureStopped(); };
  capture.summaryBufferCleared = [] { SummaryBufferCleared(); };
  Registration registration;
  registration.OnUndo([] {
    CaptureSummary() = {};
    AppStatsHooks& hooks = AppStatistics();
    hooks.startSummaryStats = nullptr;
    hooks.stopSummaryStats = nullptr;
    hooks.startHtmlOutput = nullptr;
    hooks.stopHtmlOutput = nullptr;
  });
  return registration;
}

Registration InstallStatsWindows(CommandTable& commands, StatsWindowsHost host) {
  // The table's windows open through StatsWindows; the charts (rows without an opener) through
  // ChartWindows.
  std::vector<int> statsCommands, chartCommands;
  for (const StatsWindowRow& row : StatsWindowTable()) {
    (row.open != nullptr ? statsCommands : chartCommands).push_back(row.menu.command);
  }
  Registration registration;
  StatsWindows::Hooks statsHooks;
  statsHooks.frame = host.frame;
  statsHooks.mainWindow = host.mainWindow;
  statsHooks.appClosing = host.appClosing;
  AddOpeners(commands, std::move(statsCommands), std::make_shared<StatsWindows>(std::move(statsHooks)), registration);

  ChartWindows::Hooks chartHooks;
  chartHooks.frame = [frame = host.frame](QWidget* window, int iconId, const char* placement) -> QWidget* {
    return frame(window, nullptr, iconId, placement);
  };
  chartHooks.help = host.help;
  chartHooks.printer = host.printer;
  AddOpeners(commands, std::move(chartCommands), std::make_shared<ChartWindows>(std::move(chartHooks)), registration);

  // Statistics > HTML Output...: the options dialog over the main window, and the windows it
  // offers to open.
  AppStatsHooks& app = AppStatistics();
  app.htmlOptionsDialog = [mainWindow = host.mainWindow, help = host.help] {
    THtmlOptionsDialog dialog(mainWindow ? mainWindow() : nullptr, help);
    dialog.exec();
  };
  app.htmlWindows.clear();
  for (const StatsWindowRow& row : StatsWindowTable()) {
    if (row.htmlWindowId != 0) app.htmlWindows.push_back({row.menu.command, row.htmlWindowId});
  }
  registration.OnUndo([] {
    AppStatistics().htmlOptionsDialog = nullptr;
    AppStatistics().htmlWindows.clear();
  });

  // The summary statistics' one-second refresh, then the HTML output's countdown (its pages show
  // the values just refreshed).
  auto summaryTimer = std::make_shared<QTimer>();
  QObject::connect(summaryTimer.get(), &QTimer::timeout, [] {
    if (SummaryTimerRunning()) SummaryStatsTick();
    HtmlOutputTick();
  });
  summaryTimer->start(1000);
  registration.OnUndo([summaryTimer]() mutable {
    summaryTimer->stop();
    summaryTimer.reset();
  });
  return registration;
}

}  // namespace zx
