// The IP details plug-in end to end: the built library loaded by the real plug-in manager, fed
// ARP, DNS (UDP and TCP, to dnsmasq) and TCP traffic captured between two test hosts; its
// counters and packet texts checked against tshark's reading of the same capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/testing/TrafficCapture.h"

namespace zxp {
namespace {

using namespace testing;

// A DNS client in Python: one query for `name` over UDP, or over TCP with its length word.
std::string DnsQuery(const std::string& server, const std::string& name, bool tcp) {
  const std::string build =
      "q=b'\\x12\\x34\\x01\\x00\\x00\\x01'+bytes(6)+b''.join(bytes([len(l)])+l.encode() for l in '" + name +
      "'.split('.'))+b'\\x00\\x00\\x01\\x00\\x01'; ";
  if (!tcp) {
    return "python3 -c \"import socket; " + build + "s=socket.socket(2,2); s.settimeout(2); s.sendto(q,('" + server +
           "',53)); s.recv(512)\"";
  }
  return "python3 -c \"import socket; " + build + "s=socket.create_connection(('" + server +
         "',53),2); s.sendall(len(q).to_bytes(2,'big')+q); s.recv(512); s.close()\"";
}

TEST(IpTraffic, CountsAndDescribesWhatTsharkSees) {
  TrafficHosts hosts("ipd");
  if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
  if (!HaveProgram("tshark") || !HaveProgram("dnsmasq")) GTEST_SKIP() << "tshark or dnsmasq is missing";
  zw::test::TestFolder folder;
  const fs::path file = folder.path() / "ip.pcap";
  {
    zw::test::ProgramInNamespace dns(hosts.Veth().peer, "dnsmasq",
                                     {"--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                                      "--bind-interfaces", "--listen-address=" + hosts.peerIp, "--port=53",
                                      "--address=/zw.test/" + hosts.peerIp, "--pid-file="});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(hosts.StartCapture(file));
    EXPECT_EQ(hosts.InCapture(DnsQuery(hosts.peerIp, "www.zw.test", false)), 0);
    EXPECT_EQ(hosts.InCapture(DnsQuery(hosts.peerIp, "mail.zw.test", true)), 0);
    // A connection refused: SYN answered by RST.
    EXPECT_EQ(hosts.InCapture("python3 -c \"import socket; s=socket.socket(); s.settimeout(2); "
                              "exit(0 if s.connect_ex(('" + hosts.peerIp + "', 9)) else 1)\""),
              0);
    hosts.StopCapture();
  }
  const zw::Trace trace = ReadCapture(file);

  const std::size_t arpRequests = TsharkCount(file, "arp.opcode == 1");
  const std::size_t arpReplies = TsharkCount(file, "arp.opcode == 2");
  ASSERT_GE(arpRequests, 1u);
  ManagedPlugIn plugin("IP.so", "IP Details", zx::PlugInActions::kDisplay);
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);
  EXPECT_EQ(plugin.Count("ARP Requests"), arpRequests);
  EXPECT_EQ(plugin.Count("ARP Responses"), arpReplies);
  EXPECT_EQ(plugin.Count("ARPs Unanswered"), arpRequests > arpReplies ? arpRequests - arpReplies : 0);
  EXPECT_EQ(plugin.Count("TCP SYNs Seen"), TsharkCount(file, "tcp.flags.syn == 1"));
  EXPECT_EQ(plugin.Count("TCP FINs Seen"), TsharkCount(file, "tcp.flags.fin == 1"));
  EXPECT_EQ(plugin.Count("TCP RSTs Seen"), TsharkCount(file, "tcp.flags.reset == 1"));
  ASSERT_GE(TsharkCount(file, "tcp.flags.reset == 1"), 1u);

  // Texts: the query name of every DNS message, the address asked for in ARP requests, sequence
  // and acknowledgement of other TCP segments.
  std::size_t names = 0;
  for (const auto& row : TsharkFields(file, "dns", {"frame.number", "dns.qry.name"})) {
    EXPECT_EQ(plugin.FrameText(row[0]), row[1] + ".") << "frame " << row[0];
    ++names;
  }
  EXPECT_EQ(names, 4u);  // two queries, two answers
  for (const auto& row : TsharkFields(file, "arp.opcode == 1", {"frame.number", "arp.dst.proto_ipv4"})) {
    EXPECT_EQ(plugin.FrameText(row[0]), row[1] + " = ?");
  }
  for (const auto& row : TsharkFields(file, "arp.opcode == 2", {"frame.number", "arp.src.proto_ipv4"})) {
    EXPECT_TRUE(plugin.FrameText(row[0]).ends_with(" = " + row[1]));
  }
  for (const auto& row : TsharkFields(file, "tcp && !dns", {"frame.number", "tcp.seq_raw", "tcp.ack_raw"})) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Seq#: %10lu Ack#: %10lu", std::stoul(row[1]), std::stoul(row[2]));
    EXPECT_EQ(plugin.FrameText(row[0]), expected) << "frame " << row[0];
  }
}

}  // namespace
}  // namespace zxp
