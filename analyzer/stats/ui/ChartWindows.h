#pragma once
// The chart windows: the packet size chart (a pie or bar of the length classes) and the traffic
// history chart (utilisation, packets or bytes per second over the last cycle of samples). Each
// paints its processor from analyzer/stats through a chart of the chart layer, has a tool box,
// an options sheet, and answers Save Statistics, Copy and Print.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/stats/HistoryStats.h"
#include "analyzer/stats/SizeStats.h"
#include "analyzer/stats/ui/ChartOptionsSheet.h"

class QAction;
class QComboBox;
class QPrinter;
class QToolBar;

namespace zw {
class ChartWidget;
}

namespace zx {

class zxCapDoc;

// What a chart window asks of the program.
struct ChartWindowHost {
  // The help contents; none hides the sheets' Help button.
  std::function<void()> help;
  // The application's printer; null (or no function) prints nothing.
  std::function<QPrinter*()> printer;
  // The board's link speed in bit/s, none without a board (the history chart).
  std::function<std::optional<std::uint64_t>()> linkSpeed;
  // Whether the document is capturing (the history chart's timer closes ended samples then).
  std::function<bool()> capturing;
  // The save dialog: the chosen file and its kind (2 CSV, else text); none when cancelled. The
  // statistics save dialog unless replaced.
  std::function<std::optional<std::pair<std::filesystem::path, int>>()> askSavePath;
  // A failure message; a message box unless replaced.
  std::function<void(const std::string&)> showError;
  // Whether to show the print dialog before printing (tests print without it).
  bool printDialog = true;
};

// A sample's start in the user's locale: the short date, a blank, the time with seconds.
std::string LocaleTimeText(const std::tm& wallClock);

// What both chart windows share: the chart, the tool box, the timer, and the commands Save
// Statistics, Copy, Print, Properties and Pause with their enablers.
class ChartStatsWindow : public LayoutDialog, public CommandTarget {
 public:
  zw::ChartWidget* Chart() const;
  QToolBar* Tools() const { return tools_; }
  const QTimer& Timer() const { return timer_; }
  int GetPrintPageCount() override { return 1; }
  bool DoCommand(int id) override { return commands_.DoCommand(id); }
  bool QueryCommand(int id, CommandState& state) override { return commands_.QueryCommand(id, state); }

 protected:
  ChartStatsWindow(QWidget* parent, int resourceId, ChartWindowHost host, const char* title);
  ~ChartStatsWindow() override;

  // What the window's processor answers.
  virtual bool CanSave() const = 0;
  virtual std::string SaveText(StatsSeparator separator, const std::tm& now) const = 0;
  virtual void CopyChart() = 0;
  virtual bool Paused() const = 0;
  virtual void TogglePause() = 0;
  virtual void RunProperties() = 0;

  // The shared commands, and the tool box buttons for the chart types (`types`: command, text,
  // picture, type byte), Properties and Pause.
  struct TypeButton {
    int id;
    const char* text;
    ChartPicture picture;
    std::uint32_t type;
    std::function<void()> show;
  };
  void InstallCommands(const std::vector<TypeButton>& types, int propertiesId, int pauseId,
                       std::function<std::uint32_t()> chartType);
  void RefreshTools();

  ChartWindowHost host_;
  std::unique_ptr<zw::Chart> chart_;
  QToolBar* tools_ = nullptr;
  QTimer timer_;
  CommandTable commands_;

 private:
  const char* title_;
};

class TSizeStatsView : public ChartStatsWindow {
 public:
  TSizeStatsView(PktProcMgr* chain, const Edition& edition, QWidget* parent, ChartWindowHost host = {});
  ~TSizeStatsView() override;

  TSizeStats& Stats() { return stats_; }
  const char* GetPlacementName() const override { return "Size Stats Placement"; }
  // The options sheet (not yet shown); Properties runs it modally.
  std::unique_ptr<ChartOptionsSheet<SizeChartSettings>> MakeOptionsSheet();
  void ApplySettings(const SizeChartSettings& settings);
  // The timer tick.
  void Tick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool CanSave() const override { return stats_.CanSave(); }
  std::string SaveText(StatsSeparator separator, const std::tm& now) const override {
    return stats_.SaveText(edition_, separator, now);
  }
  void CopyChart() override { stats_.Copy(); }
  bool Paused() const override { return stats_.Paused(); }
  void TogglePause() override { stats_.TogglePause(); }
  void RunProperties() override { MakeOptionsSheet()->exec(); }

 private:
  const Edition& edition_;
  TSizeStats stats_;
};

class THistoryStatsView : public ChartStatsWindow {
 public:
  THistoryStatsView(PktProcMgr* chain, const Edition& edition, QWidget* parent, ChartWindowHost host = {});
  ~THistoryStatsView() override;

  THistoryStats& Stats() { return *stats_; }
  QComboBox* Units() const { return units_; }
  const char* GetPlacementName() const override { return "History Stats Placement"; }
  std::unique_ptr<ChartOptionsSheet<HistoryChartSettings>> MakeOptionsSheet();
  void ApplySettings(const HistoryChartSettings& settings);
  void Tick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool CanSave() const override { return stats_->CanSave(); }
  std::string SaveText(StatsSeparator separator, const std::tm& now) const override {
    return stats_->SaveText(separator, now);
  }
  void CopyChart() override { stats_->Copy(); }
  bool Paused() const override { return stats_->Paused(); }
  void TogglePause() override { stats_->TogglePause(); }
  void RunProperties() override { MakeOptionsSheet()->exec(); }

 private:
  std::unique_ptr<THistoryStats> stats_;
  QComboBox* units_ = nullptr;
};

// The Statistics menu's Size and History commands: at most one window of each; a second command
// brings the open one to the top.
class ChartWindows {
 public:
  struct Hooks {
    // Puts a window into a child frame of the main window and returns the frame.
    std::function<QWidget*(QWidget* window, int iconId, const char* placement)> frame;
    std::function<void()> help;
    std::function<QPrinter*()> printer;
  };
  explicit ChartWindows(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Commands 1506 (size) and 1508 (history) over the capture document's processor chain.
  QWidget* Open(int command, zxCapDoc& doc);
  QWidget* SizeWindow() const { return size_; }
  QWidget* HistoryWindow() const { return history_; }

 private:
  Hooks hooks_;
  QPointer<QWidget> size_;
  QPointer<QWidget> history_;
};

}  // namespace zx
