#pragma once
// The Qt tool window: a modeless dialog that paints the state of its CToolDialog logic (status,
// Start/Cancel, Print) and the models its test's worker writes (result list, result text, figures),
// and routes the buttons, menus and posted commands back. Each tool fills the window with its own
// controls through a ToolForm (ToolWindows.cpp); the worker never touches a widget.

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkbench/ToolDialog.h"
#include "linkbench/ToolViews.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QFormLayout;

namespace zwl::ui {

class LinkbenchApp;
class ToolWindow;

// Greys or enables a window's Start and Print buttons together, keeping the keyboard focus on
// Start across a run. Greying the button that has the focus makes Qt move the focus on to the next
// control that takes it: Print, or Help when Print is greyed too (also when Print greys later,
// while Start is still grey). Once Start is enabled again the focus comes back to it, unless the
// user has put it somewhere else meanwhile.
class StartFocusKeeper {
 public:
  void Apply(QWidget& window, QPushButton& start, QPushButton& print, bool startEnabled, bool printEnabled);

 private:
  bool startLostFocus_ = false;         // Start had the focus when it was greyed
  QPointer<QWidget> focusWhileGreyed_;  // where Qt has moved it since
};

// What a tool adds to the generic window.
struct ToolForm {
  std::function<CToolTest*()> test;
  std::function<void()> readParameters;  // GUI thread, at Start
  std::function<int()> run;              // worker thread
  std::function<void()> clearResults;    // the window's own result controls
  std::function<void()> refresh;         // GUI thread: figures beyond the shared ones
  std::function<void()> onProgress;      // command 50006
  std::function<void()> onChoice;        // command 50008
  std::function<bool()> startAllowed;    // Start enabling from the parameters
  std::shared_ptr<void> keep;            // the tool's own objects (test, resolver ...)
};

class ToolWindow final : public QDialog, public ToolWindowHost {
 public:
  // The size a tool window opens with, and its smallest.
  static constexpr int kOpeningWidth = 620;
  static constexpr int kOpeningHeight = 460;

  ToolWindow(LinkbenchApp& app, int tool);
  ~ToolWindow() override;

  int Tool() const { return tool_; }
  CToolDialog& Logic();

  // Building blocks for the tools' forms.
  QFormLayout* Form() { return form_; }
  QComboBox* AddCombo(const QString& label, const std::vector<std::string>& recent);
  QLineEdit* AddEdit(const QString& label, const QString& text, bool digitsOnly);
  QTableWidget* AddList(const QStringList& headers, ListView& model);
  QPlainTextEdit* AddTextResult(TextField& model);
  QLabel* AddFigure(const QString& label, TextControl& model);
  QProgressBar* AddProgress();
  QVBoxLayout* Extra() { return extra_; }
  void SetForm(ToolForm form);
  // Re-evaluates Start enabling (edits call it).
  void ParametersChanged();
  // Repaints soon (any thread).
  void ScheduleRefresh();

  TextField& StatusModel();

  // ToolWindowHost.
  void PostCommand(int command) override;
  void PostApplicationCommand(int command) override;
  bool TrayIconShown() const override;
  void StateChanged() override { ScheduleRefresh(); }
  void HideWindow() override;
  void DestroyWindow() override;
  void SavePosition() override;
  void ProgramEnds() override;
  void AddOpenTool(CToolDialog& window) override;
  void RemoveOpenTool(CToolDialog& window) override;
  zw::MessageSink& Messages() override;
  void OpenFile(const std::filesystem::path& file, std::function<void(int code)> failed) override;
  std::optional<std::filesystem::path> AskSaveFileName() override;
  void ShowHelp(int topic) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  class ToolLogic;
  void Refresh();
  // Widens the columns of a result list to their texts and headings.
  static void FitColumns(QTableWidget& table);
  void BuildMenus();

  LinkbenchApp& app_;
  int tool_;
  std::unique_ptr<ToolLogic> logic_;
  ToolForm form_data_;
  QFormLayout* form_ = nullptr;
  QVBoxLayout* extra_ = nullptr;
  QLineEdit* status_ = nullptr;
  QPointer<QWidget> lastText_;  // the text field of this window that had the focus last
  QPushButton* start_ = nullptr;
  StartFocusKeeper startFocus_;
  QPushButton* print_ = nullptr;
  std::vector<std::pair<QTableWidget*, ListView*>> lists_;
  std::vector<std::pair<QPlainTextEdit*, TextField*>> texts_;
  std::vector<std::pair<QLabel*, TextControl*>> figures_;
  std::atomic<bool> refreshQueued_{false};
  bool destroyed_ = false;
  bool shownOnce_ = false;
};

// Builds the window of tool 1..10 (null for another number).
ToolWindow* CreateToolWindow(LinkbenchApp& app, int tool);

}  // namespace zwl::ui
