// Stand-ins until the analysis windows are in: each says plainly that it is not there yet.

#include "expert/ui/AnalysisWindows.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "expert/Model.h"
#include "platform/MessageBox.h"

namespace tw::ui {

std::string_view AnalysisWindowTitle(AnalysisWindow window) {
  switch (window) {
    case AnalysisWindow::StationStatistics: return "Station Statistics";
    case AnalysisWindow::NetworkStatistics: return "Network Statistics";
    case AnalysisWindow::Toolbox: return "Packet-Level Toolbox";
    case AnalysisWindow::ProblemAnalysis: return "Problem Analysis";
    case AnalysisWindow::ThroughputAnalysis: return "Throughput Analysis";
    case AnalysisWindow::LatencyAnalysis: return "Latency Analysis";
    case AnalysisWindow::WhatIfAnalysis: return "What-If Analysis";
  }
  return "";
}

void ShowAnalysisWindow(AnalysisHost& host, AnalysisWindow window) {
  host.messages.Show("The " + std::string(AnalysisWindowTitle(window)) + " window is not available yet.", "Tracewise",
                     zw::mb::Ok | zw::mb::IconInformation);
}

void CloseAnalysisWindows(AnalysisHost& host) { (void)host; }

std::vector<QWidget*> VisibleAnalysisWindows() { return {}; }

namespace {

ExpertPage PlaceholderPage(QWidget* parent, const char* text, TipSet tips) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  auto* label = new QLabel(QString::fromUtf8(text), w);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  ExpertPage page;
  page.widget = w;
  page.tips = [tips] { return tips; };
  return page;
}

}  // namespace

ExpertPage MakeClientServerPage(AnalysisHost& host, QWidget* parent) {
  (void)host;
  return PlaceholderPage(parent, "The client/server expert page is not available yet.", {2, 3, 4, 5, 6, 7, 8, 29});
}

ExpertPage MakeDlcErrorPage(AnalysisHost& host, QWidget* parent) {
  ExpertPage page = PlaceholderPage(parent, "The DLC error expert page is not available yet.", {});
  page.tips = [&host] { return host.analysis.topology == kTokenRing ? TipSet{32} : TipSet{13, 32}; };
  return page;
}

}  // namespace tw::ui
