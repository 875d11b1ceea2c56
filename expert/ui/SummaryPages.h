#pragma once
// The pages that summarise the whole trace: File Summary, the packet size and protocol charts,
// and the protocol table.

#include <string>
#include <vector>

#include "expert/analysis/SummaryModel.h"
#include "expert/ui/AnalysisWindows.h"

namespace zw {
class ChartWidget;
}

namespace tw::ui {

ExpertPage MakeFileSummaryPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakePacketSizeChartPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakeProtocolChartPage(AnalysisHost& host, QWidget* parent);
ExpertPage MakeProtocolTablePage(AnalysisHost& host, QWidget* parent);

// Shows chart points as the chart properties say (pie or bar, 3-D, title, colours, percent or values).
void ShowChartPoints(zw::ChartWidget& chart, const std::vector<ChartPoint>& points, const std::string& title,
                     const ChartProperties& properties);

}  // namespace tw::ui
