// Ping and Ping Scan: runs on loopback (every 127/8 address answers) and against a scripted
// echoer for silence, error answers, replies from other addresses and the end of the address
// space; the statistics, the report blocks, and the background naming of Ping Scan's rows.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "linkbench/NetPrimitives.h"
#include "linkbench/PingTests.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/FakeIcmp.h"
#include "linkbench/tests/NetnsFixture.h"
#include "linkbench/tests/OfflineNames.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;
using test::OfflineNames;

// Records the commands a test posts to its window.
struct PostedCommands final : CommandTarget {
  std::atomic<int> progress{0};
  void PostCommand(int command) override {
    if (command == kCmdProgress) ++progress;
  }
};

bool RealIcmpAvailable() {
  std::string problem;
  return IcmpHandle::Open(problem) != nullptr;
}

std::string Report(const CToolTest& test) {
  std::ostringstream out;
  test.WriteParameters(out);
  test.WriteResults(out);
  test.WriteStatistics(out);
  return out.str();
}

TEST(PingTest, ThreeEchoesToLoopbackMatchThePingProgram) {
  if (!RealIcmpAvailable()) GTEST_SKIP() << "ICMP needs CAP_NET_RAW or ping_group_range here";
  CPingTest ping;
  ping.SetNameService(OfflineNames());
  ping.address = "127.0.0.1";
  ping.count = 3;
  ping.interval = 0;
  ping.timeout = 1000;
  ping.size = 64;
  ping.SetReportFlag(true);
  TextField status;
  ListView list;
  PostedCommands window;
  ASSERT_EQ(ping.Run(&window, &status, &list), kRunCompleted);
  EXPECT_EQ(ping.Sent(), 3u);
  EXPECT_EQ(ping.Received(), 3u);
  EXPECT_EQ(ping.Lost(), 0u);
  EXPECT_EQ(window.progress.load(), 3);
  ASSERT_EQ(list.RowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list.Text(row, 0), std::to_string(row + 1));
    const std::string time = list.Text(row, 1);
    EXPECT_TRUE(time == "< 1" || (time.back() == ' ' && std::stoi(time) >= 1)) << time;
  }
  EXPECT_EQ(status.Text(), "Pinging 127.0.0.1 - Number: 3");
  const std::string system = test::ShellOutput("ping -n -c 3 -i 0.2 127.0.0.1");
  if (!system.empty()) {
    EXPECT_NE(system.find("3 packets transmitted, 3 received"), std::string::npos) << system;
  }
  EXPECT_NE(Report(ping).find("Results \nNumber\tReply Time (msec) - Status\n" + std::string(68, '*') + " \n1\t"),
            std::string::npos);
}

TEST(PingTest, CountZeroCompletesAtOnceAndTheReportHasNoResults) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  CPingTest ping;
  ping.SetIcmpOpener(test::FakeOpener(test::EveryoneAnswers(), log));
  ping.SetNameService(OfflineNames());
  ping.address = "192.0.2.1";
  ping.count = 0;
  ping.interval = 1000;
  ping.timeout = 1000;
  ping.size = 32;
  ListView list;
  EXPECT_EQ(ping.Run(nullptr, nullptr, &list), kRunCompleted);
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(Report(ping),
            "Parameters \n*********** \nAddress: 192.0.2.1 \nNumber of Pings: 0 \nTime between Pings (msec): 1000 \n"
            "Timeout (msec): 1000 \nSize (bytes): 32 \n"
            "Statistics \n*********** \nTotal Pings sent: 0 \nTotal Echos received: 0 \nTotal Pings lost: 0 \n"
            "Reply Time minimum: < 1 \nReply Time maximum: < 1 \nReply Time average: < 1 \n");
}

TEST(PingTest, StatisticsKeepTheTrueMinimum) {
  const struct {
    std::vector<std::uint32_t> times;
    std::uint32_t minimum, maximum, average;
  } rows[] = {{{0, 3}, 0, 3, 1}, {{5, 0, 2}, 0, 5, 2}, {{0, 0}, 0, 0, 0}, {{7}, 7, 7, 7}, {{4, 9, 2}, 2, 9, 5}};
  for (const auto& row : rows) {
    CPingTest ping;
    for (const auto time : row.times) ping.CountReply(time);
    EXPECT_EQ(ping.Received(), row.times.size());
    EXPECT_EQ(ping.Minimum(), row.minimum);
    EXPECT_EQ(ping.Maximum(), row.maximum);
    EXPECT_EQ(ping.Average(), row.average);
  }
}

TEST(PingTest, SilenceAndErrorAnswersFillRowsAndCounters) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  int echo = 0;
  CPingTest ping;
  ping.SetIcmpOpener(test::FakeOpener(
      [&echo](const std::string&, int) -> std::optional<test::FakeAnswer> {
        ++echo;
        if (echo == 1) return std::nullopt;                                             // silence
        if (echo == 2) return test::FakeAnswer{"192.0.2.254", kIpDestHostUnreachable};  // a router's answer
        return test::FakeAnswer{"192.0.2.1", 0};
      },
      log));
  ping.SetNameService(OfflineNames());
  ping.address = "192.0.2.1";
  ping.count = 3;
  ping.interval = 0;
  ListView list;
  ASSERT_EQ(ping.Run(nullptr, nullptr, &list), kRunCompleted);
  EXPECT_EQ(ping.Sent(), 3u);
  EXPECT_EQ(ping.Received(), 1u);  // an error answer is no echo reply
  EXPECT_EQ(ping.Lost(), 2u);
  EXPECT_EQ(list.Text(0, 1), "Request timed out");
  EXPECT_EQ(list.Text(1, 1), "Host unreachable from 192.0.2.254");
  EXPECT_EQ(list.Text(2, 1), "< 1");
  const auto results = ping.Results();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], "1\t Request timed out");
  EXPECT_EQ(results[1], "2\t Host unreachable from 192.0.2.254");
}

// Against real hosts behind a router namespace, side by side with the ping program: a host that
// answers, a host that drops echoes, and an address the router calls unreachable.
TEST(PingTest, CountsAgreeWithThePingProgramBehindARouter) {
  test::RouterTopology net("pu", true);
  if (!net.client.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(net.ok);
  test::Netns& client = net.client;
  // A second host that answers, on the router itself.
  const struct {
    const char* address;
    std::uint32_t received;
    const char* row;  // start of every row's text
  } cases[] = {{"198.51.100.1", 3, ""}, {"198.51.100.10", 0, "Request timed out"},
               {"203.0.113.7", 0, "Host unreachable from 192.0.2.2"}};
  for (const auto& c : cases) {
    CPingTest ping;
    ping.SetNameService(OfflineNames());
    ping.address = c.address;
    ping.count = 3;
    ping.interval = 0;
    // Generous: an answer late on a busy machine must not count as lost. The silent host costs
    // the whole wait, three times, and that is all.
    ping.timeout = 3000;
    ping.size = 56;
    ListView list;
    int result = -5;
    ASSERT_TRUE(client.Run([&] { result = ping.Run(nullptr, nullptr, &list); }));
    ASSERT_EQ(result, kRunCompleted) << c.address;
    EXPECT_EQ(ping.Sent(), 3u) << c.address;
    EXPECT_EQ(ping.Received(), c.received) << c.address;
    EXPECT_EQ(ping.Lost(), 3u - c.received) << c.address;
    ASSERT_EQ(list.RowCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(list.Text(row, 1).rfind(c.row, 0), 0u) << list.Text(row, 1);
    const std::string system = client.Output(std::string("ping -n -c 3 -i 0.2 -W 3 ") + c.address);
    EXPECT_NE(system.find("3 packets transmitted, " + std::to_string(c.received) + " received"), std::string::npos)
        << system;
  }
}

TEST(PingTest, FailuresBeforeTheFirstEcho) {
  CPingTest ping;
  ping.SetNameService(OfflineNames());
  ping.SetReportFlag(true);
  TextField status;
  ping.address = "no-such-host";
  EXPECT_EQ(ping.Run(nullptr, &status, nullptr), kRunAddressInvalid);
  EXPECT_EQ(status.Text(), "Operation aborted: no-such-host is invalid - Ready");

  ping.address = "127.0.0.1";
  ping.SetIcmpOpener([](std::string& problem) -> std::unique_ptr<IcmpEchoer> {
    problem = "ICMP is not available: no permission";
    return nullptr;
  });
  EXPECT_EQ(ping.Run(nullptr, &status, nullptr), kRunIcmpUnavailable);
  EXPECT_EQ(status.Text(), "Operation aborted: ICMP is not available: no permission - Ready");

  // Without the report flag no status is written.
  ping.SetReportFlag(false);
  status.SetText("unchanged");
  ping.address = "bad name";
  EXPECT_EQ(ping.Run(nullptr, &status, nullptr), kRunAddressInvalid);
  EXPECT_EQ(status.Text(), "unchanged");
}

TEST(PingTest, CancelDuringTheSleepEndsTheRunAsCancelled) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  CPingTest ping;
  ping.SetIcmpOpener(test::FakeOpener(test::EveryoneAnswers(), log));
  ping.SetNameService(OfflineNames());
  ping.address = "192.0.2.1";
  ping.count = 1000;
  ping.interval = 0xFFFFFFFFu;  // "-1" typed into the interval: the sleep must still end on a cancel
  ping.SetState(kTestRunning);
  std::thread cancel([&] {
    std::this_thread::sleep_for(100ms);
    ping.SetState(kTestCancelRequested);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ping.Run(nullptr, nullptr, nullptr), kRunCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // the interval is weeks
  cancel.join();
  EXPECT_EQ(log->size(), 1u);
}

TEST(PingScanTest, LoopbackRangeListsEveryAddressInOrder) {
  if (!RealIcmpAvailable()) GTEST_SKIP() << "ICMP needs CAP_NET_RAW or ping_group_range here";
  CPingScanTest scan;
  scan.SetNameService(OfflineNames());
  scan.startAddress = "127.0.0.250";
  scan.endAddress = "127.0.1.5";
  scan.timeout = 1000;
  ListView list;
  PostedCommands window;
  ASSERT_EQ(scan.Run(&window, nullptr, &list), kRunCompleted);
  ASSERT_EQ(list.RowCount(), 12);
  EXPECT_EQ(list.Text(0, 0), "127.0.0.250");
  EXPECT_EQ(list.Text(5, 0), "127.0.0.255");
  EXPECT_EQ(list.Text(6, 0), "127.0.1.0");
  EXPECT_EQ(list.Text(11, 0), "127.0.1.5");
  EXPECT_EQ(list.ItemData(3), 0u);
  EXPECT_EQ(window.progress.load(), 12);
  for (int row = 0; row < 12; ++row) EXPECT_EQ(list.Text(row, 1).find(" from "), std::string::npos);

  scan.endAddress = "127.0.0.250";  // start = end: one address
  list.Clear();
  ASSERT_EQ(scan.Run(nullptr, nullptr, &list), kRunCompleted);
  EXPECT_EQ(list.RowCount(), 1);
}

TEST(PingScanTest, StartAboveEndAndUnresolvableEnds) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  CPingScanTest scan;
  scan.SetIcmpOpener(test::FakeOpener(test::EveryoneAnswers(), log));
  scan.SetNameService(OfflineNames());
  scan.SetReportFlag(true);
  TextField status;
  scan.startAddress = "192.0.2.9";
  scan.endAddress = "192.0.2.8";
  EXPECT_EQ(scan.Run(nullptr, &status, nullptr), kRunStartAboveEnd);
  EXPECT_EQ(status.Text(), "Operation Aborted: Start Address is higher than End Address - Ready");
  scan.endAddress = "nowhere";
  EXPECT_EQ(scan.Run(nullptr, &status, nullptr), kRunAddressInvalid);
  EXPECT_EQ(status.Text(), "Operation aborted: nowhere is invalid - Ready");
  EXPECT_TRUE(log->empty());
}

TEST(PingScanTest, EndOfTheAddressSpaceOtherSendersAndErrorStatus) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  CPingScanTest scan;
  scan.SetIcmpOpener(test::FakeOpener(
      [](const std::string& target, int) -> std::optional<test::FakeAnswer> {
        if (target == "255.255.255.253") return std::nullopt;
        if (target == "255.255.255.254") return test::FakeAnswer{"192.0.2.77", 0};
        return test::FakeAnswer{"192.0.2.1", kIpDestHostUnreachable};
      },
      log));
  scan.SetNameService(OfflineNames());
  scan.startAddress = "255.255.255.253";
  scan.endAddress = "255.255.255.255";
  ListView list;
  ASSERT_EQ(scan.Run(nullptr, nullptr, &list), kRunCompleted);
  ASSERT_EQ(log->size(), 3u);  // stops after 255.255.255.255 and never wraps to 0.0.0.0
  EXPECT_EQ(log->back().target, "255.255.255.255");
  ASSERT_EQ(list.RowCount(), 2);  // the silent address gets no row
  EXPECT_EQ(list.Text(0, 0), "255.255.255.254");
  EXPECT_EQ(list.Text(0, 1), "< 1 from 192.0.2.77");
  EXPECT_EQ(list.Text(1, 1), "< 1 - Host unreachable from 192.0.2.1");
}

TEST(PingScanTest, ResolverNamesTheRowsAndTheResultsComeFromTheList) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  CPingScanTest scan;
  const NameService names = OfflineNames({{"192.0.2.1", "alpha.test"}, {"192.0.2.3", "gamma.test"}});
  scan.SetIcmpOpener(test::FakeOpener(test::EveryoneAnswers(), log));
  scan.SetNameService(names);
  scan.startAddress = "192.0.2.1";
  scan.endAddress = "192.0.2.4";
  scan.SetReportFlag(true);
  ListView list;
  TextField status;
  CAddressResolver resolver;
  ConfigurePingScanResolver(scan, resolver, &list);
  resolver.SetReverseLookup(names.reverse);
  EXPECT_EQ(resolver.Name(), "Ping Scan Resolver");
  struct Window final : CommandTarget {
    CPingScanTest* test = nullptr;
    void PostCommand(int command) override {
      if (command == kCmdProgress) test->OnProgress();  // as the window does on the GUI thread
    }
  } window;
  window.test = &scan;
  scan.SetState(kTestRunning);
  ASSERT_EQ(RunPingScanWithResolver(scan, resolver, &window, &status, &list, [] { return false; }), kRunCompleted);
  EXPECT_EQ(status.Text(), "Resolving...");
  ASSERT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.Text(0, 2), "alpha.test");
  EXPECT_EQ(list.Text(1, 2), "Unresolved");
  EXPECT_EQ(list.Text(2, 2), "gamma.test");
  EXPECT_EQ(list.Text(3, 2), "Unresolved");
  const auto results = scan.Results();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], "192.0.2.1\t< 1\talpha.test\t\t");
  std::ostringstream out;
  scan.WriteParameters(out);
  scan.WriteResults(out);
  EXPECT_EQ(out.str(),
            "Parameters \n*********** \nStart Address: 192.0.2.1 \nEnd Address: 192.0.2.4 \nTimeout (msec): " +
                std::to_string(scan.timeout) + " \nPing Size: " + std::to_string(scan.size) +
                " \nResolve IP Address: Yes \nResults\nIP Address\t Response (msec)\t Resolved Name\n" +
                std::string(63, '*') +
                "\n192.0.2.1\t< 1\talpha.test\t\t\n192.0.2.2\t< 1\tUnresolved\t\t\n"
                "192.0.2.3\t< 1\tgamma.test\t\t\n192.0.2.4\t< 1\tUnresolved\t\t\n");
}

TEST(PingScanTest, CancelTurnsNamingOffAndTheRunAlwaysEnds) {
  auto log = std::make_shared<std::vector<test::FakeEcho>>();
  CPingScanTest scan;
  std::atomic<int> lookups{0};
  NameService names = OfflineNames();
  names.reverse = [&lookups](std::uint32_t, std::string& name, int&) {
    ++lookups;
    std::this_thread::sleep_for(5ms);
    name = "slow.test";
    return true;
  };
  scan.SetIcmpOpener(test::FakeOpener(
      [&scan](const std::string& target, int) -> std::optional<test::FakeAnswer> {
        if (target == "192.0.2.40") scan.SetState(kTestCancelRequested);
        return test::FakeAnswer{target, 0};
      },
      log));
  scan.SetNameService(names);
  scan.startAddress = "192.0.2.1";
  scan.endAddress = "192.0.2.254";
  ListView list;
  CAddressResolver resolver;
  ConfigurePingScanResolver(scan, resolver, &list);
  resolver.SetReverseLookup(names.reverse);
  struct Window final : CommandTarget {
    CPingScanTest* test = nullptr;
    void PostCommand(int command) override {
      if (command == kCmdProgress) test->OnProgress();
    }
  } window;
  window.test = &scan;
  scan.SetState(kTestRunning);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunPingScanWithResolver(scan, resolver, &window, nullptr, &list, [] { return false; }), kRunCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(scan.ResolveFlag());
  EXPECT_EQ(list.RowCount(), 40);
  std::ostringstream out;
  scan.WriteParameters(out);
  EXPECT_NE(out.str().find("Resolve IP Address: No \n"), std::string::npos);
}

// A cancel that comes while the scan's last step still goes on: the echo of the last address
// (silent hosts, behind a veth of a namespace of the test, at a hardware address nobody has), or
// the naming of the rows that answered (loopback in the same namespace). The run ends as
// cancelled, with naming off, as a cancel between two addresses does; it ended as completed.
TEST(PingScanTest, CancelDuringTheLastEchoOrTheNamingEndsAsCancelled) {
  const test::SilentHosts silent("psc", "198.51.100.0/24", {"198.51.100.1", "198.51.100.2", "198.51.100.3"});
  if (!silent.client.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(silent.ok);
  const test::Netns& ns = silent.client;
  struct Case {
    const char* start;
    const char* end;
    const char* cancelAt;  // the status (a new echo) or the address being named when Cancel comes
    int rows;
  };
  const Case cases[] = {
      {"198.51.100.1", "198.51.100.3", "Pinging 198.51.100.3", 0},
      {"127.0.0.1", "127.0.0.3", "127.0.0.3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    CPingScanTest scan;
    NameService names = OfflineNames({{"127.0.0.1", "one.test"}, {"127.0.0.3", "three.test"}});
    const auto table = names.reverse;
    names.reverse = [&](std::uint32_t address, std::string& name, int& error) {
      if (DottedAddress(address) == c.cancelAt) scan.SetState(kTestCancelRequested);
      return table(address, name, error);
    };
    scan.SetNameService(names);
    scan.startAddress = c.start;
    scan.endAddress = c.end;
    scan.timeout = 1000;
    scan.SetReportFlag(true);
    TextField status;
    status.SetChangeCallback([&] {
      if (status.Text() == c.cancelAt) scan.SetState(kTestCancelRequested);
    });
    ListView list;
    CAddressResolver resolver;
    ConfigurePingScanResolver(scan, resolver, &list);
    resolver.SetReverseLookup(names.reverse);
    PostedCommands window;
    scan.SetState(kTestRunning);
    int result = 1;
    ASSERT_TRUE(ns.Run([&] {
      result = RunPingScanWithResolver(scan, resolver, &window, &status, &list, [] { return false; });
    }));
    EXPECT_EQ(result, kRunCancelled);
    EXPECT_EQ(list.RowCount(), c.rows);
    EXPECT_FALSE(scan.ResolveFlag());
    EXPECT_NE(Report(scan).find("Resolve IP Address: No \n"), std::string::npos);
  }
}

}  // namespace
}  // namespace zwl
