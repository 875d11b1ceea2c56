#pragma once
// The source, destination, dual and protocol windows: a column header over an owner-drawn list,
// the scale buttons, Packets and Items, Sort and Details. Each paints its model from
// analyzer/stats; rows repaint on a coalesced timer, never once per packet.
#include <functional>
#include <memory>

#include "analyzer/stats/StatViews.h"

#include <QTimer>
#include <QWidget>

#include "analyzer/base/ui/LayoutDialog.h"

class QLabel;
class QPushButton;

namespace zx {

class TColumnHeader;
class OwnerDrawListView;

// What the windows ask of the program: dialogs and new windows.
struct StatsWindowHost {
  std::function<void(const MediaSpec& subject)> openDetails;
  std::function<bool()> appClosing;
};

// A source, destination, dual or protocol window over its model (owned).
class TStatView : public TDialogView {
 public:
  TStatView(std::unique_ptr<TStatViewModel> model, QWidget* parent, const StatsWindowHost& host);
  ~TStatView() override;

  TStatViewModel& Model() { return *model_; }
  const char* GetPlacementName() const override { return model_->GetPlacementName(); }
  bool CanClose() override { return model_->CanClose(); }
  QWidget* List() const;
  TColumnHeader* Header() const { return header_; }
  // Paints what changed since the last call (the timer calls it).
  void Update();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildColumns();
  void FitBarColumn();
  void ContextMenu(const QPoint& at);

  std::unique_ptr<TStatViewModel> model_;
  StatsWindowHost host_;
  TColumnHeader* header_ = nullptr;
  OwnerDrawListView* list_ = nullptr;
  QPushButton* scaleButton_ = nullptr;
  QLabel* packets_ = nullptr;
  QLabel* items_ = nullptr;
  QTimer timer_;
  bool dirty_ = true;
};
}  // namespace zx
