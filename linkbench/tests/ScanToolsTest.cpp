// Port Scanner and Service Scanner: scans of a namespace host with open, closed and filtered TCP
// ports and answering, silent and closed UDP ports (checked against nmap where it is installed),
// the address and port ranges against scripted network operations, cancels at every stage, and
// the reports.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "linkbench/NetPrimitives.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/ScanTests.h"
#include "linkbench/ToolViews.h"
#include "linkbench/UdpProbe.h"
#include "linkbench/tests/NetnsFixture.h"
#include "linkbench/tests/OfflineNames.h"
#include "linkbench/tests/ScanTargetHost.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;
using test::OfflineNames;

// A socket of `type` bound to address:port (port 0: any); -1 on failure. TCP sockets listen.
int BoundSocket(int type, const char* address, std::uint16_t port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  inet_pton(AF_INET, address, &local.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

// A UDP echo service on a socket until the socket is shut down.
std::thread UdpEcho(int fd) {
  return std::thread([fd] {
    char buffer[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) return;
      sendto(fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
}

std::string Report(const CToolTest& test) {
  std::ostringstream out;
  test.WriteParameters(out);
  test.WriteResults(out);
  return out.str();
}

std::set<std::string> Column(const ListView& list, int column) {
  std::set<std::string> values;
  for (int row = 0; row < list.RowCount(); ++row) values.insert(list.Text(row, column));
  return values;
}

struct PostedCommands final : CommandTarget {
  std::atomic<int> progress{0};
  void PostCommand(int command) override {
    if (command == kCmdProgress) ++progress;
  }
};

TEST(PortScan, NamespaceHostWithOpenClosedAndFilteredPortsMatchesNmap) {
  test::Netns ns("ps");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  const bool filtering = ns.Exec("nft add table inet zwf") &&
                         ns.Exec("nft add chain inet zwf in '{ type filter hook input priority 0; }'") &&
                         ns.Exec("nft add rule inet zwf in tcp dport 150 drop");
  CPortDescriptionTable table;
  table.AddRecord(7, kProtocolBoth, "echo", "Echo");
  table.AddRecord(13, kProtocolTcp, "daytime", "Daytime");
  CPortScanTest scan;
  ListView list;
  TextField status;
  PostedCommands window;
  int result = -100;
  std::string nmapOpen;
  ASSERT_TRUE(ns.Run([&] {
    int listeners[] = {BoundSocket(SOCK_STREAM, "127.0.0.1", 7), BoundSocket(SOCK_STREAM, "127.0.0.1", 13),
                       BoundSocket(SOCK_STREAM, "127.0.0.1", 150), BoundSocket(SOCK_STREAM, "127.0.0.1", 199)};
    for (const int fd : listeners) ASSERT_GE(fd, 0);
    scan.SetNameService(OfflineNames());
    scan.SetPortTable(&table);
    scan.host = "127.0.0.1";
    scan.startPort = 1;
    scan.endPort = 200;
    scan.tcpTimeout = 200;
    scan.SetReportFlag(true);
    result = scan.Run(&window, &status, &list);
    for (const int fd : listeners) close(fd);
  }));
  ASSERT_EQ(result, kRunCompleted) << status.Text();
  // The filtered port gives no answer within the time-out and is not listed.
  std::set<std::string> expected = {"7", "13", "199"};
  if (!filtering) expected.insert("150");
  EXPECT_EQ(Column(list, 0), expected);
  EXPECT_EQ(list.Text(0, 1), "echo           ");
  EXPECT_EQ(list.Text(1, 1), "daytime        ");
  EXPECT_EQ(list.Text(2, 1), "Unknown        ");
  EXPECT_EQ(scan.Progress(), 100);
  EXPECT_EQ(window.progress.load(), 41);  // every fifth port and the end
  EXPECT_NE(Report(scan).find("Port \tShort Name \tTCP test;\tUDP test \n" + std::string(82, '*') + " \n7\techo"),
            std::string::npos);

  if (test::ShellOutput("command -v nmap").empty()) return;
  int again = -100;
  // The independent answer, against the same listeners.
  ASSERT_TRUE(ns.Run([&] {
    int listeners[] = {BoundSocket(SOCK_STREAM, "127.0.0.1", 7), BoundSocket(SOCK_STREAM, "127.0.0.1", 13),
                       BoundSocket(SOCK_STREAM, "127.0.0.1", 150), BoundSocket(SOCK_STREAM, "127.0.0.1", 199)};
    nmapOpen = test::ShellOutput("nmap -n -Pn -sT --max-retries 0 --host-timeout 60s -p1-200 -oG - 127.0.0.1");
    again = 0;
    for (const int fd : listeners) close(fd);
  }));
  ASSERT_EQ(again, 0);
  std::set<std::string> nmapPorts;
  for (std::size_t at = nmapOpen.find("/open/tcp"); at != std::string::npos; at = nmapOpen.find("/open/tcp", at + 1)) {
    std::size_t begin = at;
    while (begin > 0 && isdigit(static_cast<unsigned char>(nmapOpen[begin - 1]))) --begin;
    nmapPorts.insert(nmapOpen.substr(begin, at - begin));
  }
  EXPECT_EQ(nmapPorts, expected) << nmapOpen;
}

// `scan` over TCP ports 1-1000 of the scan target host with its report, waiting `tcpTimeout`
// ms for each port's answer.
void AimAtTargetHost(CPortScanTest& scan, std::uint16_t tcpTimeout = 500) {
  scan.SetNameService(OfflineNames());
  scan.host = test::ScanTargetHost::kAddress;
  scan.startPort = 1;
  scan.endPort = 1000;
  scan.tcpTimeout = tcpTimeout;
  scan.SetReportFlag(true);
}

// The ports a TCP scan listed.
std::set<int> ListedPorts(const ListView& list) {
  std::set<int> ports;
  for (int row = 0; row < list.RowCount(); ++row) ports.insert(std::stoi(list.Text(row, 0)));
  return ports;
}

// Runs `scan`, aimed at `host`, in the scanner namespace under a soft descriptor limit of `soft`
// ("ulimit -n"); `atEnd` runs there after the scan, still under the limit, and then the limit is
// as before. False when the namespace could not run it; the scan's result in `result`.
bool ScanUnderDescriptorLimit(const test::ScanTargetHost& host, rlim_t soft, CPortScanTest& scan,
                              TextControl& status, ListView& list, int& result,
                              const std::function<void()>& atEnd = {}) {
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = soft;
  return host.scanner().Run([&] {
    setrlimit(RLIMIT_NOFILE, &tight);
    AimAtTargetHost(scan);
    result = scan.Run(nullptr, &status, &list);
    if (atEnd) atEnd();
    setrlimit(RLIMIT_NOFILE, &saved);
  });
}

TEST(PortScan, ThousandPortsWithConnectsInFlightListInOrderWithNmapsVerdicts) {
  // Several connects are in flight at once; the rows still come in port order, and the ports
  // behind the firewall are given their whole time-out and are not listed, as nmap calls them
  // filtered.
  test::ScanTargetHost host;
  if (!host.ok()) GTEST_SKIP() << "the scan target host could not be made (needs root and nftables)";
  CPortScanTest scan;
  ListView list;
  TextField status;
  PostedCommands window;
  int result = -100;
  ASSERT_TRUE(host.scanner().Run([&] {
    AimAtTargetHost(scan);
    result = scan.Run(&window, &status, &list);
  }));
  ASSERT_EQ(result, kRunCompleted) << status.Text();
  std::vector<int> rows;
  for (int row = 0; row < list.RowCount(); ++row) {
    rows.push_back(std::stoi(list.Text(row, 0)));
    EXPECT_FALSE(list.Text(row, 2).empty());
  }
  EXPECT_EQ(rows, std::vector<int>(test::ScanTargetHost::kOpen.begin(), test::ScanTargetHost::kOpen.end()));
  EXPECT_EQ(status.Text(), "Testing port 1000 (TCP)");
  EXPECT_EQ(window.progress.load(), 201);  // every fifth port and the end

  if (test::ShellOutput("command -v nmap").empty()) return;
  const std::string nmap = host.Nmap(1, 1000);
  EXPECT_EQ(test::ScanTargetHost::PortsIn(nmap, "open"), test::ScanTargetHost::kOpen) << nmap;
  EXPECT_EQ(test::ScanTargetHost::PortsIn(nmap, "filtered"), test::ScanTargetHost::kDropped) << nmap;
}

// A status line that runs `onText` for every text it is given (on the scan's thread).
struct WatchedStatus final : TextControl {
  std::function<void(const std::string&)> onText;
  std::string text;
  void SetText(std::string_view value) override {
    text = value;
    if (onText) onText(text);
  }
  std::string Text() const override { return text; }
};

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(PortScan, DescriptorsRunningOutMidScanCostTimeNotRows) {
  // While ports 1-1000 are scanned, the descriptors run short from the first listed port on:
  // the connects in flight go on, fewer start, and the rows are the same; only when none can be
  // made for good does the run end as out of sockets.
  enum class Shortage {
    kAllButAFew,  // another part of the program takes all but three free ones until port 600
    kNoneForASecond,  // none at all for a second (the limit is lowered to nothing, then put back)
    kNoneForGood,     // none at all until the run ends
  };
  struct Case {
    const char* name;
    Shortage shortage;
    int result;
  };
  for (const Case& c : {Case{"all but a few", Shortage::kAllButAFew, kRunCompleted},
                        Case{"none for a second", Shortage::kNoneForASecond, kRunCompleted},
                        Case{"none for good", Shortage::kNoneForGood, 1}}) {
    SCOPED_TRACE(c.name);
    test::ScanTargetHost host({22, 80, 111, 443, 631, 993}, {25, 135, 139, 445, 514, 700}, "twsf");
    if (!host.ok()) GTEST_SKIP() << "the scan target host could not be made (needs root and nftables)";
    CPortScanTest scan;
    ListView list;
    WatchedStatus status;
    std::vector<int> taken;
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    const rlimit tight{std::min<rlim_t>(saved.rlim_cur, 2048), saved.rlim_max};
    // Puts the limit back a second after it went to nothing. Started before that (a thread's start
    // under a sanitizer may want a descriptor), it waits for the moment.
    std::atomic<bool> emptied{false}, ended{false};
    std::thread putBack;
    if (c.shortage == Shortage::kNoneForASecond)
      putBack = std::thread([&] {
        while (!emptied.load() && !ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!emptied.load()) return;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        setrlimit(RLIMIT_NOFILE, &tight);
      });
    const auto giveBack = [&] {
      for (const int fd : taken) close(fd);
      taken.clear();
    };
    status.onText = [&](const std::string& text) {
      if (text == "Testing port 1 (TCP)") {
        if (c.shortage == Shortage::kAllButAFew) {
          for (int fd = dup(0); fd >= 0; fd = dup(0)) taken.push_back(fd);
          for (int i = 0; i < 3 && !taken.empty(); ++i) {
            close(taken.back());
            taken.pop_back();
          }
        } else {
          const rlimit none{0, saved.rlim_max};
          setrlimit(RLIMIT_NOFILE, &none);
          emptied = true;
        }
      }
      if (text == "Testing port 600 (TCP)") giveBack();
    };
    int result = -100;
    const bool ran = ScanUnderDescriptorLimit(host, tight.rlim_cur, scan, status, list, result, [&] {
      ended = true;
      if (putBack.joinable()) putBack.join();
      giveBack();
    });
    if (putBack.joinable()) {
      ended = true;
      putBack.join();
    }
    ASSERT_TRUE(ran);
    if (c.result == kRunCompleted) {
      ASSERT_EQ(result, kRunCompleted) << status.Text();
      EXPECT_EQ(ListedPorts(list), host.open());
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(status.Text(), kNoSocket);
      for (const int port : ListedPorts(list)) EXPECT_TRUE(host.open().contains(port)) << port;
    }
  }
}

// The sockets this process has open now (other descriptors are not counted); -1 when the
// folder of descriptors cannot be read (no descriptor free for it).
int OpenSockets() {
  std::error_code ec;
  int sockets = 0;
  std::filesystem::directory_iterator it("/proc/self/fd", ec);
  if (ec) return -1;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return -1;
    const auto target = std::filesystem::read_symlink(it->path(), ec);
    if (!ec && target.string().starts_with("socket:")) ++sockets;
  }
  return sockets;
}

TEST(PortScan, LowDescriptorLimitStillKeepsManyConnectsInFlightWithNmapsVerdicts) {
  // "ulimit -n 64": the scan keeps about as many connects in flight as the limit leaves room for
  // (a watcher counts the sockets while 40 dropped ports wait out their time-outs side by side),
  // and lists the open ports that nmap -sT -T4 under the same limit finds open, with nmap's
  // filtered ports left out.
  std::set<int> dropped;
  for (int port = 300; port < 340; ++port) dropped.insert(port);
  test::ScanTargetHost host(test::ScanTargetHost::kOpen, dropped, "twsl");
  if (!host.ok()) GTEST_SKIP() << "the scan target host could not be made (needs root and nftables)";
  CPortScanTest scan;
  ListView list;
  TextField status;
  const int before = OpenSockets();
  std::atomic<bool> scanning{true};
  std::atomic<int> peak{0};
  std::thread watcher([&] {
    while (scanning.load()) {
      peak = std::max(peak.load(), OpenSockets() - before);
      std::this_thread::sleep_for(2ms);
    }
  });
  int result = -100;
  ASSERT_TRUE(ScanUnderDescriptorLimit(host, 64, scan, status, list, result));
  scanning = false;
  watcher.join();
  ASSERT_EQ(result, kRunCompleted) << status.Text();
  const std::set<int> rows = ListedPorts(list);
  EXPECT_EQ(rows, host.open());
  // One connect at a time (a fixed reserve of 64 descriptors) would show 1 here.
  EXPECT_GE(peak.load(), 20) << "connects in flight at most";
  EXPECT_LE(peak.load(), 64);

  if (test::ShellOutput("command -v nmap").empty()) return;
  const std::string nmap = host.Nmap(1, 1000, "-T4 -d", 64);
  EXPECT_EQ(test::ScanTargetHost::PortsIn(nmap, "open"), rows) << nmap.substr(0, 2000);
  EXPECT_EQ(test::ScanTargetHost::PortsIn(nmap, "filtered"), dropped) << nmap.substr(0, 2000);
}

TEST(PortScan, CancelEndsTheConnectsInFlight) {
  // A cancel while dropped ports wait out their time-outs: the run ends as cancelled and no
  // socket of it stays open.
  test::ScanTargetHost host({22, 80}, {100, 101, 102, 103, 300, 301, 302, 303}, "twsc");
  if (!host.ok()) GTEST_SKIP() << "the scan target host could not be made (needs root and nftables)";
  CPortScanTest scan;
  ListView list;
  WatchedStatus status;
  status.onText = [&](const std::string& text) {
    if (text == "Testing port 99 (TCP)") scan.SetState(kTestCancelRequested);
  };
  const std::size_t before = OpenDescriptors();
  int result = -100;
  ASSERT_TRUE(host.scanner().Run([&] {
    AimAtTargetHost(scan, 60000);  // a cancel must not wait for the time-out
    result = scan.Run(nullptr, &status, &list);
  }));
  EXPECT_EQ(result, kRunCancelled);
  EXPECT_EQ(list.RowCount(), 2);  // 22 and 80, listed before the cancel
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(PortScan, UdpAnsweringSilentAndClosedPortsWithAndWithoutTimeouts) {
  test::Netns ns("pu");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  for (const int include : {1, 0}) {
    CPortScanTest scan;
    ListView list;
    int result = -100;
    ASSERT_TRUE(ns.Run([&] {
      const int echo = BoundSocket(SOCK_DGRAM, "127.0.0.1", 7);
      const int silent = BoundSocket(SOCK_DGRAM, "127.0.0.1", 9);
      ASSERT_GE(echo, 0);
      ASSERT_GE(silent, 0);
      std::thread echoer = UdpEcho(echo);
      scan.SetNameService(OfflineNames());
      scan.host = "127.0.0.1";
      scan.startPort = 7;
      scan.endPort = 11;  // 8, 10 and 11 are closed
      scan.scanType = kScanUdp;
      scan.udpTimeout = 2000;  // the echo answers well within it on a busy machine too
      scan.includeTimeouts = include;
      result = scan.Run(nullptr, nullptr, &list);
      shutdown(echo, SHUT_RDWR);
      echoer.join();
      close(echo);
      close(silent);
    }));
    ASSERT_EQ(result, kRunCompleted);
    ASSERT_EQ(list.RowCount(), include ? 2 : 1);
    EXPECT_EQ(list.Text(0, 0), "7");
    EXPECT_TRUE(list.Text(0, 3).starts_with("UDP packet ")) << list.Text(0, 3);
    EXPECT_EQ(list.Text(0, 2), "");
    if (include) {
      // "Timeout - " and the time waited: the whole time-out, or longer on a busy machine.
      EXPECT_EQ(list.Text(1, 0), "9");
      const std::string text = list.Text(1, 3);
      ASSERT_TRUE(text.starts_with("Timeout - ")) << text;
      EXPECT_GE(std::stol(text.substr(10)), 2000) << text;
    }
  }
}

TEST(ScanCancel, CancelDuringASilentUdpProbeEndsItWithoutWaitingForTheTimeout) {
  // Both scanners probe a loopback UDP port that takes datagrams and never answers, with the
  // longest time-out the windows take. A cancel that comes while the probe waits ends the run as
  // cancelled long before that time-out, and the silent port is not listed as a time-out.
  test::Netns ns("uc");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  constexpr std::uint16_t kTimeout = 60000;
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service ? "Service Scan" : "Port Scan");
    CServiceScanTest serviceScan;
    CPortScanTest portScan;
    CScanTestBase& base = service ? static_cast<CScanTestBase&>(serviceScan) : portScan;
    base.SetNameService(OfflineNames());
    base.SetReportFlag(true);
    base.scanType = kScanUdp;
    base.udpTimeout = kTimeout;
    base.includeTimeouts = 1;
    ListView list;
    WatchedStatus status;
    std::thread canceller;
    std::atomic<std::int64_t> cancelledAt{0};
    const auto now = [] { return std::chrono::steady_clock::now().time_since_epoch() / 1ms; };
    status.onText = [&](const std::string& text) {
      if (!text.ends_with("(UDP)") || canceller.joinable()) return;
      // The user presses Cancel while the probe is waiting for an answer.
      canceller = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        cancelledAt = now();
        base.SetState(kTestCancelRequested);
      });
    };
    int result = -100;
    std::int64_t endedAt = 0;
    ASSERT_TRUE(ns.Run([&] {
      const int silent = BoundSocket(SOCK_DGRAM, "127.0.0.1", 0);
      ASSERT_GE(silent, 0);
      const std::uint16_t port = LocalPort(silent);
      if (service) {
        serviceScan.startAddress = "127.0.0.1";
        serviceScan.endAddress = "127.0.0.1";
        serviceScan.port = port;
        result = serviceScan.Run(nullptr, &status, &list);
      } else {
        portScan.host = "127.0.0.1";
        portScan.startPort = port;
        portScan.endPort = port;
        result = portScan.Run(nullptr, &status, &list);
      }
      endedAt = now();
      close(silent);
    }));
    if (canceller.joinable()) canceller.join();
    ASSERT_NE(cancelledAt.load(), 0) << "the probe never started: " << status.Text();
    EXPECT_EQ(result, kRunCancelled);
    EXPECT_EQ(list.RowCount(), 0);
    // Generous for a busy machine, and far below the time-out that the probe would otherwise
    // sit out.
    EXPECT_LT(endedAt - cancelledAt.load(), kTimeout / 2);
  }
}

// Scripted network operations that record what was touched.
struct ScriptedNetwork {
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> tcp;
  std::set<std::uint16_t> openPorts;
  std::set<std::uint32_t> openHosts;  // host order
  int alive = 0;
  int tcpResult = 0;                  // for open ports
  std::function<void(std::size_t)> onTcp;

  ScanNetwork Make() {
    ScanNetwork network;
    network.tcpConnect = [this](std::uint32_t address, std::uint16_t port, std::uint32_t, const std::function<bool()>&) {
      std::size_t n;
      {
        std::lock_guard lock(mutex);
        tcp.emplace_back(ToHostOrder(address), port);
        n = tcp.size();
      }
      if (onTcp) onTcp(n);
      if (tcpResult == kTcpNoSocket) return kTcpNoSocket;
      return openPorts.count(port) || openHosts.count(ToHostOrder(address)) ? tcpResult : kTcpNotConnected;
    };
    network.udpProbe = [](std::uint32_t, std::uint16_t, std::uint32_t, const std::function<bool()>&) {
      return kUdpProbeIcmpAnswer;
    };
    network.hostAlive = [this](std::uint32_t) { return alive; };
    return network;
  }
};

TEST(PortScan, RangesAndRefusals) {
  struct Case {
    long start, end;
    int alive;
    int expected;
    std::string status;
    std::size_t tested;
  };
  const Case cases[] = {
      {200, 1, 0, kRunCompleted, "", 200},   // swapped
      {80, 80, 0, kRunCompleted, "", 1},
      {0, 10, 0, 1, "Operation aborted: a port number is not between 1 and 65535 - Ready", 0},
      {65530, 65535, 0, kRunCompleted, "", 6},  // ends after 65535, never wraps
      {1, 65536, 0, 1, "Operation aborted: a port number is not between 1 and 65535 - Ready", 0},
      {70000, 70001, 0, 1, "Operation aborted: a port number is not between 1 and 65535 - Ready", 0},
      {1, 5, -1, 1, "Operation aborted: 127.0.0.1 is not responding - Ready", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    ScriptedNetwork net;
    net.alive = c.alive;
    net.openPorts = {80};
    CPortScanTest scan;
    scan.SetNetwork(net.Make());
    scan.SetNameService(OfflineNames());
    scan.SetReportFlag(true);
    scan.host = "127.0.0.1";
    scan.startPort = c.start;
    scan.endPort = c.end;
    TextField status;
    ListView list;
    EXPECT_EQ(scan.Run(nullptr, &status, &list), c.expected);
    EXPECT_EQ(net.tcp.size(), c.tested);
    if (!c.status.empty()) {
      EXPECT_EQ(status.Text(), c.status);
    }
    if (c.expected == kRunCompleted) {
      EXPECT_EQ(scan.Progress(), 100);
    }
    if (c.start == 200) {
      EXPECT_NE(Report(scan).find("Start Port: 1 \nEnd Port: 200 \nScan Type: TCP \n"), std::string::npos);
      ASSERT_EQ(list.RowCount(), 1);
      EXPECT_EQ(list.Text(0, 2), "< 1 ");
    }
  }
  // An unknown host name.
  CPortScanTest scan;
  scan.SetNameService(OfflineNames());
  scan.SetReportFlag(true);
  scan.host = "nowhere.invalid";
  TextField status;
  EXPECT_EQ(scan.Run(nullptr, &status, nullptr), 1);
  EXPECT_EQ(status.Text(), "Operation aborted: nowhere.invalid is invalid - Ready");
}

TEST(PortScan, NoSocketEndsTheRunInsteadOfListingPorts) {
  ScriptedNetwork net;
  net.tcpResult = kTcpNoSocket;
  for (const bool service : {false, true}) {
    TextField status;
    ListView list;
    if (service) {
      CServiceScanTest scan;
      scan.SetNetwork(net.Make());
      scan.SetNameService(OfflineNames());
      scan.SetReportFlag(true);
      scan.startAddress = "127.0.0.1";
      scan.endAddress = "127.0.0.9";
      EXPECT_EQ(scan.Run(nullptr, &status, &list), 1);
    } else {
      CPortScanTest scan;
      scan.SetNetwork(net.Make());
      scan.SetNameService(OfflineNames());
      scan.SetReportFlag(true);
      scan.host = "127.0.0.1";
      EXPECT_EQ(scan.Run(nullptr, &status, &list), 1);
    }
    EXPECT_EQ(status.Text(), "Operation aborted: couldn't allocate socket!");
    EXPECT_EQ(list.RowCount(), 0);
  }
}

TEST(PortScan, UdpOnlyPortIsNamedFromTheUdpEntries) {
  CPortDescriptionTable table;
  table.AddRecord(161, kProtocolUdp, "snmp", "SNMP");
  ScanNetwork network;
  network.tcpConnect = [](std::uint32_t, std::uint16_t, std::uint32_t, const std::function<bool()>&) { return kTcpNotConnected; };
  network.udpProbe = [](std::uint32_t, std::uint16_t port, std::uint32_t, const std::function<bool()>&) {
    return port == 161 ? kUdpProbeDataAnswer : kUdpProbeIcmpAnswer;
  };
  network.hostAlive = [](std::uint32_t) { return 0; };
  CPortScanTest scan;
  scan.SetNetwork(network);
  scan.SetNameService(OfflineNames());
  scan.SetPortTable(&table);
  scan.host = "127.0.0.1";
  scan.startPort = 160;
  scan.endPort = 162;
  scan.scanType = kScanBoth;
  ListView list;
  ASSERT_EQ(scan.Run(nullptr, nullptr, &list), kRunCompleted);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Text(0, 1), "snmp           ");
}

TEST(ServiceScan, LoopbackRangeFindsTheTwoListenersAndNamesThem) {
  const int first = BoundSocket(SOCK_STREAM, "127.0.0.251", 0);
  ASSERT_GE(first, 0);
  const std::uint16_t port = LocalPort(first);
  const int second = BoundSocket(SOCK_STREAM, "127.0.1.0", port);
  if (second < 0) {
    close(first);
    GTEST_SKIP() << "port taken on 127.0.1.0";
  }
  CServiceScanTest scan;
  scan.SetNameService(OfflineNames({{"127.0.0.251", "alpha.test"}}));
  scan.startAddress = "127.0.0.250";
  scan.endAddress = "127.0.1.5";
  scan.port = port;
  scan.tcpTimeout = 200;
  scan.SetReportFlag(true);
  ListView list;
  TextField status;
  PostedCommands window;
  ASSERT_EQ(scan.Run(&window, &status, &list), kRunCompleted);
  close(first);
  close(second);
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.Text(0, 0), "127.0.0.251");
  EXPECT_EQ(list.Text(1, 0), "127.0.1.0");
  EXPECT_EQ(list.Text(0, 1), "alpha.test");
  EXPECT_EQ(list.Text(1, 1), "Unresolved");
  const std::string report = Report(scan);
  EXPECT_NE(report.find("IP Address \t\tReolved Name\t\t\tTCP test;\tUDP test\n" + std::string(80, '*') +
                        " \n127.0.0.251     \talpha.test" + std::string(25, ' ') + "\t"),
            std::string::npos)
      << report;
  EXPECT_GE(window.progress.load(), 2);
}

TEST(ServiceScan, SkipsBroadcastsOnlyAndRefusesBadInput) {
  ScriptedNetwork net;
  net.openHosts = {ToHostOrder(inet_addr("10.0.255.7"))};
  CServiceScanTest scan;
  scan.SetNetwork(net.Make());
  scan.SetNameService(OfflineNames());
  scan.startAddress = "127.0.0.250";
  scan.endAddress = "127.0.1.5";
  ASSERT_EQ(scan.Run(nullptr, nullptr, nullptr), kRunCompleted);
  std::set<std::uint32_t> touched;
  for (const auto& [address, port] : net.tcp) touched.insert(address);
  EXPECT_EQ(touched.size(), 11u);
  EXPECT_FALSE(touched.count(ToHostOrder(inet_addr("127.0.0.255"))));
  EXPECT_TRUE(touched.count(ToHostOrder(inet_addr("127.0.1.0"))));

  // A host with 255 in another byte is a host like any other.
  scan.startAddress = scan.endAddress = "10.0.255.7";
  ListView list;
  ASSERT_EQ(scan.Run(nullptr, nullptr, &list), kRunCompleted);
  EXPECT_EQ(list.RowCount(), 1);

  struct Case {
    std::string start, end;
    long port;
    int expected;
    std::string status;
  };
  const Case cases[] = {
      {"127.0.0.9", "127.0.0.1", 23, 3, "Operation Aborted: Start Address is higher than End Address - Ready"},
      {"127.0.0.1", "127.0.0.9", 0, 4, "Operation aborted: port number is not between 1 and 65535 - Ready"},
      {"127.0.0.1", "127.0.0.9", 65536, 4, "Operation aborted: port number is not between 1 and 65535 - Ready"},
      {"bad.invalid", "127.0.0.9", 23, 1, "Operation aborted: bad.invalid is invalid - Ready"},
      {"127.0.0.1", "bad.invalid", 23, 2, "Operation aborted: bad.invalid is invalid - Ready"},
  };
  for (const Case& c : cases) {
    CServiceScanTest bad;
    bad.SetNetwork(net.Make());
    bad.SetNameService(OfflineNames());
    bad.SetReportFlag(true);
    bad.startAddress = c.start;
    bad.endAddress = c.end;
    bad.port = c.port;
    TextField status;
    EXPECT_EQ(bad.Run(nullptr, &status, nullptr), c.expected) << c.status;
    EXPECT_EQ(status.Text(), c.status);
  }
}

TEST(ScanCancel, EveryStageEndsAsCancelled) {
  // The cancel arrives during the n-th TCP test, or before the run starts.
  for (const std::size_t at : {0u, 1u, 3u}) {
    for (const bool service : {false, true}) {
      SCOPED_TRACE(std::to_string(at) + (service ? " service" : " port"));
      ScriptedNetwork net;
      net.openPorts = {1, 2, 3, 4, 23};
      CServiceScanTest serviceScan;
      CPortScanTest portScan;
      CScanTestBase& base = service ? static_cast<CScanTestBase&>(serviceScan) : portScan;
      net.onTcp = [&](std::size_t n) {
        if (n == at) base.SetState(kTestCancelRequested);
      };
      base.SetNetwork(net.Make());
      base.SetNameService(OfflineNames());
      if (at == 0) base.SetState(kTestCancelRequested);
      ListView list;
      int result;
      if (service) {
        serviceScan.startAddress = "127.0.0.1";
        serviceScan.endAddress = "127.0.0.20";
        result = serviceScan.Run(nullptr, nullptr, &list);
        EXPECT_FALSE(serviceScan.ResolveFlag());
      } else {
        portScan.host = "127.0.0.1";
        portScan.startPort = 1;
        portScan.endPort = 200;
        result = portScan.Run(nullptr, nullptr, &list);
      }
      EXPECT_EQ(result, kRunCancelled);
      // Scripted operations are called one port at a time: none after the cancel.
      EXPECT_EQ(net.tcp.size(), at);
    }
  }
}

}  // namespace
}  // namespace zwl
