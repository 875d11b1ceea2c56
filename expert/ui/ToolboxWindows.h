#pragma once
// The packet-level toolbox ("Sharpeye ToolBox (tm)") with its Ribbonview, and the problem,
// throughput, latency and what-if windows it opens over its selection. They paint the models of
// expert/AnalysisWindowModels.

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "expert/AnalysisWindowModels.h"
#include "expert/ui/Controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;
class QAction;

namespace tw::ui {

// The Ribbonview drawing: the rows of a Ribbon, painted in the rows' own coordinates.
class RibbonView : public QWidget {
 public:
  explicit RibbonView(QWidget* parent = nullptr);
  void SetRibbon(const Ribbon* ribbon);
  bool dlcSummary = false;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Ribbon* ribbon_ = nullptr;
};

// The bar chart the throughput and latency windows share, as an image.
QImage PaintBarChart(const BarChartData& chart, int width, int height);

class ToolboxWindow;

// The four analysis windows; each runs its analysis over the toolbox's selection when shown.
class ProblemWindowUi : public QWidget {
 public:
  ProblemWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent);
  void Run();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  QLabel *source_, *destination_;
  std::array<QLabel*, 10> lines_{};
};

class ThroughputWindowUi : public QWidget {
 public:
  ThroughputWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent);
  ~ThroughputWindowUi() override;
  void Run();
  const ThroughputWindow& Figures() const { return w_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Side;
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  BetterSpinEdit* window_;
  QCheckBox* bits_;
  ThroughputWindow w_;
  std::array<std::unique_ptr<Side>, 2> sides_{};
};

class LatencyWindowUi : public QWidget {
 public:
  LatencyWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent, std::function<void(bool forward)> whatIf);
  ~LatencyWindowUi() override;
  void Run();
  const LatencyWindow& Figures() const { return w_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Side;
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  QCheckBox* localMedia_;
  std::array<QRadioButton*, 3> measure_{};
  LatencyWindow w_;
  std::array<std::unique_ptr<Side>, 2> sides_{};
  std::function<void(bool)> whatIf_;
};

class WhatIfWindowUi : public QWidget {
 public:
  WhatIfWindowUi(TracewiseAnalysis& a, ToolboxModel& toolbox, QWidget* parent);
  // Loads the latency window's figures of one direction (a new selection or "Restore").
  void Load(const LatencyWindow& latency, bool forward);
  const WhatIfWindow& Model() const { return w_; }

 private:
  void Fill();
  TracewiseAnalysis& a_;
  ToolboxModel& toolbox_;
  WhatIfWindow w_;
  LatencyWindow latency_;
  QLabel* heading_;
  std::array<BetterSpinEdit*, 10> spins_{};
  QCheckBox* fullDuplex_;
  QTableWidget* table_;
  bool loading_ = false;
};

class ToolboxWindow : public QWidget {
 public:
  struct Openers {
    std::function<void()> problem, throughput, latency;
  };
  ToolboxWindow(TracewiseAnalysis& a, ToolboxModel& model, QWidget* parent, Openers openers);
  // Rebuilds the lists after a read or a preselection.
  void Activate();
  void Preselect(const ToolboxPreselection& p);
  // Hands the current list items and range to the analyses (GetNetDst).
  bool Select();
  std::function<void()> activated;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FillLists();
  void Redraw();
  TracewiseAnalysis& a_;
  ToolboxModel& model_;
  RibbonOptions options_;
  RibbonView* view_;
  QScrollArea* scroll_;
  QComboBox *source_, *destination_, *application_;
  QPushButton *swap_, *problem_;
  BetterSpinEdit *from_, *to_;
  std::array<QAction*, 3> scales_{};
  Openers openers_;
  bool filling_ = false;
  ToolboxPreselection pending_;
  bool hasPending_ = false;
  bool ipxLower_ = true;  // "IPX Lower by OUI"
};

}  // namespace tw::ui
