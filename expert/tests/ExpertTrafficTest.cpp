// The expert's results on real traffic (data/make_expert_traffic.sh: DNS over UDP and TCP
// answered by dnsmasq, pings and datagrams to a closed port between two namespaces) in every
// format editcap writes that Tracewise reads, read from the file through the decoder and
// compared with tshark's reading of the same file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "expert/model/Format.h"
#include "expert/decode/FrameDecoder.h"
#include "expert/analysis/ServerGrid.h"
#include "expert/analysis/SummaryModel.h"
#include "expert/readers/TraceReader.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkFields.h"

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

}  // namespace
}  // namespace tw
