#include "linkbench/ToolDialog.h"

#include "linkbench/Preferences.h"
#include "platform/MessageBox.h"

namespace zwl {

namespace {
std::atomic<int> openToolWindows{0};
constexpr std::string_view kProgramErrorCaption = "Program/System Error";
}  // namespace

int CToolDialog::OpenToolWindowCount() { return openToolWindows.load(); }

CToolDialog::CToolDialog(int dialogResource, ToolWindowHost& host)
    : CAnchoredDialog(dialogResource), BackgroundProcessor(false, 1), host_(host) {
  openToolWindows.fetch_add(1);
  status_.SetChangeCallback([this] { host_.StateChanged(); });
}

CToolDialog::~CToolDialog() {
  // The worker calls this object's Work; it must have ended before the members go.
  Shutdown();
  if (counted_) openToolWindows.fetch_sub(1);  // destroyed without being closed (program exit)
  status_.SetChangeCallback({});
}

void CToolDialog::SetButtons(std::optional<std::string> startText, std::optional<bool> startEnabled,
                             std::optional<bool> printEnabled) {
  {
    std::lock_guard lock(mutex_);
    if (startText) startText_ = std::move(*startText);
    if (startEnabled) startEnabled_ = *startEnabled;
    if (printEnabled) printEnabled_ = *printEnabled;
  }
  host_.StateChanged();
}

std::string CToolDialog::StartText() const {
  std::lock_guard lock(mutex_);
  return startText_;
}

bool CToolDialog::StartEnabled() const {
  std::lock_guard lock(mutex_);
  return startEnabled_;
}

bool CToolDialog::PrintEnabled() const {
  std::lock_guard lock(mutex_);
  return printEnabled_;
}

void CToolDialog::SetStartEnabled(bool enabled) { SetButtons(std::nullopt, enabled, std::nullopt); }

bool CToolDialog::FileMenuEnabled() {
  CToolTest* test = GetTest();
  return !(test && test->State() == kTestRunning);
}

void CToolDialog::AddToRecentCombo(ComboBox& combo, std::string_view text) {
  zwl::AddToRecentCombo(combo, text, Prefs().maxRlu);
}

bool CToolDialog::OnInitDialog() {
  ResetTest();
  CToolTest* test = GetTest();
  if (!test) return false;
  SetName(test->GetToolName());
  ClearResults();
  host_.AddOpenTool(*this);
  return true;
}

void CToolDialog::ResetTest() {
  std::lock_guard run(runMutex_);
  CToolTest* test = GetTest();
  status_.SetText("Ready");
  {
    std::lock_guard lock(mutex_);
    startText_ = "&Start";
    startEnabled_ = false;
    printText_ = "&Print...";
    printEnabled_ = false;
  }
  host_.StateChanged();
  if (test) {
    test->ClearResults();
    test->SetState(kTestIdle);
  }
}

void CToolDialog::CancelStep() {
  CToolTest* test = GetTest();
  if (test) test->SetState(kTestCancelRequested);
  RequestPause();
  SetButtons(std::nullopt, false, std::nullopt);
  status_.SetText("Canceling...");
  SetButtons(std::string("Canceling..."), std::nullopt, std::nullopt);
}

void CToolDialog::StartOrCancel() {
  std::lock_guard run(runMutex_);
  CToolTest* test = GetTest();
  if (!test) {
    ResetTest();
    test = GetTest();
    if (!test) {
      host_.Messages().Show("Invalid Test Handle\r\nPlease contact technical support", "Program Error",
                            zw::mb::Ok | zw::mb::IconStop);
      return;
    }
  }
  if (test->State() == kTestIdle) {
    ReadParameters();
    test->SetState(kTestStarting);
    status_.SetText("Starting...");
    SetButtons(std::string("Starting..."), false, std::nullopt);
    if (!Start()) {
      // The worker could not start (no thread, or the worker failed): say so and let the user try
      // again instead of leaving the window at "Starting...".
      status_.SetText("Operation aborted: the test could not be started - Ready");
      test->SetState(kTestIdle);
      SetButtons(std::string("&Start"), true, std::nullopt);
    }
    return;
  }
  CancelStep();
}

void CToolDialog::RequestCancel() {
  std::lock_guard run(runMutex_);
  CToolTest* test = GetTest();
  if (test && test->State() == kTestRunning) CancelStep();
}

void CToolDialog::BeginRun() {
  std::lock_guard run(runMutex_);
  CToolTest* test = GetTest();
  if (test) {
    // A window closed while its run was starting keeps the cancel request.
    if (!closing_.load()) test->SetState(kTestRunning);
    test->NotifyStarted();
    test->SetReportFlag(true);
  }
  SetButtons(std::string("&Cancel"), true, false);
  status_.SetText("Resolving...");
}

void CToolDialog::RestoreStartButton() {
  std::lock_guard run(runMutex_);
  if (CToolTest* test = GetTest()) test->SetState(kTestIdle);
  SetButtons(std::string("&Start"), true, true);
}

void CToolDialog::EndRunCancelled() {
  std::lock_guard run(runMutex_);
  status_.SetText("Operation canceled by user - Ready");
  RestoreStartButton();
}

void CToolDialog::EndRunCompleted() {
  std::lock_guard run(runMutex_);
  status_.SetText("Operation completed - Ready");
  RestoreStartButton();
}

bool CToolDialog::Work() {
  CToolTest* test = GetTest();
  int result = kRunCancelled;
  if (!closing_.load()) {
    BeginRun();
    result = test ? RunTest() : 1;
  }
  // Ask to stop before the endings enable Start again: a Start pressed right after the ending then
  // wakes this worker for the next run instead of finding it busy.
  RequestStop();
  if (closing_.load()) {
    host_.PostCommand(kCmdDestroyWindow);
  } else {
    EndRun(result);
  }
  return true;
}

void CToolDialog::EndRun(int result) {
  // Under the run lock: a cancel pressed now either lands before the ending is chosen (and counts)
  // or finds the test idle and starts nothing it could confuse.
  std::lock_guard run(runMutex_);
  CToolTest* test = GetTest();
  // A run the user stopped ends as stopped, also when its last step finished anyway (the last
  // address answered while the cancel was pending, the names came in after it): the user saw
  // "Canceling..." and must not be told the operation completed.
  const bool stopped = result == kRunCancelled || (result == kRunCompleted && test && test->IsCancelRequested());
  if (stopped) {
    EndRunCancelled();
  } else if (result == kRunCompleted) {
    EndRunCompleted();
  } else {
    RestoreStartButton();
  }
}

void CToolDialog::OnHelp() {
  if (CToolTest* test = GetTest()) host_.ShowHelp(static_cast<int>(test->ToolNumber()));
}

bool CToolDialog::OnCommand(int command) {
  switch (command) {
    case kCmdDestroyWindow: host_.DestroyWindow(); return true;
    case kCmdBeginRun: BeginRun(); return true;
    case kCmdEndCancelled: EndRunCancelled(); return true;
    case kCmdRestoreStart: RestoreStartButton(); return true;
    case kCmdEndCompleted: EndRunCompleted(); return true;
    case kCmdProgress:
      OnProgress();
      ShowStatistics();
      return true;
    case kCmdCancelRequest: RequestCancel(); return true;
    case kCmdServiceScanChoice: OnServiceScanChoice(); return true;
    case kCmdPrint: WriteReportFile(); return true;
    case kCmdSave: SaveReportAs(); return true;
    default: return false;
  }
}

void CToolDialog::OnCancel() {
  std::lock_guard run(runMutex_);
  host_.SavePosition();
  host_.RemoveOpenTool(*this);
  if (counted_) {
    counted_ = false;
    openToolWindows.fetch_sub(1);
  }
  SetButtons(std::nullopt, false, std::nullopt);
  host_.HideWindow();
  if (CToolTest* test = GetTest()) test->SetState(kTestCancelRequested);
  closing_.store(true);
  RequestStop();
}

bool ToolWindowHost::TrayIconShown() const { return Prefs().showTrayIcon != 0; }

void CToolDialog::OnClose() {
  CToolTest* test = GetTest();
  const int stateBefore = test ? test->State() : kTestIdle;
  // A run that is starting has a worker too; it ends and posts 50001 like a running one.
  const bool running = stateBefore == kTestRunning || stateBefore == kTestStarting;
  if (OpenToolWindowCount() == (counted_ ? 1 : 0) && !host_.TrayIconShown()) host_.ProgramEnds();
  OnCancel();
  RequestCancel();
  if (OpenToolWindowCount() == 0 && !host_.TrayIconShown()) {
    host_.PostApplicationCommand(kCmdExit);
  } else if (!running) {
    host_.DestroyWindow();
  }
}

void CToolDialog::WriteReportFile(std::time_t now) {
  CToolTest* test = GetTest();
  if (!test) return;
  const std::filesystem::path folder = reportFolder_ ? *reportFolder_ : ReportFolder();
  const ReportFileResult written = WritePrintReport(*test, folder, now);
  if (!written.ok) {
    host_.Messages().Show("Failed to create file " + written.file.string(), kProgramErrorCaption,
                          zw::mb::Ok | zw::mb::IconStop);
    return;
  }
  lastReport_ = written.file;
  // The window may be gone by the time the viewer's failure is known: the message goes through
  // the application's sink, and says that the report itself was written.
  host_.OpenFile(written.file, [&messages = host_.Messages(), file = written.file](int code) {
    messages.Show(OpenFailureText(file, code) + "\r\nThe report was written to " + file.string() + ".",
                  kProgramErrorCaption, zw::mb::Ok | zw::mb::IconStop);
  });
}

void CToolDialog::SaveReportAs(std::time_t now) {
  CToolTest* test = GetTest();
  if (!test) return;
  const auto chosen = host_.AskSaveFileName();
  if (!chosen) return;
  const ReportFileResult written = WriteSavedReport(*test, *chosen, now);
  if (!written.ok) {
    host_.Messages().Show("Failed to create file " + written.file.string(), kProgramErrorCaption,
                          zw::mb::Ok | zw::mb::IconStop);
    return;
  }
  lastReport_ = written.file;
}

}  // namespace zwl
