// Trace Route: the hop rules against a scripted route (first try silent, four silent tries,
// answering hops counted against the maximum, the end of the time-to-live), the background
// naming of the hops and the report, and a real route through a chain of router namespaces
// compared with the traceroute program.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "linkbench/NetPrimitives.h"
#include "linkbench/TraceRouteTest.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/FakeIcmp.h"
#include "linkbench/tests/NetnsFixture.h"
#include "linkbench/tests/OfflineNames.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;
using test::OfflineNames;

// A route of routers 192.0.2.1, .2, ... to the target 198.51.100.9 at hop `length`; the hops in
// `silent` never answer.
test::FakeScript Route(int length, std::vector<int> silent = {}) {
  return [length, silent](const std::string& target, int ttl) -> std::optional<test::FakeAnswer> {
    for (int hop : silent)
      if (hop == ttl) return std::nullopt;
    if (ttl >= length) return test::FakeAnswer{target, 0};
    return test::FakeAnswer{"192.0.2." + std::to_string(ttl), kIpTtlExpiredTransit};
  };
}

struct Trace {
  std::shared_ptr<std::vector<test::FakeEcho>> log = std::make_shared<std::vector<test::FakeEcho>>();
  CTraceRouteTest test;
  ListView list;
  TextField status;
  Trace(test::FakeScript script, std::map<std::string, std::string> names = {}) {
    test.SetIcmpOpener(test::FakeOpener(std::move(script), log));
    test.SetNameService(OfflineNames(std::move(names)));
    test.address = "198.51.100.9";
    test.SetReportFlag(true);
    test.SetState(kTestRunning);
  }
  int Run() { return test.Run(nullptr, &status, &list); }
};

TEST(TraceRouteTest, TargetAnsweringAtOnceGivesOneHop) {
  Trace trace(Route(1));
  ASSERT_EQ(trace.Run(), kRunCompleted);
  ASSERT_EQ(trace.list.RowCount(), 1);
  EXPECT_EQ(trace.list.Text(0, 0), "198.51.100.9");
  EXPECT_EQ(trace.list.Text(0, 2), "1");
  EXPECT_EQ(trace.list.Text(0, 3), "< 1");
  EXPECT_EQ(trace.status.Text(), "Resolving...");
}

TEST(TraceRouteTest, RoutersThenTargetWithRisingTimeToLive) {
  Trace trace(Route(3), {{"192.0.2.1", "r1.test"}, {"198.51.100.9", "target.test"}});
  ASSERT_EQ(trace.Run(), kRunCompleted);
  ASSERT_EQ(trace.list.RowCount(), 3);
  EXPECT_EQ(trace.list.Text(0, 0), "192.0.2.1");
  EXPECT_EQ(trace.list.Text(1, 0), "192.0.2.2");
  EXPECT_EQ(trace.list.Text(2, 0), "198.51.100.9");
  EXPECT_EQ(trace.list.Text(0, 1), "r1.test");
  EXPECT_EQ(trace.list.Text(1, 1), "Unresolved");
  EXPECT_EQ(trace.list.Text(2, 1), "target.test");
  ASSERT_EQ(trace.log->size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*trace.log)[static_cast<std::size_t>(i)].ttl, i + 1);
  const auto hops = trace.test.Hops();
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[2].name, "target.test");  // the report written after the run has the names

  std::ostringstream out;
  trace.test.WriteParameters(out);
  trace.test.WriteResults(out);
  EXPECT_EQ(out.str(), "Parameters \n*********** \nAddress: 198.51.100.9 \nMax Hops: 32 \nTimeout (msec): " +
                           std::to_string(trace.test.timeout) + " \nPing Size: " + std::to_string(trace.test.size) +
                           " \nResults \nIP Address \t\tResolved Name\t\t\tResponse Time(msec)\n" +
                           std::string(80, '*') + " \n" +
                           "192.0.2.1       \tr1.test                            \t< 1\n"
                           "192.0.2.2       \tUnresolved                         \t< 1\n"
                           "198.51.100.9    \ttarget.test                        \t< 1\n");
}

TEST(TraceRouteTest, FirstTrySilentThenFourInARowEndTheTrace) {
  Trace trace([](const std::string&, int) { return std::optional<test::FakeAnswer>(); });
  ASSERT_EQ(trace.Run(), kRunCompleted);
  ASSERT_EQ(trace.list.RowCount(), 1);  // only the first failure of a series is listed
  EXPECT_EQ(trace.list.Text(0, 0), "*");
  EXPECT_EQ(trace.list.Text(0, 2), "0");
  EXPECT_EQ(trace.list.Text(0, 3), "Request timed out");
  ASSERT_EQ(trace.log->size(), 4u);
  EXPECT_EQ(trace.log->back().ttl, 4);  // the time-to-live rises on silent tries too
}

TEST(TraceRouteTest, MaximumHopsCountsAnsweringHopsOnly) {
  Trace trace(Route(5, {1}));
  trace.test.maximumHops = 1;
  ASSERT_EQ(trace.Run(), kRunCompleted);
  ASSERT_EQ(trace.list.RowCount(), 2);
  EXPECT_EQ(trace.list.Text(0, 3), "Request timed out");
  EXPECT_EQ(trace.list.Text(1, 0), "192.0.2.2");
  EXPECT_EQ(trace.list.Text(1, 2), "1");
}

TEST(TraceRouteTest, SilentHopRepeatsTheLastAnsweringHop) {
  Trace trace(Route(4, {2, 3}));
  ASSERT_EQ(trace.Run(), kRunCompleted);
  ASSERT_EQ(trace.list.RowCount(), 3);
  EXPECT_EQ(trace.list.Text(1, 0), "*");  // nobody answered: no address, hop 1's count
  EXPECT_EQ(trace.list.Text(1, 2), "1");
  EXPECT_EQ(trace.list.Text(1, 3), "Request timed out");
  EXPECT_EQ(trace.list.Text(2, 0), "198.51.100.9");
  EXPECT_EQ(trace.list.Text(2, 2), "2");
}

TEST(TraceRouteTest, EndsWhenTheTimeToLiveIsUsedUp) {
  Trace trace(Route(1000));
  trace.test.maximumHops = 300;
  ASSERT_EQ(trace.Run(), kRunCompleted);
  EXPECT_EQ(trace.list.RowCount(), 255);
  ASSERT_FALSE(trace.log->empty());
  for (const auto& echo : *trace.log) EXPECT_NE(echo.ttl, 0);
  EXPECT_EQ(trace.log->back().ttl, 255);
}

TEST(TraceRouteTest, ResolveOffKeepsUnresolvedAndFailuresBeforeTheTrace) {
  Trace trace(Route(2), {{"192.0.2.1", "r1.test"}});
  trace.test.SetResolveFlag(false);
  ASSERT_EQ(trace.Run(), kRunCompleted);
  for (const auto& hop : trace.test.Hops()) EXPECT_EQ(hop.name, "Unresolved");
  EXPECT_EQ(trace.list.Text(0, 1), "Unresolved");

  Trace bad(Route(1));
  bad.test.address = "no-such-host";
  EXPECT_EQ(bad.Run(), 2);
  EXPECT_EQ(bad.status.Text(), "Operation aborted: no-such-host is invalid - Ready");
  std::ostringstream out;
  bad.test.WriteResults(out);
  EXPECT_EQ(out.str(), "");  // no hop, no results block
}

TEST(TraceRouteTest, CancelEndsTheRunAndItsResolver) {
  std::atomic<CTraceRouteTest*> self{nullptr};
  Trace trace([&self](const std::string& target, int ttl) -> std::optional<test::FakeAnswer> {
    if (ttl == 3) self.load()->SetState(kTestCancelRequested);
    return test::FakeAnswer{ttl >= 50 ? target : "192.0.2." + std::to_string(ttl), ttl >= 50 ? 0u : 11013u};
  });
  self = &trace.test;
  EXPECT_EQ(trace.Run(), kRunCancelled);
  EXPECT_EQ(trace.list.RowCount(), 3);
  EXPECT_FALSE(trace.test.ResolveFlag());
}

// Many short traces with naming on: every run ends, and every hop in its report has its name.
TEST(TraceRouteTest, NamingAlwaysFinishesBeforeTheRunReturns) {
  std::map<std::string, std::string> names;
  for (int i = 1; i < 10; ++i) names["192.0.2." + std::to_string(i)] = "r" + std::to_string(i) + ".test";
  names["198.51.100.9"] = "target.test";
  for (int round = 0; round < 200; ++round) {
    Trace trace(Route(10), names);
    ASSERT_EQ(trace.Run(), kRunCompleted) << round;
    const auto hops = trace.test.Hops();
    ASSERT_EQ(hops.size(), 10u);
    for (const auto& hop : hops) ASSERT_NE(hop.name, "Unresolved") << "round " << round << " " << hop.address;
  }
}

// Three routers' worth of namespaces: client - r1 - r2 - target.
TEST(TraceRouteTest, RouteThroughRouterNamespacesMatchesTraceroute) {
  test::Netns client("tc");
  test::Netns r1("t1");
  test::Netns r2("t2");
  test::Netns target("tt");
  if (!client.ok() || !r1.ok() || !r2.ok() || !target.ok())
    GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(test::Link(client, "192.0.2.1/30", r1, "192.0.2.2/30", "a"));
  ASSERT_TRUE(test::Link(r1, "192.0.2.5/30", r2, "192.0.2.6/30", "b"));
  ASSERT_TRUE(test::Link(r2, "192.0.2.9/30", target, "192.0.2.10/30", "c"));
  ASSERT_TRUE(client.Exec("ip route add default via 192.0.2.2"));
  ASSERT_TRUE(r1.Exec("ip route add 192.0.2.8/30 via 192.0.2.6"));
  ASSERT_TRUE(r2.Exec("ip route add 192.0.2.0/30 via 192.0.2.5"));
  ASSERT_TRUE(target.Exec("ip route add default via 192.0.2.9"));
  for (const auto* ns : {&r1, &r2, &target}) {
    ASSERT_TRUE(ns->Exec("sysctl -qw net.ipv4.icmp_ratelimit=0"));
    ASSERT_TRUE(ns->Exec("sysctl -qw net.ipv4.icmp_ratemask=0"));  // outside the host-wide ICMP budget too
    ASSERT_TRUE(ns->Exec("sysctl -qw net.ipv4.ip_forward=1"));
  }
  CTraceRouteTest trace;
  trace.address = "192.0.2.10";
  trace.timeout = 1000;
  trace.SetResolveFlag(false);  // no name look-ups from here
  trace.SetState(kTestRunning);
  ListView list;
  int result = -5;
  ASSERT_TRUE(client.Run([&] { result = trace.Run(nullptr, nullptr, &list); }));
  ASSERT_EQ(result, kRunCompleted);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.Text(0, 0), "192.0.2.2");
  EXPECT_EQ(list.Text(1, 0), "192.0.2.6");
  EXPECT_EQ(list.Text(2, 0), "192.0.2.10");
  EXPECT_EQ(list.Text(2, 2), "3");

  const std::string system = client.Output("traceroute -I -n -q 1 -w 1 192.0.2.10");
  if (!system.empty()) {
    EXPECT_NE(system.find(" 1  192.0.2.2 "), std::string::npos) << system;
    EXPECT_NE(system.find(" 2  192.0.2.6 "), std::string::npos) << system;
    EXPECT_NE(system.find(" 3  192.0.2.10 "), std::string::npos) << system;
  }

  // r1 made silent: the ICMP messages it makes itself (time exceeded) go nowhere, while the
  // traffic it forwards still passes.
  ASSERT_TRUE(r1.Exec("ip route add blackhole default table 77"));
  ASSERT_TRUE(r1.Exec("ip rule add iif lo ipproto icmp table 77"));
  list.Clear();
  trace.ClearResults();
  ASSERT_TRUE(client.Run([&] { result = trace.Run(nullptr, nullptr, &list); }));
  ASSERT_EQ(result, kRunCompleted);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.Text(0, 0), "*");
  EXPECT_EQ(list.Text(0, 2), "0");
  EXPECT_EQ(list.Text(0, 3), "Request timed out");
  EXPECT_EQ(list.Text(1, 0), "192.0.2.6");
  EXPECT_EQ(list.Text(2, 0), "192.0.2.10");
}

// A router on the path that says "unreachable" ends the trace with the reason, as traceroute -I
// ends at !H; tries nobody answers show "*".
TEST(TraceRouteTest, UnreachableFromThePathEndsTheTrace) {
  Trace scripted([](const std::string&, int ttl) -> std::optional<test::FakeAnswer> {
    if (ttl == 1) return test::FakeAnswer{"192.0.2.1", kIpTtlExpiredTransit};
    return test::FakeAnswer{"192.0.2.1", kIpDestHostUnreachable};
  });
  ASSERT_EQ(scripted.Run(), kRunCompleted);
  ASSERT_EQ(scripted.list.RowCount(), 2);
  EXPECT_EQ(scripted.list.Text(1, 0), "192.0.2.1");
  EXPECT_EQ(scripted.list.Text(1, 3), "< 1 - Host unreachable");
  EXPECT_EQ(scripted.log->size(), 2u);

  test::RouterTopology net("tu", false);
  if (!net.client.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(net.ok);
  CTraceRouteTest trace;
  trace.address = "203.0.113.7";
  trace.timeout = 1000;
  trace.SetResolveFlag(false);
  trace.SetState(kTestRunning);
  ListView list;
  int result = -5;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(net.client.Run([&] { result = trace.Run(nullptr, nullptr, &list); }));
  ASSERT_EQ(result, kRunCompleted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // not 32 hops of the same router
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Text(0, 0), "192.0.2.2");
  EXPECT_NE(list.Text(0, 3).find(" - Host unreachable"), std::string::npos) << list.Text(0, 3);
  const std::string system = net.client.Output("traceroute -I -n -q 1 -w 1 203.0.113.7");
  EXPECT_NE(system.find(" 1  192.0.2.2 "), std::string::npos) << system;
  EXPECT_NE(system.find("!H"), std::string::npos) << system;
  EXPECT_EQ(system.find(" 2  "), std::string::npos) << system;
}

}  // namespace
}  // namespace zwl
