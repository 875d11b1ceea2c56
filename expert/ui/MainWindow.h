#pragma once
// Tracewise's main window: the File Summary page and the expert and chart pages, the menus and
// toolbar that open traces and the analysis windows, the tip panel and the status bar.

#include <QMainWindow>
#include <functional>
#include <array>
#include <memory>
#include <vector>

#include "expert/decode/FrameDecoder.h"
#include "expert/shell/MainShell.h"
#include "expert/ui/AnalysisWindows.h"

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QTabWidget;

namespace tw::ui {

class ProgressWindow;

// The Open dialog of File > Open, starting in `folder`: the trace formats as filters, and in its
// Type column the formats' own names for files of their extensions (the desktop's type database
// knows some of those extensions as other programs' files).
std::unique_ptr<QFileDialog> MakeOpenTraceDialog(QWidget* parent, const QString& folder);

class MainWindow : public QMainWindow {
 public:
  MainWindow(TracewiseAnalysis& analysis, zw::SettingsStore& settings, zw::MessageSink& messages,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Opens and reads a trace (File > Open, the recent list, the command line, a drop). Returns
  // false when the trace was not read.
  bool OpenTrace(const QString& path);
  void CloseTrace();
  bool Reading() const noexcept { return reading_; }

  ShellSettings& Settings() { return shell_; }
  AnalysisHost& Host() { return host_; }
  QTabWidget* Pages() const { return pages_; }
  ProgressWindow* Progress() const { return progress_; }
  // Every page, in order (the summary page, the expert pages, the charts, the protocol table).
  const std::vector<ExpertPage>& PageList() const { return pageList_; }
  // Stores the window's layout and the shell's settings in one save; false when it failed.
  bool SaveState();
  // Called once pages need refilling (after a read and a bandwidth change).
  void RefreshPages();
  // Tests: the Open dialog is replaced by this when set; printing goes to this printer when set.
  std::function<QString()> chooseFile;
  QPrinter* printerForTests = nullptr;
  // Tests: names the PDF file printing goes to when no printer is installed (else a dialog).
  std::function<QString()> choosePdfFile;
  // The guide Help Topics opens (empty: tracewise.md beside the program).
  QString helpFile;
  // The header line of printed pages: the format's name, " File " and the trace's full path.
  QString PrintHeaderText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void BuildPages();
  void OpenFromDialog();
  void OpenRecent(int index);
  void UpdateRecentMenu();
  void EnableOptions(bool loaded);
  void SetMenusEnabled(bool enabled);
  void PageChanged();
  void SetTips(const TipSet& tips);
  void ShowAnalysis(AnalysisWindow window);
  void SetBandwidth(int index);
  void ShowChartProperties();
  void Print();
  void ShowHelpTopics();
  void RestoreLayout();

  TracewiseAnalysis& analysis_;
  zw::SettingsStore& store_;
  zw::MessageSink& messages_;
  ShellSettings shell_;
  AnalysisHost host_;
  FrameDecoder decoder_;
  bool reading_ = false;
  bool loaded_ = false;
  TipSet tips_;

  QTabWidget* pages_ = nullptr;
  std::vector<ExpertPage> pageList_;
  QPlainTextEdit* tipPanel_ = nullptr;
  std::array<QLabel*, 3> status_{};
  ProgressWindow* progress_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* optionsMenu_ = nullptr;
  QMenu* windowsMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* printAction_ = nullptr;
  QAction* copyAction_ = nullptr;
  QAction* selectAllAction_ = nullptr;
  QAction* tipAction_ = nullptr;
  QMenu* bandwidthMenu_ = nullptr;
  std::array<QAction*, 3> bandwidth_{};
  std::array<QAction*, RecentFiles::kEntries> recent_{};
  std::vector<QAction*> analysisActions_;
};

}  // namespace tw::ui
