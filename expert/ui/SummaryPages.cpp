#include "expert/ui/SummaryPages.h"

#include <QLabel>

namespace tw::ui {

namespace {
ExpertPage Blank(QWidget* parent) {
  ExpertPage p;
  p.widget = new QLabel("Not available yet.", parent);
  return p;
}
}  // namespace

ExpertPage MakeFileSummaryPage(AnalysisHost& host, QWidget* parent) { (void)host; return Blank(parent); }
ExpertPage MakePacketSizeChartPage(AnalysisHost& host, QWidget* parent) { (void)host; return Blank(parent); }
ExpertPage MakeProtocolChartPage(AnalysisHost& host, QWidget* parent) { (void)host; return Blank(parent); }
ExpertPage MakeProtocolTablePage(AnalysisHost& host, QWidget* parent) { (void)host; return Blank(parent); }

}  // namespace tw::ui
