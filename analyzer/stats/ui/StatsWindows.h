#pragma once
// The statistics windows: the source, destination, dual and protocol windows (a column header
// over an owner-drawn list, the scale buttons, Packets and Items, Sort and Details), the detail
// window (a counter panel beside embedded node and protocol windows), the network window and
// the error window. Each paints its model from analyzer/stats; rows repaint on a coalesced
// timer, never once per packet.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "analyzer/stats/DetailStats.h"
#include "analyzer/stats/NetStats.h"
#include "analyzer/stats/StatViews.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "analyzer/base/ui/LayoutDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zx {

class TColumnHeader;
class OwnerDrawListView;
class TStaticNum;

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

// The detail window of one node or protocol.
class TDetailStatsView : public LayoutDialog {
 public:
  TDetailStatsView(zxCapDoc& doc, const MediaSpec& subject, QWidget* parent, const StatsWindowHost& host);
  ~TDetailStatsView() override;
  TDetailStats& Stats() { return *stats_; }
  void UpdateDisplay();
  const char* GetPlacementName() const override { return nullptr; }

 private:
  std::unique_ptr<TDetailStats> stats_;
  QLabel* fields_[8] = {};
  QTimer timer_;
};

// The network window.
class TNetworkStatsView : public LayoutDialog {
 public:
  TNetworkStatsView(std::unique_ptr<NetCounterSource> source, QWidget* parent);
  ~TNetworkStatsView() override;
  NetworkStatsModel& Model() { return model_; }
  const char* GetPlacementName() const override { return "Network Statistics Placement"; }
  void Refresh();
  void BufferReset() { model_.BufferReset(); }
  // The capture document whose cleared buffer restarts the sampling.
  void ListenTo(TDocument& doc) {
    notices_ = std::make_unique<CaptureNoticeListener>(doc, "NetworkStats", [this] { BufferReset(); });
  }

 private:
  class CountersGrid;
  class UtilGrid;
  std::unique_ptr<NetCounterSource> source_;
  NetworkStatsModel model_;
  CountersGrid* counters_ = nullptr;
  UtilGrid* util_ = nullptr;
  QPushButton* scaleButton_ = nullptr;
  QLineEdit* period_ = nullptr;
  QTimer timer_;
  std::unique_ptr<CaptureNoticeListener> notices_;  // goes first
};

// The error window.
class TErrorStatsView : public LayoutDialog {
 public:
  TErrorStatsView(std::unique_ptr<NetCounterSource> source, PktProcMgr* chain, QWidget* parent);
  ~TErrorStatsView() override;
  ErrorStatsModel& Model() { return model_; }
  const char* GetPlacementName() const override { return "Error Statistics Placement"; }
  void Refresh();
  void ClearCounters();
  // The capture document whose cleared buffer zeroes the counters.
  void ListenTo(TDocument& doc) {
    notices_ = std::make_unique<CaptureNoticeListener>(doc, "ErrorStats", [this] { ClearCounters(); });
  }

 private:
  class Grid;
  std::unique_ptr<NetCounterSource> source_;
  ErrorStatsModel model_;
  Grid* grid_ = nullptr;
  QPushButton* scaleButton_ = nullptr;
  QTimer timer_;
  std::unique_ptr<CaptureNoticeListener> notices_;  // goes first
};

// The Statistics menu's windows for one capture document: finds or makes the node and protocol
// documents (a document goes with its last window), and opens each window in a child frame.
class StatsWindows {
 public:
  // `frame` puts a window into a child frame of the main window (with its model as the view
  // when it has one) and returns the frame; `mainWindow` parents the dialogs.
  struct Hooks {
    std::function<QWidget*(QWidget* window, TView* view, int iconId, const char* placement)> frame;
    std::function<QWidget*()> mainWindow;
    std::function<bool()> appClosing;
  };
  explicit StatsWindows(Hooks hooks);
  ~StatsWindows();

  // Commands 1500-1505 and 1507 (the summary window) on the capture document. A window of that
  // kind on that document that is still open is brought to the front instead of a second one.
  QWidget* Open(int command, zxCapDoc& doc);
  // Opens a detail window on a row's value.
  QWidget* OpenDetails(zxCapDoc& doc, const MediaSpec& subject);

 private:
  class Docs;
  QWidget* OpenNew(int command, zxCapDoc& doc);
  QWidget* Framed(QWidget* window, TView* view, int icon, const char* placement);
  Hooks hooks_;
  std::unique_ptr<Docs> docs_;
  // The open window (its frame) of each command and capture document.
  std::map<std::pair<int, const zxCapDoc*>, QPointer<QWidget>> open_;
};

}  // namespace zx
