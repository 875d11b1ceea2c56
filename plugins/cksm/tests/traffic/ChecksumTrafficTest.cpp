// The checksum plug-in end to end: the built library loaded by the real plug-in manager, fed
// traffic between two test hosts with checksum offloads off (pings, UDP, a TCP connection: all
// right) and datagrams with wrong checksums made by the peer with raw sockets (UDP and ICMP
// through the kernel's raw IP sockets, a wrong IP header and a wrong TCP checksum through a
// packet socket); counts, log lines and select answers checked against tshark's own checksum
// verification of the same capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugins/testing/CraftedFrames.h"
#include "plugins/testing/TrafficCapture.h"

namespace zxp {
namespace {

using namespace testing;

const std::string kVerify = "-o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -o tcp.check_checksum:TRUE";

std::string Hex4(const std::string& tsharkHex) {
  // tshark prints 0x1234; the plug-in's texts use the same form.
  return tsharkHex;
}

TEST(ChecksumTraffic, FindsTheWrongChecksumsTsharkFinds) {
  TrafficHosts hosts("cks");
  if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is missing";
  zw::test::TestFolder folder;
  const fs::path file = folder.path() / "cksm.pcap";
  ASSERT_TRUE(hosts.StartCapture(file));
  EXPECT_EQ(hosts.InPeer("ping -c 2 -i 0.2 -W 1 " + hosts.captureIp), 0);
  EXPECT_EQ(hosts.InCapture("python3 -c \"import socket; socket.socket(2, 2).sendto(b'right', ('" + hosts.peerIp +
                            "', 7777))\""),
            0);
  // UDP with a wrong checksum, and an echo request with a wrong one, through raw IP sockets.
  EXPECT_EQ(hosts.InPeer("python3 -c \"import socket; s=socket.socket(2, 3, 17); s.sendto(bytes.fromhex("
                         "'04d215b3000cdead61626364'), ('" + hosts.captureIp + "', 0))\""),
            0);
  EXPECT_EQ(hosts.InPeer("python3 -c \"import socket; s=socket.socket(2, 3, 1); s.sendto(bytes.fromhex("
                         "'0800beef00010001707070707070'), ('" + hosts.captureIp + "', 0))\""),
            0);
  // A wrong IP header checksum and a wrong TCP checksum: whole frames through a packet socket.
  Bytes badHeader = EthernetII(0x0800, Ipv4(17, Udp(1000, 2000, Text("header"), {10, 66, 0, 2}, {10, 66, 0, 1}), {10, 66, 0, 2}, {10, 66, 0, 1}));
  PutBE16(badHeader, 14 + 10, 0x1111);
  Bytes badTcp = EthernetII(0x0800, Ipv4(6, Tcp(3000, 4000, 1, 0, 0x02, {}, {10, 66, 0, 2}, {10, 66, 0, 1}),
                                         {10, 66, 0, 2}, {10, 66, 0, 1}));
  PutBE16(badTcp, 14 + 20 + 16, 0x2222);
  EXPECT_TRUE(hosts.SendFrames({badHeader, badTcp}));
  hosts.StopCapture();
  const zw::Trace trace = ReadCapture(file);

  const auto badIp = TsharkFields(file, "ip.checksum.status == 0", {"frame.number", "ip.checksum", "ip.checksum_calculated"}, kVerify);
  const auto badUdp = TsharkFields(file, "udp.checksum.status == 0 && !icmp", {"frame.number", "udp.checksum", "udp.checksum_calculated"}, kVerify);
  const auto badTcpRows = TsharkFields(file, "tcp.checksum.status == 0", {"frame.number", "tcp.checksum", "tcp.checksum_calculated"}, kVerify);
  const auto badIcmp = TsharkFields(file, "icmp.checksum.status == 0", {"frame.number", "icmp.checksum"}, kVerify);
  ASSERT_EQ(badIp.size(), 1u);
  ASSERT_EQ(badUdp.size(), 1u);
  ASSERT_EQ(badTcpRows.size(), 1u);
  ASSERT_EQ(badIcmp.size(), 1u);
  ASSERT_GE(TsharkCount(file, "icmp.checksum.status == 1 || udp.checksum.status == 1", kVerify), 5u);

  ManagedPlugIn plugin("CKSM.so", "Checksums", zx::PlugInActions::kDisplay | zx::PlugInActions::kLog);
  ASSERT_TRUE(plugin.Loaded());
  plugin.Feed(trace);
  EXPECT_EQ(plugin.Count("IP Checksum Error"), badIp.size());
  EXPECT_EQ(plugin.Count("UDP Checksum Error"), badUdp.size());
  EXPECT_EQ(plugin.Count("TCP Checksum Error"), badTcpRows.size());
  EXPECT_EQ(plugin.Count("ICMP Checksum Error"), badIcmp.size());
  EXPECT_EQ(plugin.Count("IGMP Checksum Error"), 0u);

  // The log and the packet list say what tshark says (stored value, then the right one).
  const std::vector<std::string> expected = {
      "Bad IP header checksum: " + badIp[0][1] + ", should be: " + badIp[0][2],
      "Bad UDP checksum: " + badUdp[0][1] + ", should be: " + badUdp[0][2],
      "Bad TCP checksum: " + badTcpRows[0][1] + ", should be: " + badTcpRows[0][2],
  };
  for (const std::string& text : expected) {
    EXPECT_NE(std::find(plugin.Logged().begin(), plugin.Logged().end(), text), plugin.Logged().end()) << text;
  }
  EXPECT_EQ(plugin.Logged().size(), 4u);
  EXPECT_EQ(plugin.FrameText(badUdp[0][0]), expected[1]);
  EXPECT_TRUE(plugin.FrameText(badIcmp[0][0]).starts_with("Bad ICMP checksum: " + Hex4(badIcmp[0][1])));

  // Select marks exactly the four bad frames.
  std::vector<const zx::PacketRecord*> rows;
  for (std::uint32_t i = 0; i < plugin.document.buffer.PacketCount(); ++i) rows.push_back(plugin.document.buffer.GetRecord(i));
  const std::vector<std::uint8_t> selected = zx::SelectByPlugin(0, rows, false);
  std::vector<std::string> selectedFrames;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (selected[i] != 0) selectedFrames.push_back(std::to_string(i + 1));
  }
  std::vector<std::string> badFrames = {badIp[0][0], badUdp[0][0], badTcpRows[0][0], badIcmp[0][0]};
  std::sort(badFrames.begin(), badFrames.end(), [](const std::string& a, const std::string& b) { return std::stoul(a) < std::stoul(b); });
  EXPECT_EQ(selectedFrames, badFrames);
}

}  // namespace
}  // namespace zxp
