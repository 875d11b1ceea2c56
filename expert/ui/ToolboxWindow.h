#pragma once
// The packet-level toolbox ("Sharpeye ToolBox (tm)"); it opens the problem, throughput and
// latency windows over its selection.

#include <QWidget>
#include <array>
#include <functional>

#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/ui/Controls.h"

class QAction;
class QComboBox;
class QPushButton;
class QScrollArea;

namespace tw::ui {

class RibbonView;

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
