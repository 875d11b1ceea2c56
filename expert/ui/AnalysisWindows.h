#pragma once
// The one place where the main window reaches the analysis windows and the two expert pages
// that are built over the analyses (client/server and DLC errors). The main window's menus,
// toolbar and page control call only these functions; the analysis side supplies them.

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "expert/shell/MainShell.h"

class QWidget;

namespace zw {
class SettingsStore;
class MessageSink;
}  // namespace zw

namespace tw {
struct TracewiseAnalysis;
}

namespace tw::ui {

// What the main window lends the analysis windows.
struct AnalysisHost {
  TracewiseAnalysis& analysis;
  zw::SettingsStore& settings;
  zw::MessageSink& messages;
  QWidget* mainWindow = nullptr;
  std::function<void(const TipSet&)> setTips;  // shows a window's tips in the tip panel
  std::function<void()> restoreTips;           // back to the current page's tips
  ChartProperties* chartProperties = nullptr;  // the program's chart settings
};

enum class AnalysisWindow {
  StationStatistics,
  NetworkStatistics,
  Toolbox,
  ProblemAnalysis,
  ThroughputAnalysis,
  LatencyAnalysis,
  WhatIfAnalysis,
};
inline constexpr AnalysisWindow kAllAnalysisWindows[] = {
    AnalysisWindow::StationStatistics,  AnalysisWindow::NetworkStatistics, AnalysisWindow::Toolbox,
    AnalysisWindow::ProblemAnalysis,    AnalysisWindow::ThroughputAnalysis, AnalysisWindow::LatencyAnalysis,
    AnalysisWindow::WhatIfAnalysis,
};

std::string_view AnalysisWindowTitle(AnalysisWindow window);

// Shows the window over the loaded trace (made at first use, restored when minimised).
void ShowAnalysisWindow(AnalysisHost& host, AnalysisWindow window);
// Closes every analysis window (before a read and on File > Close).
void CloseAnalysisWindows(AnalysisHost& host);
// The analysis windows now visible, with their kind (the print selection offers them).
std::vector<std::pair<AnalysisWindow, QWidget*>> VisibleAnalysisWindows();

// A page of the main window's page control.
struct ExpertPage {
  QWidget* widget = nullptr;
  std::function<void()> refill;          // after a read
  std::function<void()> clear;           // no trace: at start and after File > Close
  std::function<void()> activated;       // the page became the current one
  std::function<bool()> copy;            // Edit > Copy; true when something was copied
  std::function<void()> selectAll;       // Edit > Select All; empty when the page has none
  std::function<TipSet()> tips;          // the page's tips
};

ExpertPage MakeClientServerPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakeDlcErrorPage(AnalysisHost& host, QWidget* parent);

}  // namespace tw::ui
