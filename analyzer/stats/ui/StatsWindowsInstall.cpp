#include "analyzer/stats/ui/StatsWindowsInstall.h"

#include <memory>
#include <span>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Commands.h"
#include "analyzer/capture/CaptureDoc.h"

#include "analyzer/stats/ui/ChartWindows.h"
#include "analyzer/stats/ui/StatsWindows.h"

namespace zx {

namespace {

constexpr int kStatsCommands[] = {cmd::StatsSource, cmd::StatsDestination, cmd::StatsDual, cmd::StatsProtocol,
                                  cmd::StatsNetwork,  cmd::StatsError,       cmd::StatsSummary};
constexpr int kChartCommands[] = {cmd::StatsSize, cmd::StatsHistory};

void CaptureDocEnabler(int, CommandState& state) { state.enabled = CaptureDocPtr() != nullptr; }

// Commands `ids` open `windows`' window of the command on the capture document; when the
// registration ends the commands go first, then the windows' owner.
template <class Windows>
void AddOpeners(CommandTable& commands, std::span<const int> ids, std::shared_ptr<Windows> windows,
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

Registration InstallStatsWindows(CommandTable& commands, StatsWindowsHost host) {
  Registration registration;
  StatsWindows::Hooks statsHooks;
  statsHooks.frame = host.frame;
  statsHooks.mainWindow = host.mainWindow;
  statsHooks.appClosing = host.appClosing;
  AddOpeners(commands, kStatsCommands, std::make_shared<StatsWindows>(std::move(statsHooks)), registration);

  ChartWindows::Hooks chartHooks;
  chartHooks.frame = [frame = host.frame](QWidget* window, int iconId, const char* placement) -> QWidget* {
    return frame(window, nullptr, iconId, placement);
  };
  chartHooks.help = host.help;
  chartHooks.printer = host.printer;
  AddOpeners(commands, kChartCommands, std::make_shared<ChartWindows>(std::move(chartHooks)), registration);
  return registration;
}

}  // namespace zx
