// The expert's results on real traffic (data/make_expert_traffic.sh: DNS over UDP and TCP
// answered by dnsmasq, pings and datagrams to a closed port between two namespaces) in every
// format editcap writes that Tracewise reads, read from the file through the decoder and
// compared with tshark's reading of the same file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <string>

#include "expert/model/Format.h"
#include "expert/decode/FrameDecoder.h"
#include "expert/analysis/PeerStats.h"
#include "expert/analysis/ServerGrid.h"
#include "expert/analysis/SummaryModel.h"
#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/analysis/Toolbox.h"
#include "expert/readers/TraceReader.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkFields.h"
#include "platform/testing/VethHosts.h"

namespace tw {
namespace {

bool ToolsPresent() {
  return std::system("command -v editcap >/dev/null 2>&1 && command -v tshark >/dev/null 2>&1") == 0;
}

std::filesystem::path DataFile(const std::string& name) { return std::filesystem::path(ZW_TEST_DATA_DIR) / name; }

struct Written {
  const char* editcapFormat;
  const char* file;
};
// The formats editcap writes and Tracewise reads (Ethernet).
const Written kFormats[] = {{"ngsniffer", "t.enc"}, {"netmon1", "t.cap"}, {"lanalyzer", "t.tr1"}};

// Reads `path` the way the program does: detection, then the reader with the decoder as sink.
std::unique_ptr<TracewiseAnalysis> Decode(const std::filesystem::path& path, zw::RecordingMessageSink& messages) {
  auto a = std::make_unique<TracewiseAnalysis>();
  FrameDecoder decoder;
  TraceEnvironment env;
  env.sink = &decoder;
  env.messages = &messages;
  a->tracePath = path.string();
  bool error = false;
  a->formatCode = DetectTraceFormat(*a, a->tracePath, error, env);
  a->topology = DetectTraceTopology(*a, a->formatCode, a->tracePath, error, env);
  EXPECT_FALSE(error);
  ReadTraceFile(*a, false, env);
  return a;
}

// tshark's frame count and byte total of the frames that match `filter`.
std::pair<long, long> TsharkCount(const std::filesystem::path& trace, const std::string& filter) {
  long frames = 0, bytes = 0;
  for (const auto& row : zw::test::TsharkFieldRows("-Y '" + filter + "'", trace, {"frame.len"})) {
    ++frames;
    bytes += std::stol(row.at("frame.len"));
  }
  return {frames, bytes};
}

// The fixture capture written by editcap in one of the formats, in the test's folder (empty
// when editcap failed).
std::filesystem::path Convert(const zw::test::TestFolder& folder, const Written& w, const char* fixture) {
  const auto trace = folder / w.file;
  std::filesystem::remove(trace);
  const std::string command = "editcap -F " + std::string(w.editcapFormat) + " '" + DataFile(fixture).string() + "' '" +
                              trace.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? trace : std::filesystem::path();
}

const ServerGridRow* FindRow(const ServerGrid& grid, const std::string& client, const std::string& server,
                             const std::string& kindPrefix) {
  for (const ServerGridRow& row : grid.rows)
    if (row[6] == client && row[7] == server && row[8].rfind(kindPrefix, 0) == 0) return &row;
  return nullptr;
}

TEST(ExpertTrafficTest, DnsOverTcpAndPingRowsAgreeWithTshark) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  zw::test::TestFolder folder;
  for (const Written& w : kFormats) {
    SCOPED_TRACE(w.editcapFormat);
    const auto trace = Convert(folder, w, "expert_traffic.pcap");
    ASSERT_FALSE(trace.empty());
    zw::RecordingMessageSink messages;
    const auto a = Decode(trace, messages);
    EXPECT_TRUE(messages.shown().empty());
    const ServerGrid grid = BuildServerGrid(*a, ServerGridOptions{false, false});

    // DNS over TCP: one row, the querying host as the client. Every reader keeps the frame
    // check sequence of an Ethernet frame: 4 bytes more per frame than tshark counts.
    const auto [tcpFrames, tcpBytes] = TsharkCount(trace, "tcp.port == 53");
    ASSERT_GT(tcpFrames, 5);
    const ServerGridRow* dns = FindRow(grid, "10.78.0.1", "10.78.0.2", "TCP/");
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ((*dns)[9], std::to_string(tcpFrames));
    EXPECT_EQ(FindRow(grid, "10.78.0.2", "10.78.0.1", "TCP/"), nullptr) << "the DNS conversation turned round";
    // Its answer came from the message after the two-byte length.
    EXPECT_EQ(LookupName(*a, ShortString<4>::From(std::array<std::uint8_t, 4>{10, 78, 0, 41})), "files.test.lan");
    EXPECT_EQ(LookupName(*a, ShortString<4>::From(std::array<std::uint8_t, 4>{10, 78, 0, 40})), "printer.test.lan");

    // The ping row counts the echoes and replies, not the port-unreachable messages.
    const auto [echoFrames, echoBytes] = TsharkCount(trace, "icmp.type == 8 || icmp.type == 0");
    ASSERT_EQ(TsharkCount(trace, "icmp.type == 3").first, 2);
    const ServerGridRow* ping = FindRow(grid, "10.78.0.1", "10.78.0.2", "ICMP Echo (Ping)");
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ((*ping)[9], std::to_string(echoFrames));
    EXPECT_EQ((*ping)[10], ThousandsText(echoBytes + 4 * echoFrames));
  }
}

// The File Summary's date: the capture date that the Sniffer, Network Monitor and LANalyzer
// formats keep (the date of the first frame as tshark reads it), not the file's own date.
TEST(ExpertTrafficTest, FileSummaryShowsTheCaptureDate) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  zw::test::TestFolder folder;
  for (const Written& w : kFormats) {
    SCOPED_TRACE(w.editcapFormat);
    const auto trace = Convert(folder, w, "conversation_trace.pcap");
    ASSERT_FALSE(trace.empty());
    // The file's own date far from the capture's.
    std::filesystem::last_write_time(trace, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    zw::RecordingMessageSink messages;
    const auto a = Decode(trace, messages);
    const auto rows = zw::test::TsharkFieldRows("", trace, {"frame.time_epoch"});
    ASSERT_FALSE(rows.empty());
    const std::time_t first = static_cast<std::time_t>(std::stod(rows[0].at("frame.time_epoch")));
    std::tm tm{};
    ASSERT_NE(localtime_r(&first, &tm), nullptr);
    char expected[64];
    expected[std::strftime(expected, sizeof expected, "%x", &tm)] = 0;
    EXPECT_EQ(BuildFileSummary(*a, true).figures[4], expected);
  }
}

// Frames far above 18000 bytes (a capture with the offloads on) count their whole length in every
// byte total, as tshark counts them, while they are analysed from their first 18000 bytes.
TEST(ExpertTrafficTest, FramesOver18000BytesCountTheirWholeLength) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  zw::test::TestFolder folder;
  for (const Written& w : kFormats) {
    SCOPED_TRACE(w.editcapFormat);
    const auto trace = Convert(folder, w, "expert_large.pcap");
    ASSERT_FALSE(trace.empty());
    const auto [frames, bytes] = TsharkCount(trace, "frame");
    ASSERT_GT(TsharkCount(trace, "frame.len > 18000").first, 0);
    zw::RecordingMessageSink messages;
    const auto a = Decode(trace, messages);
    EXPECT_EQ(a->framesRead, frames);
    EXPECT_EQ(static_cast<long>(a->totalBytes), bytes + 4 * frames);
    EXPECT_GT(a->oversizeFrames, 0);
    // The TCP conversation's bytes as tshark's conv,tcp counts them.
    const auto [tcpFrames, tcpBytes] = TsharkCount(trace, "tcp.dstport == 5003");
    const ServerGrid grid = BuildServerGrid(*a, ServerGridOptions{false, false});
    const ServerGridRow* row = FindRow(grid, "10.78.0.1", "10.78.0.2", "TCP/");
    ASSERT_NE(row, nullptr);
    const auto [backFrames, backBytes] = TsharkCount(trace, "tcp.srcport == 5003");
    EXPECT_EQ((*row)[9], ThousandsText(tcpFrames + backFrames));
    EXPECT_EQ((*row)[10], ThousandsText(tcpBytes + backBytes + 4 * (tcpFrames + backFrames)));
  }
}

// Captured here between two test hosts: pings too large for one frame (each echo and each reply
// in three fragments) and two NetBIOS datagrams over LLC, one from a station named "ZWNAMED" and
// one whose sender's name is sixteen NUL bytes. The ping row counts every fragment of the pair,
// as tshark does; the station without a real name shows its address.
TEST(ExpertTrafficTest, FragmentedPingsAndNulNamesOnALiveCapture) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  zw::test::VethHosts hosts("xf");
  if (!hosts.Ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_EQ(zw::test::RunQuietly("ip -n " + hosts.capture + " addr add 10.79.0.1/24 dev " + hosts.captureIf), 0);
  ASSERT_EQ(zw::test::RunQuietly("ip -n " + hosts.peer + " addr add 10.79.0.2/24 dev " + hosts.peerIf), 0);
  zw::test::TestFolder folder;
  const auto pcap = folder / "live.pcap";
  {
    zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, pcap.string());
    ASSERT_TRUE(tcpdump.Ready());
    ASSERT_EQ(zw::test::RunQuietly("ip netns exec " + hosts.capture + " ping -n -c 3 -i 0.2 -W 10 -s 3000 10.79.0.2"),
              0);
    const int raw = zw::test::VethHosts::PacketSocketIn(hosts.peer, hosts.peerIf, 0x0003);
    ASSERT_GE(raw, 0);
    // 802.3 to the NetBIOS functional address, LLC F0 F0 03, a NetBIOS datagram (command 8).
    const auto datagram = [](std::uint8_t station, const std::string& name) {
      std::vector<std::uint8_t> f = {0x03, 0, 0, 0, 0, 0x01, 0x02, 0x5A, 0x57, 0, 0, station, 0, 0};
      const std::vector<std::uint8_t> netbios = {0xF0, 0xF0, 0x03, 44, 0, 0xFF, 0xEF, 0x08, 0, 0, 0, 0, 0, 0, 0};
      f.insert(f.end(), netbios.begin(), netbios.end());
      std::string dest = "ZWGROUP";
      dest.resize(16, ' ');
      f.insert(f.end(), dest.begin(), dest.end());
      f.insert(f.end(), name.begin(), name.end());
      const std::size_t llcLength = f.size() - 14;
      f[12] = static_cast<std::uint8_t>(llcLength >> 8);
      f[13] = static_cast<std::uint8_t>(llcLength);
      f.resize(std::max<std::size_t>(f.size(), 60), 0);
      return f;
    };
    std::string named = "ZWNAMED";
    named.resize(16, ' ');
    for (const auto& frame : {datagram(0x0A, named), datagram(0x0B, std::string(16, '\0'))})
      ASSERT_EQ(::send(raw, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    ::close(raw);
    tcpdump.Stop();
  }
  const Written sniffer = kFormats[0];
  const auto trace = folder / sniffer.file;
  ASSERT_EQ(zw::test::RunQuietly("editcap -F " + std::string(sniffer.editcapFormat) + " '" + pcap.string() + "' '" +
                                 trace.string() + "'"),
            0);
  zw::RecordingMessageSink messages;
  const auto a = Decode(trace, messages);

  // Three fragments per datagram: 18 frames for the pair.
  const auto [pingFrames, pingBytes] = TsharkCount(trace, "ip.proto == 1");
  ASSERT_EQ(pingFrames, 18);
  ASSERT_EQ(TsharkCount(trace, "ip.flags.mf == 1 || ip.frag_offset > 0").first, 18);
  const ServerGrid grid = BuildServerGrid(*a, ServerGridOptions{false, false});
  const ServerGridRow* ping = FindRow(grid, "10.79.0.1", "10.79.0.2", "ICMP Echo (Ping)");
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ((*ping)[9], std::to_string(pingFrames));
  EXPECT_EQ((*ping)[10], ThousandsText(pingBytes + 4 * pingFrames));

  // tshark reads both datagrams, the first with the sender's name as sent.
  ASSERT_EQ(TsharkCount(trace, "netbios.command == 8").first, 2);
  ASSERT_EQ(TsharkCount(trace, "netbios.nb_name == \"ZWNAMED\" && eth.src == 02:5a:57:00:00:0a").first, 1);
  ASSERT_EQ(TsharkCount(trace, "netbios && eth.src == 02:5a:57:00:00:0b").first, 1);
  const Address6 namedStation = Address6::From(std::array<std::uint8_t, 6>{0x02, 0x5A, 0x57, 0, 0, 0x0A});
  const Address6 nulStation = Address6::From(std::array<std::uint8_t, 6>{0x02, 0x5A, 0x57, 0, 0, 0x0B});
  EXPECT_EQ(LookupName(*a, namedStation.span()), "ZWNAMED");
  EXPECT_EQ(LookupName(*a, nulStation.span()), "");
  EXPECT_EQ(StationLabel(*a, nulStation, -1, StationLabelOptions{}), "025A5700000B");
}

// A throughput window figure ("  36,105.577", "1,234") as a number.
double Figure(std::string text) {
  std::erase(text, ',');
  std::erase(text, '%');
  return std::stod(text);
}

// An HTTP transfer between two test hosts (curl fetching a file from Python's HTTP server),
// captured and converted to the Sniffer format: each direction's throughput figures follow
// from tshark's per-direction sums (frames, bytes with the 4-byte frame check sequence each
// reader keeps, network payload), and the average lies within the window minimum and maximum.
TEST(ExpertTrafficTest, ThroughputFiguresOfAnHttpTransferAgreeWithTshark) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  if (std::system("command -v curl >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "curl and python3 are not installed";
  zw::test::VethHosts hosts("xh");
  if (!hosts.Ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_EQ(zw::test::RunQuietly("ip -n " + hosts.capture + " addr add 10.80.0.1/24 dev " + hosts.captureIf), 0);
  ASSERT_EQ(zw::test::RunQuietly("ip -n " + hosts.peer + " addr add 10.80.0.2/24 dev " + hosts.peerIf), 0);
  // Frames of the link's size, as a LAN carries them (no segmentation offload on the link).
  for (const auto& [ns, ifname] : {std::pair{hosts.capture, hosts.captureIf}, std::pair{hosts.peer, hosts.peerIf}})
    zw::test::RunQuietly("ip netns exec " + ns + " ethtool -K " + ifname + " tso off gso off gro off");
  zw::test::TestFolder folder;
  const auto site = folder / "site";
  std::filesystem::create_directories(site);
  {
    std::ofstream data(site / "data.bin", std::ios::binary);
    std::mt19937 random(7);
    for (int i = 0; i < 400000; ++i) data.put(static_cast<char>(random()));
    std::ofstream(site / "ready.txt") << "ready\n";
  }
  zw::test::ProgramInNamespace server(hosts.peer, "python3",
                                      {"-m", "http.server", "--bind", "10.80.0.2", "8080", "--directory", site.string()});
  const std::string fetch = "ip netns exec " + hosts.capture + " curl -s -f -o /dev/null --max-time 30 http://10.80.0.2:8080/";
  bool ready = false;
  for (int i = 0; i < 150 && !ready; ++i) {
    ready = zw::test::RunQuietly(fetch + "ready.txt") == 0;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ready) << "the HTTP server did not answer";
  const auto pcap = folder / "http.pcap";
  {
    zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, pcap.string(), {"tcp", "port", "8080"});
    ASSERT_TRUE(tcpdump.Ready());
    ASSERT_EQ(zw::test::RunQuietly(fetch + "data.bin"), 0);
    tcpdump.Stop();
  }
  const auto trace = folder / kFormats[0].file;
  ASSERT_EQ(zw::test::RunQuietly("editcap -F ngsniffer '" + pcap.string() + "' '" + trace.string() + "'"), 0);
  zw::RecordingMessageSink messages;
  const auto a = Decode(trace, messages);

  // The conversation of the transfer: the one its SYN opened (the readiness check's connection
  // may still be closing at the capture's start).
  const auto rows =
      zw::test::TsharkFieldRows("", trace, {"tcp.srcport", "tcp.dstport", "tcp.flags", "frame.len", "ip.len", "ip.hdr_len"});
  std::string clientPort;
  for (const auto& row : rows)
    if (row.at("tcp.flags") == "0x0002") clientPort = row.at("tcp.srcport");
  ASSERT_FALSE(clientPort.empty()) << "no SYN captured";
  const ToolboxSources sources = ToolboxSourceList(*a, false);
  int client = -1;
  for (std::size_t i = 0; i < sources.texts.size(); ++i)
    if (sources.texts[i] == "10.80.0.1") client = static_cast<int>(i);
  ASSERT_GE(client, 0);
  NetTree::Node& source = *sources.nodes[static_cast<std::size_t>(client)];
  ASSERT_EQ(ToolboxDestinationList(*a, source, false), std::vector<std::string>{"10.80.0.2"});
  const auto conversations = ToolboxProtocolList(*a, source, 0);
  int transfer = -1;
  for (std::size_t i = 0; i < conversations.size(); ++i)
    if (conversations[i].rfind("TCP/Port " + clientPort + "<->", 0) == 0) transfer = static_cast<int>(i);
  ASSERT_GE(transfer, 0) << "no conversation from port " << clientPort;
  ConversationSelection s;
  ASSERT_TRUE(ToolboxSelect(*a, source, 0, transfer, false, s));
  s.packetRangeFrom = 1;
  s.packetRangeTo = static_cast<std::int32_t>(a->framesRead);
  const ThroughputWindow w = RunThroughputAnalysis(*a, s, 8, 1);
  ASSERT_TRUE(w.reverseRun);

  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "server to client" : "client to server");
    const ThroughputDirection& d = reverse ? w.reverse : w.forward;
    long frames = 0, bytes = 0, payload = 0;
    for (const auto& row : rows) {
      if (row.at(reverse ? "tcp.dstport" : "tcp.srcport") != clientPort) continue;
      ++frames;
      bytes += std::stol(row.at("frame.len")) + 4;
      payload += std::stol(row.at("ip.len")) - std::stol(row.at("ip.hdr_len"));
    }
    ASSERT_TRUE(d.figures) << d.notes;
    EXPECT_EQ(Figure(d.totalPackets), frames);
    EXPECT_EQ(Figure(d.totalBytes), bytes);
    EXPECT_EQ(Figure(d.averageSize), bytes / frames);
    EXPECT_EQ(Figure(d.averagePayload), payload / frames);
    EXPECT_NEAR(Figure(d.overhead), 100 - 100.0 * static_cast<double>(payload) / static_cast<double>(bytes), 0.01);
    EXPECT_GE(Figure(d.averagePayload), 0);
    const double minimum = Figure(d.minimum), maximum = Figure(d.maximum), average = Figure(d.average);
    EXPECT_LE(minimum, average) << d.minimum << " " << d.average << " " << d.maximum;
    EXPECT_LE(average, maximum) << d.minimum << " " << d.average << " " << d.maximum;
    EXPECT_GE(Figure(d.contention), 0) << d.contention;
  }
}

}  // namespace
}  // namespace tw
