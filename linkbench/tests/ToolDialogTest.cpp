// The tool window's run logic: Start/Cancel, the endings, closing during a run, Print and Save,
// and restarts that must never be lost.
#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "linkbench/Preferences.h"
#include "linkbench/ToolDialog.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class FakeHost : public ToolWindowHost {
 public:
  void PostCommand(int command) override {
    std::lock_guard lock(mutex);
    posted.push_back(command);
  }
  void PostApplicationCommand(int command) override { appPosted.push_back(command); }
  bool TrayIconShown() const override { return tray ? *tray : ToolWindowHost::TrayIconShown(); }
  std::optional<bool> tray;  // unset: as the preference says
  void HideWindow() override { ++hidden; }
  void DestroyWindow() override { ++destroyed; }
  void AddOpenTool(CToolDialog&) override { ++openTools; }
  void RemoveOpenTool(CToolDialog&) override { --openTools; }
  zw::MessageSink& Messages() override { return messages; }
  void OpenFile(const std::filesystem::path& file, std::function<void(int code)> failed) override {
    opened.push_back(file);
    if (openResult <= 32) failed(openResult);
  }
  std::optional<std::filesystem::path> AskSaveFileName() override { return saveAs; }
  void ShowHelp(int topic) override { helpTopics.push_back(topic); }

  std::vector<int> Posted() {
    std::lock_guard lock(mutex);
    return posted;
  }

  std::mutex mutex;
  std::vector<int> posted;
  std::vector<int> appPosted;
  int hidden = 0;
  int destroyed = 0;
  int openTools = 0;
  zw::RecordingMessageSink messages;
  std::vector<std::filesystem::path> opened;
  int openResult = 42;
  std::optional<std::filesystem::path> saveAs;
  std::vector<int> helpTopics;
};

class PlainTest : public CToolTest {
 public:
  PlainTest() : CToolTest(2) {}
  std::string GetToolName() const override { return "Ping Scan"; }
  void ClearResults() override { ++clears; }
  void WriteParameters(std::ostream& f) const override { f << "Parameters \n"; }
  int clears = 0;
};

class FakeDialog : public CToolDialog {
 public:
  explicit FakeDialog(FakeHost& host) : CToolDialog(502, host) {}
  ~FakeDialog() override { Shutdown(); }
  void ReadParameters() override { ++reads; }
  CToolTest* GetTest() override { return hasTest ? &test : nullptr; }
  int RunTest() override {
    ++runs;
    return run ? run(*this) : kRunCompleted;
  }
  PlainTest test;
  bool hasTest = true;
  std::function<int(FakeDialog&)> run;
  std::atomic<int> runs{0};
  int reads = 0;
};

// A run that waits for the cancel request.
int RunUntilCancelled(FakeDialog& d) {
  while (!d.test.IsCancelRequested()) std::this_thread::sleep_for(1ms);
  return kRunCancelled;
}

bool Idle(FakeDialog& d) {
  return d.test.State() == kTestIdle && d.StartText() == "&Start" && d.StartEnabled();
}

TEST(LinkbenchToolDialog, InitialisationResetsTheWindow) {
  FakeHost host;
  FakeDialog dialog(host);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.Name(), "Ping Scan");
  EXPECT_EQ(dialog.StatusText(), "Ready");
  EXPECT_EQ(dialog.StartText(), "&Start");
  EXPECT_FALSE(dialog.StartEnabled());
  EXPECT_FALSE(dialog.PrintEnabled());
  EXPECT_EQ(host.openTools, 1);
  EXPECT_GE(dialog.test.clears, 1);
  dialog.OnHelp();
  EXPECT_EQ(host.helpTopics, (std::vector<int>{2}));

  FakeDialog noTest(host);
  noTest.hasTest = false;
  EXPECT_FALSE(noTest.OnInitDialog());
  noTest.StartOrCancel();
  ASSERT_EQ(host.messages.shown().size(), 1u);
  EXPECT_EQ(host.messages.shown()[0].text, "Invalid Test Handle\r\nPlease contact technical support");
  EXPECT_EQ(host.messages.shown()[0].caption, "Program Error");
}

TEST(LinkbenchToolDialog, EndingsByRunResult) {
  struct Case {
    int result;
    bool cancelPressed;  // the user pressed Cancel while the run went on, and it ended anyway
    std::string status;  // after the run
  };
  const Case cases[] = {
      {kRunCompleted, false, "Operation completed - Ready"},
      {kRunCancelled, false, "Operation canceled by user - Ready"},
      {2, false, "Operation aborted: 127.0.0.300 is invalid - Ready"},  // the run's own text stays
      // The last step finished although the cancel was pending: stopped is what the user asked for.
      {kRunCompleted, true, "Operation canceled by user - Ready"},
      {kRunCancelled, true, "Operation canceled by user - Ready"},
      {2, true, "Operation aborted: 127.0.0.300 is invalid - Ready"},  // what failed is still said
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.result) + (c.cancelPressed ? ", cancel pressed" : ""));
    FakeHost host;
    FakeDialog dialog(host);
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.SetStartEnabled(true);
    dialog.run = [&c](FakeDialog& d) {
      EXPECT_EQ(d.test.State(), kTestRunning);
      EXPECT_TRUE(d.test.ReportFlag());
      EXPECT_EQ(d.StartText(), "&Cancel");
      EXPECT_FALSE(d.PrintEnabled());
      if (c.cancelPressed) {
        std::thread([&d] { d.StartOrCancel(); }).join();  // the window's thread
        EXPECT_EQ(d.StatusText(), "Canceling...");
      }
      if (c.result > 0) d.test.ReportStatus(&d.Status(), "Operation aborted: 127.0.0.300 is invalid - Ready");
      return c.result;
    };
    dialog.StartOrCancel();
    ASSERT_TRUE(WaitFor([&] { return Idle(dialog) && dialog.runs == 1; })) << c.result;
    EXPECT_EQ(dialog.StatusText(), c.status);
    EXPECT_TRUE(dialog.PrintEnabled());
    EXPECT_EQ(dialog.reads, 1);
    EXPECT_TRUE(host.Posted().empty());
  }
}

TEST(LinkbenchToolDialog, SecondPressCancelsTheRun) {
  FakeHost host;
  FakeDialog dialog(host);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.run = RunUntilCancelled;
  dialog.StartOrCancel();
  ASSERT_TRUE(WaitFor([&] { return dialog.StartText() == "&Cancel"; }));
  dialog.StartOrCancel();
  EXPECT_EQ(dialog.StatusText() == "Canceling..." || dialog.StatusText() == "Operation canceled by user - Ready", true);
  ASSERT_TRUE(WaitFor([&] { return Idle(dialog); }));
  EXPECT_EQ(dialog.StatusText(), "Operation canceled by user - Ready");

  // The application's cancel (50007) acts only while the test runs.
  dialog.OnCommand(kCmdCancelRequest);
  EXPECT_EQ(dialog.test.State(), kTestIdle);
  dialog.StartOrCancel();
  ASSERT_TRUE(WaitFor([&] { return dialog.test.State() == kTestRunning; }));
  EXPECT_TRUE(dialog.OnCommand(kCmdCancelRequest));
  ASSERT_TRUE(WaitFor([&] { return Idle(dialog); }));
  EXPECT_EQ(dialog.runs, 2);
}

TEST(LinkbenchToolDialog, RestartsRightAfterAnEndingAreNeverLost) {
  FakeHost host;
  FakeDialog dialog(host);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.run = [](FakeDialog&) { return kRunCompleted; };
  for (int i = 1; i <= 300; ++i) {
    dialog.StartOrCancel();
    ASSERT_TRUE(WaitFor([&] { return dialog.runs == i && Idle(dialog); })) << "run " << i << " stuck at "
                                                                            << dialog.StatusText();
  }
  // Cancel and restart at once, many times.
  dialog.run = RunUntilCancelled;
  for (int i = 0; i < 100; ++i) {
    dialog.StartOrCancel();
    ASSERT_TRUE(WaitFor([&] { return dialog.test.State() == kTestRunning; })) << i;
    dialog.StartOrCancel();
    ASSERT_TRUE(WaitFor([&] { return Idle(dialog); })) << i << " stuck at " << dialog.StatusText();
  }
  EXPECT_FALSE(host.messages.shown().size());
}

TEST(LinkbenchToolDialog, ClosingDuringARunDestroysTheWindowOnlyAfterTheWorker) {
  Prefs().showTrayIcon = 1;
  FakeHost host;
  auto dialog = std::make_unique<FakeDialog>(host);
  ASSERT_TRUE(dialog->OnInitDialog());
  const int openBefore = CToolDialog::OpenToolWindowCount();
  dialog->run = RunUntilCancelled;
  dialog->StartOrCancel();
  ASSERT_TRUE(WaitFor([&] { return dialog->test.State() == kTestRunning; }));
  dialog->OnClose();
  EXPECT_EQ(host.hidden, 1);
  EXPECT_EQ(host.destroyed, 0);  // not while the worker runs
  EXPECT_EQ(CToolDialog::OpenToolWindowCount(), openBefore - 1);
  ASSERT_TRUE(WaitFor([&] { return !host.Posted().empty(); }));
  EXPECT_EQ(host.Posted(), (std::vector<int>{kCmdDestroyWindow}));
  dialog->OnCommand(kCmdDestroyWindow);
  EXPECT_EQ(host.destroyed, 1);
  EXPECT_NE(dialog->StatusText(), "Operation canceled by user - Ready");
  dialog.reset();  // the window object goes; the worker has ended
  EXPECT_TRUE(host.appPosted.empty());
}

TEST(LinkbenchToolDialog, ClosingTheLastWindowWithTheTrayOffEndsTheProgram) {
  const int savedTray = Prefs().showTrayIcon;
  const int openAtStart = CToolDialog::OpenToolWindowCount();
  {
    FakeHost host;
    FakeDialog dialog(host);
    ASSERT_TRUE(dialog.OnInitDialog());
    Prefs().showTrayIcon = 0;
    if (openAtStart == 0) {
      dialog.OnClose();
      EXPECT_EQ(host.appPosted, (std::vector<int>{kCmdExit}));
      EXPECT_EQ(host.destroyed, 0);
    }
  }
  {
    FakeHost host;
    FakeDialog dialog(host);
    ASSERT_TRUE(dialog.OnInitDialog());
    Prefs().showTrayIcon = 1;  // the program stays in the tray; an idle window goes at once
    dialog.OnClose();
    EXPECT_TRUE(host.appPosted.empty());
    EXPECT_EQ(host.destroyed, 1);
  }
  {
    // The preference asks for a tray icon, but the desktop has no tray: no invisible process.
    FakeHost host;
    host.tray = false;
    FakeDialog dialog(host);
    ASSERT_TRUE(dialog.OnInitDialog());
    Prefs().showTrayIcon = 1;
    if (openAtStart == 0) {
      dialog.OnClose();
      EXPECT_EQ(host.appPosted, (std::vector<int>{kCmdExit}));
    }
  }
  Prefs().showTrayIcon = savedTray;
  EXPECT_EQ(CToolDialog::OpenToolWindowCount(), openAtStart);
}

TEST(LinkbenchToolDialog, PrintWritesAndOpensTheReportAndSaveWritesTheChosenFile) {
  zw::test::TestFolder folder;
  FakeHost host;
  FakeDialog dialog(host);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.SetReportFolder(folder.path());
  dialog.WriteReportFile(1700000000);
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0].filename().string(), ReportFileName("Ping Scan", 1700000000));
  EXPECT_TRUE(host.messages.shown().empty());

  host.openResult = 31;  // no viewer
  dialog.WriteReportFile(1700000000);
  ASSERT_EQ(host.messages.shown().size(), 1u);
  EXPECT_EQ(host.messages.shown()[0].caption, "Program/System Error");
  EXPECT_NE(host.messages.shown()[0].text.find("Failed to open text file "), std::string::npos);
  EXPECT_NE(host.messages.shown()[0].text.find("\r\nError: There is no application associated"), std::string::npos);
  EXPECT_EQ(folder.Names().size(), 2u);  // both reports kept

  host.saveAs = folder / "mine.txt";
  dialog.SaveReportAs(1700000000);
  EXPECT_EQ(zw::test::ReadFile(folder / "mine.txt").rfind("Test: Ping Scan\n", 0), 0u);
  host.saveAs = folder / "missing-folder" / "x.txt";
  dialog.SaveReportAs(1700000000);
  ASSERT_EQ(host.messages.shown().size(), 2u);
  EXPECT_EQ(host.messages.shown()[1].text.rfind("Failed to create file ", 0), 0u);
}

}  // namespace
}  // namespace zwl
