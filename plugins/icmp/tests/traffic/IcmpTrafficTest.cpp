// The ICMP plug-in end to end: the built library loaded by the real plug-in manager, fed pings
// and port-unreachable messages captured between two test hosts (whole, and cut by a slice),
// its counters, log lines and packet texts checked against tshark's reading of the same capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/testing/TrafficCapture.h"

namespace zxp {
namespace {

using namespace testing;

// UDP from the capture host to a port nobody listens on, `count` times: the peer answers each
// with port unreachable.
void ProvokePortUnreachable(const TrafficHosts& hosts, int count) {
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(hosts.InCapture("python3 -c \"import socket; socket.socket(2, 2).sendto(b'probe', ('" + hosts.peerIp +
                              "', 33434))\""),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the peer's rate limit
  }
}

class IcmpTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
    if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is missing";
    ASSERT_TRUE(hosts.StartCapture(file));
    EXPECT_EQ(hosts.InPeer("ping -c 3 -i 0.2 -W 1 " + hosts.captureIp), 0);
    EXPECT_EQ(hosts.InCapture("ping -c 2 -i 0.2 -W 1 " + hosts.peerIp), 0);
    ProvokePortUnreachable(hosts, 3);
    hosts.StopCapture();
    trace = ReadCapture(file);
  }

  TrafficHosts hosts{"icmp"};
  zw::test::TestFolder folder;
  fs::path file = folder.path() / "icmp.pcap";
  zw::Trace trace;
};

TEST_F(IcmpTraffic, CountsDescribesAndLogsWhatTsharkSees) {
  const auto types = TsharkFields(file, "icmp", {"frame.number", "icmp.type", "icmp.code", "ip.dst", "frame.len"});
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

// A capture cut to 64 bytes a packet (large echoes and the port-unreachable messages are cut, small
// echoes kept whole, echoes of 3000 bytes in three fragments each, a quiet second between them):
// every byte figure counts each packet's length as seen on the wire, as tshark gives it, not the
// bytes the slice kept; only a first fragment counts (the later ones hold no ICMP header: tshark,
// which cannot put cut fragments together, sees no ICMP in them either); and the errors' texts
// still name the quoted destination.
TEST(IcmpSlicedTraffic, ByteFiguresCountTheLengthSeenAndNotTheSlice) {
  TrafficHosts hosts("icmps");
  if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is missing";
  zw::test::TestFolder folder;
  const fs::path file = folder.path() / "sliced.pcap";
  constexpr int kSlice = 64;
  ASSERT_TRUE(hosts.StartCapture(file, kSlice));
  EXPECT_EQ(hosts.InCapture("ping -q -c 4 -i 0.2 -W 1 -s 1200 " + hosts.peerIp), 0);
  EXPECT_EQ(hosts.InPeer("ping -q -c 3 -i 0.2 -W 1 -s 8 " + hosts.captureIp), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a quiet second
  EXPECT_EQ(hosts.InCapture("ping -q -c 2 -i 0.2 -W 1 -s 3000 " + hosts.peerIp), 0);
  ProvokePortUnreachable(hosts, 2);
  hosts.StopCapture();
  const zw::Trace trace = ReadCapture(file);

  ManagedPlugIn plugin("ICMP.so", "ICMP", zx::PlugInActions::kDisplay | zx::PlugInActions::kLog);
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);

  // Each entry, with tshark's filter for its packets (every one of them holds packets the slice cut).
  struct Row {
    const char* entry;
    const char* filter;
  };
  const Row rows[] = {
      {"ICMP Packets", "icmp"},
      {"Ping Requests", "icmp.type == 8"},
      {"Ping Responses", "icmp.type == 0"},
      {"ICMP Dest Unreach", "icmp.type == 3"},
      {"ICMP Port Unreach", "icmp.type == 3 && icmp.code == 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    const auto frames = TsharkFields(file, row.filter, {"frame.len", "frame.cap_len"}, "-o ip.defragment:FALSE");
    ASSERT_FALSE(frames.empty());
    std::uint64_t seen = 0, held = 0;
    for (const auto& f : frames) {
      seen += std::stoull(f[0]);
      held += std::stoull(f[1]);
      EXPECT_LE(std::stoull(f[1]), static_cast<unsigned long long>(kSlice));
    }
    EXPECT_LT(held, seen);
    EXPECT_EQ(plugin.Count(row.entry), frames.size());
    EXPECT_EQ(plugin.Bytes(row.entry), seen);
  }
  // 4 echoes of 1242 bytes answered, 3 of 50 bytes and 2 of 3042 bytes in three fragments each:
  // what tshark and the plug-in must both see.
  EXPECT_EQ(plugin.Count("Ping Requests"), 9u);
  EXPECT_EQ(TsharkCount(file, "ip.frag_offset > 0 && ip.proto == 1", "-o ip.defragment:FALSE"), 8u);
  EXPECT_EQ(plugin.Count("Pings Unanswered"), 0u);

  // The cut port-unreachable messages still hold the quoted destination.
  const auto errors = TsharkFields(file, "icmp.type == 3", {"frame.number", "ip.dst"});
  for (const auto& row : errors) {
    EXPECT_EQ(plugin.FrameText(row[0]), "Port unreachable: " + row[1].substr(row[1].find(',') + 1))
        << "frame " << row[0];
  }
}

}  // namespace
}  // namespace zxp
