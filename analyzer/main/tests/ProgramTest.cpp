// The analyzer program as a newcomer runs it: it starts with the sample open and quits cleanly
// on Exit; a second start hands its file to the first copy and ends with exit code 1; a start
// while the first copy closes runs afresh once it is gone, one while its closing asks a question
// waits for the answer, one that the first copy does not answer says why, and none harms a first
// copy that shows its user a box.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/capture/ui/QtCaptureDocUi.h"

#include <QApplication>
#include <QDialog>
#include <functional>
#include <map>
#include <utility>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/shell/ui/MDIChild.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/capture/PluginHostDocument.h"
#include "analyzer/shell/App.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/shell/AppHooks.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/ui/SingleInstance.h"

#include <csignal>
#include <sys/types.h>

namespace zx::test {
namespace {

QApplication& TestApp() { return MainTestApp(); }

// A second copy of the program, a real process, starts on an offscreen screen in this test's
// folders.
void RunOffscreen(QProcess& process) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(env);
}

TEST(Program, StartsWithTheSampleOpenAndQuitsOnExit) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  std::uint32_t packets = 0;
  bool mainWindowShown = false;
  std::vector<int> children, htmlCommands;
  NullCaptureDocUi noDialogs;  // no adapter is chosen
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zxApp& app, QtApp& ui) {
    if (zxCapDoc* doc = CaptureDocPtr()) packets = doc->GetPacketCount();
    for (const HtmlStatisticsWindow& window : AppStatistics().htmlWindows) htmlCommands.push_back(window.command);
    mainWindowShown = ui.Frame() != nullptr && ui.Frame()->isVisible();
    children = ui.ChildControlIds();
    // The log window opens in a child frame of its own.
    ASSERT_TRUE(AppPluginHost().showLogWindow);
    AppPluginHost().showLogWindow();
    EXPECT_EQ(TheApp(), &app);
    ui.PostCommand(cmd::Exit);
  };
  const int code = RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(packets, 194u);  // tshark's count of the trace the sample was made from
  EXPECT_TRUE(mainWindowShown);
  EXPECT_EQ(children, std::vector<int>{2100});  // the capture window
  EXPECT_EQ(TheApp(), nullptr);
  // HTML Output... offers the source, destination, dual, protocol and summary windows.
  EXPECT_EQ(htmlCommands, (std::vector<int>{cmd::StatsSource, cmd::StatsDestination, cmd::StatsDual, cmd::StatsProtocol,
                                            cmd::StatsSummary}));
  // The run's installers took their services away again.
  EXPECT_FALSE(AppPluginHost().writeLogStamped);
  EXPECT_FALSE(AppStatistics().stopSummaryStats);
  EXPECT_TRUE(AppStatistics().htmlWindows.empty());
  EXPECT_FALSE(AppDialogs().captureOptionsDialog);
  EXPECT_FALSE(CaptureNotify().writeLogStamped);
  EXPECT_FALSE(CaptureDecoding().plainDecodeText);
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;

  const std::string log = zw::test::ReadFile(EthernetEdition().UserDataFolder() / "ZXLOG.LOG");
  EXPECT_NE(log.find("CableVane Launched"), std::string::npos) << log;
  EXPECT_NE(log.find("CableVane Quit"), std::string::npos) << log;
  auto settings = zw::SettingsStore::Open(EthernetEdition().SettingsFile());
  EXPECT_TRUE(settings.problem.empty());
  const std::string workspace = EthernetEdition().PrefsRootKey() + "\\Workspace";
  EXPECT_TRUE(settings.store->GetDword(workspace, "ToolBarAbsLoc"));
  // The open windows, the active one first: the log window, then the capture window.
  EXPECT_EQ(settings.store->GetBinary(workspace, "RestoreWindowsData"),
            (std::vector<std::uint8_t>{0x38, 0x08, 0, 0, 0x34, 0x08, 0, 0}));
  EXPECT_TRUE(std::filesystem::exists(folders.Path("data") / "applications" / "cablevane.desktop"));
  EXPECT_FALSE(std::filesystem::exists(folders.Runtime() / "zx.instance"));  // the socket went with the run
}

TEST(Program, NamesAndDecodingComeFromTheProgramFolder) {
  ProgramFolders folders;
  // A program folder with the shipped decode scripts and default name file only.
  const std::filesystem::path oldProgram = zw::ProgramFolder();
  const std::filesystem::path program = folders.Path("program");
  std::filesystem::create_directories(program / "CONFIG");
  std::filesystem::create_directory_symlink(std::filesystem::path(ZW_PROGRAM_DIR) / "DECODES", program / "DECODES");
  std::filesystem::copy_file(std::filesystem::path(ZW_PROGRAM_DIR) / "CONFIG" / "ZX.NAM", program / "CONFIG" / "ZX.NAM");
  zw::SetProgramFolder(program);
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  std::size_t names = 0;
  std::string decoded;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zxApp&, QtApp& ui) {
    if (NmTab* table = GlobalNameTable()) names = table->Count();
    if (zxCapDoc* doc = CaptureDocPtr()) decoded = static_cast<PluginHostDocument&>(*doc).PlainDecodeText(0);
    ui.PostCommand(cmd::Exit);
  };
  const int code = RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks);
  zw::SetProgramFolder(oldProgram);
  EXPECT_EQ(code, 0);
  EXPECT_GT(names, 0u);  // the default names, read from the user's own copy
  EXPECT_EQ(zw::test::ReadFile(EthernetEdition().UserDataFolder() / "CONFIG" / "ZX.NAM"),
            zw::test::ReadFile(program / "CONFIG" / "ZX.NAM"));
  EXPECT_EQ(GlobalNameTable(), nullptr);  // gone with the run
  EXPECT_NE(decoded.find("Ethernet"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("{\\rtf"), std::string::npos);  // plain text for plug-ins
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

TEST(Program, WindowsOfTheLastRunOpenAgain) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  std::vector<std::vector<int>> seen;
  for (int run = 0; run < 2; ++run) {
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &noDialogs;
    hooks.started = [&, run](zxApp&, QtApp& ui) {
      if (run == 0) AppPluginHost().showLogWindow();
      // The commands posted at the start run once the loop does.
      QTimer::singleShot(200, ui.Frame(), [&] {
        seen.push_back(ui.ChildControlIds());
        ui.PostCommand(cmd::Exit);
      });
    };
    EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<int>{2104, 2100}));
  EXPECT_EQ(seen[1], (std::vector<int>{2104, 2100}));  // the log window reopened, on top again
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

// The filter and select windows keep their frames' places from one run to the next, and the
// filter window, open at exit, opens again with the next start.
TEST(Program, FilterAndSelectWindowsKeepTheirPlacesAndTheFilterWindowReopens) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  // Both inside the main window's client area (a child is kept inside it), away from where
  // either would open by itself.
  const QRect filterPlace(40, 30, 420, 380);
  const QRect selectPlace(100, 8, 410, 436);
  auto frameOf = [](QtApp& ui, int controlId) -> QWidget* {
    for (TVaneMDIChild* child : ui.Frame()->Client()->ChildrenActiveFirst()) {
      if (child->ControlId() == controlId) return child;
    }
    return nullptr;
  };
  std::vector<int> reopened;
  QRect filterAgain, selectAgain;
  for (int run = 0; run < 2; ++run) {
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &noDialogs;
    hooks.started = [&, run](zxApp&, QtApp& ui) {
      QTimer::singleShot(200, ui.Frame(), [&, run] {
        if (run == 0) {
          ui.Frame()->Route(cmd::Filters);
          FilterWindows().showSelectWindow();
          if (QWidget* filters = frameOf(ui, 24000)) filters->setGeometry(filterPlace);
          if (QWidget* select = frameOf(ui, 24004)) {
            select->setGeometry(selectPlace);
            // The select window is closed before exit, the filter window stays open.
            select->close();
          }
        } else {
          reopened = ui.ChildControlIds();
          if (QWidget* filters = frameOf(ui, 24000)) filterAgain = filters->geometry();
          FilterWindows().showSelectWindow();
          if (QWidget* select = frameOf(ui, 24004)) selectAgain = select->geometry();
        }
        ui.PostCommand(cmd::Exit);
      });
    };
    EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
  }
  EXPECT_EQ(std::count(reopened.begin(), reopened.end(), 24000), 1);
  EXPECT_EQ(std::count(reopened.begin(), reopened.end(), 24004), 0);
  EXPECT_EQ(filterAgain, filterPlace);
  EXPECT_EQ(selectAgain, selectPlace);
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

TEST(Program, SecondStartPassesItsFileToTheRunningCopyAndEndsWithExitCodeOne) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  QProcess second;
  RunOffscreen(second);
  std::uint32_t before = 1;
  std::uint32_t after = 0;
  bool hidden = false;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zxApp&, QtApp& ui) {
    before = CaptureDocPtr()->GetPacketCount();
    ui.Frame()->hide();  // the capture window hid the main window
    // The second copy, a real process, starts with the sample while this one runs.
    second.start(ZX_PATH, {ZW_SAMPLE_FILE});
    auto* poll = new QTimer(ui.Frame());
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, [&, poll, waited] {
      after = CaptureDocPtr()->GetPacketCount();
      if ((after == 0 || second.state() != QProcess::NotRunning) && waited.elapsed() < 60000) return;
      poll->stop();
      hidden = ui.Frame()->isHidden();
      ui.PostCommand(cmd::Exit);
    });
    poll->start(50);
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(after, 194u);  // the running copy loaded the file the second start named
  EXPECT_FALSE(hidden);    // and came forward
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

// A folder at `base` whose path is `length` characters long.
std::filesystem::path FolderOfLength(const std::filesystem::path& base, std::size_t length) {
  std::filesystem::path folder = base / std::string(length - base.native().size() - 1, 'c');
  std::filesystem::create_directories(folder);
  return folder;
}

// Without $XDG_RUNTIME_DIR, and with the usual folder in the temporary folder taken (as by another
// user), the copies meet in the user's cache folder. Each start of the user finds the running copy
// there, a real second zx process handing over its file: also when the cache folder is open to the
// user's group (as a umask of 002 makes it), or its path is long (a socket's address holds 107
// bytes of path), or a long temporary folder or $XDG_RUNTIME_DIR holds the copies' socket. Each
// start used to run as a copy of its own.
TEST(Program, EveryStartOfTheUserFindsTheRunningCopyWhereverItsFoldersAre) {
  struct Case {
    const char* name;
    // Prepares the folders under `base`: answers the cache folder, the temporary folder, and the
    // runtime folder (empty: none).
    std::function<void(const std::filesystem::path& base, std::filesystem::path& cache, std::filesystem::path& tmp,
                       std::filesystem::path& runtime)>
        prepare;
  };
  const auto takenTmp = [](const std::filesystem::path& base) {
    const std::filesystem::path tmp = base / "tmp";
    std::filesystem::create_directories(tmp);
    // A plain file where the usual folder would be: as good as another user's folder.
    zw::test::WriteFile(tmp / ("zw-runtime-" + std::to_string(::geteuid())), "taken");
    return tmp;
  };
  const Case cases[] = {
      {"the cache folder open to the group (0775)",
       [&](const auto& base, auto& cache, auto& tmp, auto&) {
         tmp = takenTmp(base);
         cache = base / "cache";
         std::filesystem::create_directories(cache);
         ASSERT_EQ(::chmod(cache.c_str(), 0775), 0);
       }},
      {"the cache folder's path 116 characters long",
       [&](const auto& base, auto& cache, auto& tmp, auto&) {
         tmp = takenTmp(base);
         cache = FolderOfLength(base, 116);
         ASSERT_EQ(::chmod(cache.c_str(), 0700), 0);
       }},
      {"a temporary folder 100 characters long",
       [&](const auto& base, auto& cache, auto& tmp, auto&) {
         tmp = FolderOfLength(base, 100);
         cache = base / "cache";
       }},
      {"$XDG_RUNTIME_DIR 110 characters long",
       [&](const auto& base, auto& cache, auto& tmp, auto& runtime) {
         tmp = base / "tmp";
         cache = base / "cache";
         runtime = FolderOfLength(base, 110);
         ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolders folders;
    zw::test::TestFolder base;
    std::filesystem::path cache, tmp, runtime;
    c.prepare(base.path(), cache, tmp, runtime);
    if (::testing::Test::HasFatalFailure()) return;
    zw::test::ScopedEnv cacheEnv("XDG_CACHE_HOME", cache.string());
    zw::test::ScopedEnv tmpEnv("TMPDIR", tmp.string());
    zw::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR",
                                   runtime.empty() ? std::nullopt : std::optional<std::string>(runtime.string()));
    QApplication& qapp = TestApp();
    zw::RecordingMessageSink messages;
    NullCaptureDocUi noDialogs;
    QProcess second;
    std::uint32_t loaded = 0;
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &noDialogs;
    hooks.started = [&](zxApp&, QtApp& ui) {
      RunOffscreen(second);  // in this row's folders
      second.start(ZX_PATH, {ZW_SAMPLE_FILE});
      auto* poll = new QTimer(ui.Frame());
      QElapsedTimer waited;
      waited.start();
      QObject::connect(poll, &QTimer::timeout, [&, poll, waited] {
        loaded = CaptureDocPtr()->GetPacketCount();
        if ((loaded == 0 || second.state() != QProcess::NotRunning) && waited.elapsed() < 60000) return;
        poll->stop();
        ui.PostCommand(cmd::Exit);
      });
      poll->start(50);
    };
    EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
    if (second.state() != QProcess::NotRunning) {
      ADD_FAILURE() << "the second start runs as a copy of its own";
      second.kill();
      second.waitForFinished(30000);
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(loaded, 194u);  // the running copy loaded the file the second start named
    for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
  }
}

// Calls `then` once, when the watched window hides.
class OnHide : public QObject {
 public:
  OnHide(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && then_) std::exchange(then_, nullptr)();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
};

// The program closes (Exit, its main window gone) and a second start, a real process, comes
// before it has ended: the closing copy does not come back, and the second start waits for it to
// end and then runs on its own (it listens for the starts after it).
TEST(Program, AStartWhileTheProgramClosesRunsAfreshInsteadOfBringingItBack) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  QProcess second;
  RunOffscreen(second);
  const std::filesystem::path socket = folders.Runtime() / "zx.instance";
  bool closing = false, left = false, cameBack = false;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zxApp& app, QtApp& ui) {
    new OnHide(ui.Frame(), [&] {
      closing = app.ClosingDown;
      // The second start arrives while the closing copy's loop still runs.
      second.start(ZX_PATH, {});
      QElapsedTimer waited;
      waited.start();
      while (std::filesystem::exists(socket) && !ui.Frame()->isVisible() && waited.elapsed() < 60000) {
        qapp.processEvents(QEventLoop::AllEvents, 20);
      }
      left = !std::filesystem::exists(socket);
      cameBack = ui.Frame()->isVisible();
    });
    ui.PostCommand(cmd::Exit);
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
  EXPECT_TRUE(closing);
  EXPECT_FALSE(cameBack);
  EXPECT_TRUE(left);  // the closing copy stopped listening
  // The second start runs now that the first is gone, and listens in its place.
  QElapsedTimer waited;
  waited.start();
  while (!std::filesystem::exists(socket) && second.state() == QProcess::Running && waited.elapsed() < 60000) {
    second.waitForFinished(50);
  }
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_EQ(second.state(), QProcess::Running) << "exit code " << second.exitCode();
  second.kill();
  second.waitForFinished(30000);
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

// A window whose view asks the user a question when the program closes (as the capture window
// asks "Save the captured packets?"), the question's event loop running meanwhile.
class AskingView : public TView {
 public:
  AskingView(TDocument& doc, std::function<bool()> ask) : TView(doc), ask_(std::move(ask)) {}
  std::string_view GetViewName() const override { return "Asking"; }
  bool CanClose() override { return ask_(); }

 private:
  std::function<bool()> ask_;
};

// A second start, a real process, while the closing program asks its question: it waits for the
// answer (longer than a copy that does not answer is waited for), and then runs afresh once the
// first copy has gone (Discard), or is handed over to it and ends with exit code 1 (Cancel). It
// used to be handed over at once and end, and after Discard nothing ran.
TEST(Program, AStartDuringTheClosingQuestionWaitsForTheAnswer) {
  struct Case {
    const char* name;
    bool discard;   // the question's answer: the program ends, or goes on
    int questionMs; // how long the question stays up
  };
  const Case cases[] = {
      {"discard", true, zw::SingleInstance::kAnswerMs + 1500},
      {"cancel", false, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolders folders;
    QApplication& qapp = TestApp();
    zw::RecordingMessageSink messages;
    NullCaptureDocUi noDialogs;
    QProcess second;
    RunOffscreen(second);
    const std::filesystem::path socket = folders.Runtime() / "zx.instance";
    int asked = 0;
    bool waitedThroughQuestion = false, handedOverWhileRunning = false;
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &noDialogs;
    hooks.started = [&](zxApp& app, QtApp& ui) {
      auto ask = [&]() -> bool {
        if (++asked > 1) return true;  // the Exit after a Cancel
        second.start(ZX_PATH, {});
        QElapsedTimer up;
        up.start();
        while (up.elapsed() < c.questionMs && second.state() != QProcess::NotRunning) {
          qapp.processEvents(QEventLoop::AllEvents, 20);
        }
        waitedThroughQuestion = second.state() == QProcess::Running;
        if (c.discard) return true;
        // Cancel: the program goes on; the start is handed over, then the program exits.
        auto* poll = new QTimer(ui.Frame());
        QElapsedTimer waited;
        waited.start();
        QObject::connect(poll, &QTimer::timeout, [&, poll, waited] {
          if (second.state() != QProcess::NotRunning && waited.elapsed() < 60000) return;
          poll->stop();
          handedOverWhileRunning = second.state() == QProcess::NotRunning && ui.Frame()->isVisible();
          ui.PostCommand(cmd::Exit);
        });
        poll->start(50);
        return false;
      };
      ui.Frame()->AddChild(new QWidget, new AskingView(*app.CaptureDocument(), ask), 1001, nullptr, false);
      ui.PostCommand(cmd::Exit);
    };
    EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
    EXPECT_TRUE(waitedThroughQuestion);
    if (c.discard) {
      // The second start runs now that the first is gone, and listens in its place.
      QElapsedTimer waited;
      waited.start();
      while (!std::filesystem::exists(socket) && second.state() == QProcess::Running && waited.elapsed() < 60000) {
        second.waitForFinished(50);
      }
      EXPECT_TRUE(std::filesystem::exists(socket));
      EXPECT_EQ(second.state(), QProcess::Running) << "exit code " << second.exitCode();
      second.kill();
    } else {
      EXPECT_TRUE(handedOverWhileRunning);
      EXPECT_EQ(asked, 2);
    }
    second.waitForFinished(30000);
    if (!c.discard) {
      EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(second.exitCode(), 1);
    }
    for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
  }
}

// The running copy does not answer (stopped with SIGSTOP): a second start gives up after the
// answer limit, says why in a box captioned with the program's title, and ends with exit code 1
// without running. It used to end with nothing on screen.
TEST(Program, AStartThatTheRunningCopyDoesNotAnswerSaysWhy) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  QProcess first;
  RunOffscreen(first);
  first.start(ZX_PATH, {});
  ASSERT_TRUE(first.waitForStarted(30000));
  // The first copy listens once a connection to its socket is taken.
  const QString socket = QString::fromStdString((folders.Runtime() / "zx.instance").string());
  QElapsedTimer waited;
  waited.start();
  bool listening = false;
  while (!listening && first.state() == QProcess::Running && waited.elapsed() < 60000) {
    QLocalSocket probe;
    probe.connectToServer(socket);
    listening = probe.waitForConnected(1000);
    if (!listening) QThread::msleep(50);
  }
  ASSERT_TRUE(listening);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);

  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [](zxApp&, QtApp& ui) {
    ADD_FAILURE() << "the second start ran";
    ui.PostCommand(cmd::Exit);
  };
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks), 1);
  EXPECT_GE(took.elapsed(), zw::SingleInstance::kAnswerMs - 100);
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  first.waitForFinished(30000);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].caption, "CableVane");
  EXPECT_EQ(messages.shown()[0].text,
            "Another copy of CableVane is running and does not answer.\r\nWait until it answers, or end it, then start "
            "CableVane again.");
  EXPECT_EQ(messages.shown()[0].flags & zw::mb::IconMask, zw::mb::IconExclamation);
}

// The program's boxes for a test: each is recorded, and the first one stays up, its event loop
// running as a real box's does, for as long as `whileUp` runs.
class BoxThatStaysUp : public zw::MessageSink {
 public:
  int Show(std::string_view text, std::string_view, unsigned) override {
    shown.emplace_back(text);
    if (whileUp) std::exchange(whileUp, nullptr)();
    return zw::idb::Ok;
  }
  std::function<void()> whileUp;
  std::vector<std::string> shown;
};

// Runs an event loop of its own (a box's) until `closed` answers true or a minute passed.
void BoxLoopUntil(const std::function<bool()>& closed) {
  QEventLoop box;
  QTimer look;
  QElapsedTimer up;
  up.start();
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (closed() || up.elapsed() > 60000) box.quit();
  });
  look.start(20);
  box.exec();
}

// A second start, a real process, hands over a file that cannot be loaded; the running copy says
// so in a box that nobody closes for a while. The second start waits for as long as the box is up
// (the running copy answers "wait" meanwhile) and ends with exit code 1 once it is closed; a second
// start killed while the box is up leaves the running copy running. Either way a third start then
// hands its file over, and the program ends normally. The second start used to give up after the
// answer limit, and the running copy then crashed when its box was closed.
TEST(Program, ASecondStartNeverHarmsTheRunningCopyThatShowsItsBox) {
  struct Case {
    const char* name;
    bool killSecond;
  };
  const Case cases[] = {{"the box stays up past the answer limit", false}, {"the second start is killed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolders folders;
    QApplication& qapp = TestApp();
    BoxThatStaysUp messages;
    NullCaptureDocUi noDialogs;
    QProcess second, third;
    RunOffscreen(second);
    RunOffscreen(third);
    const QString missing = QString::fromStdString((folders.Runtime() / "missing.pkt").string());
    bool secondWaitedThroughTheBox = false, thirdStarted = false;
    std::uint32_t loaded = 0;
    messages.whileUp = [&] {
      QElapsedTimer up;
      up.start();
      if (c.killSecond) {
        second.kill();
        second.waitForFinished(30000);
        // Up while the running copy would tell the start to wait, twice over.
        BoxLoopUntil([&] { return up.elapsed() > 3 * zw::SingleInstance::kWaitingEveryMs; });
        return;
      }
      BoxLoopUntil([&] {
        return up.elapsed() > zw::SingleInstance::kAnswerMs + 1500 || second.state() == QProcess::NotRunning;
      });
      secondWaitedThroughTheBox = second.state() == QProcess::Running;
    };
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &noDialogs;
    hooks.started = [&](zxApp&, QtApp& ui) {
      second.start(ZX_PATH, {missing});
      auto* poll = new QTimer(ui.Frame());
      QElapsedTimer waited;
      waited.start();
      QObject::connect(poll, &QTimer::timeout, [&, poll, waited] {
        if (waited.elapsed() < 90000) {
          // The box, then the second start's end; then the third start, and its end.
          if (messages.whileUp || second.state() != QProcess::NotRunning) return;
          if (!thirdStarted) {
            thirdStarted = true;
            third.start(ZX_PATH, {ZW_SAMPLE_FILE});
            return;
          }
          if (third.state() != QProcess::NotRunning) return;
        }
        loaded = CaptureDocPtr()->GetPacketCount();
        poll->stop();
        ui.PostCommand(cmd::Exit);
      });
      poll->start(50);
    };
    EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
    for (QProcess* start : {&second, &third}) {
      if (start->state() != QProcess::NotRunning) {
        ADD_FAILURE() << "a start still runs";
        start->kill();
        start->waitForFinished(30000);
      }
    }
    if (!c.killSecond) {
      EXPECT_TRUE(secondWaitedThroughTheBox);
      EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(second.exitCode(), 1);
    }
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third.exitCode(), 1);
    EXPECT_EQ(loaded, 194u);  // the third start's file
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].rfind("Error opening file \"" + missing.toStdString() + "\".", 0), 0u) << messages.shown[0];
  }
}

// The capture document's dialogs for a test: none at start-up (no adapter is chosen then), the
// windows' own Select Adapter once the program runs.
class SelectAdapterOnceStarted : public NullCaptureDocUi {
 public:
  std::optional<int> SelectAdapter(AdapterList& list, int current) override {
    if (!windows) return std::nullopt;
    return windows->SelectAdapter(list, current);
  }
  std::unique_ptr<QtCaptureDocUi> windows;
};

// A start hands its file over while the running copy shows a modal dialog (Select Adapter,
// Plug-Ins): the running copy tells it to wait for as long as the dialog is up and loads nothing
// behind it; once the dialog is closed the file is loaded and the start is told it was taken. The
// file used to be loaded at once, behind the dialog.
TEST(Program, AFileHandedOverWhileADialogIsUpIsLoadedOnceTheDialogIsClosed) {
  struct Case {
    const char* name;
    int command;
  };
  const Case cases[] = {{"Select Adapter", cmd::SelectAdapter}, {"Plug-Ins", cmd::PlugIns}};
  // The built program folder, with its plug-ins.
  const std::filesystem::path oldProgram = zw::ProgramFolder();
  zw::SetProgramFolder(ZW_PROGRAM_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolders folders;
    QApplication& qapp = TestApp();
    zw::RecordingMessageSink messages;
    SelectAdapterOnceStarted dialogs;
    QLocalSocket start;
    const QString socket = QString::fromStdString((folders.Runtime() / "zx.instance").string());
    QString dialog;
    int waits = 0;
    bool takenWhileUp = false, taken = false;
    std::uint32_t loadedWhileUp = 0, loaded = 0;
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &dialogs;
    hooks.started = [&](zxApp&, QtApp& ui) {
      dialogs.windows = std::make_unique<QtCaptureDocUi>([&ui]() -> QWidget* { return ui.Frame(); });
      ui.PostCommand(c.command);
      auto* poll = new QTimer(ui.Frame());
      QElapsedTimer waited;
      waited.start();
      // The answers the start got: kWaiting while the copy holds its request, kTaken once loaded.
      const auto read = [&] {
        for (const char byte : start.readAll()) {
          if (byte == zw::SingleInstance::kWaiting) ++waits;
          if (byte == zw::SingleInstance::kTaken) taken = true;
        }
      };
      QObject::connect(poll, &QTimer::timeout, [&, poll, waited, read] {
        QWidget* modal = QApplication::activeModalWidget();
        if (dialog.isEmpty()) {
          if (modal == nullptr && waited.elapsed() < 60000) return;
          // The dialog is up: the start connects and hands over the sample, as a later zx does.
          dialog = modal != nullptr ? modal->windowTitle() : QString("none");
          start.connectToServer(socket);
          if (start.waitForConnected(5000)) start.write(zw::SingleInstance::Request({ZW_SAMPLE_FILE}));
          return;
        }
        read();
        if (modal != nullptr) {
          // Up while the copy tells the start to wait, three times over.
          if (waits < 3 && !taken && waited.elapsed() < 60000) return;
          takenWhileUp = taken;
          loadedWhileUp = CaptureDocPtr()->GetPacketCount();
          if (auto* box = qobject_cast<QDialog*>(modal)) box->reject();
          return;
        }
        if (!taken && waited.elapsed() < 60000) return;
        loaded = CaptureDocPtr()->GetPacketCount();
        poll->stop();
        ui.PostCommand(cmd::Exit);
      });
      poll->start(20);
    };
    EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {}, hooks), 0);
    EXPECT_NE(dialog, "none");
    EXPECT_FALSE(takenWhileUp);
    EXPECT_GE(waits, 3);
    EXPECT_EQ(loadedWhileUp, 0u) << "loaded behind " << dialog.toStdString();
    EXPECT_TRUE(taken);
    EXPECT_EQ(loaded, 194u);
    for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
  }
  zw::SetProgramFolder(oldProgram);
}

TEST(Program, TokenRingEditionKeepsItsOwnNamesAndTheWordRemovesItsFileTypes) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  // A start without the word leaves the file types behind; "-u" removes them.
  const std::filesystem::path desktop = folders.Path("data") / "applications" / "ringvane.desktop";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-u"}}) {
    RunHooks hooks;
    hooks.messages = &messages;
    hooks.captureDialogs = &noDialogs;
    hooks.started = [](zxApp&, QtApp& ui) { ui.PostCommand(cmd::Exit); };
    EXPECT_EQ(RunAnalyzerIn(qapp, TokenRingEdition(), args, hooks), 0);
    EXPECT_EQ(std::filesystem::exists(desktop), args.empty());
  }
  SelectEdition(EthernetEdition());
  const std::string log = zw::test::ReadFile(TokenRingEdition().UserDataFolder() / "ZQLOG.LOG");
  EXPECT_NE(log.find("RingVane Launched"), std::string::npos) << log;
  EXPECT_NE(log.find("RingVane Quit"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(TokenRingEdition().SettingsFile()));
  EXPECT_FALSE(std::filesystem::exists(folders.Path("data") / "mime" / "packages" / "ringvane.xml"));
  for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
}

// The running program's menus, module entries included: within each menu (and on the menu bar)
// an access key leads to one item only.
TEST(Program, EachMenuGivesAnAccessKeyToOneItemOnly) {
  ProgramFolders folders;
  QApplication& qapp = TestApp();
  zw::RecordingMessageSink messages;
  NullCaptureDocUi noDialogs;
  RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  std::vector<std::string> clashes;
  std::function<void(const QString&, const QList<QAction*>&)> walk = [&](const QString& where,
                                                                          const QList<QAction*>& actions) {
    std::map<QString, QStringList> byKey;
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      const QKeySequence key = QKeySequence::mnemonic(action->text());
      if (!key.isEmpty()) byKey[key.toString()] << action->text();
      if (QMenu* sub = action->menu()) {
        Q_EMIT sub->aboutToShow();
        walk(where + " > " + action->text(), sub->actions());
      }
    }
    for (const auto& [key, texts] : byKey)
      if (texts.size() > 1) clashes.push_back((where + ": " + key + " for " + texts.join(", ")).toStdString());
  };
  hooks.started = [&](zxApp& /*app*/, QtApp& ui) {
    walk(QStringLiteral("menu bar"), ui.Frame()->menuBar()->actions());
    ui.PostCommand(cmd::Exit);
  };
  EXPECT_EQ(RunAnalyzerIn(qapp, EthernetEdition(), {ZW_SAMPLE_FILE}, hooks), 0);
  for (const std::string& clash : clashes) ADD_FAILURE() << clash;
}

}  // namespace
}  // namespace zx::test
