// The program as a user starts it (offscreen): a second start hands its tool to the running copy
// and ends without a window of its own; a start without a tool opens the first copy's start-up
// tool. And a tool window run end to end: Who Is against a loopback peer, Start, the answer shown.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QAction>
#include <QToolButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <thread>

#include "linkbench/AppShell.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/TextQueryTests.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/SettingsWindows.h"
#include "linkbench/ui/ToolWindow.h"
#include "linkbench/ui/tests/LinkbenchWindowTesting.h"
#include "platform/SettingsStore.h"
#include "platform/ui/SingleInstance.h"
#include "platform/testing/NoViewerPath.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/ui/ChildrenOfType.h"

namespace zwl::ui {
namespace {

using test::BoxCloser;
using test::BoxesUntil;
using test::LinkbenchWindows;
using test::ReadAll;
using test::WaitFor;

// The program's environment for a test: its settings, data and private runtime folder in `folder`,
// no display.
QProcessEnvironment ProgramEnvironment(const zw::test::TestFolder& folder) {
  const auto run = folder.path() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((folder.path() / "config").string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString((folder.path() / "data").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

TEST(LinkbenchProgram, SecondStartHandsItsToolToTheRunningCopy) {
  const QString program = QString::fromStdString(std::string(ZW_PROGRAM_DIR) + "/zwlinkbench");
  if (!QFile::exists(program)) GTEST_SKIP() << "program not built";
  zw::test::TestFolder folder;
  const QProcessEnvironment env = ProgramEnvironment(folder);
  const auto log = folder.path() / "data" / "ZW Group" / "ZWLinkbench" / "zwlb.log";

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, {"PortScan"});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find("Opened tool: Port Scanner") != std::string::npos; }));
  for (const auto& [arguments, opened] : std::vector<std::pair<QStringList, std::string>>{
           {{"whois"}, "Opened tool: Who Is"}, {{}, "Opened tool: Port Scanner\n"}}) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, arguments);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(WaitFor([&, text = opened] {
      const std::string lines = ReadAll(log);
      std::size_t count = 0;
      for (std::size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1)) ++count;
      return text == "Opened tool: Who Is" ? count == 1 : count == 2;  // the start-up tool is the command line's
    })) << ReadAll(log);
  }
  EXPECT_EQ(ReadAll(log).find("*** Starting ZWLinkbench"), ReadAll(log).rfind("*** Starting ZWLinkbench"));
  first.terminate();
  first.waitForFinished(5000);
}

// The comment of a service's first line in /etc/services ("ssh  22/tcp  # SSH Remote Login
// Protocol"), or its name when the line has none.
std::string ServicesDescription(const std::string& service) {
  std::ifstream services("/etc/services");
  for (std::string line; std::getline(services, line);) {
    if (!line.starts_with(service + "\t") && !line.starts_with(service + " ")) continue;
    const std::size_t hash = line.find('#');
    if (hash == std::string::npos) return service;
    const std::size_t begin = line.find_first_not_of(" \t", hash + 1);
    const std::size_t end = line.find_last_not_of(" \t\r");
    return begin == std::string::npos ? service : line.substr(begin, end + 1 - begin);
  }
  return service;
}

// The port table of a first start is on disk at once: killed with SIGKILL right after, the next
// start reads every record back (no empty iana.txt, no "Unknown" ports from then on).
TEST(LinkbenchProgram, PortTableSurvivesAKillRightAfterTheFirstStart) {
  const QString program = QString::fromStdString(std::string(ZW_PROGRAM_DIR) + "/zwlinkbench");
  if (!QFile::exists(program)) GTEST_SKIP() << "program not built";
  if (!std::filesystem::exists("/etc/services")) GTEST_SKIP() << "no /etc/services to import";
  zw::test::TestFolder folder;
  const QProcessEnvironment env = ProgramEnvironment(folder);
  const auto data = folder.path() / "data" / "ZW Group" / "ZWLinkbench";
  const auto table = data / "iana.txt";
  std::string first;
  for (int start = 0; start < 2; ++start) {
    QProcess linkbench;
    linkbench.setProcessEnvironment(env);
    linkbench.start(program, {"ping"});
    ASSERT_TRUE(linkbench.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return ReadAll(data / "zwlb.log").find("Opened tool: Ping") != std::string::npos; }));
    // The start-up load runs beside the first window (on a busy machine it may end well after
    // the window opened). Its sign that the table is on disk is the file itself, which is only
    // ever written whole: the kill comes as soon as it is there. The second start only reads it.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(table); }, 30000));
    if (start == 1) QTest::qWait(300);
    linkbench.kill();
    linkbench.waitForFinished(5000);
    std::filesystem::remove(data / "zwlb.log");
    const std::string text = ReadAll(table);
    if (start == 0) {
      first = text;
      // Each port is described by its comment in the services file, or by its name.
      EXPECT_NE(text.find("22\tssh\t" + ServicesDescription("ssh") + "\tTCP\r\n"), std::string::npos)
          << text.substr(0, 400);
      EXPECT_NE(text.find("53\tdomain\t" + ServicesDescription("domain") + "\tBOTH\r\n"), std::string::npos);
      EXPECT_EQ(text.find("\t\t"), std::string::npos) << "a port without a description";
    } else {
      EXPECT_EQ(text, first);  // read back and left alone
    }
  }
}

TEST_F(LinkbenchWindows, WhoIsWindowRunsAgainstALoopbackPeerAndClosesTheProgram) {
  // The peer: answers the query and closes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  listen(listener, 1);
  socklen_t length = sizeof local;
  getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
  std::thread peer([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    char buffer[256];
    std::string query;
    while (query.find("\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      query.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string answer = "Domain: " + query.substr(0, query.find("\r\n")) + "\r\n";
    send(fd, answer.data(), answer.size(), 0);
    close(fd);
  });

  LinkbenchApp app(0);
  ToolWindow* window = app.OpenTool(9);
  ASSERT_NE(window, nullptr);
  auto* query = window->findChild<QComboBox*>();
  query->setEditText("example.test");
  auto edits = window->findChildren<QLineEdit*>();
  for (QLineEdit* edit : edits)
    if (edit->text() == QString::fromStdString(Prefs().whoisServer)) edit->setText("127.0.0.1");
  EXPECT_TRUE(window->Logic().StartEnabled());
  auto* test = static_cast<CWhoisTest*>(window->Logic().GetTest());
  test->port = ntohs(local.sin_port);
  window->Logic().StartOrCancel();
  auto* result = window->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(WaitFor([&] { return result->toPlainText() == "Domain: example.test \n"; })) << result->toPlainText().toStdString();
  ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText() == "Operation completed - Ready"; }))
      << window->Logic().StatusText();
  EXPECT_EQ(Prefs().queryAddresses.front(), "example.test");
  peer.join();
  close(listener);
  // Closing the last tool window without a tray icon ends the program.
  window->close();
  EXPECT_EQ(test::RunUntilQuit(), 0);
  EXPECT_TRUE(app.Exiting());
  EXPECT_EQ(app.WindowCount(), 0);
}

// A text file shown and the report of Print go to the desktop's opener (a box shows "\r\n" as a
// line break), whose result is waited
// for: where no viewer takes the file (the opener fails, or there is none), the user is told
// which file failed to open, and after Print where the report was written.
TEST_F(LinkbenchWindows, FilesNoViewerOpensAreReportedWithTheirPath) {
  zw::test::TestFolder folder;
  const auto text = folder / "shown.txt";
  std::ofstream(text) << "text\n";
  {
    LinkbenchApp app(0);
    ToolWindow* window = app.OpenTool(1);
    ASSERT_NE(window, nullptr);
    window->Logic().SetReportFolder(folder.path());
    for (const bool opener : {true, false}) {
      SCOPED_TRACE(opener ? "no viewer" : "no opener");
      const std::string path = zw::test::NoViewerPath(folder.path(), opener ? "with-opener" : "empty", opener);
      if (path.empty()) GTEST_SKIP() << "xdg-open is not installed";
      zw::test::ScopedEnv env("PATH", path);
      app.OpenTextFile(text);
      auto shown = BoxesUntil([](const std::vector<std::string>& t) { return !t.empty(); });
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].rfind("Failed to open text file " + text.string() + "\nError: ", 0), 0u) << shown[0];

      const std::time_t now = opener ? 1700000000 : 1700000100;
      window->Logic().WriteReportFile(now);
      const auto report = folder / ReportFileName("Ping", now);
      ASSERT_TRUE(std::filesystem::exists(report));
      shown = BoxesUntil([](const std::vector<std::string>& t) { return !t.empty(); });
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].rfind("Failed to open text file " + report.string() + "\nError: ", 0), 0u) << shown[0];
      EXPECT_NE(shown[0].find("The report was written to " + report.string() + "."), std::string::npos) << shown[0];
    }
  }
}

// The tool windows' controls as the program lays them out: the Ping list's headings, the Edit
// menu's four commands and when they are offered, the Service Scanner's port arrows (1 to 32767),
// the option pages' order and the port table's typed search text.
TEST_F(LinkbenchWindows, ControlsTextsAndMenusOfTheToolWindows) {
  {
    LinkbenchApp app(0);
    ToolWindow* ping = app.OpenTool(1);
    ASSERT_NE(ping, nullptr);
    auto* list = ping->findChild<QTableWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Number");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Reply Time (msec) - Status");

    // Edit: Undo, Cut, Copy, Paste; Cut and Copy with a selection in the focused field, none of
    // them with the focus on the list.
    QMenu* edit = nullptr;
    for (QMenu* m : ping->findChildren<QMenu*>())
      if (m->title() == "&Edit") edit = m;
    ASSERT_NE(edit, nullptr);
    QStringList names;
    for (QAction* a : edit->actions()) names << a->text();
    EXPECT_EQ(names, QStringList({"&Undo", "Cu&t", "&Copy", "&Paste"}));
    ping->show();
    ping->activateWindow();
    auto* host = ping->findChild<QComboBox*>();
    QLineEdit* status = test::StatusLine(*ping);
    ASSERT_NE(status, nullptr);
    status->setText("Ready");
    // The menu bar has the focus while the menus are worked from the keyboard: the commands then
    // go to the field that had it before (the host's, from the row before).
    QWidget* menuBar = ping->findChild<QMenuBar*>();
    const struct {
      QWidget* focus;
      QLineEdit* selectIn;
      bool select;
      bool cut, copy, undo;
    } states[] = {{host, host->lineEdit(), true, true, true, true},   {host, host->lineEdit(), false, false, false, true},
                  {list, host->lineEdit(), false, false, false, false}, {status, status, true, false, true, false},
                  {host, host->lineEdit(), true, true, true, true},   {menuBar, host->lineEdit(), true, true, true, true}};
    for (const auto& st : states) {
      SCOPED_TRACE(st.focus->metaObject()->className());
      st.focus->setFocus();
      QApplication::processEvents();
      host->setEditText("192.0.2.1");
      if (st.select) st.selectIn->selectAll();
      else st.selectIn->deselect();
      QMetaObject::invokeMethod(edit, "aboutToShow");
      const bool focused = QApplication::focusWidget() != nullptr;
      EXPECT_EQ(edit->actions()[1]->isEnabled(), st.cut && focused);
      EXPECT_EQ(edit->actions()[2]->isEnabled(), st.copy && focused);
      EXPECT_EQ(edit->actions()[0]->isEnabled(), st.undo && focused);
      EXPECT_EQ(edit->actions()[3]->isEnabled(), st.undo && focused);
    }
    // Cut and Paste leave the read-only status line as it is.
    status->setFocus();
    status->selectAll();
    edit->actions()[1]->trigger();
    edit->actions()[3]->trigger();
    EXPECT_EQ(status->text(), "Ready");

    // The Service Scanner's port arrows.
    ToolWindow* service = app.OpenTool(7);
    ASSERT_NE(service, nullptr);
    auto* spin = service->findChild<QWidget*>("PortSpin");
    ASSERT_NE(spin, nullptr);
    const auto arrows = spin->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    QLineEdit* port = nullptr;
    for (QLineEdit* e : service->findChildren<QLineEdit*>())
      if (e->text() == "23") port = e;
    ASSERT_NE(port, nullptr);
    const struct {
      const char* from;
      int arrow;  // 0 up, 1 down
      const char* to;
    } steps[] = {{"23", 0, "24"}, {"23", 1, "22"}, {"1", 1, "1"}, {"32767", 0, "32767"}, {"40000", 1, "32767"}};
    for (const auto& st : steps) {
      port->setText(st.from);
      arrows[st.arrow]->click();
      EXPECT_EQ(port->text().toStdString(), st.to) << st.from;
    }
  }
  // The option pages in their order.
  {
    LinkbenchApp app(0);
    PreferencesDialog sheet(app);
    auto* tabs = sheet.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QStringList pages;
    for (int i = 0; i < tabs->count(); ++i) pages << tabs->tabText(i);
    EXPECT_EQ(pages, QStringList({"General Options", "Default Parameters", "Startup Options"}));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // OK with a refused value shows the page that holds it, with the message, and keeps the sheet.
    const struct {
      int page;  // the first field of this page gets the value
      const char* value;
    } refused[] = {{0, "99"}, {1, "10"}};  // recent entries (at most 50), packet size (at least 64)
    for (const auto& r : refused) {
      SCOPED_TRACE(r.value);
      PreferencesDialog other(app);
      auto* otherTabs = other.findChild<QTabWidget*>();
      ASSERT_NE(otherTabs, nullptr);
      otherTabs->setCurrentIndex(2);
      auto* field = otherTabs->widget(r.page)->findChild<QLineEdit*>();
      ASSERT_NE(field, nullptr);
      field->setText(r.value);
      BoxCloser boxes;
      other.accept();
      EXPECT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(otherTabs->currentIndex(), r.page);
      EXPECT_EQ(other.result(), QDialog::Rejected) << "the sheet stays open";
    }
  }
  // The port table shows what is typed to search it.
  {
    CPortDescriptionTable& ports = PortDescriptionTable();
    CPortDescription* added = ports.AddRecord(2324, kProtocolTcp, "http-typed", "A port to find");
    LinkbenchApp app(0);
    PortDescriptionsWindow window(app);
    auto* table = window.findChild<QTableWidget*>();
    auto* typed = window.findChild<QLabel*>("SearchText");
    ASSERT_TRUE(table && typed);
    QTest::keyClicks(table, "ht");
    EXPECT_EQ(typed->text(), "ht");
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(typed->text(), "h");
    EXPECT_TRUE(WaitFor([&] { return typed->text().isEmpty(); }, 6000)) << "cleared after two seconds";
    ports.Remove(added);
  }
}

// The running copy reads a later start's request whole, however many writes it arrives in (it once
// read one 64-byte chunk per connection: a request split over two writes was lost), and a second
// copy in the same session hands its tool over instead of running.
TEST_F(LinkbenchWindows, ALaterStartsRequestOpensItsToolHoweverItArrives) {
  zw::test::TestFolder folder;
  const auto run = folder.path() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  const std::string previousRun = previous != nullptr ? previous : "";
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  {
    LinkbenchApp app(0);
    ASSERT_FALSE(app.ClaimInstance(0).has_value());
    const QByteArray request = zw::SingleInstance::Request({QString::fromStdString(InstanceMessage(7))});
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(InstanceSocketName()));
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write(request.left(6));
    client.flush();
    QTest::qWait(100);
    client.write(request.mid(6));
    client.flush();
    // A start waits for the answer (a start that went away first asked for nothing).
    ASSERT_TRUE(WaitFor([&] { return client.bytesAvailable() > 0 || client.waitForReadyRead(10); }));
    client.disconnectFromServer();
    ASSERT_TRUE(WaitFor([&] { return app.OpenTools().size() == 1; }));
    EXPECT_EQ(app.OpenTools().front()->Tool(), 7);

    // A second start waits for the running copy's answer, which its event loop gives: the start
    // runs on a thread of its own while this one keeps the loop going.
    std::atomic<int> role{-1};
    std::thread second([&role] {
      zw::SingleInstance start(QString::fromStdString(InstanceSocketName()));
      role = static_cast<int>(start.Claim({QString::fromStdString(InstanceMessage(1))}));
    });
    ASSERT_TRUE(WaitFor([&] { return role.load() >= 0; }));
    second.join();
    EXPECT_EQ(role.load(), static_cast<int>(zw::SingleInstance::Role::Passed));
    ASSERT_TRUE(WaitFor([&] { return app.OpenTools().size() == 2; }));
    EXPECT_EQ(app.OpenTools().back()->Tool(), 1);
  }
  if (previous != nullptr) {
    setenv("XDG_RUNTIME_DIR", previousRun.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// The running copy, a real process, is stopped (SIGSTOP): a later start gives up after the answer
// limit, says why in a box captioned with the program's name, and ends with exit code 1, as a start
// that failed (and as the analyzer's does). It used to end with 0, as a start that handed its tool
// over.
TEST_F(LinkbenchWindows, AStartThatTheRunningCopyDoesNotAnswerSaysWhyAndEndsWithOne) {
  const QString program = QString::fromStdString(std::string(ZW_PROGRAM_DIR) + "/zwlinkbench");
  if (!QFile::exists(program)) GTEST_SKIP() << "program not built";
  zw::test::TestFolder folder;
  const QProcessEnvironment env = ProgramEnvironment(folder);
  const auto log = folder.path() / "data" / "ZW Group" / "ZWLinkbench" / "zwlb.log";
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, {"PortScan"});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find("Opened tool: Port Scanner") != std::string::npos; }, 60000));
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);

  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  const std::string previousRun = previous != nullptr ? previous : "";
  setenv("XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toLocal8Bit().constData(), 1);
  std::string told, caption;
  std::optional<int> ended;
  {
    LinkbenchApp app(0);
    // The user reads the box and presses OK.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        told = box->text().toStdString();
        caption = box->windowTitle().toStdString();
        box->accept();
      }
    });
    reader.start(50);
    ended = app.ClaimInstance(2);
  }
  if (previous != nullptr) {
    setenv("XDG_RUNTIME_DIR", previousRun.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  first.waitForFinished(30000);
  EXPECT_EQ(ended, std::optional<int>(1));
  EXPECT_EQ(caption, "ZWLinkbench");
  EXPECT_EQ(told, "Another copy of ZWLinkbench is running and does not answer.\nWait until it answers, or end it, then "
                  "start ZWLinkbench again.");
}

// The tray preference on, but no tray on this desktop (offscreen has none): closing the last tool
// window ends the program instead of leaving it running unseen.
TEST_F(LinkbenchWindows, WithoutATrayClosingTheLastWindowEndsTheProgram) {
  Prefs().LoadPreferences();
  Prefs().showTrayIcon = 1;
  LinkbenchApp app(1);
  app.Start();
  if (app.TrayIconShown()) GTEST_SKIP() << "this desktop has a tray";
  ASSERT_EQ(app.WindowCount(), 1);
  ToolWindow* window = app.OpenTools().empty() ? nullptr : app.OpenTools().front();
  ASSERT_NE(window, nullptr);
  window->close();
  EXPECT_EQ(test::RunUntilQuit(), 0);
  EXPECT_TRUE(app.Exiting());
}

TEST_F(LinkbenchWindows, PortChosenAfterItsServiceScannerClosedGoesNowhere) {
  const test::ListedPort listed(2323, "choose-me", "A port to choose");
  CPortDescription* added = listed.get();
  {
    LinkbenchApp app(0);
    ASSERT_NE(app.OpenTool(1), nullptr);  // so that closing the scanner does not end the program
    ToolWindow* scanner = app.OpenTool(7);
    ASSERT_NE(scanner, nullptr);
    QPushButton* choose = test::ButtonOf(*scanner, "C&hoose Port...");
    ASSERT_NE(choose, nullptr);
    choose->click();
    auto* ports = zw::ChildOfType<PortDescriptionsWindow>(app);
    if (!ports)
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<PortDescriptionsWindow*>(widget)) ports = found;
    ASSERT_NE(ports, nullptr);
    QPointer<ToolWindow> gone(scanner);
    QTest::keyClick(scanner, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return gone.isNull(); }));
    const auto& rows = ports->Model().Rows();
    const auto at = std::find(rows.begin(), rows.end(), added);
    ASSERT_NE(at, rows.end());
    ports->Model().Select(static_cast<int>(at - rows.begin()));
    static_cast<QDialog*>(ports)->accept();  // posted to the closed scanner before: a crash
    QTest::qWait(50);
    EXPECT_EQ(app.ChosenPortDescription(), added);
    EXPECT_FALSE(app.Exiting());
    ports->hide();
  }
}

}  // namespace
}  // namespace zwl::ui
