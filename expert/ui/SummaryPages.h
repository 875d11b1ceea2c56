#pragma once
// The pages that summarise the whole trace: File Summary, the packet size and protocol charts,
// and the protocol table.

#include "expert/ui/AnalysisWindows.h"

namespace tw::ui {

ExpertPage MakeFileSummaryPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakePacketSizeChartPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakeProtocolChartPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakeProtocolTablePage(AnalysisHost& host, QWidget* parent);

}  // namespace tw::ui
