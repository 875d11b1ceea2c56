#include "analyzer/stats/ui/StatsWindowTable.h"

#include <algorithm>
#include <array>

#include "analyzer/base/CommandIds.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/SummaryView.h"
#include "analyzer/stats/ui/StatsWindows.h"

namespace zx {
namespace {

constexpr std::string_view kMenu = "&Statistics";

const std::array kRows{
    StatsWindowRow{{kMenu, cmd::StatsSource, "&Source\tCtrl+1", "Ctrl+1", 408, "Shows source statistics"},
                   &StatsWindows::OpenNodes,
                   InfoOf(kSourceView).windowId},
    StatsWindowRow{
        {kMenu, cmd::StatsDestination, "&Destination\tCtrl+2", "Ctrl+2", 409, "Shows destination statistics"},
        &StatsWindows::OpenNodes,
        InfoOf(kDestView).windowId},
    StatsWindowRow{{kMenu, cmd::StatsDual, "D&ual\tCtrl+3", "Ctrl+3", 410, "Shows dual statistics"},
                   &StatsWindows::OpenNodes,
                   InfoOf(kDualView).windowId},
    StatsWindowRow{{kMenu, cmd::StatsProtocol, "&Protocol\tCtrl+4", "Ctrl+4", 411, "Shows protocol statistics", true},
                   &StatsWindows::OpenProtocols,
                   InfoOf(kProtoView).windowId},
    StatsWindowRow{{kMenu, cmd::StatsNetwork, "&Network\tCtrl+5", "Ctrl+5", 412, "Shows network statistics", true},
                   &StatsWindows::OpenCounters},
    StatsWindowRow{{kMenu, cmd::StatsError, "&Error\tCtrl+6", "Ctrl+6", 413, "Shows error statistics"},
                   &StatsWindows::OpenCounters},
    StatsWindowRow{{kMenu, cmd::StatsSize, "Si&ze\tCtrl+7", "Ctrl+7", 414, "Shows size statistics"}, nullptr},
    StatsWindowRow{{kMenu, cmd::StatsSummary, "Su&mmary\tCtrl+8", "Ctrl+8", 415, "Shows summary statistics", true},
                   &StatsWindows::OpenSummary,
                   TSummaryStatsModel::kWindowId},
    StatsWindowRow{{kMenu, cmd::StatsHistory, "&History\tCtrl+9", "Ctrl+9", 416, "Shows history statistics"}, nullptr},
};

}  // namespace

std::span<const StatsWindowRow> StatsWindowTable() { return kRows; }

const StatsWindowRow* FindStatsWindow(int command) {
  auto it = std::find_if(kRows.begin(), kRows.end(), [command](const StatsWindowRow& row) { return row.menu.command == command; });
  return it != kRows.end() ? &*it : nullptr;
}

}  // namespace zx
