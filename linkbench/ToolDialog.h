#pragma once
// CToolDialog: the logic of a tool window, kept without any window. It owns the run-state rules
// of Start/Cancel, the status text, the Start and Print buttons' texts and states, the endings of
// a run, the posted commands 50001..50008, closing during a run, Print and Save of the result
// file and the recent combos. It is the window's worker too (a BackgroundProcessor): Work runs the
// test and ends with one of the endings.
//
// The window layer implements ToolWindowHost (queueing commands to the GUI thread, hiding and
// destroying the window, message boxes, opening files) and paints the state it reads from here.
// The worker calls BeginRun and the endings directly; they only change this object's state under
// its lock and tell the host to repaint, so the GUI thread never waits for the worker for longer
// than such a step. The host's StateChanged must therefore only queue a repaint, never block.

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "linkbench/AnchoredDialog.h"
#include "linkbench/BackgroundProcessor.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ToolViews.h"

namespace zw {
class MessageSink;
}

namespace zwl {

class CToolDialog;

// What the window layer does for a tool window.
class ToolWindowHost {
 public:
  virtual ~ToolWindowHost() = default;
  // Queues a command to the tool window; the GUI thread later calls CToolDialog::OnCommand.
  virtual void PostCommand(int command) = 0;
  // Queues a command to the application (57665 Exit).
  virtual void PostApplicationCommand(int command) = 0;
  // The window's texts or button states changed; may be called on any thread.
  virtual void StateChanged() {}
  virtual void HideWindow() = 0;
  // Destroys the window; the window object then deletes this CToolDialog.
  virtual void DestroyWindow() = 0;
  virtual void SavePosition() {}
  // Closing this window is about to end the program (the last tool window, no tray icon): a save
  // that fails from now on (the window's place) is told once, by the exit, as lost, not as kept
  // for a later save that never comes.
  virtual void ProgramEnds() {}
  // Whether the program shows its tray icon: the preference asks for it, but a desktop without a
  // tray has none, and then closing the last tool window must end the program.
  virtual bool TrayIconShown() const;
  // The application's list of open tool windows.
  virtual void AddOpenTool(CToolDialog& window) = 0;
  virtual void RemoveOpenTool(CToolDialog& window) = 0;
  virtual zw::MessageSink& Messages() = 0;
  // Opens a file with the desktop's default viewer. When no viewer took it, `failed` runs, on the
  // GUI thread and possibly after this returned, with one of the codes of ShellExecuteErrorText;
  // it must hold nothing that may go before the application does.
  virtual void OpenFile(const std::filesystem::path& file, std::function<void(int code)> failed) = 0;
  // The save-file dialog (default extension "txt", initial name "*.txt", filter "Text file
  // (*.txt)", asking before overwriting); nullopt when cancelled.
  virtual std::optional<std::filesystem::path> AskSaveFileName() = 0;
  // The help topic of a tool.
  virtual void ShowHelp(int /*topic*/) {}
};

class CToolDialog : public CAnchoredDialog, public BackgroundProcessor, public CommandTarget {
 public:
  CToolDialog(int dialogResource, ToolWindowHost& host);
  ~CToolDialog() override;

  // Slots of the tool windows.
  virtual void ReadParameters() = 0;       // move the control values into the test
  virtual CToolTest* GetTest() = 0;        // the embedded test
  virtual void ClearResults() {}           // empty the result controls
  virtual void ResultHook(int /*value*/) {}
  virtual void ShowStatistics() {}
  virtual void OnProgress() {}
  virtual void AddToRecentCombo(ComboBox& combo, std::string_view text);
  // The concrete window's part of Work: run its test with this window, the status and the result
  // list, and return the test's result (0, positive, -1).
  virtual int RunTest() = 0;
  // Command 50008 (the Service Scanner's chosen port).
  virtual void OnServiceScanChoice() {}

  // Framework half of the window's initialisation: ResetTest; false without a test; the worker's
  // name = the tool name; ClearResults; the window joins the open tool windows.
  bool OnInitDialog();
  void ResetTest();
  // Start button and Enter.
  void StartOrCancel();
  // 50002 and the worker's first step.
  void BeginRun();
  void EndRunCompleted();    // 50005
  void EndRunCancelled();    // 50003
  void RestoreStartButton(); // 50004
  void RequestCancel();      // 50007
  // Help (F1 and the Help button 1038): the help topic of the tool number.
  void OnHelp();
  // Handles a posted command on the GUI thread; false for an unknown one.
  bool OnCommand(int command);
  // CommandTarget: the worker's posts go to the host's queue.
  void PostCommand(int command) override { host_.PostCommand(command); }

  // Esc, and the first step of closing.
  void OnCancel();
  // The close box.
  void OnClose();

  // Print (40001 and the Print button): the result file in ReportFolder() (or the folder set by
  // SetReportFolder), then opened.
  void WriteReportFile(std::time_t now = std::time(nullptr));
  // Save (57603).
  void SaveReportAs(std::time_t now = std::time(nullptr));
  void SetReportFolder(std::filesystem::path folder) { reportFolder_ = std::move(folder); }
  const std::optional<std::filesystem::path>& LastReportFile() const { return lastReport_; }

  // The window's visible state.
  TextField& Status() { return status_; }
  std::string StatusText() const { return status_.Text(); }
  std::string StartText() const;
  bool StartEnabled() const;
  bool PrintEnabled() const;
  bool Closing() const { return closing_.load(); }
  // Exit and Print of the File popup are greyed while the test runs.
  bool FileMenuEnabled();
  // The concrete window enables Start when its parameters are complete.
  void SetStartEnabled(bool enabled);

  // The program-wide count of open tool windows.
  static int OpenToolWindowCount();

 protected:
  bool Work() override;
  ToolWindowHost& Host() { return host_; }

 private:
  // The ending of a run by its result (0, -1, positive) and whether the user asked it to stop.
  void EndRun(int result);
  void SetButtons(std::optional<std::string> startText, std::optional<bool> startEnabled,
                  std::optional<bool> printEnabled);
  void CancelStep();

  ToolWindowHost& host_;
  TextField status_;
  // Serialises the run-state steps of the GUI thread (start, cancel, close) with the worker's
  // start step and endings, as the window's message queue did: a cancel can then never land
  // between an ending's texts, nor leave the test in state 3 after the run has ended.
  std::recursive_mutex runMutex_;
  mutable std::mutex mutex_;
  std::string startText_ = "&Start";
  bool startEnabled_ = false;
  std::string printText_ = "&Print...";
  bool printEnabled_ = false;
  std::atomic<bool> closing_{false};
  bool counted_ = true;
  std::optional<std::filesystem::path> reportFolder_;
  std::optional<std::filesystem::path> lastReport_;
};

}  // namespace zwl
