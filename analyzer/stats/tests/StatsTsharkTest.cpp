// Node and protocol totals of real traffic, checked against tshark: two test hosts in network
// namespaces exchange ARP, ICMP, UDP and TCP packets and 802.2 frames while tcpdump captures on
// one side; the capture is stored as the receive path stores frames and counted by both
// documents, and the counts must equal tshark's Ethernet conversations and protocol hierarchy.
// Skipped without root (namespaces), tcpdump or tshark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx::test {
namespace {

using zw::test::RunQuietly;

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

struct Counts {
  std::uint32_t sent = 0, received = 0;
  bool operator==(const Counts&) const = default;
};

// tshark's Ethernet conversations summed per station: "->" is A to B, "<-" B to A.
std::map<std::string, Counts> TsharkStations(const std::string& report) {
  std::map<std::string, Counts> stations;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    if (t.size() < 6 || t[1] != "<->") continue;
    std::size_t j = 3;
    const std::uint32_t toA = static_cast<std::uint32_t>(std::stoul(t[j++]));
    ++j;  // bytes, with its unit when tshark writes one
    if (j < t.size() && !IsNumber(t[j])) ++j;
    const std::uint32_t toB = static_cast<std::uint32_t>(std::stoul(t[j]));
    stations[t[0]].received += toA;
    stations[t[0]].sent += toB;
    stations[t[2]].sent += toA;
    stations[t[2]].received += toB;
  }
  return stations;
}

// "frames:N" of a protocol in tshark's hierarchy (the first line naming it).
std::uint32_t HierarchyFrames(const std::string& report, const std::string& protocol) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string name, frames;
    in >> name >> frames;
    if (name == protocol && frames.rfind("frames:", 0) == 0) return static_cast<std::uint32_t>(std::stoul(frames.substr(7)));
  }
  return 0;
}

TaxonId ChildNamed(TaxonId parent, const std::string& shortName) {
  for (TaxonId id = 10; id < 20000; ++id) {
    if (GetTaxonParent(id) == parent && GetTaxonShortName(id).value_or("") == shortName) return id;
  }
  return 0;
}

TEST(StatsTshark, NodeAndProtocolTotalsOfARealCaptureMatchTsharksStatistics) {
  if (RunQuietly("command -v tcpdump") != 0 || RunQuietly("command -v tshark") != 0) GTEST_SKIP() << "tcpdump or tshark missing";
  zw::test::VethHosts hosts("zwst");
  if (!hosts.Ok()) GTEST_SKIP() << "no network namespaces here";
  const std::string a = "10.67.0.1", b = "10.67.0.2";
  for (const auto& [ns, ifname, address] : {std::tuple{hosts.capture, hosts.captureIf, a}, std::tuple{hosts.peer, hosts.peerIf, b}}) {
    RunQuietly("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1");
    ASSERT_EQ(RunQuietly("ip -n " + ns + " addr add " + address + "/24 dev " + ifname), 0);
  }
  zw::test::TestFolder folder;
  const auto pcap = folder.path() / "traffic.pcap";
  {
    zw::test::ProgramInNamespace tcpdump(hosts.capture, "tcpdump",
                                         {"-i", hosts.captureIf, "--immediate-mode", "-U", "-s", "0", "-w", pcap.string()});
    for (int i = 0; i < 50 && !std::filesystem::exists(pcap); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunQuietly("ip netns exec " + hosts.capture + " ping -c 4 -i 0.2 " + b);
    RunQuietly("ip netns exec " + hosts.capture + " bash -c 'for i in 1 2 3; do echo x > /dev/udp/" + b + "/9; done'");
    RunQuietly("ip netns exec " + hosts.capture + " bash -c 'echo x > /dev/tcp/" + b + "/9'");
    // 802.2 and SNAP frames from the peer, to a multicast station.
    const int s = zw::test::VethHosts::PacketSocketIn(hosts.peer, hosts.peerIf, 0x0003);
    ASSERT_GE(s, 0);
    Bytes llc = LlcFrame(0xE0, 0xE0), snap = SnapFrame({0x00, 0x00, 0x00, 0x80, 0xF3});
    for (Bytes* f : {&llc, &snap}) {
      Put(*f, 0, {0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
      Put(*f, 6, {0x02, 0x67, 0x00, 0x00, 0x00, 0x02});
      for (int i = 0; i < 2; ++i) ASSERT_EQ(::send(s, f->data(), f->size(), 0), static_cast<ssize_t>(f->size()));
    }
    ::close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tcpdump.Stop();
  }
  std::string error;
  const auto trace = zw::ReadTrace(pcap, error);
  ASSERT_TRUE(trace) << error;
  ASSERT_GE(trace->frames.size(), 10u);

  StatsWorld();
  PutPrefInt("Display", "NodeFormat", 2);  // station addresses, as tshark's Ethernet conversations
  RecordChain chain;
  TNodeStatsDoc nodes;
  TProtoStatsDoc protocols;
  nodes.JoinChain(&chain);
  protocols.JoinChain(&chain);
  chain.CatchUpAll();
  TProtoStatsViewModel tree(protocols);
  for (const zw::TraceFrame& f : trace->frames) {
    std::uint16_t word = f.bytes.size() >= 14 ? static_cast<std::uint16_t>(f.bytes[12] << 8 | f.bytes[13]) : 0;
    chain.Add(f.bytes, word <= 1500 ? PacketRecord::kFlagIeee8023 : 0);
  }

  const std::string conv = Output("tshark -n -q -z conv,eth -r " + pcap.string());
  std::map<std::string, Counts> ours;
  for (const auto& row : nodes.Table().Rows()) {
    const auto& node = static_cast<const TNodeStat&>(*row);
    ours[FormatMediaSpec(row->Spec())] = {node.sent, node.received};
  }
  EXPECT_EQ(ours, TsharkStations(conv)) << conv;
  EXPECT_EQ(nodes.GetPacketCount(), trace->frames.size());

  const std::string phs = Output("tshark -n -q -z io,phs -r " + pcap.string());
  const TaxonId ip = 1000;
  ASSERT_EQ(GetTaxonShortName(ip).value_or(""), "IP");
  struct Pair {
    TaxonId id;
    const char* tshark;
  };
  for (const Pair& p : {Pair{ip, "ip"}, Pair{500, "arp"}, Pair{ChildNamed(ip, "ICMP"), "icmp"}, Pair{ChildNamed(ip, "UDP"), "udp"},
                        Pair{ChildNamed(ip, "TCP"), "tcp"}}) {
    SCOPED_TRACE(p.tshark);
    ASSERT_NE(p.id, 0);
    const TProtoStat* row = protocols.Find(TaxonProto::FromId(p.id));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(tree.SubtreeOf(row), HierarchyFrames(phs, p.tshark)) << phs;
  }
  // The 802.2 frames: tshark's "llc" counts them all; ours stand under the 802.3 branch of the
  // tree, or as LSAP and SNAP values when the tree names no protocol of theirs.
  std::uint32_t llcOurs = 0;
  if (const TProtoStat* branch = protocols.Find(TaxonProto::FromId(1))) llcOurs += tree.SubtreeOf(branch);
  for (const auto& row : protocols.Table().Rows()) {
    const MediaSpecKind kind = row->Spec().TypeCode();
    if (kind == kMediaLsapProto || kind == kMediaSnapProto) llcOurs += static_cast<const TProtoStat&>(*row).packets;
  }
  EXPECT_EQ(llcOurs, HierarchyFrames(phs, "llc")) << phs;
  EXPECT_EQ(llcOurs, 4u);
}

}  // namespace
}  // namespace zx::test
