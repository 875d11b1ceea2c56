// The ICMP plug-in end to end: the built library loaded by the real plug-in manager, fed pings
// and port-unreachable messages captured between two test hosts, its counters, log lines and
// packet texts checked against tshark's reading of the same capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/testing/TrafficCapture.h"

namespace zxp {
namespace {

using namespace testing;

class IcmpTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
    if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is missing";
    ASSERT_TRUE(hosts.StartCapture(file));
    EXPECT_EQ(hosts.InPeer("ping -c 3 -i 0.2 -W 1 " + hosts.captureIp), 0);
    EXPECT_EQ(hosts.InCapture("ping -c 2 -i 0.2 -W 1 " + hosts.peerIp), 0);
    // UDP to a port nobody listens on: the peer answers port unreachable.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(hosts.InCapture("python3 -c \"import socket; socket.socket(2, 2).sendto(b'probe', ('" + hosts.peerIp +
                                "', 33434))\""),
                0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the peer's rate limit
    }
    hosts.StopCapture();
    trace = ReadCapture(file);
  }

  TrafficHosts hosts{"icmp"};
  zw::test::TestFolder folder;
  fs::path file = folder.path() / "icmp.pcap";
  zw::Trace trace;
};

TEST_F(IcmpTraffic, CountsDescribesAndLogsWhatTsharkSees) {
  const auto types = TsharkFields(file, "icmp", {"frame.number", "icmp.type", "icmp.code", "ip.dst", "frame.cap_len"});
  std::uint64_t requests = 0, replies = 0, unreachable = 0, unanswered = 0, bytes = 0;
  std::vector<std::string> expectedLog;
  for (const auto& row : types) {
    const int type = std::stoi(row[1]);
    bytes += std::stoull(row[4]);
    if (type == 8) ++requests, ++unanswered;
    if (type == 0 && (++replies, unanswered > 0)) --unanswered;
    if (type == 3 && row[2] == "3") {
      ++unreachable;
      // The quoted datagram's destination is the second IP destination tshark shows.
      expectedLog.push_back("Port unreachable: " + row[3].substr(row[3].find(',') + 1));
    }
  }
  ASSERT_EQ(requests, 5u);
  ASSERT_GE(unreachable, 1u);

  ManagedPlugIn plugin("ICMP.so", "ICMP", zx::PlugInActions::kDisplay | zx::PlugInActions::kLog);
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);
  EXPECT_EQ(plugin.Count("ICMP Packets"), types.size());
  EXPECT_EQ(plugin.Bytes("ICMP Packets"), bytes);
  EXPECT_EQ(plugin.Count("Ping Requests"), requests);
  EXPECT_EQ(plugin.Count("Ping Responses"), replies);
  EXPECT_EQ(plugin.Count("Pings Unanswered"), unanswered);
  EXPECT_EQ(plugin.Count("ICMP Dest Unreach"), unreachable);
  EXPECT_EQ(plugin.Count("ICMP Port Unreach"), unreachable);
  // Pings are neither logged nor shown by default.
  EXPECT_EQ(plugin.Logged(), expectedLog);
  std::size_t next = 0;
  for (const auto& row : types) {
    const std::string text = plugin.FrameText(row[0]);
    EXPECT_EQ(text, row[1] == "3" ? expectedLog.at(next++) : "") << "frame " << row[0];
  }
}

// A live capture pushes the summary between an echo and its reply: fed one frame at a time with
// a push after each, "Pings Unanswered" ends at the number of echoes tshark finds unanswered
// (none here: every ping of the capture was answered).
TEST_F(IcmpTraffic, UnansweredPingsAgreeWithTsharkWhenTheSummaryIsPushedBetweenFrames) {
  const std::uint64_t unanswered = TsharkCount(file, "icmp.type == 8 && !icmp.resp_in", "-2");
  ASSERT_EQ(TsharkCount(file, "icmp.type == 8"), 5u);
  ManagedPlugIn plugin("ICMP.so", "ICMP", zx::PlugInActions::kDisplay);
  ASSERT_TRUE(plugin.Loaded());
  std::uint64_t highest = 0;
  for (const zw::TraceFrame& frame : trace.frames) {
    zw::Trace one = trace;
    one.frames = {frame};
    plugin.Feed(one);
    highest = std::max(highest, plugin.Count("Pings Unanswered"));
  }
  EXPECT_GE(highest, 1u);  // an echo was pushed before its reply came
  EXPECT_EQ(plugin.Count("Pings Unanswered"), unanswered);
  EXPECT_EQ(unanswered, 0u);
}

TEST_F(IcmpTraffic, LogPingsBringsPingsIntoTheLog) {
  ManagedPlugIn plugin("ICMP.so", "ICMP", zx::PlugInActions::kDisplay | zx::PlugInActions::kLog, {{"LogPings", 1}});
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);
  std::size_t echoes = 0, replies = 0;
  for (const std::string& line : plugin.Logged()) {
    echoes += line == "Echo";
    replies += line == "Echo reply";
  }
  EXPECT_EQ(echoes, TsharkCount(file, "icmp.type == 8"));
  EXPECT_EQ(replies, TsharkCount(file, "icmp.type == 0"));
}

}  // namespace
}  // namespace zxp
