// Name Lookup and Name Scan: the result texts against a table of names, the scan's range rules,
// and both tools against a dnsmasq name server inside a network namespace with its own resolver
// file, compared with getent on the same names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "linkbench/NameLookupTests.h"
#include "linkbench/NetPrimitives.h"
#include "linkbench/PingTests.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/NetnsFixture.h"

namespace zwl {
namespace {

// Forward names (name -> address, or a socket error code) and reverse names (address -> name).
struct NameTable {
  std::map<std::string, std::string> forward;
  std::map<std::string, int> forwardErrors;
  std::map<std::string, std::string> reverse;
  std::map<std::string, int> reverseErrors;
  std::vector<std::string>* reverseAsked = nullptr;

  NameService Service() const {
    NameService names;
    names.forward = [*this](const std::string& name, std::vector<std::uint32_t>& addresses, int& error) {
      std::uint32_t address = 0;
      if (const auto it = forward.find(name); it != forward.end() && ParseDottedAddress(it->second, address)) {
        addresses = {address};
        return true;
      }
      const auto code = forwardErrors.find(name);
      error = code == forwardErrors.end() ? kWsaHostNotFound : code->second;
      return false;
    };
    names.reverse = [*this](std::uint32_t address, std::string& name, int& error) {
      const std::string dotted = DottedAddress(address);
      if (reverseAsked) reverseAsked->push_back(dotted);
      if (const auto it = reverse.find(dotted); it != reverse.end()) {
        name = it->second;
        return true;
      }
      const auto code = reverseErrors.find(dotted);
      error = code == reverseErrors.end() ? kWsaHostNotFound : code->second;
      return false;
    };
    return names;
  }
};

std::string Lookup(const NameService& names, const std::string& query) {
  CNameLookupTest test;
  test.SetNameService(names);
  test.SetReportFlag(true);
  test.query = query;
  TextField result;
  EXPECT_EQ(test.Run(nullptr, nullptr, &result), kRunCompleted);
  EXPECT_EQ(result.Text(), test.Result());
  return test.Result();
}

TEST(NameLookupTest, ResultTextsForEveryOutcome) {
  NameTable table;
  table.forward = {{"alpha.test", "192.0.2.1"}, {"norev.test", "192.0.2.50"}, {"gamma.test", "192.0.2.3"}};
  table.forwardErrors = {{"flaky.test", kWsaTryAgain}, {"nodata.test", kWsaNoData}};
  table.reverse = {{"192.0.2.1", "alpha.test"}, {"192.0.2.3", "gamma.test"}, {"192.0.2.9", "orphan.test"}};
  const NameService names = table.Service();
  const std::pair<const char*, const char*> rows[] = {
      {"alpha.test", "192.0.2.1 [alpha.test]"},
      {"192.0.2.3", "gamma.test [192.0.2.3]"},
      {"norev.test", "192.0.2.50[Unresolved]"},
      {"192.0.2.9", "orphan.test[Unresolved]"},
      {"192.0.2.77", "Unresolved: Host not found"},
      {"missing.test", "Unresolved: Host not found"},
      {"flaky.test", "Unresolved: Non-Authoritative Host not found"},
      {"nodata.test", "Unresolved: Valid name, no data record of requested type"},
  };
  for (const auto& [query, expected] : rows) EXPECT_EQ(Lookup(names, query), expected) << query;
}

TEST(NameLookupTest, ReportAndStatus) {
  NameTable table;
  table.forward = {{"alpha.test", "192.0.2.1"}};
  CNameLookupTest test;
  test.SetNameService(table.Service());
  test.SetReportFlag(true);
  test.query = "alpha.test";
  TextField status;
  ASSERT_EQ(test.Run(nullptr, &status, nullptr), kRunCompleted);
  EXPECT_EQ(status.Text(), "Resolving host name... ");
  std::ostringstream out;
  test.WriteParameters(out);
  test.WriteResults(out);
  EXPECT_EQ(out.str(),
            "Parameters \n*********** \nIP Address or Host Name: alpha.test \nResults \n******** \n"
            "Resolved Name or IP Address [Resolved To]: 192.0.2.1[Unresolved] \n");
  EXPECT_EQ(test.GetToolName(), "Name Lookup");
}

TEST(NameScanTest, ListsOnlyAddressesWithNames) {
  std::vector<std::string> asked;
  NameTable table;
  table.reverse = {{"192.0.2.2", "b.test"}, {"192.0.2.5", "e.test"}, {"192.0.2.14", "n.test"}};
  table.reverseAsked = &asked;
  CNameScanTest scan;
  scan.SetNameService(table.Service());
  scan.startAddress = "192.0.2.0";
  scan.endAddress = "192.0.2.15";
  ListView list;
  ASSERT_EQ(scan.Run(nullptr, nullptr, &list), kRunCompleted);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.Text(1, 0), "192.0.2.5");
  EXPECT_EQ(list.Text(1, 1), "e.test");
  EXPECT_EQ(asked.size(), 16u);
  std::ostringstream out;
  scan.WriteParameters(out);
  scan.WriteResults(out);
  EXPECT_EQ(out.str(), "Parameters \n*********** \nStart Address: 192.0.2.0 \nEnd Address: 192.0.2.15 \n"
                       "Remove Unresolved: No \nResults\nIP Address\t Resolved Name\n" +
                           std::string(63, '*') + "\n192.0.2.2\tb.test\n192.0.2.5\te.test\n192.0.2.14\tn.test\n");
  EXPECT_EQ(scan.GetToolName(), "Name Lookup Scan");
}

TEST(NameScanTest, RangeRulesAndTheLastAddress) {
  std::vector<std::string> asked;
  NameTable table;
  table.reverseAsked = &asked;
  CNameScanTest scan;
  scan.SetNameService(table.Service());
  scan.SetReportFlag(true);
  TextField status;
  scan.startAddress = "255.255.255.254";
  scan.endAddress = "255.255.255.255";
  ListView list;
  ASSERT_EQ(scan.Run(nullptr, &status, &list), kRunCompleted);
  EXPECT_EQ(asked, std::vector<std::string>{"255.255.255.254"});  // the last address is never looked up
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(status.Text(), "Resolving 255.255.255.255 ...");

  scan.startAddress = "192.0.2.9";
  scan.endAddress = "192.0.2.8";
  EXPECT_EQ(scan.Run(nullptr, &status, &list), 1);
  EXPECT_EQ(status.Text(), "Operation Aborted: Start Address is higher than End Address - Ready");
  scan.startAddress = "nowhere.test";
  EXPECT_EQ(scan.Run(nullptr, &status, &list), 1);
  EXPECT_EQ(status.Text(), "Operation aborted: nowhere.test is invalid - Ready");

  scan.startAddress = "192.0.2.0";
  scan.endAddress = "192.0.2.255";
  scan.SetState(kTestCancelRequested);
  EXPECT_EQ(scan.Run(nullptr, &status, &list), kRunCancelled);
}

// A cancel that comes during the last lookup (the user pressed Cancel while it waited for its
// answer) ends the run as cancelled, not as completed, and the answer that came after it is not
// shown: Name Lookup shows no result, Name Scan lists only the names found before.
TEST(NameToolsTest, CancelDuringTheLastLookupEndsAsCancelled) {
  NameTable table;
  table.reverse = {{"192.0.2.1", "a.test"}, {"192.0.2.3", "c.test"}};
  const NameService names = table.Service();
  const auto cancelAt = [&names](CToolTest& test) {
    NameService cancelling = names;
    cancelling.reverse = [&test, reverse = names.reverse](std::uint32_t address, std::string& name, int& error) {
      // The answer first, then the cancel: the lookup may run on a thread the run stops waiting
      // for, which must not touch the table once the run has seen the cancel.
      const bool found = reverse(address, name, error);
      if (DottedAddress(address) == "192.0.2.3") test.SetState(kTestCancelRequested);
      return found;
    };
    return cancelling;
  };
  CNameLookupTest lookup;
  lookup.SetNameService(cancelAt(lookup));
  lookup.query = "192.0.2.3";
  lookup.SetState(kTestRunning);
  TextField result;
  EXPECT_EQ(lookup.Run(nullptr, nullptr, &result), kRunCancelled);
  EXPECT_EQ(lookup.Result(), "");
  EXPECT_EQ(result.Text(), "");

  CNameScanTest scan;
  scan.SetNameService(cancelAt(scan));
  scan.startAddress = "192.0.2.1";
  scan.endAddress = "192.0.2.3";
  scan.SetState(kTestRunning);
  ListView list;
  EXPECT_EQ(scan.Run(nullptr, nullptr, &list), kRunCancelled);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Text(0, 1), "a.test");
  EXPECT_EQ(scan.Results(), std::vector<std::string>{"192.0.2.1\ta.test"});
}

// Runs inside the namespace made by the test below (skipped anywhere else).
TEST(NameToolsInNamespace, AgainstTheLocalNameServer) {
  if (!std::getenv("ZWL_DNS_NAMESPACE")) GTEST_SKIP() << "runs only inside the name server namespace";
  const NameService names;  // the system's own name services
  EXPECT_EQ(Lookup(names, "alpha.zwtest"), "192.0.2.1 [alpha.zwtest]");
  EXPECT_EQ(Lookup(names, "192.0.2.3"), "gamma.zwtest [192.0.2.3]");
  EXPECT_EQ(Lookup(names, "norev.zwtest"), "198.51.100.20[Unresolved]");
  EXPECT_EQ(Lookup(names, "192.0.2.99"), "Unresolved: Host not found");
  EXPECT_EQ(Lookup(names, "missing.zwtest"), "Unresolved: Host not found");
  // The same answers as getent (the same name-service path).
  EXPECT_EQ(test::ShellOutput("getent hosts alpha.zwtest"), "192.0.2.1       alpha.zwtest\n");
  EXPECT_EQ(test::ShellOutput("getent hosts 192.0.2.99"), "");

  std::uint32_t address = 0;
  int error = 0;
  ASSERT_TRUE(ResolveHost("eta.zwtest", address, error));
  EXPECT_EQ(DottedAddress(address), "192.0.2.7");
  EXPECT_FALSE(ResolveHost("missing.zwtest", address, error));
  EXPECT_EQ(error, kWsaHostNotFound);

  CNameScanTest scan;
  scan.startAddress = "192.0.2.0";
  scan.endAddress = "192.0.2.15";
  ListView list;
  ASSERT_EQ(scan.Run(nullptr, nullptr, &list), kRunCompleted);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.Text(0, 1), "alpha.zwtest");
  EXPECT_EQ(list.Text(1, 1), "gamma.zwtest");
  EXPECT_EQ(list.Text(2, 1), "eta.zwtest");

  // Ping Scan's background naming of the loopback addresses that answer.
  std::string problem;
  if (!IcmpHandle::Open(problem)) GTEST_SKIP() << problem;
  CPingScanTest ping;
  ping.startAddress = "127.0.0.1";
  ping.endAddress = "127.0.0.4";
  ListView rows;
  CAddressResolver resolver;
  ConfigurePingScanResolver(ping, resolver, &rows);
  ping.SetState(kTestRunning);
  ASSERT_EQ(RunPingScanWithResolver(ping, resolver, nullptr, nullptr, &rows, [] { return false; }), kRunCompleted);
  ASSERT_EQ(rows.RowCount(), 4);
  EXPECT_EQ(rows.Text(0, 2), "localhost");
  EXPECT_EQ(rows.Text(1, 2), "two.zwtest");
  EXPECT_EQ(rows.Text(2, 2), "Unresolved");
  EXPECT_EQ(rows.Text(3, 2), "four.zwtest");
}

TEST(NameToolsInNamespace, RunsAgainstDnsmasq) {
  if (std::getenv("ZWL_DNS_NAMESPACE")) GTEST_SKIP() << "the outer half";
  test::Netns ns("dns");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  if (!test::Shell("command -v dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed";
  const std::string hosts = "/tmp/zwl-dns-hosts-" + std::to_string(getpid());
  {
    std::ofstream out(hosts);
    out << "192.0.2.1 alpha.zwtest\n192.0.2.3 gamma.zwtest\n192.0.2.7 eta.zwtest\n"
        << "127.0.0.2 two.zwtest\n127.0.0.4 four.zwtest\n";
  }
  struct RemoveFile {
    std::string path;
    ~RemoveFile() { std::remove(path.c_str()); }
  } removeHosts{hosts};
  ns.WriteEtc("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:2\n");
  ns.WriteEtc("hosts", "127.0.0.1 localhost\n");
  // Authoritative for the test names, so that unknown ones are answered "no such name".
  test::DnsServer dns(ns, "127.0.0.1",
                      hosts + " --address=/norev.zwtest/198.51.100.20 --local=/zwtest/" +
                          " --local=/2.0.192.in-addr.arpa/ --local=/127.in-addr.arpa/");
  ASSERT_TRUE(dns.ok());
  const int status = test::RunSelfInNetns(ns, "NameToolsInNamespace.AgainstTheLocalNameServer", "ZWL_DNS_NAMESPACE=1");
  const std::string log = "/tmp/zwl-inner-" + ns.name() + ".log";
  EXPECT_EQ(status, 0) << std::ifstream(log).rdbuf();
  std::remove(log.c_str());
}

}  // namespace
}  // namespace zwl
