// Every tool's run stopped with its Cancel button while it waits on a real peer (a loopback
// service that takes the connection and never answers, one whose full queue leaves the connection
// attempt unanswered, a UDP port that never answers, silent
// hosts behind a namespace of the test, the loopback echo between two pings, a lookup still
// going on) ends with "Operation canceled by user - Ready" without sitting out that wait, and the
// keyboard focus is back on the Start button that stopped it. A Ping Scan cancelled during its last echo said "Operation
// completed", and a Start greyed while the cancel was pending left the focus on Help. What the
// cancel cut short is no result: an echo is not listed or counted as timed out, a download whose
// server never answered leaves no row, and a lookup that a name server never answers shows no
// answer, not even when the system's resolver gives up on it later.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QDialog>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "linkbench/IcmpEcho.h"
#include "linkbench/NameLookupTests.h"
#include "linkbench/PingTests.h"
#include "linkbench/ScanTests.h"
#include "linkbench/TextQueryTests.h"
#include "linkbench/TraceRouteTest.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "platform/testing/QtTestApp.h"
#include "linkbench/ui/ToolWindow.h"
#include "linkbench/ui/tests/LinkbenchWindowTesting.h"
#include "linkbench/tests/FreePort.h"
#include "linkbench/tests/NetnsFixture.h"
#include "linkbench/tests/OfflineNames.h"
#include "linkbench/tests/QueryPeer.h"

namespace zwl::ui {
namespace {

using test::EditOf;
using test::LinkbenchWindows;
using test::WaitFor;

// Reverse names from a table; the lookup of `slow` answers only once the run has stopped running
// (cancelled; at most after 30 s), as a name server that is slow to answer. The lookup may run on
// a thread the run has stopped waiting for: it looks at the run only while the run still runs (a
// cancel may pass through its requested state between two looks), never after it ended.
NameService NamesWithSlowAnswer(const CToolTest& test, const std::string& slow) {
  NameService names = zwl::test::OfflineNames({{"192.0.2.1", "a.test"}, {"192.0.2.3", "c.test"}});
  names.reverse = [&test, slow, table = names.reverse](std::uint32_t address, std::string& name, int& error) {
    if (DottedAddress(address) == slow)
      for (int waited = 0; waited < 30000 && test.State() <= kTestRunning; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return table(address, name, error);
  };
  return names;
}

// The rows of the window's list.
int Rows(ToolWindow& window) {
  QApplication::processEvents();
  const auto tables = window.findChildren<QTableWidget*>();
  return tables.isEmpty() ? -1 : tables.first()->rowCount();
}

// Every text the window shows: its fields, its text result and every cell of its list.
std::string Shown(ToolWindow& window) {
  QApplication::processEvents();
  std::string shown;
  for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) shown += edit->text().toStdString() + "\n";
  for (const QLabel* label : window.findChildren<QLabel*>()) shown += label->text().toStdString() + "\n";
  for (const QPlainTextEdit* edit : window.findChildren<QPlainTextEdit*>())
    shown += edit->toPlainText().toStdString() + "\n";
  for (const QTableWidget* table : window.findChildren<QTableWidget*>())
    for (int r = 0; r < table->rowCount(); ++r)
      for (int c = 0; c < table->columnCount(); ++c)
        if (const QTableWidgetItem* item = table->item(r, c)) shown += item->text().toStdString() + "\t";
  return shown;
}

// The figure of a form row (Count, Total Size, ...) by its label.
std::string FigureOf(ToolWindow& window, const QString& label) {
  QApplication::processEvents();
  QFormLayout* form = window.Form();
  for (int row = 0; row < form->rowCount(); ++row) {
    auto* name = form->itemAt(row, QFormLayout::LabelRole);
    auto* field = form->itemAt(row, QFormLayout::FieldRole);
    if (name && field && qobject_cast<QLabel*>(name->widget()) && static_cast<QLabel*>(name->widget())->text() == label)
      if (auto* value = qobject_cast<QLabel*>(field->widget())) return value->text().toStdString();
  }
  return "(no " + label.toStdString() + ")";
}

// Nothing listed or counted: the list is empty, and a throughput run shows no file.
void NothingListed(ToolWindow& window, CToolTest& test) {
  EXPECT_EQ(Rows(window), 0) << Shown(window);
  if (test.GetToolName() == "Ping") {
    const auto& ping = static_cast<const CPingTest&>(test);
    EXPECT_EQ(ping.Sent(), 0u);
    EXPECT_EQ(ping.Lost(), 0u);
    EXPECT_TRUE(ping.Results().empty());
  }
  if (test.GetToolName() == "Throughput") {
    EXPECT_EQ(FigureOf(window, "Count:"), "0");
    EXPECT_EQ(FigureOf(window, "Total Size:"), "0");
  }
  std::ostringstream report;
  test.WriteResults(report);
  EXPECT_EQ(report.str().find("timed out"), std::string::npos) << report.str();
}

std::string Describe(const QWidget* widget) {
  if (widget == nullptr) return "no widget";
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) return "button " + button->text().toStdString();
  return widget->metaObject()->className();
}

void SetCombo(ToolWindow& window, int index, const std::string& text) {
  window.findChildren<QComboBox*>().at(index)->setEditText(QString::fromStdString(text));
}

void CheckRadio(ToolWindow& window, const QString& text) {
  for (QRadioButton* radio : window.findChildren<QRadioButton*>())
    if (radio->text() == text) radio->setChecked(true);
}

TEST_F(LinkbenchWindows, StoppedRunEndsAsCancelledWithTheFocusOnStart) {
  if (geteuid() != 0) GTEST_SKIP() << "ping, trace route and the test's namespaces need root";
  // 198.51.100.1 and .2 answer (the far end of the veth has them), .3 never does.
  const zwl::test::SilentHosts silent("sr", "198.51.100.0/24", {"198.51.100.3"});
  ASSERT_TRUE(silent.ok);
  for (const char* address : {"198.51.100.1/32", "198.51.100.2/32"})
    ASSERT_TRUE(silent.sink.Exec(std::string("ip addr add ") + address + " dev " + zwl::test::VethB("sr")));
  // Echoes of the window's runs leave from the namespace that sees the silent hosts.
  const IcmpOpener inNamespace = [&silent](std::string& problem) {
    std::unique_ptr<IcmpEchoer> handle;
    if (!silent.client.Run([&] { handle = IcmpHandle::Open(problem, IcmpSocketKind::Raw); })) problem = "no namespace";
    return handle;
  };
  const zwl::test::QueryPeer tcp;  // takes connections into its queue, never answers
  const zwl::test::BoundSocket udp(SOCK_DGRAM, false);  // takes datagrams, never answers
  const zwl::test::FullListener full;  // its full queue leaves connection attempts unanswered
  const std::string tcpPort = std::to_string(tcp.port());
  const QString udpPort = QString::number(udp.port);
  const QString fullPort = QString::number(full.socket.port);

  struct Case {
    int tool;
    std::function<void(ToolWindow&, CToolTest&)> prepare;
    std::string underway;  // the status at which Cancel is pressed
    std::function<void(ToolWindow&, CToolTest&)> after;  // checks what the cancelled run left
  };
  const Case cases[] = {
      {1,
       [](ToolWindow& w, CToolTest&) {
         SetCombo(w, 0, "127.0.0.1");
         EditOf(w, "Count:")->setText("10");
         EditOf(w, "Interval (msec):")->setText("60000");  // stopped between two pings
       },
       "Pinging 127.0.0.1 - Number: 1", {}},
      {1,
       [&inNamespace](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "198.51.100.3");
         EditOf(w, "Timeout (msec):")->setText("60000");
         static_cast<CPingTest&>(t).SetIcmpOpener(inNamespace);
       },
       "Pinging 198.51.100.3 - Number: 1", NothingListed},  // an echo to a silent host
      {2,
       [&inNamespace](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "198.51.100.1");
         SetCombo(w, 1, "198.51.100.3");
         EditOf(w, "Timeout (msec):")->setText("60000");
         static_cast<CPingScanTest&>(t).SetIcmpOpener(inNamespace);
       },
       "Pinging 198.51.100.3", {}},  // the last address, after two that answered
      {3,
       [&inNamespace](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "198.51.100.3");
         EditOf(w, "Timeout (msec):")->setText("60000");
         static_cast<CTraceRouteTest&>(t).SetIcmpOpener(inNamespace);
       },
       "Starting to trace route", NothingListed},  // its first hop is silent
      {4,
       [](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "192.0.2.3");
         static_cast<CNameLookupTest&>(t).SetNameService(NamesWithSlowAnswer(t, "192.0.2.3"));
       },
       "Resolving IP address... ", {}},
      {5,
       [](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "192.0.2.1");
         SetCombo(w, 1, "192.0.2.3");
         static_cast<CNameScanTest&>(t).SetNameService(NamesWithSlowAnswer(t, "192.0.2.3"));
       },
       "Resolving 192.0.2.3 ...", {}},  // the last address
      {6,
       [&udpPort](ToolWindow& w, CToolTest&) {
         SetCombo(w, 0, "127.0.0.1");
         EditOf(w, "Starting port:")->setText(udpPort);
         EditOf(w, "Ending port:")->setText(udpPort);
         CheckRadio(w, "UDP");
         EditOf(w, "UDP timeout (msec):")->setText("60000");  // the longest the window takes
       },
       "Testing port " + udpPort.toStdString() + " (UDP)", {}},
      {7,
       [&udpPort](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "127.0.0.1");
         SetCombo(w, 1, "127.0.0.1");
         EditOf(w, "Port:")->setText(udpPort);
         CheckRadio(w, "UDP");
         EditOf(w, "UDP timeout (msec):")->setText("60000");  // the longest the window takes
         static_cast<CServiceScanTest&>(t).SetNameService(zwl::test::OfflineNames());
       },
       "Testing 127.0.0.1 port " + udpPort.toStdString() + " (UDP)", {}},
      {7,
       [&fullPort](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "127.0.0.1");
         SetCombo(w, 1, "127.0.0.1");
         EditOf(w, "Port:")->setText(fullPort);
         CheckRadio(w, "TCP");
         EditOf(w, "TCP timeout (msec):")->setText("60000");
         static_cast<CServiceScanTest&>(t).SetNameService(zwl::test::OfflineNames());
       },
       "Testing 127.0.0.1 port " + fullPort.toStdString() + " (TCP)", {}},
      {8,
       [&full](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "alice@127.0.0.1");
         static_cast<CFingerTest&>(t).port = full.socket.port;
         EditOf(w, "Connect timeout (msec):")->setText("60000");  // the longest the window takes
       },
       "Trying to connect to host: 127.0.0.1", {}},
      {9,
       [&full](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "example.test");
         EditOf(w, "Server:")->setText("127.0.0.1");
         static_cast<CWhoisTest&>(t).port = full.socket.port;
         EditOf(w, "Connect timeout (msec):")->setText("60000");  // the longest the window takes
       },
       "Connecting to WHOIS server: 127.0.0.1", {}},
      {8,
       [&tcp](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "alice@127.0.0.1");
         static_cast<CFingerTest&>(t).port = tcp.port();
       },
       "Getting answer...", {}},
      {9,
       [&tcp](ToolWindow& w, CToolTest& t) {
         SetCombo(w, 0, "example.test");
         EditOf(w, "Server:")->setText("127.0.0.1");
         static_cast<CWhoisTest&>(t).port = tcp.port();
       },
       "Receiving results...", {}},
      // A server that takes the connection and never answers the request, and a host that never
      // answers the connection: no file was opened, so none is listed.
      {10, [&tcpPort](ToolWindow& w, CToolTest&) { SetCombo(w, 0, "http://127.0.0.1:" + tcpPort + "/page"); },
       "Downloading URL http://127.0.0.1:" + tcpPort + "/page", NothingListed},
      {10,
       [&fullPort](ToolWindow& w, CToolTest&) {
         SetCombo(w, 0, "http://127.0.0.1:" + fullPort.toStdString() + "/big.bin");
       },
       "Downloading URL http://127.0.0.1:" + fullPort.toStdString() + "/big.bin", NothingListed},
  };

  LinkbenchApp app(0);
  for (const Case& c : cases) {
    SCOPED_TRACE("tool " + std::to_string(c.tool));
    ToolWindow* window = test::OpenToolToRun(app, c.tool);
    ASSERT_NE(window, nullptr);
    CToolTest* test = window->Logic().GetTest();
    ASSERT_NE(test, nullptr);
    c.prepare(*window, *test);
    QPushButton* start = test::ButtonOf(*window, "&Start");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText() == c.underway; }))
        << window->Logic().StatusText();
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled() && start->text() == "&Cancel"; }));
    const auto cancelled = std::chrono::steady_clock::now();
    QTest::mouseClick(start, Qt::LeftButton);
    // The window paints the pending cancel, as it does when the user waits for it.
    QApplication::processEvents();
    ASSERT_TRUE(WaitFor([&] { return test->State() == kTestIdle && start->isEnabled() && start->text() == "&Start"; }))
        << window->Logic().StatusText();
    // The cancel ended the wait it came in instead of sitting it out (the echoes, the interval,
    // the scanners' UDP probes and the unanswered connects wait 60 s, the slow name answers 30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(20));
    EXPECT_EQ(window->Logic().StatusText(), "Operation canceled by user - Ready");
    EXPECT_EQ(window->focusWidget(), start) << Describe(window->focusWidget());
    if (c.after) c.after(*window, *test);
  }
}

// Cancel while the system's resolver waits for a name server that never answers (it gives up
// after 10 s): Ping Scan and Trace Route naming the addresses that answered, Name Lookup and Name
// Scan end at once, and what the resolver gives after the cancel (its failure) is shown nowhere. They waited
// for it for the rest of the 10 s, and then showed "Unresolved" in Ping Scan's name column and
// "Unresolved: Non-Authoritative Host not found" as Name Lookup's answer. The test runs itself
// again in a namespace whose resolver asks a name server of the test on 127.0.0.1.
TEST_F(LinkbenchWindows, CancelEndsALookupThatNoNameServerAnswersAndShowsNothingLate) {
  if (std::getenv("ZWL_SILENT_NAME_SERVER") == nullptr) {
    if (geteuid() != 0) GTEST_SKIP() << "the test's namespace needs root";
    const zwl::test::Netns ns("sn");
    ASSERT_TRUE(ns.ok());
    zwl::test::UseLoopbackNameServer(ns, 10);
    const int status = zwl::test::RunSelfInNetns(
        ns, "LinkbenchWindows.CancelEndsALookupThatNoNameServerAnswersAndShowsNothingLate", "ZWL_SILENT_NAME_SERVER=1");
    EXPECT_EQ(status, 0) << zwl::test::ShellOutput("cat /tmp/zwl-inner-" + ns.name() + ".log");
    std::remove(("/tmp/zwl-inner-" + ns.name() + ".log").c_str());
    return;
  }
  const zwl::test::BoundSocket server(SOCK_DGRAM, false, 53);  // takes every query, never answers
  ASSERT_EQ(server.port, 53);

  struct Case {
    int tool;
    std::function<void(ToolWindow&)> prepare;
    std::string underway;  // the status while the lookup waits
  };
  const Case cases[] = {
      {2,
       [](ToolWindow& w) {
         SetCombo(w, 0, "127.0.0.2");  // answers the echo; its name is asked of the name server
         SetCombo(w, 1, "127.0.0.2");
         for (QCheckBox* box : w.findChildren<QCheckBox*>()) box->setChecked(true);
       },
       "Resolving..."},
      {3,
       [](ToolWindow& w) {
         SetCombo(w, 0, "127.0.0.2");  // the first hop; its name is asked of the name server
         for (QCheckBox* box : w.findChildren<QCheckBox*>()) box->setChecked(true);
       },
       "Resolving..."},
      {4, [](ToolWindow& w) { SetCombo(w, 0, "192.0.2.3"); }, "Resolving IP address... "},
      {4, [](ToolWindow& w) { SetCombo(w, 0, "silent.test"); }, "Resolving host name... "},
      {5,
       [](ToolWindow& w) {
         SetCombo(w, 0, "192.0.2.3");
         SetCombo(w, 1, "192.0.2.3");
       },
       "Resolving 192.0.2.3 ..."},
      // Throughput looks up its server's name (over HTTP and FTP) before it connects.
      {10, [](ToolWindow& w) { SetCombo(w, 0, "http://silent.test/page.html"); },
       "Downloading URL http://silent.test/page.html"},
      {10,
       [](ToolWindow& w) {
         CheckRadio(w, "Test an &FTP server");
         SetCombo(w, 0, "ftp://silent.test/file.bin");
       },
       "Connecting to host: silent.test"},
  };
  LinkbenchApp app(0);
  for (const Case& c : cases) {
    SCOPED_TRACE("tool " + std::to_string(c.tool) + ", " + c.underway);
    ToolWindow* window = test::OpenToolToRun(app, c.tool);
    ASSERT_NE(window, nullptr);
    CToolTest* test = window->Logic().GetTest();
    c.prepare(*window);
    QPushButton* start = test::ButtonOf(*window, "&Start");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }, 5000)) << Shown(*window);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText() == c.underway; }))
        << window->Logic().StatusText();
    if (c.tool == 2 || c.tool == 3) {
      ASSERT_TRUE(WaitFor([&] { return Rows(*window) == 1; }));  // the address or hop that answered
    }
    const auto asked = std::chrono::steady_clock::now();
    QTest::qWait(1000);  // the lookup is under way
    ASSERT_EQ(window->Logic().StatusText(), c.underway);
    QTest::mouseClick(start, Qt::LeftButton);
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return test->State() == kTestIdle && start->text() == "&Start"; }));
    // At once, not when the resolver gives up 9 s later (a bound for a busy machine).
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_EQ(window->Logic().StatusText(), "Operation canceled by user - Ready");
    // Past the resolver's time-out: its late failure is shown nowhere.
    while (std::chrono::steady_clock::now() - asked < std::chrono::seconds(12)) QTest::qWait(100);
    // (A Trace Route hop reads "Unresolved" until it is named.)
    const std::string shown = Shown(*window);
    EXPECT_EQ(shown.find("Host not found"), std::string::npos) << shown;
    std::ostringstream report;
    test->WriteResults(report);
    if (c.tool != 3) {
      EXPECT_EQ(shown.find("Unresolved"), std::string::npos) << shown;
      EXPECT_EQ(report.str().find("Unresolved"), std::string::npos) << report.str();
    }
    if (c.tool == 5) {
      EXPECT_EQ(Rows(*window), 0);
    }
    if (c.tool == 10) NothingListed(*window, *test);
    EXPECT_EQ(window->Logic().StatusText(), "Operation canceled by user - Ready");
  }
}

// The focus through the button states of runs: each step is what one refresh of the window shows
// (a refresh may come at any moment of a run, so one may show a Start greyed while Print still
// holds the last run's enabled state, and the next one both greyed). The focus starts on Start,
// as after a click; Start back ends with the focus on it, unless the user put it elsewhere.
TEST(StartFocusKeeperTest, FocusComesBackToStartAfterEveryGreyedStep) {
  zw::test::QtTestApp();
  struct Step {
    bool start;
    bool print;
    bool userTypes = false;  // the user clicks into the text field before this step
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* focus;  // object name of the widget with the focus at the end
  } cases[] = {
      {"a start seen while Print is still enabled, then both greyed (a quick cancel), then the end",
       {{false, true}, {false, false}, {true, true}}, "start"},
      {"a start seen while Print is still enabled, then the run", {{false, true}, {true, false}, {true, true}}, "start"},
      {"a cancel", {{true, false}, {false, false}, {true, true}}, "start"},
      {"a start whose Print state lags two refreshes", {{false, true}, {false, true}, {false, false}, {true, true}},
       "start"},
      {"the user moves the focus while Start is grey", {{false, true}, {false, false, true}, {true, true}}, "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QLineEdit(&window);
    auto* start = new QPushButton("&Start", &window);
    auto* print = new QPushButton("&Print", &window);
    auto* help = new QPushButton("&Help", &window);
    text->setObjectName("text");
    start->setObjectName("start");
    print->setObjectName("print");
    help->setObjectName("help");
    for (QWidget* w : std::initializer_list<QWidget*>{text, start, print, help}) layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    start->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(window.focusWidget(), start);
    StartFocusKeeper keeper;
    for (const Step& step : c.steps) {
      if (step.userTypes) text->setFocus(Qt::MouseFocusReason);
      keeper.Apply(window, *start, *print, step.start, step.print);
    }
    ASSERT_NE(window.focusWidget(), nullptr);
    EXPECT_EQ(window.focusWidget()->objectName().toStdString(), c.focus);
  }
}

// Runs started with a mouse click on Start that complete, fail or are cancelled, one after another
// in one window (each after a run that enabled Print): after each the focus is on Start.
TEST_F(LinkbenchWindows, EveryRunStartedByAClickEndsWithTheFocusOnStart) {
  const zwl::test::QueryPeer silent;  // takes connections, never answers
  const zwl::test::BoundSocket closed(SOCK_STREAM, false);  // bound, not listening: refused
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/page";
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.port) + "/page";
  LinkbenchApp app(0);
  ToolWindow* scan = test::OpenToolToRun(app, 6);
  ToolWindow* throughput = test::OpenToolToRun(app, 10);
  ASSERT_NE(scan, nullptr);
  ASSERT_NE(throughput, nullptr);
  SetCombo(*scan, 0, "127.0.0.1");
  EditOf(*scan, "Starting port:")->setText(QString::number(closed.port));
  EditOf(*scan, "Ending port:")->setText(QString::number(closed.port));
  const struct {
    ToolWindow* window;
    std::string url;  // Throughput's URL
    bool cancel;
    const char* ending;
  } runs[] = {
      {scan, "", false, "Operation completed - Ready"},
      {throughput, closedUrl, false, "Operation aborted: Failed (error code: 7) to open URL " },
      {throughput, silentUrl, true, "Operation canceled by user - Ready"},
  };
  for (int round = 0; round < 6; ++round) {
    for (const auto& run : runs) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + run.ending);
      ToolWindow& window = *run.window;
      if (!run.url.empty()) SetCombo(window, 0, run.url);
      window.activateWindow();
      QApplication::setActiveWindow(&window);
      QPushButton* start = test::ButtonOf(window, "&Start");
      ASSERT_NE(start, nullptr);
      ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
      QTest::mouseClick(start, Qt::LeftButton);
      if (run.cancel) {
        ASSERT_TRUE(WaitFor([&] { return start->isEnabled() && start->text() == "&Cancel"; }));
        QTest::mouseClick(start, Qt::LeftButton);
      }
      CToolTest* test = window.Logic().GetTest();
      ASSERT_TRUE(WaitFor([&] { return test->State() == kTestIdle && start->isEnabled() && start->text() == "&Start"; }))
          << window.Logic().StatusText();
      QApplication::processEvents();
      EXPECT_TRUE(window.Logic().StatusText().starts_with(run.ending)) << window.Logic().StatusText();
      EXPECT_EQ(window.focusWidget(), start) << Describe(window.focusWidget());
    }
  }
}

}  // namespace
}  // namespace zwl::ui
