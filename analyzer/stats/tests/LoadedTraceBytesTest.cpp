// A loaded trace counts its bytes as a capture does: tcpdump cuts a capture between two test hosts
// to 64 bytes a packet, and the same packets are loaded from every format the analyzer reads
// (packet files of versions 5 and 6, a version 7 file saved by the analyzer, and the Sniffer and
// LANalyzer traces Wireshark's editcap makes of the capture). For each, the network window's bytes
// received, the summary's collected bytes and the document's bytes stored are the packets' whole
// lengths (capinfos's data size of the file, each frame's check sequence added), as a capture
// counts them, not the bytes the records hold. And a file of earlier packets appended after a
// later one: the network window's average receive rate and the detail window's load spread the
// bits over the span of all stored packets, capinfos's duration of the two files as one. Skipped
// without root (namespaces), tcpdump, capinfos or editcap. And with no adapter in use, the
// network window counts the bundled sample as capinfos counts the capture it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/RecentFiles.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/tests/TraceTestSupport.h"
#include "analyzer/stats/DetailStats.h"
#include "analyzer/stats/HistoryStats.h"
#include "analyzer/stats/NetStats.h"
#include "analyzer/stats/tests/SummaryTestSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx::test {
namespace {

using zw::test::RunQuietly;

// The network window's counters over a document that holds a loaded file: those of the document,
// with a link speed as if an adapter were open.
class LoadedDocCounters final : public NetCounterSource {
 public:
  explicit LoadedDocCounters(zxCapDoc& doc) : doc_(doc) {}
  bool HasBoard() const override { return true; }
  std::uint64_t PacketsSeen() const override { return doc_.PacketsSeen(); }
  std::uint64_t BytesSeen() const override { return doc_.BytesSeen(); }
  std::uint64_t PacketsSent() const override { return doc_.PacketsSent(); }
  std::uint64_t BytesSent() const override { return doc_.BytesSent(); }
  std::uint64_t ElapsedUs() const override { return doc_.GetCaptureDuration(); }
  std::uint64_t LinkSpeed() const override { return 10'000'000'000; }
  std::uint32_t ReceiveErrors() const override { return 0; }
  std::uint32_t CrcErrors() const override { return 0; }
  std::uint32_t AlignmentErrors() const override { return 0; }

 private:
  zxCapDoc& doc_;
};

// capinfos's packet count and data size (the frames' lengths on the wire) of a trace.
struct CapInfo {
  long packets = -1;
  long long bytes = -1;
};

CapInfo ReadCapInfo(const std::filesystem::path& trace) {
  CapInfo info;
  FILE* p = ::popen(("capinfos -M -T -r -c -d '" + trace.string() + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return info;
  char name[4096];
  if (std::fscanf(p, "%4095[^\t]\t%ld\t%lld", name, &info.packets, &info.bytes) != 3) info = CapInfo{};
  ::pclose(p);
  return info;
}

// A captured frame as the receive path stores it with a 64-byte slice: the length counts the
// check sequence; a frame tcpdump cut is sliced to the bytes it kept, a whole one holds the check
// sequence as zeros.
Rec RecordOf(const zw::TraceFrame& f, std::uint64_t time) {
  Rec r;
  r.length = static_cast<std::uint16_t>(f.originalLength + 4);
  r.time = time;
  r.data = f.bytes;
  if (f.bytes.size() < f.originalLength) {
    r.slice = static_cast<std::uint16_t>(f.bytes.size());
    r.flags2 = PacketRecord::kFlag2Sliced;
  } else {
    r.data.resize(r.length, 0);
  }
  return r;
}

// capinfos's duration of a trace (latest minus earliest packet, whatever their order), in
// microseconds; -1 when it cannot be read.
long long ReadCapDuration(const std::filesystem::path& trace) {
  double seconds = -1;
  FILE* p = ::popen(("capinfos -M -T -r -u '" + trace.string() + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return -1;
  char name[4096];
  if (std::fscanf(p, "%4095[^\t]\t%lf", name, &seconds) != 2) seconds = -1;
  ::pclose(p);
  return seconds < 0 ? -1 : std::llround(seconds * 1e6);
}

constexpr const char* kHostA = "10.69.0.1";
constexpr const char* kHostB = "10.69.0.2";

class LoadedTraceBytesTest : public SummaryDocTest {
 protected:
  // Echoes between two test hosts of three sizes (full-size frames, and small ones such as ARP
  // and short echoes), captured by tcpdump into `pcap`, cut to `slice` bytes a packet (0: whole).
  void CaptureEchoes(const std::filesystem::path& pcap, int slice) {
    for (const char* tool : {"tcpdump", "capinfos", "editcap"}) {
      if (RunQuietly(std::string("command -v ") + tool) != 0) GTEST_SKIP() << tool << " missing";
    }
    zw::test::VethHosts hosts("zwlb");
    if (!hosts.Ok()) GTEST_SKIP() << "no network namespaces here";
    ASSERT_TRUE(hosts.AddAddresses(kHostA, kHostB));
    zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, pcap.string(), {}, slice);
    ASSERT_TRUE(tcpdump.Ready());
    const std::string ping = "ip netns exec " + hosts.capture + " ping -q -n -i 0.01 ";
    RunQuietly(ping + "-c 40 -s 1472 " + kHostB);
    RunQuietly(ping + "-c 10 -s 8 " + kHostB);
    RunQuietly(ping + "-c 10 -s 600 " + kHostB);
    tcpdump.Stop();  // after the last frames have reached the file
  }
};

TEST_F(LoadedTraceBytesTest, EveryReaderCountsASlicedPacketsLengthAsSeenAndAsStored) {
  zw::test::TestFolder folder;
  const auto pcap = folder / "sliced.pcap";
  CaptureEchoes(pcap, 64);
  if (IsSkipped() || HasFatalFailure()) return;
  std::string error;
  const auto trace = zw::ReadTrace(pcap, error);
  ASSERT_TRUE(trace) << error;
  ASSERT_GE(trace->frames.size(), 100u);
  std::uint64_t lengths = 0, held = 0;
  std::size_t sliced = 0;
  std::vector<Rec> records;
  for (const zw::TraceFrame& f : trace->frames) {
    records.push_back(RecordOf(f, 1000 + records.size()));
    lengths += records.back().length;
    held += records.back().data.size();
    if (records.back().slice != 0) ++sliced;
  }
  ASSERT_GE(sliced, 80u);
  ASSERT_LT(held, lengths);
  ASSERT_LT(sliced, records.size());
  const CapInfo captured = ReadCapInfo(pcap);
  ASSERT_EQ(captured.packets, static_cast<long>(records.size()));
  EXPECT_EQ(lengths, static_cast<std::uint64_t>(captured.bytes) + 4 * records.size());

  // The files: versions 5 and 6 written as the format describes them, version 7 saved by the
  // analyzer from a buffer holding the records, the foreign traces by editcap.
  constexpr std::uint32_t kStart = 3'800'000'000u;
  for (const std::uint8_t version : {std::uint8_t{5}, std::uint8_t{6}}) {
    const Bytes file = PktFile(version, kStart, records);
    zw::test::WriteFile(folder / ("v" + std::to_string(version) + ".pkt"), std::string(file.begin(), file.end()));
  }
  {
    CaptureBuffer buffer;
    buffer.SetBufferSize(4 * 1024 * 1024);
    for (const Rec& r : records) {
      PacketRecord header{};
      header.length = r.length;
      header.sliceLength = r.slice;
      header.flags2 = r.flags2;
      header.timestamp = r.time;
      ASSERT_TRUE(buffer.AppendLoaded(header, r.data));
    }
    ASSERT_TRUE(SavePacketFileV7(BufferPacketSource(buffer), folder / "v7.pkt"));
  }
  ASSERT_EQ(RunQuietly("editcap -F ngsniffer '" + pcap.string() + "' '" + (folder / "sliced.enc").string() + "'"), 0);
  ASSERT_EQ(RunQuietly("editcap -F lanalyzer '" + pcap.string() + "' '" + (folder / "sliced.tr1").string() + "'"), 0);

  // Each file against capinfos's reading of it (the packet files, which it does not read, against
  // the capture they were made from).
  struct Row {
    const char* file;
    const char* readBy;
  };
  const Row rows[] = {{"v5.pkt", "sliced.pcap"},    {"v6.pkt", "sliced.pcap"},    {"v7.pkt", "sliced.pcap"},
                      {"sliced.enc", "sliced.enc"}, {"sliced.tr1", "sliced.tr1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    End();
    Begin(EthernetEdition());
    ASSERT_TRUE(InitTaxons());
    StartSummaryStats(*doc_);
    ASSERT_TRUE(doc_->OpenPacketFile(folder / row.file));
    Dispatch();
    const CapInfo theirs = ReadCapInfo(folder / row.readBy);
    ASSERT_EQ(theirs.packets, static_cast<long>(records.size()));
    const std::uint64_t wire = static_cast<std::uint64_t>(theirs.bytes) + 4 * records.size();

    ASSERT_EQ(doc_->GetPacketCount(), records.size());
    EXPECT_EQ(doc_->PacketsSeen(), records.size());
    EXPECT_EQ(doc_->BytesSeen(), wire);
    EXPECT_EQ(doc_->BytesStored(), wire);
    NetworkStatsModel network;
    network.Refresh(LoadedDocCounters(*doc_));
    EXPECT_EQ(network.packetsReceived, records.size());
    EXPECT_EQ(network.bytesReceived, wire);
    ASSERT_NE(SummaryStatsMgr(), nullptr);
    EXPECT_EQ(SummaryStatsMgr()->Collected().packets, records.size());
    EXPECT_EQ(SummaryStatsMgr()->Collected().bytes, wire);
  }
  TheRecentFilesList().Clear();  // the opened files went on the process's list
}

// With no adapter in use, the network window shows the packets and bytes of a loaded file: the
// bundled sample (written from a capture of real traffic) and that capture as a Sniffer trace
// (editcap's), against capinfos's count and data size of the capture (each frame's check
// sequence added). A window opened before the load shows them as one opened after it. Both used
// to show 0 until an adapter was chosen.
TEST_F(LoadedTraceBytesTest, TheNetworkWindowCountsALoadedFileWithNoAdapterInUse) {
  if (RunQuietly("command -v capinfos") != 0 || RunQuietly("command -v editcap") != 0) GTEST_SKIP() << "capinfos or editcap missing";
  zw::test::TestFolder folder;
  const std::filesystem::path trace = ZW_SAMPLE_TRACE;
  const auto sniffer = folder / "sample.enc";
  ASSERT_EQ(RunQuietly("editcap -F ngsniffer '" + trace.string() + "' '" + sniffer.string() + "'"), 0);
  const CapInfo info = ReadCapInfo(trace);
  ASSERT_GT(info.packets, 0);
  EXPECT_EQ(ReadCapInfo(sniffer).packets, info.packets);
  const std::uint64_t wire = static_cast<std::uint64_t>(info.bytes) + 4 * static_cast<std::uint64_t>(info.packets);
  for (const std::filesystem::path& file : {std::filesystem::path(ZW_SAMPLE_FILE), sniffer}) {
    SCOPED_TRACE(file.filename().string());
    End();
    Begin(EthernetEdition());
    ASSERT_TRUE(InitTaxons());
    ASSERT_EQ(doc_->Board(), nullptr);
    const CaptureCounters counters(*doc_);
    NetworkStatsModel before;  // open before the load: refreshed once a second
    before.Refresh(counters);
    ASSERT_TRUE(doc_->OpenPacketFile(file));
    Dispatch();
    before.Refresh(counters);
    NetworkStatsModel after;
    after.Refresh(counters);
    for (const NetworkStatsModel* window : {&before, &after}) {
      EXPECT_EQ(window->packetsReceived, static_cast<std::uint64_t>(info.packets));
      EXPECT_EQ(window->bytesReceived, wire);
      EXPECT_GT(window->avgReceiveKbits, 0.0);
    }
  }
  TheRecentFilesList().Clear();  // the opened files went on the process's list
}

// With no adapter in use, the utilisation of a loaded trace is a share of the edition's assumed
// link speed in the network window, the speed the history chart takes too: the bundled Token
// Ring trace (16 Mbit/s) and the Ethernet sample (10 Mbit/s), against capinfos's packets, data
// size and duration (each frame's check sequence and 8 bytes of preamble and gap added). The
// network window showed 0 % beside the history chart's figure.
TEST_F(LoadedTraceBytesTest, WithNoAdapterBothWindowsTakeTheEditionsLinkSpeed) {
  if (RunQuietly("command -v capinfos") != 0) GTEST_SKIP() << "capinfos missing";
  struct Row {
    const char* name;
    const Edition& edition;
    std::filesystem::path file;
    std::filesystem::path readBy;  // the file capinfos reads: the trace the sample was made from
    double linkSpeed;
  };
  const Row rows[] = {
      {"Token Ring trace", TokenRingEdition(), ZW_RING_TRACE, ZW_RING_TRACE, 16e6},
      {"Ethernet sample", EthernetEdition(), ZW_SAMPLE_FILE, ZW_SAMPLE_TRACE, 10e6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    End();
    Begin(row.edition);
    ASSERT_TRUE(ReloadTaxonsForEdition());
    ASSERT_EQ(doc_->Board(), nullptr);
    ASSERT_TRUE(doc_->OpenPacketFile(row.file));
    Dispatch();
    const CapInfo info = ReadCapInfo(row.readBy);
    const long long duration = ReadCapDuration(row.readBy);
    ASSERT_GT(info.packets, 1);
    ASSERT_GT(duration, 0);
    ASSERT_EQ(doc_->GetPacketCount(), static_cast<std::uint32_t>(info.packets));
    const double bitsPerSecond = double(info.packets * 8 + info.bytes + 4 * info.packets) * 8 * 1e6 / double(duration);

    NetworkStatsModel network;
    network.Refresh(CaptureCounters(*doc_));
    EXPECT_NEAR(network.avgReceiveKbits, bitsPerSecond * 0.001, bitsPerSecond * 1e-9);
    EXPECT_NEAR(network.avgReceiveUtil, bitsPerSecond / row.linkSpeed, bitsPerSecond / row.linkSpeed * 1e-6);
    EXPECT_GT(network.avgReceiveUtil, 0.0);
    // The history chart as the window makes it over the document, and as it was made before the
    // window gave it a speed: the same speed.
    EXPECT_EQ(UtilizationLinkSpeed(*doc_), static_cast<std::uint64_t>(row.linkSpeed));
    THistoryStats history(doc_.get(), row.edition, {});
    EXPECT_EQ(history.LinkSpeed(), UtilizationLinkSpeed(*doc_));
    std::printf("%s: %ld packets, %lld bytes, %.6f s: %.3f %% of %.0f Mbit/s\n", row.name, info.packets, info.bytes,
                double(duration) / 1e6, network.avgReceiveUtil * 100, row.linkSpeed / 1e6);
  }
  End();
  Begin(EthernetEdition());
  ASSERT_TRUE(ReloadTaxonsForEdition());
  TheRecentFilesList().Clear();  // the opened files went on the process's list
}

TEST_F(LoadedTraceBytesTest, AveragesSpanThePacketsOfAnOlderFileAppendedToTheBuffer) {
  zw::test::TestFolder folder;
  const auto later = folder / "later.pcap";
  CaptureEchoes(later, 0);
  if (IsSkipped() || HasFatalFailure()) return;
  if (RunQuietly("command -v mergecap") != 0 || RunQuietly("command -v tshark") != 0) GTEST_SKIP() << "mergecap or tshark missing";
  // The same traffic an hour earlier, loaded after it (each as a Sniffer trace, which the
  // analyzer reads); and both as one file in that order.
  const auto older = folder / "older.pcap";
  const auto both = folder / "both.pcap";
  ASSERT_EQ(RunQuietly("editcap -t -3600 '" + later.string() + "' '" + older.string() + "'"), 0);
  ASSERT_EQ(RunQuietly("mergecap -a -w '" + both.string() + "' '" + later.string() + "' '" + older.string() + "'"), 0);
  for (const auto& trace : {later, older}) {
    ASSERT_EQ(RunQuietly("editcap -F ngsniffer '" + trace.string() + "' '" + trace.string() + ".enc'"), 0);
  }
  const CapInfo info = ReadCapInfo(both);
  const long long duration = ReadCapDuration(both);
  ASSERT_GT(info.packets, 100);
  ASSERT_GT(duration, 3'600'000'000LL);
  // The frames to or from host A, and their bytes on the wire, as tshark reads them.
  long long hostPackets = 0, hostBytes = 0;
  {
    FILE* p = ::popen(("tshark -r '" + both.string() + "' -Y 'ip.addr==" + kHostA +
                       "' -T fields -e frame.len 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (long long length; std::fscanf(p, "%lld", &length) == 1; hostBytes += length) ++hostPackets;
    ::pclose(p);
  }
  ASSERT_GT(hostPackets, 100);

  ASSERT_TRUE(InitTaxons());
  PutPrefInt("Capture", "BufferSize", 4096);  // room for both files
  ASSERT_GE(doc_->BufferSize(), 4u * 1024 * 1024);
  const auto subject = NewMediaSpec(kMediaIPAddr, std::vector<std::uint8_t>{10, 69, 0, 1}, 0x0F);
  TDetailStats detail(*doc_, *subject, [this] { return doc_->GetCaptureDuration(); });
  ASSERT_TRUE(doc_->OpenPacketFile(later.string() + ".enc"));
  ASSERT_TRUE(doc_->OpenPacketFile(older.string() + ".enc"));
  Dispatch();
  ASSERT_EQ(doc_->GetPacketCount(), static_cast<std::uint32_t>(info.packets));
  EXPECT_EQ(static_cast<long long>(doc_->GetCaptureDuration()), duration);

  // Both windows count 8 bytes of preamble and gap a packet, and the analyzer's lengths hold the
  // 4-byte check sequence.
  const auto kbits = [&](long long packets, long long wireBytes) {
    return double(packets * 8 + wireBytes + 4 * packets) * 8 * 1e6 / double(duration) * 0.001;
  };
  NetworkStatsModel network;
  network.Refresh(LoadedDocCounters(*doc_));
  EXPECT_NEAR(network.avgReceiveKbits, kbits(info.packets, info.bytes), 1e-9);
  EXPECT_GT(network.avgReceiveKbits, 0.0);
  const DetailPanel panel = detail.Panel();
  EXPECT_EQ(panel.packets, static_cast<std::uint32_t>(hostPackets));
  EXPECT_NEAR(panel.loadKbits, kbits(hostPackets, hostBytes), 1e-9);
  EXPECT_GT(panel.loadKbits, 0.0);
  TheRecentFilesList().Clear();
}

}  // namespace
}  // namespace zx::test
