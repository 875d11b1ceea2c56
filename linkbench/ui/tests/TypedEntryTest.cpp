// What the user types into a tool's recent-entry field is what runs: a typed prefix of a longer
// recent entry ("127.0.0.1" with "127.0.0.10" in the list) stays the prefix, whether Enter starts
// the run or Tab leaves the field first. Each tool with such a field runs against a real peer on
// the loopback: the host that answered, the rows found or the query the peer read show which
// text ran. The fields completed the prefix inline to the recent entry before, and the longer
// entry ran (another host pinged, "Start Address is higher than End Address", nothing found).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "linkbench/NameLookupTests.h"
#include "linkbench/PingTests.h"
#include "linkbench/Preferences.h"
#include "linkbench/ScanTests.h"
#include "linkbench/TextQueryTests.h"
#include "linkbench/ThroughputTest.h"
#include "linkbench/TraceRouteTest.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/ToolWindow.h"
#include "linkbench/ui/tests/LinkbenchWindowTesting.h"
#include "linkbench/tests/FreePort.h"
#include "linkbench/tests/OfflineNames.h"
#include "linkbench/tests/QueryPeer.h"
#include "platform/testing/ReadyChild.h"
#include "platform/testing/TestFolder.h"

namespace zwl::ui {
namespace {

using test::EditOf;
using test::LinkbenchWindows;
using test::WaitFor;

// A TCP listener on 127.0.0.1 only (127.0.0.10 and the rest of 127/8 refuse its port). With
// `answer` it takes one connection, reads the query up to CR LF and answers it with `answer`.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(const std::string& answer = {})
      : peer_(answer.empty() ? std::function<void(int)>{} : std::function<void(int)>([answer](int fd) {
          send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        })) {}
  std::uint16_t port() const { return peer_.port(); }
  // The query read, once the peer has answered (empty when nothing came).
  std::string Query() {
    if (!WaitFor([this] { return peer_.answered(); }, 5000)) return {};
    return peer_.query();
  }

 private:
  zwl::test::QueryPeer peer_;
};

// python3's own HTTP server on 127.0.0.1, serving `folder`.
class HttpPeer {
 public:
  explicit HttpPeer(const std::filesystem::path& folder) : port_(zwl::test::FreePort()) {
    server_.start("/usr/bin/python3", {"-m", "http.server", QString::number(port_), "--bind", "127.0.0.1",
                                       "--directory", QString::fromStdString(folder.string())});
    server_.waitForStarted(30000);
    for (int i = 0; i < 600 && !ready_; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in peer{};
      peer.sin_family = AF_INET;
      peer.sin_port = htons(port_);
      peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ready_ = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
      close(fd);
      if (!ready_) QTest::qWait(50);
    }
  }
  ~HttpPeer() {
    server_.kill();
    server_.waitForFinished(30000);
  }
  bool Ready() const { return ready_; }
  std::uint16_t port() const { return port_; }

 private:
  QProcess server_;
  std::uint16_t port_;
  bool ready_ = false;
};

// The rows of the window's result list, column 0 of each.
std::vector<std::string> FirstColumn(ToolWindow& window) {
  std::vector<std::string> rows;
  if (auto* table = window.findChild<QTableWidget*>())
    for (int r = 0; r < table->rowCount(); ++r)
      rows.push_back(table->item(r, 0) ? table->item(r, 0)->text().toStdString() : std::string());
  return rows;
}

std::string ResultText(ToolWindow& window) {
  auto* text = window.findChild<QPlainTextEdit*>();
  return text ? text->toPlainText().toStdString() : std::string();
}

TEST_F(LinkbenchWindows, TypedPrefixOfARecentEntryRunsAsTyped) {
  if (geteuid() != 0) GTEST_SKIP() << "ping and trace route need raw ICMP sockets (root)";
  const LoopbackPeer listener;
  const std::string port = std::to_string(listener.port());
  LoopbackPeer finger("Login: alice\r\n");
  LoopbackPeer whois("Domain: answered\r\n");
  zw::test::TestFolder folder;
  std::ofstream(folder / "page") << "typed page\n";
  std::ofstream(folder / "page.html") << "<html>the longer entry</html>\n";
  const HttpPeer http(folder.path());
  ASSERT_TRUE(http.Ready());
  const std::string web = "http://127.0.0.1:" + std::to_string(http.port()) + "/page";
  // Names from a table, never from the machine's resolver.
  const NameService names = zwl::test::OfflineNames(
      {{"127.0.0.1", "typed.test"}, {"127.0.0.2", "second.test"}, {"127.0.0.10", "completed.test"}});

  struct Case {
    int tool;
    RecentList* recent;
    std::vector<std::string> recentEntries;
    std::vector<std::string> typed;  // into the window's recent-entry fields, in order
    Qt::Key key;                     // pressed in the last field (Tab: then Start is clicked)
    std::function<void(ToolWindow&, CToolTest&)> prepare;
    std::function<std::string(ToolWindow&, CToolTest&)> ran;  // what the run used and found
    std::string expected;
  };
  Preferences& prefs = Prefs();
  const std::vector<std::string> addresses = {"127.0.0.10", "127.0.0.20"};
  const auto rows = [](ToolWindow& w, CToolTest&) {
    std::string text;
    for (const std::string& row : FirstColumn(w)) text += row + ";";
    return text;
  };
  const Case cases[] = {
      {1, &prefs.addresses, addresses, {"127.0.0.1"}, Qt::Key_Return,
       [](ToolWindow& w, CToolTest&) {
         EditOf(w, "Count:")->setText("1");
         EditOf(w, "Interval (msec):")->setText("0");
       },
       [](ToolWindow& w, CToolTest& t) {
         auto& ping = static_cast<CPingTest&>(t);
         return ping.address + " received " + std::to_string(ping.Received()) + " rows " +
                std::to_string(FirstColumn(w).size());
       },
       "127.0.0.1 received 1 rows 1"},
      {2, &prefs.addresses, addresses, {"127.0.0.1", "127.0.0.2"}, Qt::Key_Tab, nullptr, rows,
       "127.0.0.1;127.0.0.2;"},
      {3, &prefs.addresses, addresses, {"127.0.0.1"}, Qt::Key_Return,
       [](ToolWindow& w, CToolTest&) { EditOf(w, "Maximum hops:")->setText("2"); }, rows, "127.0.0.1;"},
      {4, &prefs.addresses, addresses, {"127.0.0.1"}, Qt::Key_Tab,
       [&names](ToolWindow&, CToolTest& t) { static_cast<CNameLookupTest&>(t).SetNameService(names); },
       [](ToolWindow& w, CToolTest&) {
         return ResultText(w).find("typed.test") != std::string::npos ? "typed.test" : ResultText(w);
       },
       "typed.test"},
      {5, &prefs.addresses, addresses, {"127.0.0.1", "127.0.0.2"}, Qt::Key_Return,
       [&names](ToolWindow&, CToolTest& t) { static_cast<CNameScanTest&>(t).SetNameService(names); }, rows,
       "127.0.0.1;127.0.0.2;"},
      {6, &prefs.addresses, addresses, {"127.0.0.1"}, Qt::Key_Tab,
       [&port](ToolWindow& w, CToolTest&) {
         EditOf(w, "Starting port:")->setText(QString::fromStdString(port));
         EditOf(w, "Ending port:")->setText(QString::fromStdString(port));
       },
       rows, port + ";"},
      {7, &prefs.addresses, addresses, {"127.0.0.1", "127.0.0.2"}, Qt::Key_Return,
       [&port, &names](ToolWindow& w, CToolTest& t) {
         EditOf(w, "Port:")->setText(QString::fromStdString(port));
         static_cast<CServiceScanTest&>(t).SetNameService(names);
       },
       rows, "127.0.0.1;"},
      {8, &prefs.emailAddresses, {"alice@127.0.0.10"}, {"alice@127.0.0.1"}, Qt::Key_Return,
       [&finger](ToolWindow&, CToolTest& t) { static_cast<CFingerTest&>(t).port = finger.port(); },
       [&finger](ToolWindow& w, CToolTest&) { return finger.Query() + ResultText(w); }, "alice\r\nLogin: alice \n"},
      {9, &prefs.queryAddresses, {"example.test"}, {"example.te"}, Qt::Key_Tab,
       [&whois](ToolWindow& w, CToolTest& t) {
         for (QLineEdit* edit : w.findChildren<QLineEdit*>())
           if (edit->text() == QString::fromStdString(Prefs().whoisServer)) edit->setText("127.0.0.1");
         static_cast<CWhoisTest&>(t).port = whois.port();
       },
       [&whois](ToolWindow& w, CToolTest&) { return whois.Query() + ResultText(w); },
       "example.te\r\nDomain: answered \n"},
      // HTTP addresses are kept in the "FtpAddresses" list.
      {10, &prefs.ftpAddresses, {web + ".html"}, {web}, Qt::Key_Return, nullptr,
       [](ToolWindow& w, CToolTest& t) { return static_cast<CThroughputTest&>(t).url + " " + FirstColumn(w).at(0); },
       web + " /page"},
  };

  LinkbenchApp app(0);
  for (const Case& c : cases) {
    SCOPED_TRACE("tool " + std::to_string(c.tool));
    *c.recent = c.recentEntries;
    ToolWindow* window = test::OpenToolToRun(app, c.tool);
    ASSERT_NE(window, nullptr);
    CToolTest* test = window->Logic().GetTest();
    ASSERT_NE(test, nullptr);
    if (c.prepare) c.prepare(*window, *test);
    const QList<QComboBox*> fields = window->findChildren<QComboBox*>();
    ASSERT_EQ(fields.size(), static_cast<qsizetype>(c.typed.size()));
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      QLineEdit* line = fields[static_cast<qsizetype>(i)]->lineEdit();
      line->setFocus();
      line->selectAll();
      // Typed key by key, as the user does: each key may offer a completion.
      QTest::keyClicks(line, QString::fromStdString(c.typed[i]));
      if (i + 1 < c.typed.size()) QTest::keyClick(line, Qt::Key_Tab);
    }
    QTest::keyClick(fields.back()->lineEdit(), c.key);
    for (std::size_t i = 0; i < c.typed.size(); ++i)
      EXPECT_EQ(fields[static_cast<qsizetype>(i)]->currentText().toStdString(), c.typed[i]);
    if (c.key == Qt::Key_Tab) {
      if (QPushButton* start = test::ButtonOf(*window, "&Start")) start->click();
    }
    ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText().ends_with(" - Ready"); }))
        << window->Logic().StatusText();
    ASSERT_TRUE(WaitFor([&] { return test->State() == kTestIdle; }));
    EXPECT_EQ(window->Logic().StatusText(), "Operation completed - Ready");
    QApplication::processEvents();
    EXPECT_TRUE(WaitFor([&] { return c.ran(*window, *test) == c.expected; }, 5000)) << c.ran(*window, *test);
    // The typed text heads the recent list. The windows stay open (closing the last one would end
    // the program).
    EXPECT_EQ(c.recent->front(), c.typed.back());
  }
}

// A long recent URL and a downloaded file with a long name leave the Throughput window at its
// opening width: the URL box did not give way (the window's smallest width grew to 792, past an
// 800-pixel screen) and the list widened its name column past the window's edge, with no scroll
// bar to reach "Size (KBytes)".
TEST_F(LinkbenchWindows, ThroughputWindowKeepsItsWidthWithALongUrlAndFileName) {
  zw::test::TestFolder folder;
  const std::string name = "throughput_grid_column_check_with_a_long_file_name_0123456789abcdef.bin";
  std::ofstream(folder / name) << std::string(4096, 'x');
  const HttpPeer http(folder.path());
  ASSERT_TRUE(http.Ready());
  const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + "/" + name;
  Prefs().ftpAddresses = {url + "?" + std::string(60, 'q')};

  LinkbenchApp app(0);
  ToolWindow* window = test::OpenToolToRun(app, 10);
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  EXPECT_LE(window->minimumSizeHint().width(), ToolWindow::kOpeningWidth);
  EXPECT_EQ(window->width(), ToolWindow::kOpeningWidth);
  auto* combo = window->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  combo->setEditText(QString::fromStdString(url));
  QPushButton* start = test::ButtonOf(*window, "&Start");
  ASSERT_NE(start, nullptr);
  start->click();
  CToolTest* run = window->Logic().GetTest();
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText().ends_with(" - Ready") && run->State() == kTestIdle; }))
      << window->Logic().StatusText();
  auto* table = window->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(WaitFor([&] { return FirstColumn(*window) == std::vector<std::string>{"/" + name}; }))
      << window->Logic().StatusText();
  QApplication::processEvents();
  EXPECT_LE(window->minimumSizeHint().width(), ToolWindow::kOpeningWidth);
  EXPECT_LE(window->minimumWidth(), ToolWindow::kOpeningWidth);
  EXPECT_EQ(window->width(), ToolWindow::kOpeningWidth);
  // The list stays inside the window; its columns fit it or its horizontal scroll bar reaches them.
  EXPECT_LE(table->geometry().right(), window->contentsRect().right());
  int columns = 0;
  for (int c = 0; c < table->columnCount(); ++c) columns += table->columnWidth(c);
  EXPECT_TRUE(columns <= table->viewport()->width() || table->horizontalScrollBar()->isVisible())
      << columns << " > " << table->viewport()->width();
}

// An FTP URL with a password in it: the URL is kept without the password and the password field
// takes it, so that Start again, or a row double-clicked, logs in as the first run did. Before,
// the field kept its earlier text ("name@site") and the second login failed.
TEST_F(LinkbenchWindows, AnFtpUrlWithAPasswordRunsAgainWithIt) {
  if (QProcess::execute("/usr/bin/python3", {"-c", "import pyftpdlib"}) != 0)
    GTEST_SKIP() << "python3-pyftpdlib is not installed";
  zw::test::TestFolder folder;
  std::ofstream(folder / "data.bin") << std::string(20000, 'q');
  // Serves user "tester", password "secret"; its first line is its port.
  zw::test::ReadyChild ftp({"/usr/bin/python3", (std::filesystem::path(ZW_TEST_DATA_DIR) / "../../../tests/data/slow_ftp.py").lexically_normal().string(),
                            folder.path().string(), "0"});
  ASSERT_FALSE(ftp.FirstLine().empty()) << "the FTP server did not start";
  const std::string server = "127.0.0.1:" + ftp.FirstLine();

  LinkbenchApp app(0);
  ToolWindow* window = test::OpenToolToRun(app, 10);
  ASSERT_NE(window, nullptr);
  QAbstractButton* ftpMode = nullptr;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->text() == "Test an &FTP server") ftpMode = button;
  ASSERT_NE(ftpMode, nullptr);
  ftpMode->click();
  auto* combo = window->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  combo->setEditText(QString::fromStdString("ftp://tester:secret@" + server + "/data.bin"));
  QPushButton* start = test::ButtonOf(*window, "&Start");
  ASSERT_NE(start, nullptr);
  CToolTest* run = window->Logic().GetTest();
  ASSERT_NE(run, nullptr);
  for (const char* which : {"the first run", "Start again"}) {
    SCOPED_TRACE(which);
    QApplication::processEvents();
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
    start->click();
    ASSERT_TRUE(WaitFor([&] { return window->Logic().StatusText().find(" - Ready") != std::string::npos && run->State() == kTestIdle; }))
        << window->Logic().StatusText();
    EXPECT_EQ(window->Logic().StatusText(), "Operation completed - Ready");
    EXPECT_EQ(static_cast<CThroughputTest*>(run)->Results().size(), 1u);
    EXPECT_EQ(combo->currentText().toStdString(), "ftp://tester@" + server + "/data.bin");
    EXPECT_EQ(EditOf(*window, "Password:")->text().toStdString(), "secret");
  }
}

}  // namespace
}  // namespace zwl::ui
