#pragma once
// The station and network statistics windows: a "Peer Map" page (the map with its
// identification, destination and colour keys) and a "Statistics" page (the grid with sorting,
// copying and Select Stations). Both paint the models of expert/PeerStats.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "expert/analysis/PeerStats.h"
#include "expert/analysis/ServerGrid.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QTabWidget;
class QButtonGroup;
class QPushButton;

namespace tw::ui {

class SuperStringGrid;

// Text measured in the map's label font.
class QtTextMetrics : public TextMetrics {
 public:
  int Height(int pointSize) const override;
  int Width(std::string_view text, int pointSize) const override;
};

// The drawing box of a peer map: asks for the picture of its size and paints it.
class PeerMapView : public QWidget {
 public:
  explicit PeerMapView(QWidget* parent = nullptr);
  std::function<PeerMapPicture(int width, int height)> picture;
  std::function<void(const MapLabel& label, QPoint globalPos)> rightClick;
  const PeerMapPicture& last() const { return last_; }
  // Redraws the label of a station in the highlight colour (while its menu is open) or normally.
  void Highlight(const std::string& key) {
    highlighted_ = key;
    repaint();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  PeerMapPicture last_;
  std::string highlighted_;
};

// What the two windows share: the pages, keys, buttons and their wiring.
class PeerStatsWindow : public QWidget {
 public:
  PeerStatsWindow(TracewiseAnalysis& analysis, QWidget* parent, const char* identificationTitle,
                  std::vector<const char*> identifications, const char* showOuiMap, const char* showOuiGrid);
  // Rebuilds the window when a trace was read since the last time (the refill flag).
  virtual void Activate() = 0;
  PeerMapView& Map() { return *map_; }
  SuperStringGrid& Grid() { return *grid_; }
  QTabWidget& Pages() { return *pages_; }
  std::function<void()> activated;  // the window's tips
  std::function<void()> closed;

 protected:
  virtual StatsGrid& Stats() = 0;
  virtual PeerMapPicture Picture(int width, int height) = 0;
  virtual void KeyClicked(int key, bool on) = 0;
  virtual void KeyCommand(int command) = 0;  // 0 On, 1 Off, 2 Invert, 3 re-apply
  virtual void IdentificationChanged(int index) = 0;
  virtual void DestinationChanged(int index) = 0;
  virtual void MapLabelsChanged(bool smartNames, bool showOui) = 0;
  virtual void GridLabelsChanged(bool smartNames, bool showOui) = 0;
  virtual void SelectStations(const std::vector<std::string>& chosen) = 0;
  virtual int LabelColumn() const = 0;

  void ShowGrid();                 // the model's grid into the view
  void SyncKeys();                 // the key boxes from a fresh picture
  void ShowStatisticsRow(int row);  // highlight, scroll, page
  // The window's minimum size: `least`, or larger where the pages need more for every caption,
  // key and option to show whole (the options shown change with the mode and the trace).
  void FitMinimumSize();
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

  TracewiseAnalysis& a_;
  QTabWidget* pages_;
  PeerMapView* map_;
  SuperStringGrid* grid_;
  QButtonGroup* identification_;
  QButtonGroup* destination_;
  QWidget* keyGroup_;
  QScrollArea* optionsColumn_ = nullptr;  // the options beside the map, as wide as they are
  std::array<QCheckBox*, 14> keys_{};
  QCheckBox* mapSmartNames_;
  QCheckBox* mapShowOui_;
  QCheckBox* gridSmartNames_;
  QCheckBox* gridShowOui_;
  bool lastDescending_ = false;
  bool syncing_ = false;
  QSize least_{300, 250};

 private:
  void Sort(bool descending);
  void RunSelectStations();
};

// What the station and network windows do alike: the map, keys, labels and grid of their own model.
template <typename ModelT>
class PeerStatsWindowOver : public PeerStatsWindow {
 public:
  using PeerStatsWindow::PeerStatsWindow;
  ModelT& Model() { return model_; }

 protected:
  StatsGrid& Stats() override { return model_.grid(); }
  PeerMapPicture Picture(int width, int height) override { return model_.Paint(a_, width, height, metrics_); }
  void KeyClicked(int key, bool on) override { model_.SetKey(a_, key, on); }
  void KeyCommand(int command) override {
    model_.ApplyKeys(a_, static_cast<typename ModelT::KeyCommand>(command));
  }
  void DestinationChanged(int index) override { model_.destination = static_cast<DestinationFilter>(index); }
  void MapLabelsChanged(bool smartNames, bool showOui) override { model_.mapLabels = {smartNames, showOui}; }
  void GridLabelsChanged(bool smartNames, bool showOui) override { model_.UpdateLabels(a_, {smartNames, showOui}); }
  void SelectStations(const std::vector<std::string>& chosen) override { model_.SelectStations(a_, chosen); }
  int LabelColumn() const override { return model_.order().gridColumn[0]; }

  ModelT model_;
  QtTextMetrics metrics_;
};

class StationStatsWindow : public PeerStatsWindowOver<StationStatsModel> {
 public:
  StationStatsWindow(TracewiseAnalysis& analysis, QWidget* parent);
  void Activate() override;

 protected:
  void IdentificationChanged(int index) override;

 private:
  void RightClick(const MapLabel& label, QPoint at);
};

class NetworkStatsWindow : public PeerStatsWindowOver<NetworkStatsModel> {
 public:
  // `openToolbox` shows the toolbox preselected with the station's texts.
  NetworkStatsWindow(TracewiseAnalysis& analysis, QWidget* parent,
                     std::function<void(const ToolboxPreselection&)> openToolbox);
  void Activate() override;

 protected:
  void IdentificationChanged(int index) override;

 private:
  void RightClick(const MapLabel& label, QPoint at);
  std::function<void(const ToolboxPreselection&)> openToolbox_;
};

// The ColumnOrder of a window's section in the program's INI file, or "" when there is none.
std::string ColumnOrderSetting(const char* section);

// QColor of a map colour.
QColor MapQColor(MapColour c);

}  // namespace tw::ui
