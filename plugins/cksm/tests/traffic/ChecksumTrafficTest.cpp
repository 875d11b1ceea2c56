// The checksum plug-in end to end: the built library loaded by the real plug-in manager, fed
// traffic between two test hosts with checksum offloads off (pings, UDP, a TCP connection: all
// right) and datagrams with wrong checksums made by the peer with raw sockets (UDP and ICMP
// through the kernel's raw IP sockets, a wrong IP header and a wrong TCP checksum through a
// packet socket); counts, log lines and select answers checked against tshark's own checksum
// verification of the same capture.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/tests/LiveTestFrames.h"
#include "analyzer/base/Edition.h"
#include "platform/Checksums.h"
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

// A socket of the IPv4 family made inside network namespace `ns` (it stays there); -1 on failure.
int SocketIn(const std::string& ns, int type, int protocol) {
  int result = -1;
  std::thread([&] {
    const int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0) return;
    if (::setns(nsfd, CLONE_NEWNET) == 0) result = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    ::close(nsfd);
  }).join();
  return result;
}

sockaddr_in Address(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// The capturing host's own datagrams with transmit checksum offload on: the kernel hands them to
// packet sockets before the adapter makes their UDP and TCP sums, so tcpdump's copy has them
// wrong (tshark, verifying, says so). Captured through vaned and the capture engine they carry
// that mark, and the plug-in counts none of them; a datagram the peer sends with a wrong sum on
// purpose is counted as before, with tshark's figures.
TEST(ChecksumTraffic, SumsTheCapturingHostsAdapterMakesLaterAreNoErrors) {
  TrafficHosts hosts("cko");
  if (!hosts.Ok()) GTEST_SKIP() << "test hosts cannot be made here (needs root, ip, tcpdump)";
  if (!HaveProgram("tshark") || !HaveProgram("ethtool")) GTEST_SKIP() << "tshark or ethtool is missing";
  const zw::test::VethHosts& veth = hosts.Veth();
  ASSERT_EQ(hosts.InCapture("ethtool -K " + veth.captureIf + " tx on"), 0);

  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  zw::test::ScopedEnv env("VANE_SOCKET", socket);
  zx::SetDriverConnector({});
  zx::test::Daemon daemon(veth.capture, socket);
  ASSERT_TRUE(zx::test::WaitForDriver()) << "vaned did not come up";

  zx::SetPrefsStores(zw::SettingsStore::InMemory());
  zx::InitPrefs(zx::EthernetEdition());
  ASSERT_TRUE(zx::InitTaxons());
  zx::CreateTriggers();
  fs::create_directories(folder / "sys" / veth.captureIf);
  std::ofstream(folder / "sys" / veth.captureIf / "ifindex") << "7\n";
  zx::SetNetworkClassRoot(folder / "sys");
  zx::NullCaptureDocUi ui;
  {
    zx::FiltDoc filters;  // every frame is captured
    zx::zxCapDoc doc(nullptr, ui);
    ManagedPlugIn plugin("CKSM.so", "Checksums", zx::PlugInActions::kDisplay, {}, &doc);
    ASSERT_TRUE(plugin.Loaded());
    zx::PutPrefString("Adapter", "AdapterName", veth.captureIf);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr);

    const fs::path file = folder.path() / "offload.pcap";
    ASSERT_TRUE(hosts.StartCapture(file));
    doc.ResetBuffer(true);
    doc.StartCapture(false);
    ASSERT_TRUE(doc.IsCapturing());
    // The capture host's UDP datagrams and a TCP connection attempt (the peer answers it with a
    // reset), then the peer's UDP datagram with a wrong sum through a raw IP socket.
    const int udp = SocketIn(veth.capture, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    const sockaddr_in peer = Address(hosts.peerIp, 7777);
    auto sendUdp = [&](int n) {
      for (int i = 0; i < n; ++i) {
        const std::string text = "offloaded " + std::to_string(i);
        ::sendto(udp, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
      }
    };
    for (int i = 0; i < 600 && doc.PacketsInBuffer() == 0; ++i) {  // until the capture takes frames (30 s)
      sendUdp(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      doc.Poll();
    }
    ASSERT_GT(doc.PacketsInBuffer(), 0u) << "nothing was captured";
    sendUdp(5);
    const int tcp = SocketIn(veth.capture, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(tcp, 0);
    const sockaddr_in closedPort = Address(hosts.peerIp, 9);
    ::connect(tcp, reinterpret_cast<const sockaddr*>(&closedPort), sizeof closedPort);
    const int raw = SocketIn(veth.peer, SOCK_RAW, IPPROTO_UDP);
    ASSERT_GE(raw, 0);
    const Bytes badUdp = {0x04, 0xd2, 0x15, 0xb3, 0x00, 0x0c, 0xde, 0xad, 'a', 'b', 'c', 'd'};
    const sockaddr_in captureHost = Address(hosts.captureIp, 0);
    ASSERT_EQ(::sendto(raw, badUdp.data(), badUdp.size(), 0, reinterpret_cast<const sockaddr*>(&captureHost),
                       sizeof captureHost),
              static_cast<ssize_t>(badUdp.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reset comes back
    for (int fd : {udp, tcp, raw}) ::close(fd);
    hosts.StopCapture();
    const std::string fromCapture = "ip.src == " + hosts.captureIp;
    const std::string fromPeer = "ip.src == " + hosts.peerIp;
    const std::size_t ipFrames = TsharkCount(file, "ip");
    for (int i = 0; i < 200 && doc.PacketsInBuffer() < ipFrames; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      doc.Poll();
    }
    doc.StopCapture();
    doc.Poll();

    // tshark, verifying, finds the capture host's UDP and TCP sums wrong: the offload was on.
    // (ICMP errors quote a datagram's header, sum included: they are left out.)
    const std::size_t unfinished =
        TsharkCount(file, fromCapture + " && !icmp && (udp.checksum.status == 0 || tcp.checksum.status == 0)", kVerify);
    ASSERT_GT(unfinished, 5u);
    const auto peerBadUdp = TsharkFields(file, fromPeer + " && !icmp && udp.checksum.status == 0",
                                         {"udp.checksum", "udp.checksum_calculated"}, kVerify);
    ASSERT_EQ(peerBadUdp.size(), 1u);
    EXPECT_EQ(TsharkCount(file, fromPeer + " && tcp.checksum.status == 0", kVerify), 0u);

    // The capture marked exactly the capture host's unfinished frames (those tshark saw, less any
    // taken before the capture began), and the plug-in counts only the peer's wrong sum.
    std::size_t marked = 0, ownTransport = 0;
    std::string offloadedText, badText;
    const Bytes captureAddress = {10, 66, 0, 1};
    for (std::uint32_t i = 0; i < doc.GetPacketCount(); ++i) {
      const zx::PacketRecord* r = doc.GetRecord(i);
      const Bytes frame(r->Bytes(), r->Bytes() + r->HeldLength());
      if (frame.size() >= 34 && frame[12] == 0x08 && frame[13] == 0x00 && (frame[23] == 6 || frame[23] == 17) &&
          Bytes(frame.begin() + 26, frame.begin() + 30) == captureAddress) {
        ++ownTransport;
      }
      zx::Packet packet(*r, static_cast<std::int32_t>(i), doc.Buffer().FilterResult(i), doc.Buffer().SummaryWord(i));
      std::string text;
      zx::GetPluginPacketText(packet, text);
      if ((r->flags2 & zx::PacketRecord::kFlag2ChecksumNotReady) != 0) {
        ++marked;
        if (offloadedText.empty()) offloadedText = text;
      } else if (!text.empty()) {
        badText = text;
      }
    }
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(marked, ownTransport);
    EXPECT_LE(marked, unfinished);
    EXPECT_EQ(offloadedText, "checksum offloaded");
    EXPECT_EQ(badText, "Bad UDP checksum: " + peerBadUdp[0][0] + ", should be: " + peerBadUdp[0][1]);
    EXPECT_EQ(plugin.Count("UDP Checksum Error"), 1u);
    EXPECT_EQ(plugin.Count("TCP Checksum Error"), 0u);
    EXPECT_EQ(plugin.Count("IP Checksum Error"), 0u);
  }
  zx::SetNetworkClassRoot({});
  zx::SaveTriggers();
}

}  // namespace
}  // namespace zxp
