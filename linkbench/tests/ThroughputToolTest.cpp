// The Throughput Tester: the URL parser, the password masks, the FTP listing parser and the
// reference scan as tables; HTTP runs against a Python HTTP server on 127.0.0.1 (a page tree with
// references, error pages, a known amount sent at a known rate) and FTP runs against
// python3-pyftpdlib on 127.0.0.1 (listings, downloads, bad folders, files and passwords, cancel).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "linkbench/NetPrimitives.h"
#include "linkbench/ThroughputTest.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/FreePort.h"
#include "linkbench/tests/NetnsFixture.h"
#include "linkbench/tests/QueryPeer.h"
#include "platform/testing/TestFolder.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;

TEST(ThroughputUrl, ParseTable) {
  struct Case {
    std::string url;
    ThroughputUrl::Scheme scheme;
    std::string user, password, host, path, file;
  };
  using S = ThroughputUrl::Scheme;
  const Case cases[] = {
      {"ftp://h", S::Ftp, "", "", "h", "/", ""},
      {"ftp://h/", S::Ftp, "", "", "h", "/", ""},
      {"ftp://h/d/", S::Ftp, "", "", "h", "/d", ""},
      {"ftp://h/d/f", S::Ftp, "", "", "h", "/d", "f"},
      {"ftp://h/d", S::Ftp, "", "", "h", "/", "d"},
      {"ftp://u:p@h/f", S::Ftp, "u", "p", "h", "/", "f"},
      {"ftp://u@h", S::Ftp, "u", "", "h", "/", ""},
      {"FTP://H", S::Ftp, "", "", "H", "/", ""},
      {"ftp://h/a@b.txt", S::Ftp, "", "", "h", "/", "a@b.txt"},                 // "@" in the path
      {"ftp://anonymous:name@site@h/", S::Ftp, "anonymous", "name@site", "h", "/", ""},
      {"http://h:8080/x", S::Http, "", "", "h:8080", "/", "x"},                // the port stays with the host
      {"HTTP://h/a/b/c.html", S::Http, "", "", "h", "/a/b", "c.html"},
      {"gopher://h/", S::None, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ThroughputUrl u = ParseThroughputUrl(c.url);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.user, c.user);
    EXPECT_EQ(u.password, c.password);
    EXPECT_EQ(u.hasUser, !c.user.empty());
    EXPECT_EQ(u.hasPassword, !c.password.empty());
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.file, c.file);
  }
  EXPECT_EQ(UrlWithoutPassword("ftp://u:secret@h/d/a@b"), "ftp://u@h/d/a@b");
  EXPECT_EQ(UrlWithMaskedPassword("ftp://u:secret@h/d/a@b"), "ftp://u:******@h/d/a@b");
  EXPECT_EQ(UrlWithMaskedPassword("http://h/x:y@z"), "http://h/x:y@z");
}

TEST(ThroughputUrl, ListingLinesAndReferences) {
  struct Line {
    std::string line;
    bool ok;
    std::string name;
    bool directory;
  };
  const Line lines[] = {
      {"drwxr-xr-x   2 0        0            4096 Jan 01 12:00 pub", true, "pub", true},          // vsftpd
      {"-rw-r--r--   1 ftp      ftp        123456 Mar 03  2021 big file.bin\r", true, "big file.bin", false},
      {"-rw-r--r--   1 root     root            7 Dec 14 18:36 a.txt", true, "a.txt", false},      // pyftpdlib
      {"lrwxrwxrwx   1 0        0               3 Jan 01 12:00 up -> ../", true, "up", false},
      {"01-02-20  10:11AM       <DIR>          Folder One", true, "Folder One", true},            // DOS form
      {"01-02-20  10:11AM                 1234 readme.txt", true, "readme.txt", false},
      {"total 12", false, "", false},
      {"", false, "", false},
      {"drwxr-xr-x   2 0 0 4096 Jan 01 12:00 .", false, "", false},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.line);
    FtpListEntry entry;
    ASSERT_EQ(ParseFtpListLine(l.line, entry), l.ok);
    if (!l.ok) continue;
    EXPECT_EQ(entry.name, l.name);
    EXPECT_EQ(entry.directory, l.directory);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(PageReferences("<html><img src=\"a.png\"><body BACKGROUND=bg.gif><script SRC= \"b.js\">"
                           "<img src=\"\"><img src=c.png></html><img src=after.png>"),
            (V{"a.png", "c.png", "b.js", "bg.gif"}));
  EXPECT_EQ(PageReferences("<body><img src=a.png></body>"), V{});  // not an HTML page
}

// A child process (the HTTP or FTP server); killed and reaped with the guard.
class ChildServer {
 public:
  // Runs argv; with `portFromOutput` the first line of its output is the port.
  ChildServer(std::vector<std::string> argv, bool portFromOutput) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    // Made before the fork: the child of a process with threads only execs.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      execv(args[0], args.data());
      _exit(127);
    }
    close(pipeFds[1]);
    if (portFromOutput) {
      std::string line;
      char c;
      while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
      port_ = line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line));
    }
    fd_ = pipeFds[0];
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;
  ~ChildServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  std::uint16_t port() const { return port_; }
  void SetPort(std::uint16_t port) { port_ = port; }
  // The next line the server prints (without its end), empty when it has ended or printed none
  // within `wait`.
  std::string ReadLine(std::chrono::milliseconds wait = std::chrono::hours(1)) {
    std::string line;
    char c;
    pollfd watch{fd_, POLLIN, 0};
    while (fd_ >= 0 && poll(&watch, 1, static_cast<int>(wait.count())) == 1 && read(fd_, &c, 1) == 1 && c != '\n')
      line.push_back(c);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A server started by a test listens once its interpreter has started, which on a busy machine
// takes seconds: the limit only keeps a server that never listens from holding the run up.
bool WaitListening(std::uint16_t port, const std::string& address = "127.0.0.1") {
  std::uint32_t host = 0;
  if (!ParseDottedAddress(address, host)) return false;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = host;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

void WriteFile(const std::filesystem::path& file, const std::string& contents) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << contents;
}

// Forward lookups that know only "files.test" (127.0.0.1).
NameService FilesTestNames() {
  NameService names;
  names.forward = [](const std::string& name, std::vector<std::uint32_t>& addresses, int& error) {
    std::uint32_t address = 0;
    if (name != "files.test" || !ParseDottedAddress("127.0.0.1", address)) {
      error = kWsaHostNotFound;
      return false;
    }
    addresses = {address};
    return true;
  };
  return names;
}

struct Display {
  TextField count, size, time, speed;
  ThroughputDisplay View() { return {&count, &size, &time, &speed}; }
};

ChildServer PacedHttp(const std::filesystem::path& folder, int total, int chunk, double interval) {
  return ChildServer({"/usr/bin/python3", std::string(ZW_TEST_DATA_DIR) + "/paced_http.py", folder.string(),
                      std::to_string(total), std::to_string(chunk), std::to_string(interval)},
                     true);
}

TEST(ThroughputHttp, PageTreeFetchesEveryReferenceOnceAndAddsUpTheSizes) {
  zw::test::TestFolder folder;
  const auto& root = folder.path();
  // index: quoted, unquoted and empty references, a nested page, a self-reference, a reference
  // from the page's own folder, another scheme, and a repeated image.
  WriteFile(root / "index.html",
            "<HTML><body background=\"img/bg.gif\"><img src=\"img/a.png\"><img SRC=img/b.png>"
            "<img src=\"\"><frame src=\"sub/page.html\"><frame src=\"index.html\"><img src=\"https://x.example/c.png\">"
            "<img src=img/a.png></HTML>");
  WriteFile(root / "img/bg.gif", std::string(1000, 'g'));
  WriteFile(root / "img/a.png", std::string(3000, 'a'));
  WriteFile(root / "img/b.png", std::string(5000, 'b'));
  WriteFile(root / "sub/page.html", "<html><img src=\"d.png\"><img src=\"/img/a.png\"><a src=page.html></html>");
  WriteFile(root / "sub/d.png", std::string(700, 'd'));
  ChildServer server = PacedHttp(root, 1, 1, 0);
  ASSERT_NE(server.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  CThroughputTest test;
  test.url = base + "/index.html";
  test.SetReportFlag(true);
  TextField status;
  ListView list;
  Display display;
  ASSERT_EQ(test.Run(nullptr, &status, &list, display.View()), kRunCompleted) << status.Text();
  const std::vector<std::string> expected = {
      base + "/index.html", base + "/img/a.png", base + "/sub/page.html", base + "/sub/d.png",
      base + "/img/b.png",  base + "/img/bg.gif"};  // "src=" first, then "SRC=", then "background="
  EXPECT_EQ(test.Fetched(), expected);
  double sizes = 0;
  for (const auto& file : {"index.html", "img/bg.gif", "img/a.png", "img/b.png", "sub/page.html", "sub/d.png"})
    sizes += static_cast<double>(std::filesystem::file_size(root / file));
  EXPECT_EQ(test.TotalBytes(), sizes);
  EXPECT_EQ(display.count.Text(), "6");
  EXPECT_EQ(display.size.Text(), ThreeDecimals(sizes / 1024) + " KBytes");
  EXPECT_EQ(list.RowCount(), 6);
  EXPECT_EQ(list.Text(1, 0), "/img/a.png");
  EXPECT_EQ(list.Text(1, 2), "2.930");

  // A reference to a missing file stops the run with the status code, and is not counted.
  WriteFile(root / "broken.html", "<html><img src=\"nothing.png\"></html>");
  CThroughputTest broken;
  broken.url = base + "/broken.html";
  broken.SetReportFlag(true);
  EXPECT_EQ(broken.Run(nullptr, &status, nullptr, {}), 404);
  EXPECT_EQ(status.Text(), "Operation aborted: Failed (error code: 404) to open URL " + base + "/nothing.png - Ready");
  EXPECT_EQ(broken.Fetched().size(), 2u);

  // A directory listing comes with a character set: it is not scanned.
  CThroughputTest listing;
  listing.url = base + "/img/";
  EXPECT_EQ(listing.Run(nullptr, nullptr, nullptr, {}), kRunCompleted);
  EXPECT_EQ(listing.Fetched().size(), 1u);
}

// A file of known size, not a page: every byte counted, as many as curl reads from the same
// server (the time beside curl's is a benchmark: bench_linkbench_throughput).
TEST(ThroughputHttp, KnownSizeFileCountsWhatCurlCounts) {
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "big.bin", std::string(3'000'000, 'q'));
  ChildServer server = PacedHttp(folder.path(), 1, 1, 0);
  ASSERT_NE(server.port(), 0);
  CThroughputTest test;
  test.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big.bin";
  Display display;
  ListView list;
  ASSERT_EQ(test.Run(nullptr, nullptr, &list, display.View()), kRunCompleted);
  EXPECT_EQ(test.TotalBytes(), 3'000'000.0);
  EXPECT_EQ(display.size.Text(), "2929.688 KBytes");
  EXPECT_EQ(list.Text(0, 2), "2929.688");
  const std::string curl = test::ShellOutput("curl -s -o /dev/null -w '%{size_download}' " + test.url);
  if (!curl.empty()) {
    EXPECT_EQ(curl, "3000000");
  }
}

TEST(ThroughputHttp, KnownAmountAtAKnownRate) {
  zw::test::TestFolder folder;
  // 320 KiB in 20 chunks 50 ms apart: the body takes about 950 ms, about 337 KiB/s.
  ChildServer server = PacedHttp(folder.path(), 320 * 1024, 16 * 1024, 0.05);
  ASSERT_NE(server.port(), 0);
  CThroughputTest test;
  test.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/paced";
  Display display;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(test.Run(nullptr, nullptr, nullptr, display.View()), kRunCompleted);
  const double wholeRunMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(test.TotalBytes(), 320.0 * 1024);
  // At least the pacing; at most the whole run as the test saw it (a busy host may stretch both).
  EXPECT_GT(test.TotalMilliseconds(), 900);
  EXPECT_LE(test.TotalMilliseconds(), wholeRunMs + 1);
  // The speed shown is the bytes over that time.
  const double speed = std::stod(display.speed.Text());
  EXPECT_NEAR(speed, 320.0 * 1000.0 / test.TotalMilliseconds(), 0.0011);
  EXPECT_EQ(display.size.Text(), "320.000 KBytes");

  // Cancel during a transfer that would take 6 s (120 chunks 50 ms apart): it ends well before.
  ChildServer slow = PacedHttp(folder.path(), 120 * 1024, 1024, 0.05);
  ASSERT_NE(slow.port(), 0);
  CThroughputTest cancelled;
  cancelled.url = "http://127.0.0.1:" + std::to_string(slow.port()) + "/paced";
  std::chrono::steady_clock::time_point asked;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    asked = std::chrono::steady_clock::now();
    cancelled.SetState(kTestCancelRequested);
  });
  EXPECT_EQ(cancelled.Run(nullptr, nullptr, nullptr, {}), kRunCancelled);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_LT(ended - asked, 3s);
}

// A server named by a host name: the tester looks the name up itself and connects to the address
// found, while the request still names the host as the URL does; a name that no lookup finds
// fails as libcurl's own lookup failure did.
TEST(ThroughputHttp, AHostNameIsLookedUpAndKeptInTheRequest) {
  const test::QueryPeer server([](int fd) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5\r\n"
        "Connection: close\r\n\r\nhello";
    (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  });
  const std::string port = std::to_string(server.port());
  CThroughputTest test;
  test.SetNameService(FilesTestNames());
  test.SetReportFlag(true);
  test.url = "http://files.test:" + port + "/five.bin";
  TextField status;
  Display display;
  ASSERT_EQ(test.Run(nullptr, &status, nullptr, display.View()), kRunCompleted) << status.Text();
  EXPECT_EQ(test.TotalBytes(), 5.0);
  EXPECT_NE(server.query().find("GET /five.bin HTTP/1.1\r\nHost: files.test:" + port + "\r\n"), std::string::npos)
      << server.query();

  CThroughputTest missing;
  missing.SetNameService(FilesTestNames());
  missing.SetReportFlag(true);
  missing.url = "http://missing.test:" + port + "/five.bin";
  EXPECT_EQ(missing.Run(nullptr, &status, nullptr, {}), 6);
  EXPECT_EQ(status.Text(), "Operation aborted: Failed (error code: 6) to open URL " + missing.url + " - Ready");

  // Through a proxy named in the environment the name is the proxy's to look up, as before.
  const test::QueryPeer proxy([](int fd) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc";
    (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  ASSERT_EQ(setenv("http_proxy", proxyUrl.c_str(), 1), 0);
  CThroughputTest proxied;
  proxied.SetNameService(FilesTestNames());
  proxied.url = "http://only-the-proxy-knows.test/three.bin";
  const int outcome = proxied.Run(nullptr, nullptr, nullptr, {});
  unsetenv("http_proxy");
  EXPECT_EQ(outcome, kRunCompleted);
  EXPECT_EQ(proxied.TotalBytes(), 3.0);
  EXPECT_TRUE(proxy.query().starts_with("GET http://only-the-proxy-knows.test/three.bin HTTP/1.1\r\n")) << proxy.query();
}

// A download of under a millisecond whose time the window shows above zero ("0.001 sec") gets
// its rate: "Very Fast!" stood beside it. Two chunks 0.6 ms apart mostly take that long; a busy
// machine may hand both to the client at once, and a time shown as zero is then "Very Fast!".
TEST(ThroughputHttp, ATimeShownAboveZeroGivesARate) {
  zw::test::TestFolder folder;
  ChildServer server = PacedHttp(folder.path(), 2048, 1024, 0.0006);
  ASSERT_NE(server.port(), 0);
  CThroughputTest test;
  test.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/paced";
  Display display;
  ASSERT_EQ(test.Run(nullptr, nullptr, nullptr, display.View()), kRunCompleted);
  const std::string expected = display.time.Text() == "0.000 sec"
                                   ? std::string("Very Fast!")
                                   : ThreeDecimals(2048 * 1000.0 / test.TotalMilliseconds() / 1024) + " KBytes/sec";
  EXPECT_EQ(display.speed.Text(), expected) << display.time.Text();
}

// Servers that take the connection and never let the session begin: an FTP server that never
// greets, never answers the login or the question that follows it, a redirection to a server that
// never answers the request. curl with the tester's limits gives up on each with code 28 ("Timeout
// was reached"); the tester tells them as a connect or an open that failed. Where a file is being
// sent and then stalls, it stays a read that failed.
TEST(ThroughputSilentServer, ASessionThatNeverBeginsFailsToConnectOrOpen) {
  zw::test::TestFolder folder;
  const std::string script = std::string(ZW_TEST_DATA_DIR) + "/stalling_ftp.py";
  test::BoundSocket silent(SOCK_STREAM, true);  // takes connections, never reads or answers
  ASSERT_NE(silent.port, 0);
  ChildServer greetsOnly({"/usr/bin/python3", script, "1"}, true);
  ChildServer logsIn({"/usr/bin/python3", script, "3"}, true);
  ChildServer stalling = PacedHttp(folder.path(), 2000, 1000, 30);  // 1000 bytes, then 30 s of silence
  ChildServer redirecting = PacedHttp(folder.path(), 1, 1, 0);
  ASSERT_NE(greetsOnly.port(), 0);
  ASSERT_NE(logsIn.port(), 0);
  ASSERT_NE(stalling.port(), 0);
  ASSERT_NE(redirecting.port(), 0);
  const auto ftp = [](std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
  const std::string moved = "http://127.0.0.1:" + std::to_string(redirecting.port()) + "/moved/";
  const struct {
    std::string url;
    std::string status;
  } cases[] = {
      {"ftp://tester:secret@" + ftp(silent.port) + "/pub/data.bin",
       "Operation aborted: Failed to connect (tester@" + ftp(silent.port) + ") - Ready "},
      {"ftp://tester:secret@" + ftp(greetsOnly.port()) + "/pub/data.bin",
       "Operation aborted: Failed to connect (tester@" + ftp(greetsOnly.port()) + ") - Ready "},
      {moved + ftp(silent.port) + "/page.html",
       "Operation aborted: Failed (error code: 28) to open URL " + moved + ftp(silent.port) + "/page.html - Ready"},
      {"ftp://tester:secret@" + ftp(logsIn.port()) + "/pub/data.bin",
       "Operation aborted: Failed to connect (tester@" + ftp(logsIn.port()) + ") - Ready "},
      {moved + ftp(stalling.port()) + "/paced",
       "Operation aborted: Internet excpetion (code 28) while reading " + moved + ftp(stalling.port()) +
           "/paced - Ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // curl runs meanwhile: each waits out its time-out.
    auto curl = std::async(std::launch::async, [&c] {
      return test::ShellOutput("curl -s -o /dev/null -L --connect-timeout 5 -Y 1 -y 5 --ftp-port - '" + c.url +
                               "'; echo $?");
    });
    CThroughputTest test;
    test.SetReportFlag(true);
    test.url = c.url;
    TextField status;
    Display display;
    EXPECT_EQ(test.Run(nullptr, &status, nullptr, display.View()), CURLE_OPERATION_TIMEDOUT) << status.Text();
    EXPECT_EQ(status.Text(), c.status);
    EXPECT_EQ(curl.get(), "28\n");
  }
}

// An FTP server that accepts the login and then stops answering, at the folder change or at the
// file's open: the run ends with the 5-s time-out (libcurl's own wait for an FTP reply is 120 s,
// curl's too), reported at the step it stopped at, with no row and no Count. A cancel during that
// wait ends the run at once, with nothing shown of the step it ended.
TEST(ThroughputSilentServer, AnFtpServerSilentAfterTheLoginTimesOutAtItsStep) {
  if (test::ShellOutput("/usr/bin/python3 -c 'import pyftpdlib; print(1)'").empty())
    GTEST_SKIP() << "python3-pyftpdlib is not installed";
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "pub/data.bin", std::string(200000, 'q'));
  const std::string script = std::string(ZW_TEST_DATA_DIR) + "/slow_ftp.py";
  const struct {
    const char* command;
    const char* path;
    std::string status;
  } cases[] = {
      {"CWD", "/pub/data.bin", "Operation aborted: Invalid ftp directory /pub: no answer from the server for 5 seconds - Ready"},
      {"CWD", "/pub/", "Operation aborted: Invalid ftp directory /pub: no answer from the server for 5 seconds - Ready"},
      {"TYPE", "/pub/data.bin", "Operation aborted: Failed to open file 'data.bin': no answer from the server for 5 seconds - Ready"},
      {"RETR", "/pub/data.bin", "Operation aborted: Failed to open file 'data.bin': no answer from the server for 5 seconds - Ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.path);
    ChildServer server({"/usr/bin/python3", script, folder.path().string(), "0", c.command}, true);
    ASSERT_NE(server.port(), 0);
    CThroughputTest test;
    test.SetReportFlag(true);
    test.url = "ftp://tester:secret@127.0.0.1:" + std::to_string(server.port()) + c.path;
    TextField status;
    ListView list;
    Display display;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test.Run(nullptr, &status, &list, display.View()), CURLE_OPERATION_TIMEDOUT) << status.Text();
    // Far below the 120 s that libcurl waits by itself, whatever the load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(status.Text(), c.status);
    EXPECT_EQ(server.ReadLine(), std::string("silent at ") + c.command);  // the step it stopped at
    EXPECT_EQ(list.Rows().size(), 0u);
    EXPECT_EQ(display.count.Text(), "0");
    EXPECT_TRUE(test.Results().empty());
  }
  // Cancelled while the server is silent at the file's open.
  ChildServer server({"/usr/bin/python3", script, folder.path().string(), "0", "RETR"}, true);
  ASSERT_NE(server.port(), 0);
  CThroughputTest test;
  test.SetReportFlag(true);
  test.url = "ftp://tester:secret@127.0.0.1:" + std::to_string(server.port()) + "/pub/data.bin";
  TextField status;
  ListView list;
  Display display;
  std::chrono::steady_clock::time_point asked;
  std::thread canceller([&] {
    if (server.ReadLine() != "silent at RETR") return;
    asked = std::chrono::steady_clock::now();
    test.SetState(kTestCancelRequested);
  });
  EXPECT_EQ(test.Run(nullptr, &status, &list, display.View()), kRunCancelled) << status.Text();
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_NE(asked, std::chrono::steady_clock::time_point());
  EXPECT_LT(ended - asked, 3s);  // well within the 5-s wait it ended
  EXPECT_EQ(list.Rows().size(), 0u);
  EXPECT_TRUE(test.Results().empty());
}

// What one window shows after a run.
struct WindowRun {
  int result = 0;
  std::string status, count, size, time, speed;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> results;
  std::chrono::steady_clock::time_point ended;
};

WindowRun RunWindow(CThroughputTest& test, const std::string& url) {
  test.SetReportFlag(true);
  test.url = url;
  TextField status;
  ListView list;
  Display display;
  WindowRun run;
  run.result = test.Run(nullptr, &status, &list, display.View());
  run.status = status.Text();
  run.count = display.count.Text();
  run.size = display.size.Text();
  run.time = display.time.Text();
  run.speed = display.speed.Text();
  run.rows = list.Rows();
  run.results = test.Results();
  run.ended = std::chrono::steady_clock::now();
  return run;
}

// slow_ftp.py serving `folder`, every reply `delay` seconds late, silent at `step` when given.
std::unique_ptr<ChildServer> SlowFtp(const std::filesystem::path& folder, int delay, const std::string& step = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(ZW_TEST_DATA_DIR) + "/slow_ftp.py",
                                   folder.string(), std::to_string(delay)};
  if (!step.empty()) argv.push_back(step);
  return std::make_unique<ChildServer>(argv, true);
}

bool HavePyftpdlib() { return !test::ShellOutput("/usr/bin/python3 -c 'import pyftpdlib; print(1)'").empty(); }

// An FTP server that sends every reply 2 s or 4 s late (the greeting, the login's, every later
// command's, "226" too): the TCP connect and each reply are awaited 5 s on their own, so the file
// comes with its size and figures, as curl without a connect time-out fetches it (a limit on the
// greeting and the login together failed both at 5 s, "Failed to connect"). The time shown is
// the body's: no reply's wait is in it. The servers are served side by side.
TEST(ThroughputSlowServer, AServerLateAtEveryStepIsServed) {
  if (!HavePyftpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "pub/data.bin", std::string(200000, 'q'));
  const int delays[] = {2, 4};
  std::vector<std::unique_ptr<ChildServer>> servers;
  for (const int delay : delays) servers.push_back(SlowFtp(folder.path(), delay));
  std::vector<std::future<WindowRun>> runs;
  std::vector<std::future<std::string>> curls;
  for (const auto& server : servers) {
    ASSERT_NE(server->port(), 0);
    const std::string url = "ftp://tester:secret@127.0.0.1:" + std::to_string(server->port()) + "/pub/data.bin";
    runs.push_back(std::async(std::launch::async, [url] {
      CThroughputTest test;
      return RunWindow(test, url);
    }));
    curls.push_back(std::async(std::launch::async, [url] {
      return test::ShellOutput("curl -s -o /dev/null --ftp-port - -w '%{size_download} %{exitcode}' '" + url + "'");
    }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("every reply " + std::to_string(delays[i]) + " s late");
    const WindowRun run = runs[i].get();
    ASSERT_EQ(run.result, kRunCompleted) << run.status;
    EXPECT_EQ(run.status, "Downloading file data.bin");
    EXPECT_EQ(run.count, "1");
    EXPECT_EQ(run.size, "195.312 KBytes");
    ASSERT_EQ(run.rows.size(), 1u);
    EXPECT_EQ(run.rows[0].at(0), "data.bin");
    EXPECT_EQ(run.rows[0].at(2), "195.312");
    ASSERT_TRUE(run.time.ends_with(" msec")) << run.time;
    EXPECT_EQ(run.rows[0].at(1) + " msec", run.time);
    const double ms = run.time.starts_with("<") ? 0 : std::stod(run.time);
    EXPECT_LT(ms, delays[i] * 1000) << "a reply's wait counted as the body's time";
    if (ms == 0) {
      EXPECT_EQ(run.speed, "Very Fast!");
    } else {
      // The rate of the time shown, which is whole milliseconds of the one it was worked out of.
      ASSERT_TRUE(run.speed.ends_with(" KBytes/sec")) << run.speed;
      EXPECT_LE(std::stod(run.speed), 195.3125 * 1000 / ms + 0.001);
      EXPECT_GE(std::stod(run.speed), 195.3125 * 1000 / (ms + 1) - 0.001);
    }
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0], "data.bin - 195.312 KBytes - " + run.speed);
    EXPECT_EQ(curls[i].get(), "200000 0");
  }
}

// The same servers falling silent at one step, after every earlier reply came 2 s or 4 s late:
// the run fails at that step after its 5-s wait, told as the step's failure: no greeting or no
// answer to the login is a connect that failed, no answer to the folder change an invalid folder,
// no answer to what opens the file (the data connection's port, the type, the size, the
// retrieval), or a "150" to the retrieval with no data connection after it, a file that could not
// be opened. Each ends within its 5-s wait of the server falling silent, not twice that (libcurl
// awaited the final reply to the retrieval for another 5 s after the data connection's wait).
// Nothing of the file is shown: no row, Count, size, time or speed, no result line.
TEST(ThroughputSlowServer, AServerSilentAtAStepFailsAtThatStep) {
  if (!HavePyftpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "pub/data.bin", std::string(200000, 'q'));
  const std::string notConnected = "Operation aborted: Failed to connect (tester@127.0.0.1:%) - Ready ";
  const std::string noFolder = "Operation aborted: Invalid ftp directory /pub: no answer from the server for 5 seconds - Ready";
  const std::string notOpened =
      "Operation aborted: Failed to open file 'data.bin': no answer from the server for 5 seconds - Ready";
  const struct {
    std::string step;
    std::string status;  // "%" stands for the port
    int result;
  } steps[] = {
      {"GREETING", notConnected, CURLE_OPERATION_TIMEDOUT}, {"USER", notConnected, CURLE_OPERATION_TIMEDOUT},
      {"PASS", notConnected, CURLE_OPERATION_TIMEDOUT},     {"PWD", notConnected, CURLE_OPERATION_TIMEDOUT},
      {"CWD", noFolder, CURLE_OPERATION_TIMEDOUT},          {"EPRT", notOpened, CURLE_OPERATION_TIMEDOUT},
      {"TYPE", notOpened, CURLE_OPERATION_TIMEDOUT},        {"SIZE", notOpened, CURLE_OPERATION_TIMEDOUT},
      {"RETR", notOpened, CURLE_OPERATION_TIMEDOUT},        {"DATA", notOpened, CURLE_FTP_ACCEPT_TIMEOUT},
  };
  struct Case {
    std::string step, status;
    int result = 0;
    int delay = 0;
    std::unique_ptr<ChildServer> server;
    std::future<WindowRun> run;
    // The server's line that it fell silent, and when it came.
    std::future<std::pair<std::string, std::chrono::steady_clock::time_point>> silent;
  };
  // Every server is started (forked) before any run's thread: a child forked beside running
  // threads may find a lock of the allocator taken for good.
  std::vector<Case> cases;
  for (const int delay : {2, 4}) {
    for (const auto& s : steps) cases.push_back({s.step, s.status, s.result, delay, SlowFtp(folder.path(), delay, s.step), {}, {}});
  }
  for (Case& c : cases) {
    ASSERT_NE(c.server->port(), 0);
  }
  for (Case& c : cases) {
    const std::string port = std::to_string(c.server->port());
    if (const std::size_t at = c.status.find('%'); at != std::string::npos) c.status.replace(at, 1, port);
    const std::string url = "ftp://tester:secret@127.0.0.1:" + port + "/pub/data.bin";
    c.run = std::async(std::launch::async, [url] {
      CThroughputTest test;
      return RunWindow(test, url);
    });
    c.silent = std::async(std::launch::async, [server = c.server.get()] {
      std::string line = server->ReadLine(90s);
      return std::make_pair(line, std::chrono::steady_clock::now());
    });
  }
  for (Case& c : cases) {
    SCOPED_TRACE("silent at " + c.step + ", every reply before " + std::to_string(c.delay) + " s late");
    const WindowRun run = c.run.get();
    EXPECT_EQ(run.result, c.result) << run.status;
    EXPECT_EQ(run.status, c.status);
    // The run got as far as that step: each earlier reply was waited for.
    const auto [line, silentAt] = c.silent.get();
    EXPECT_EQ(line, "silent at " + c.step);
    if (line == "silent at " + c.step) {
      EXPECT_LT(run.ended - silentAt, 10s);
    }
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.count, "0");
    EXPECT_EQ(run.size, "0");
    EXPECT_EQ(run.time, "0");
    EXPECT_EQ(run.speed, "");
    EXPECT_TRUE(run.results.empty());
  }
}

// A cancel while the server is silent, at the greeting, the login, the folder change or the data
// connection after "150": the run ends at once (well within the 5-s wait it ended), with nothing
// of the file shown, and leaves no descriptor open (the connection the tester made itself).
TEST(ThroughputSlowServer, ACancelDuringEachWaitEndsAtOnce) {
  if (!HavePyftpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "pub/data.bin", std::string(200000, 'q'));
  for (const std::string step : {"GREETING", "PASS", "CWD", "DATA"}) {
    SCOPED_TRACE("cancelled while silent at " + step);
    const auto server = SlowFtp(folder.path(), 0, step);
    ASSERT_NE(server->port(), 0);
    CThroughputTest test;
    std::chrono::steady_clock::time_point asked;
    std::thread canceller([&] {
      if (server->ReadLine() != "silent at " + step) return;
      asked = std::chrono::steady_clock::now();
      test.SetState(kTestCancelRequested);
    });
    const auto descriptors = [] {
      return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = descriptors();
    const WindowRun run = RunWindow(test, "ftp://tester:secret@127.0.0.1:" + std::to_string(server->port()) + "/pub/data.bin");
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(run.result, kRunCancelled) << run.status;
    ASSERT_NE(asked, std::chrono::steady_clock::time_point());
    EXPECT_LT(ended - asked, 3s);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.count, "0");
    EXPECT_EQ(run.speed, "");
    EXPECT_TRUE(run.results.empty());
  }
}

// A page that redirects to itself: libcurl gives up after the fifth redirection (code 47, as curl
// does with the same limit) before any file was opened, which is an open that failed, not a read.
TEST(ThroughputHttp, ARedirectionLoopFailsToOpen) {
  zw::test::TestFolder folder;
  ChildServer server = PacedHttp(folder.path(), 1, 1, 0);
  ASSERT_NE(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/loop";
  CThroughputTest test;
  test.SetReportFlag(true);
  test.url = url;
  TextField status;
  ListView list;
  Display display;
  EXPECT_EQ(test.Run(nullptr, &status, &list, display.View()), CURLE_TOO_MANY_REDIRECTS);
  EXPECT_EQ(status.Text(), "Operation aborted: Failed (error code: 47) to open URL " + url + " - Ready");
  EXPECT_EQ(list.Rows().size(), 0u);
  EXPECT_EQ(display.count.Text(), "0");
  EXPECT_EQ(test::ShellOutput("curl -s -o /dev/null -L --max-redirs 5 '" + url + "'; echo $?"), "47\n");
}

class FtpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::ShellOutput("/usr/bin/python3 -c 'import pyftpdlib; print(1)'").empty())
      GTEST_SKIP() << "python3-pyftpdlib is not installed";
    WriteFile(folder_.path() / "pub/data.bin", std::string(200000, 'q'));
    WriteFile(folder_.path() / "readme.txt", "hello\n");
    port_ = zwl::test::FreePort();
    server_ = std::make_unique<ChildServer>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_),
                                 "-d", folder_.path().string(), "-u", "tester", "-P", "secret"},
        false);
    ASSERT_TRUE(WaitListening(port_));
  }
  std::string Url(const std::string& rest) const {
    return "ftp://tester:secret@127.0.0.1:" + std::to_string(port_) + rest;
  }
  zw::test::TestFolder folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildServer> server_;
};

TEST_F(FtpServer, ListingsDownloadsAndFailures) {
  {
    CThroughputTest test;
    test.url = Url("");
    ListView list;
    Display display;
    TextField status;
    test.SetReportFlag(true);
    ASSERT_EQ(test.Run(nullptr, &status, &list, display.View()), kRunCompleted) << status.Text();
    EXPECT_EQ(list.Rows(), (std::vector<std::vector<std::string>>{{"pub/"}, {"readme.txt"}}));
    EXPECT_EQ(display.count.Text(), "2");
    EXPECT_EQ(test.RowUrl("pub/"), "ftp://tester@127.0.0.1:" + std::to_string(port_) + "/pub/");
  }
  {
    CThroughputTest test;
    test.url = Url("/pub/data.bin");
    ListView list;
    Display display;
    ASSERT_EQ(test.Run(nullptr, nullptr, &list, display.View()), kRunCompleted);
    EXPECT_EQ(display.size.Text(), "195.312 KBytes");
    EXPECT_TRUE(display.time.Text().ends_with(" msec")) << display.time.Text();  // the unit shows
    EXPECT_EQ(list.Text(0, 0), "data.bin");
    EXPECT_EQ(list.Text(0, 2), "195.312");
    ASSERT_EQ(test.Results().size(), 1u);
    EXPECT_TRUE(test.Results()[0].starts_with("data.bin - 195.312 KBytes - ")) << test.Results()[0];
    std::ostringstream report;
    test.WriteParameters(report);
    test.WriteResults(report);
    EXPECT_EQ(report.str().find("secret"), std::string::npos);
    EXPECT_NE(report.str().find("URL: ftp://tester:******@127.0.0.1"), std::string::npos);
    EXPECT_NE(report.str().find("Password: *********"), std::string::npos);  // "name@site"
  }
  struct Case {
    std::string url;
    std::string status;
  };
  const std::string port = std::to_string(port_);
  const Case cases[] = {
      {Url("/nothing/"), "Operation aborted: Invalid ftp directory /nothing- Ready"},
      {Url("/pub/missing.bin"), "Operation aborted: Failed to open file 'missing.bin' - Ready"},
      {"ftp://tester:wrong@127.0.0.1:" + port + "/", "Operation aborted: Failed to connect (tester@127.0.0.1:" + port + ") - Ready "},
  };
  for (const Case& c : cases) {
    CThroughputTest test;
    test.url = c.url;
    test.SetReportFlag(true);
    TextField status;
    EXPECT_GT(test.Run(nullptr, &status, nullptr, {}), 0);
    EXPECT_EQ(status.Text(), c.status);
  }
  // The same size as curl reads.
  const std::string curlSize =
      test::ShellOutput("curl -s --ftp-port - " + Url("/pub/data.bin") + " | wc -c");
  if (!curlSize.empty()) {
    EXPECT_EQ(std::stoi(curlSize), 200000);
  }
}

// One window's runs one after another: each starts from cleared figures (Count, Total Size and
// Total Time "0", Speed empty), so that a listing after a download or an HTTP run shows only its
// Count and names, and a failed download shows no row and no Count.
// The FTP server named by a host name that the tester looks up: the login and the download work
// as by address; a name that is not found fails to connect, as before.
TEST_F(FtpServer, AHostNameIsLookedUpByTheTester) {
  const std::string port = std::to_string(port_);
  const struct {
    std::string host;
    int outcome;
    std::string status;
  } cases[] = {
      {"files.test", kRunCompleted, "Downloading file readme.txt"},
      {"missing.test", 6, "Operation aborted: Failed to connect (tester@missing.test:" + port + ") - Ready "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    CThroughputTest test;
    test.SetNameService(FilesTestNames());
    test.SetReportFlag(true);
    test.url = "ftp://tester:secret@" + c.host + ":" + port + "/readme.txt";
    TextField status;
    Display display;
    EXPECT_EQ(test.Run(nullptr, &status, nullptr, display.View()), c.outcome) << status.Text();
    EXPECT_EQ(status.Text(), c.status);
    EXPECT_EQ(display.count.Text(), c.outcome == kRunCompleted ? "1" : "0");
  }
}

// A server named by an IPv6 address ("ftp://[::1]:port/..."): the tester connects to it as to an
// IPv4 address, and the file comes as curl fetches it.
TEST(ThroughputFtp, AnIpv6AddressIsConnectedTo) {
  if (!HavePyftpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  if (!test::Shell("grep -q '^0\\{31\\}1 ' /proc/net/if_inet6")) GTEST_SKIP() << "no IPv6 loopback address";
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "pub/data.bin", std::string(200000, 'q'));
  const std::uint16_t port = test::FreePort();
  ChildServer server({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "::1", "-p", std::to_string(port), "-d",
                      folder.path().string(), "-u", "tester", "-P", "secret"},
                     false);
  ASSERT_TRUE(test::Shell("for i in $(seq 1 1200); do curl -s -o /dev/null 'ftp://tester:secret@[::1]:" +
                          std::to_string(port) + "/' && exit 0; sleep 0.1; done; exit 1"));
  const std::string url = "ftp://tester:secret@[::1]:" + std::to_string(port) + "/pub/data.bin";
  CThroughputTest test;
  const WindowRun run = RunWindow(test, url);
  ASSERT_EQ(run.result, kRunCompleted) << run.status;
  EXPECT_EQ(run.size, "195.312 KBytes");
  EXPECT_EQ(run.count, "1");
  EXPECT_EQ(test::ShellOutput("curl -s --ftp-port - '" + url + "' | wc -c"), "200000\n");
}

TEST_F(FtpServer, EachRunOfAWindowStartsFromClearedFigures) {
  WriteFile(folder_.path() / "pub/two.bin", std::string(2'000'000, 'z'));
  ChildServer http = PacedHttp(folder_.path(), 1, 1, 0);
  ASSERT_NE(http.port(), 0);
  using Rows = std::vector<std::vector<std::string>>;
  struct Step {
    std::string url;
    int result;  // kRunCompleted, or 1 for any failure
    std::string count, size, time, speed;
    Rows rows;  // only the first column of each row is compared
  };
  const std::string shown = "*";  // a figure of a transfer: there, and not the cleared one
  const Step steps[] = {
      {Url("/pub/two.bin"), kRunCompleted, "1", "1953.125 KBytes", shown, shown, {{"two.bin"}}},
      {Url("/"), kRunCompleted, "2", "0", "0", "", {{"pub/"}, {"readme.txt"}}},
      {"http://127.0.0.1:" + std::to_string(http.port()) + "/readme.txt", kRunCompleted, "1", "0.006 KBytes", shown,
       shown, {{"/readme.txt"}}},
      {Url("/pub/"), kRunCompleted, "2", "0", "0", "", {{"data.bin"}, {"two.bin"}}},
      {Url("/pub/two.bin"), kRunCompleted, "1", "1953.125 KBytes", shown, shown, {{"two.bin"}}},
      {Url("/pub/missing.bin"), 1, "0", "0", "0", "", {}},
  };
  CThroughputTest test;
  ListView list;
  Display display;
  TextField status;
  test.SetReportFlag(true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.url);
    test.url = step.url;
    const int result = test.Run(nullptr, &status, &list, display.View());
    if (step.result == kRunCompleted) {
      ASSERT_EQ(result, kRunCompleted) << status.Text();
    } else {
      EXPECT_GT(result, 0) << status.Text();
    }
    EXPECT_EQ(display.count.Text(), step.count);
    EXPECT_EQ(display.size.Text(), step.size);
    if (step.time != shown) EXPECT_EQ(display.time.Text(), step.time);
    else EXPECT_NE(display.time.Text(), "0");
    if (step.speed != shown) EXPECT_EQ(display.speed.Text(), step.speed);
    else EXPECT_FALSE(display.speed.Text().empty());
    Rows names;
    for (const auto& row : list.Rows()) names.push_back({row.at(0)});
    EXPECT_EQ(names, step.rows);
    // The report holds this run's lines only.
    EXPECT_EQ(test.Results().size(), step.result == kRunCompleted ? std::max<std::size_t>(step.rows.size(), 1) : 0u);
  }
}

// A name with two addresses, the first of which refuses or drops every connect: the tester
// reaches the server at the second, as curl does, and fetches the same bytes with the same Host
// header and FTP login. An address that never answers ends in the connect time-out, told as a
// connection that could not be made; a server that stalls after it answered is still a read
// that failed. A name whose addresses the system resolver sorts otherwise than the name server
// gave them is tried in the resolver's order, as curl tries it. Runs inside a namespace of its own
// (below), whose name server knows the names.
TEST(ThroughputInNamespace, EveryAddressOfTheNameIsTriedAsCurlTriesThem) {
  if (!std::getenv("ZWL_THROUGHPUT_NAMESPACE")) GTEST_SKIP() << "the inner half";
  std::vector<std::uint32_t> addresses;
  int error = 0;
  ASSERT_TRUE(LookupHostAddressesInConnectOrder("two.test", addresses, error)) << error;
  ASSERT_EQ(addresses.size(), 2u);
  // The servers listen on whichever address the system resolver sorts second.
  const std::string first = DottedAddress(addresses[0]);
  const std::string second = DottedAddress(addresses[1]);
  zw::test::TestFolder folder;
  WriteFile(folder.path() / "pub/data.bin", std::string(2'000'000, 'z'));
  const std::string hostLog = (folder.path() / "hosts.log").string();
  const std::string script = std::string(ZW_TEST_DATA_DIR) + "/paced_http.py";
  ChildServer http({"/usr/bin/python3", script, folder.path().string(), "2000000", "2000000", "0", second, hostLog},
                   true);
  ASSERT_NE(http.port(), 0);
  const std::uint16_t ftpPort = test::FreePort();
  ChildServer ftp({"/usr/bin/python3", "-m", "pyftpdlib", "-i", second, "-p", std::to_string(ftpPort), "-d",
                   folder.path().string(), "-u", "tester", "-P", "secret"},
                  false);
  ASSERT_TRUE(WaitListening(ftpPort, second));
  const std::string httpPort = std::to_string(http.port());
  const std::string ftpPortText = std::to_string(ftpPort);
  const auto hostHeaders = [&] {
    std::vector<std::string> lines;
    std::ifstream in(hostLog);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };

  // One window's run of `url`.
  const auto runTester = [](const std::string& url, TextField& status, Display& display) {
    CThroughputTest test;
    test.SetReportFlag(true);
    test.url = url;
    return test.Run(nullptr, &status, nullptr, display.View());
  };

  for (const bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "the first address drops" : "the first address refuses");
    if (drops) {
      ASSERT_TRUE(test::Shell("nft add table inet zwli93 && nft add chain inet zwli93 in "
                              "'{ type filter hook input priority 0; }' && nft add rule inet zwli93 in ip daddr " +
                              first + " tcp dport '{ " + httpPort + ", " + ftpPortText + " }' drop"));
    }
    const struct {
      std::string url;
      std::string curlOptions;
    } fetches[] = {
        {"http://two.test:" + httpPort + "/paced", ""},
        {"ftp://tester:secret@two.test:" + ftpPortText + "/pub/data.bin", "--ftp-port -"},
    };
    for (const auto& f : fetches) {
      SCOPED_TRACE(f.url);
      TextField status;
      Display display;
      EXPECT_EQ(runTester(f.url, status, display), kRunCompleted) << status.Text();
      EXPECT_EQ(display.size.Text(), "1953.125 KBytes");
      const std::string curlBytes =
          test::ShellOutput("curl -s --connect-timeout 5 " + f.curlOptions + " '" + f.url + "' | wc -c");
      EXPECT_EQ(curlBytes, "2000000\n");
    }
    // The tester's request and curl's named the host alike.
    const auto headers = hostHeaders();
    ASSERT_GE(headers.size(), 2u);
    EXPECT_EQ(headers[headers.size() - 2], "two.test:" + httpPort);
    EXPECT_EQ(headers.back(), headers[headers.size() - 2]);
  }

  // The first address alone, dropping: no connection within the connect time-out. curl says
  // "Connection timed out" with the same code; the tester says it could not open or connect.
  const struct {
    std::string url;
    std::string curlOptions;
    std::string status;
  } silent[] = {
      {"http://" + first + ":" + httpPort + "/paced", "",
       "Operation aborted: Failed (error code: 28) to open URL http://" + first + ":" + httpPort + "/paced - Ready"},
      {"ftp://tester:secret@" + first + ":" + ftpPortText + "/pub/data.bin", "--ftp-port -",
       "Operation aborted: Failed to connect (tester@" + first + ":" + ftpPortText + ") - Ready "},
  };
  for (const auto& s : silent) {
    SCOPED_TRACE(s.url);
    TextField status;
    Display display;
    EXPECT_EQ(runTester(s.url, status, display), CURLE_OPERATION_TIMEDOUT) << status.Text();
    EXPECT_EQ(status.Text(), s.status);
    EXPECT_EQ(display.count.Text(), "0");
    EXPECT_EQ(test::ShellOutput("curl -s -o /dev/null --connect-timeout 5 " + s.curlOptions + " '" + s.url +
                                "'; echo $?"),
              "28\n");
  }
  // A cancel while the FTP connect to that address waits ends the run at once, well within the
  // connect time-out, with nothing shown.
  {
    CThroughputTest test;
    std::chrono::steady_clock::time_point asked;
    std::thread canceller([&] {
      std::this_thread::sleep_for(1s);
      asked = std::chrono::steady_clock::now();
      test.SetState(kTestCancelRequested);
    });
    const WindowRun run = RunWindow(test, "ftp://tester:secret@" + first + ":" + ftpPortText + "/pub/data.bin");
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(run.result, kRunCancelled) << run.status;
    EXPECT_LT(ended - asked, 3s);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.count, "0");
    EXPECT_TRUE(run.results.empty());
  }
  // "near.test": the name server gives 10.9.200.5, then 10.9.0.5; getaddrinfo sorts 10.9.0.5 first
  // (the longest prefix in common with the client's own address 10.9.0.1/16), and that is the one
  // curl tries first and the one the server listens on. The other drops every connect and counts
  // the packets it drops: neither the tester nor curl sends it one, and neither waits for it.
  {
    ASSERT_TRUE(LookupHostAddresses("near.test", addresses, error)) << error;
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(DottedAddress(addresses[0]), "10.9.200.5");  // the name server's order
    ASSERT_TRUE(LookupHostAddressesInConnectOrder("near.test", addresses, error)) << error;
    ASSERT_EQ(addresses.size(), 2u);
    ASSERT_EQ(DottedAddress(addresses[0]), "10.9.0.5");
    ChildServer nearHttp({"/usr/bin/python3", script, folder.path().string(), "2000000", "2000000", "0", "10.9.0.5"},
                         true);
    ASSERT_NE(nearHttp.port(), 0);
    const std::uint16_t nearFtpPort = test::FreePort();
    ChildServer nearFtp({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "10.9.0.5", "-p", std::to_string(nearFtpPort),
                         "-d", folder.path().string(), "-u", "tester", "-P", "secret"},
                        false);
    ASSERT_TRUE(WaitListening(nearFtpPort, "10.9.0.5"));
    ASSERT_TRUE(test::Shell("nft add table inet zwlnear && nft add chain inet zwlnear in "
                            "'{ type filter hook input priority 0; }' && nft add rule inet zwlnear in ip daddr "
                            "10.9.200.5 tcp dport '{ " + std::to_string(nearHttp.port()) + ", " +
                            std::to_string(nearFtpPort) + " }' counter drop"));
    const auto dropped = [] {
      const std::string rules = test::ShellOutput("nft list chain inet zwlnear in");
      const std::size_t at = rules.find("counter packets ");
      return at == std::string::npos ? std::string("?") : rules.substr(at + 16, rules.find(' ', at + 16) - at - 16);
    };
    const struct {
      std::string url;
      std::string curlOptions;
    } fetches[] = {
        {"http://near.test:" + std::to_string(nearHttp.port()) + "/paced", ""},
        {"ftp://tester:secret@near.test:" + std::to_string(nearFtpPort) + "/pub/data.bin", "--ftp-port -"},
    };
    for (const auto& f : fetches) {
      SCOPED_TRACE(f.url);
      TextField status;
      Display display;
      EXPECT_EQ(runTester(f.url, status, display), kRunCompleted) << status.Text();
      EXPECT_EQ(display.size.Text(), "1953.125 KBytes");
      EXPECT_EQ(dropped(), "0");
      EXPECT_EQ(test::ShellOutput("curl -s -4 --connect-timeout 5 " + f.curlOptions + " '" + f.url + "' | wc -c"),
                "2000000\n");
      EXPECT_EQ(dropped(), "0");
    }
  }

  // Connected, then the server stalls for longer than the stall limit: that is a read that failed.
  ChildServer stalling({"/usr/bin/python3", script, folder.path().string(), "2000", "1000", "30"}, true);
  ASSERT_NE(stalling.port(), 0);
  const std::string stalled = "http://127.0.0.1:" + std::to_string(stalling.port()) + "/paced";
  TextField status;
  Display display;
  EXPECT_EQ(runTester(stalled, status, display), CURLE_OPERATION_TIMEDOUT) << status.Text();
  EXPECT_EQ(status.Text(), "Operation aborted: Internet excpetion (code 28) while reading " + stalled + " - Ready");
}

TEST(ThroughputInNamespace, AgainstItsOwnNameServer) {
  if (std::getenv("ZWL_THROUGHPUT_NAMESPACE")) GTEST_SKIP() << "the outer half";
  test::Netns ns("tp");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  if (!test::Shell("command -v dnsmasq") || !test::Shell("command -v nft") || !test::Shell("command -v curl"))
    GTEST_SKIP() << "dnsmasq, nft or curl is not installed";
  if (test::ShellOutput("/usr/bin/python3 -c 'import pyftpdlib; print(1)'").empty())
    GTEST_SKIP() << "python3-pyftpdlib is not installed";
  zw::test::TestFolder folder;
  const std::string hosts = (folder.path() / "hosts").string();
  WriteFile(hosts, "127.0.0.2 two.test\n127.0.0.3 two.test\n10.9.200.5 near.test\n10.9.0.5 near.test\n");
  test::UseLoopbackNameServer(ns, 2);
  // The client's own subnet, 10.9.0.0/16 (all of it local, as on a loopback device).
  ASSERT_TRUE(ns.Exec("ip addr add 10.9.0.1/16 dev lo"));
  ASSERT_TRUE(ns.Exec("ip addr add 10.9.0.5/32 dev lo"));
  // Always in the same order, so that the first address is the one that refuses or drops.
  test::DnsServer dns(ns, "127.0.0.1", hosts + " --local=/test/ --no-round-robin");
  ASSERT_TRUE(dns.ok());
  const int status =
      test::RunSelfInNetns(ns, "ThroughputInNamespace.EveryAddressOfTheNameIsTriedAsCurlTriesThem",
                           "ZWL_THROUGHPUT_NAMESPACE=1");
  const std::string log = "/tmp/zwl-inner-" + ns.name() + ".log";
  EXPECT_EQ(status, 0) << std::ifstream(log).rdbuf();
  std::remove(log.c_str());
}

}  // namespace
}  // namespace zwl
