// Statistics of real traffic, checked against tshark. Station, pair, protocol and size figures:
// two test hosts in network namespaces exchange ARP, ICMP, UDP and TCP packets and 802.2 frames
// while tcpdump captures on one side; the capture is stored as the receive path stores frames and
// counted by both documents, the detail windows' node lists and the size chart, and the counts
// must equal tshark's Ethernet endpoints and conversations, its protocol hierarchy and the frame
// lengths it reads. Traffic history: captures with quiet stretches, a burst and an end inside a sample,
// fed whole to the history chart as a loaded trace, and replayed live through vaned's replay
// back end into a capturing document, whose history charts run their timer as the window's
// does: the samples (chart and saved file) must equal tshark's io,stat intervals. Skipped
// without root (namespaces), tcpdump or tshark.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>

#include "analyzer/base/Messages.h"
#include "analyzer/base/TimeBase.h"
#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/stats/DetailStats.h"
#include "analyzer/stats/HistoryStats.h"
#include "analyzer/stats/SizeStats.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/tests/ChartStatsTestSupport.h"
#include "charts/RecordingChart.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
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

TEST(StatsTshark, StationPairProtocolAndSizeFiguresOfARealCaptureMatchTsharksStatistics) {
  if (RunQuietly("command -v tcpdump") != 0 || RunQuietly("command -v tshark") != 0) GTEST_SKIP() << "tcpdump or tshark missing";
  zw::test::VethHosts hosts("zwst");
  if (!hosts.Ok()) GTEST_SKIP() << "no network namespaces here";
  const std::string a = "10.67.0.1", b = "10.67.0.2";
  ASSERT_TRUE(hosts.AddAddresses(a, b));
  zw::test::TestFolder folder;
  const auto pcap = folder.path() / "traffic.pcap";
  {
    zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, pcap.string());
    ASSERT_TRUE(tcpdump.Ready());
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
    tcpdump.Stop();  // after the last frames have reached the file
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

  // Stations against tshark's endpoints: packets sent and received.
  const std::string endpoints = Output("tshark -n -q -z endpoints,eth -r " + pcap.string());
  std::map<std::string, Counts> theirEndpoints;
  {
    std::istringstream lines(endpoints);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::vector<std::string> t;
      for (std::string w; in >> w;) t.push_back(w);
      // Address, packets, bytes [unit], tx packets, tx bytes [unit], rx packets, rx bytes [unit].
      if (t.size() < 7 || std::count(t[0].begin(), t[0].end(), ':') != 5) continue;
      std::vector<std::uint32_t> numbers;
      for (std::size_t j = 1; j < t.size(); ++j) {
        if (IsNumber(t[j])) numbers.push_back(static_cast<std::uint32_t>(std::stoul(t[j])));
      }
      if (numbers.size() < 6) continue;
      theirEndpoints[t[0]] = {numbers[2], numbers[4]};
    }
  }
  EXPECT_EQ(ours, theirEndpoints) << endpoints;

  // Pairs against tshark's conversations: the detail window of each station counts, per partner,
  // the partner's packets to the station and the station's to the partner.
  std::map<std::pair<std::string, std::string>, Counts> theirPairs;  // (a, b) -> a to b, b to a
  {
    std::istringstream lines(conv);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::vector<std::string> t;
      for (std::string w; in >> w;) t.push_back(w);
      if (t.size() < 6 || t[1] != "<->") continue;
      std::size_t j = 3;
      const auto toA = static_cast<std::uint32_t>(std::stoul(t[j++]));
      ++j;
      if (j < t.size() && !IsNumber(t[j])) ++j;
      const auto toB = static_cast<std::uint32_t>(std::stoul(t[j]));
      theirPairs[{t[0], t[2]}] = {toB, toA};
      theirPairs[{t[2], t[0]}] = {toA, toB};
    }
  }
  std::map<std::pair<std::string, std::string>, Counts> ourPairs;
  for (const auto& row : nodes.Table().Rows()) {
    const std::string station = FormatMediaSpec(row->Spec());
    TDetailStats detail(chain, row->Spec(), [] { return std::uint64_t(1'000'000); });
    chain.CatchUpAll();
    for (const auto& peerRow : detail.NodeDoc().Table().Rows()) {
      const std::string peer = FormatMediaSpec(peerRow->Spec());
      if (peer == station) continue;
      const auto& peerStat = static_cast<const TNodeStat&>(*peerRow);
      ourPairs[{station, peer}] = {peerStat.received, peerStat.sent};
    }
  }
  EXPECT_EQ(ourPairs, theirPairs) << conv;

  // Size classes against the frame lengths tshark reads (ours hold the 4-byte check sequence).
  {
    TSizeStats sizes(&chain, SizeClassesFor(Medium::Ethernet));
    chain.CatchUpAll();
    std::array<std::uint32_t, 7> theirs{};
    std::istringstream lengths(Output("tshark -n -r " + pcap.string() + " -T fields -e frame.len"));
    for (std::uint32_t length; lengths >> length;) {
      const std::uint32_t l = length + 4;
      const std::size_t c = l <= 64 ? 0 : l <= 127 ? 1 : l <= 255 ? 2 : l <= 511 ? 3 : l <= 1023 ? 4 : l <= 1517 ? 5 : 6;
      ++theirs[c];
    }
    for (int c = 0; c < 7; ++c) EXPECT_EQ(sizes.CountOf(c), theirs[std::size_t(c)]) << "class " << c;
  }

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

// ---- Traffic history ---------------------------------------------------------------------------

// The io,stat tables of a tshark report, each as frames and bytes per interval. tshark prints
// the tables in the reverse order of its -z arguments, and heads a table whose interval is
// longer than the capture with the capture's duration, so the tables are told apart by order.
using Intervals = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
std::vector<Intervals> TsharkIntervalTables(const std::string& report) {
  std::vector<Intervals> tables;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("IO Statistics") != std::string::npos) tables.emplace_back();
    if (tables.empty() || line.find("<>") == std::string::npos) continue;
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    if (cells.size() < 4) continue;
    tables.back().emplace_back(std::stoull(cells[2]), std::stoull(cells[3]));
  }
  std::reverse(tables.begin(), tables.end());
  return tables;
}

// The saved file's rows: packets, bytes and the utilisation text.
struct SavedRow {
  std::uint64_t packets = 0, bytes = 0;
  std::string utilization;
};
std::vector<SavedRow> SavedRows(const std::string& text) {
  std::vector<SavedRow> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    if (cells.size() != 4) continue;
    rows.push_back({std::stoull(cells[1]), std::stoull(cells[2]), cells[3]});
  }
  return rows;
}

// A pcap time (ns since 1970 UTC) as a packet time stamp: the local wall clock since 1904; and
// back.
std::uint64_t LocalStamp(std::uint64_t timeNs) {
  const auto utc = static_cast<std::int64_t>(timeNs / 1'000'000'000);
  return std::uint64_t(UtcToLocalWallClock(utc) + kSeconds1904To1970) * 1'000'000 + timeNs % 1'000'000'000 / 1000;
}
std::uint64_t StoredStampToUtcNs(std::uint64_t stamp) {
  const auto local = static_cast<std::int64_t>(stamp / 1'000'000) - kSeconds1904To1970;
  return std::uint64_t(LocalWallClockToUtc(local)) * 1'000'000'000 + stamp % 1'000'000 * 1000;
}

constexpr std::uint32_t kSeconds[] = {1, 5, 60};  // the charts' sample periods, as tshark's tables


// Compares the samples of `history` (its chart shows packets per second) with tshark's intervals.
void ExpectSamplesEqual(THistoryStats& history, const zw::ChartData& data, const Intervals& theirs,
                        std::uint32_t seconds, const std::string& report) {
  const std::vector<SavedRow> saved = SavedRows(history.SaveText(StatsSeparator::Tab, std::tm{}));
  ASSERT_FALSE(theirs.empty()) << report;
  ASSERT_EQ(saved.size(), theirs.size()) << report;
  ASSERT_EQ(data.Points(), int(theirs.size()));
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    SCOPED_TRACE(i);
    const auto [frames, bytes] = theirs[i];
    EXPECT_EQ(saved[i].packets, frames);
    EXPECT_EQ(saved[i].bytes, bytes + 4 * frames);  // our lengths hold the check sequence
    char utilization[64];
    std::snprintf(utilization, sizeof utilization, "%3.3f", HistoryUtilization(frames, bytes + 4 * frames, seconds, 10'000'000));
    EXPECT_EQ(saved[i].utilization, utilization);
    EXPECT_DOUBLE_EQ(data.Value(0, int(i)), double(frames) / seconds);
  }
}

// Three history charts (1, 5 and 60 s samples, packets per second, a 10 Mbit/s link) on a chain.
struct HistoryCharts {
  HistoryCharts(PktProcMgr* chain, std::function<bool()> capturing) {
    const std::uint8_t periods[] = {0, 1, 4};
    for (std::size_t k = 0; k < 3; ++k) {
      HistoryStatsHost host;
      host.linkSpeed = [] { return std::optional<std::uint64_t>(10'000'000); };
      host.capturing = capturing;
      charts[k] = factory.Create(0x20000102, 0, 29, 300, 400);
      histories[k] = std::make_unique<THistoryStats>(chain, EthernetEdition(), host);
      HistoryChartSettings settings;
      settings.samplePeriod = periods[k];
      settings.unit = kPacketsPerSecond;
      histories[k]->AttachChart(*charts[k], settings);
    }
  }
  ~HistoryCharts() {
    for (auto& h : histories) h->DetachChart();
  }
  void Tick() {
    for (auto& h : histories) h->TimerTick();
  }
  const zw::ChartData& Data(std::size_t k) const { return static_cast<const zw::RecordingChart&>(*charts[k]).Data(); }
  zw::RecordingChartFactory factory;
  std::array<std::unique_ptr<zw::Chart>, 3> charts;
  std::array<std::unique_ptr<THistoryStats>, 3> histories;
};

// A document's adapter `name` in a /sys fixture under `folder`, chosen in the settings, with the
// protocol tree and the triggers a capture needs.
void CaptureAdapterWorld(const zw::test::TestFolder& folder, const std::string& name) {
  std::filesystem::create_directories(folder / "sys" / name);
  std::ofstream(folder / "sys" / name / "ifindex") << "9\n";
  std::ofstream(folder / "sys" / name / "type") << "1\n";
  SetNetworkClassRoot(folder / "sys");
  PutPrefString("Adapter", "AdapterName", name);
  PutPrefInt("Capture", "BufferSize", 2048);
  ASSERT_TRUE(InitTaxons());
  CreateTriggers();
}

// vaned in the capture host's namespace on a socket of the test's own (with `vanedArgs` added),
// its adapter `adapter` chosen as the capture adapter (CaptureAdapterWorld), and a sink for the
// messages a capture shows. Up() is false when vaned did not come up. Finish() (or the
// destructor) saves the triggers and puts the analyzer's message owner and /sys root back.
class VanedForCapture {
 public:
  VanedForCapture(const zw::test::VethHosts& hosts, const zw::test::TestFolder& folder, const std::string& adapter,
                  std::vector<std::string> vanedArgs = {})
      : socket_((folder / "vane.sock").string()),
        env_("VANE_SOCKET", socket_),
        connector_((SetDriverConnector({}), true)),
        vaned_(hosts.capture, VANED_PATH, WithSocket(socket_, std::move(vanedArgs))) {
    for (int i = 0; i < 500 && !(up_ = DriverDeviceExists()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!up_) return;
    CaptureAdapterWorld(folder, adapter);
    SetMessageOwner(&sink_, "CableVane");
  }
  ~VanedForCapture() { Finish(); }
  VanedForCapture(const VanedForCapture&) = delete;
  VanedForCapture& operator=(const VanedForCapture&) = delete;

  bool Up() const { return up_; }
  // The first message a capture showed, or "".
  std::string FirstShown() const { return sink_.shown().empty() ? std::string() : sink_.shown()[0].text; }
  void Finish() {
    if (!up_) return;
    up_ = false;
    SaveTriggers();
    SetMessageOwner(nullptr, {});
    SetNetworkClassRoot({});
  }

 private:
  static std::vector<std::string> WithSocket(const std::string& socket, std::vector<std::string> args) {
    args.insert(args.begin(), {"--socket", socket});
    return args;
  }

  std::string socket_;
  zw::test::ScopedEnv env_;
  bool connector_;  // the driver connector is reset once VANE_SOCKET names the test's socket
  zw::test::ProgramInNamespace vaned_;
  bool up_ = false;
  zw::RecordingMessageSink sink_;
};

// Polls the capturing document for `how` long, ticking the charts' timers every 250 ms as the
// window does.
void PollWithTimers(zxCapDoc& doc, HistoryCharts& h, std::chrono::milliseconds how) {
  const auto end = std::chrono::steady_clock::now() + how;
  auto tick = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    doc.Poll();
    if (std::chrono::steady_clock::now() - tick > std::chrono::milliseconds(250)) {
      h.Tick();
      tick = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The frames the document stored, as tshark reads them (its lengths hold no check sequence).
std::vector<zw::TraceFrame> StoredFrames(zxCapDoc& doc) {
  std::vector<zw::TraceFrame> stored;
  for (std::uint32_t i = 0; i < doc.Buffer().PacketCount(); ++i) {
    const PacketRecord& r = *doc.Buffer().GetRecord(i);
    zw::TraceFrame f;
    f.bytes.assign(r.Bytes(), r.Bytes() + (r.length - 4));
    f.originalLength = r.length - 4u;
    f.timeNs = StoredStampToUtcNs(r.timestamp);
    stored.push_back(std::move(f));
  }
  return stored;
}

// The charts' samples against tshark's intervals of the `stored` frames, written to `file`: a
// marker frame at `cycleStart`, left out of the count by the filter, starts tshark's intervals
// where the charts' cycle starts.
void ExpectSamplesEqualTsharksFrom(HistoryCharts& h, std::uint64_t cycleStart, const std::vector<zw::TraceFrame>& stored,
                                   const std::filesystem::path& file) {
  zw::Trace out;
  out.linkType = 1;
  zw::TraceFrame marker;
  marker.bytes.assign(60, 0);
  marker.originalLength = 60;
  marker.timeNs = StoredStampToUtcNs(cycleStart);
  out.frames.push_back(marker);
  out.frames.insert(out.frames.end(), stored.begin(), stored.end());
  const std::vector<std::uint8_t> bytes = zw::WritePcap(out);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::string report = Output("tshark -n -q -z 'io,stat,1,frame.number>1' -z 'io,stat,5,frame.number>1'"
                                    " -z 'io,stat,60,frame.number>1' -r " + file.string());
  const std::vector<Intervals> tables = TsharkIntervalTables(report);
  ASSERT_EQ(tables.size(), 3u) << report;
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(kSeconds[k]);
    ExpectSamplesEqual(*h.histories[k], h.Data(k), tables[k], kSeconds[k], report);
  }
}

// The capture replayed through vaned (paced, so its quiet stretches last as long as recorded)
// into a capturing document with three history charts whose timer runs as the window's does.
// tshark reads the frames as the document stored them; a marker frame at the start of the
// charts' first sample, left out of the count by the filter, starts tshark's intervals there.
void LiveReplay(const zw::test::VethHosts& hosts, const zw::test::TestFolder& folder, const std::filesystem::path& pcap,
                const zw::Trace& trace) {
  SCOPED_TRACE("replayed live");
  VanedForCapture vaned(hosts, folder, "zwhr0", {"--backend", "replay", "--replay", "zwhr0=" + pcap.string()});
  ASSERT_TRUE(vaned.Up()) << "vaned did not come up";
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  std::vector<zw::TraceFrame> stored;
  std::uint64_t cycleStart = 0;
  {
    FiltDoc filters;
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr) << vaned.FirstShown();
    doc.ResetBuffer(true);
    HistoryCharts h(&doc, [&doc] { return doc.IsCapturing(); });
    doc.StartCapture(false);
    ASSERT_TRUE(doc.IsCapturing());
    const auto want = static_cast<std::uint32_t>(trace.frames.size());
    auto tick = std::chrono::steady_clock::now();
    for (int i = 0; i < 3000 && doc.Buffer().PacketCount() < want; ++i) {
      doc.Poll();
      if (std::chrono::steady_clock::now() - tick > std::chrono::milliseconds(250)) {
        h.Tick();
        tick = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    doc.Poll();
    h.Tick();
    doc.StopCapture();
    doc.Poll();
    h.Tick();  // no longer capturing and every packet fed: the open sample is shown
    ASSERT_EQ(doc.Buffer().PacketCount(), want);
    EXPECT_GT(h.histories[0]->CompletedSamples(), 0u);
    cycleStart = h.histories[0]->CycleStart();
    // The cycle starts at the first stored frame's whole second, as a chart opened afterwards
    // starts it, not at the capture's start.
    const std::uint64_t first = doc.Buffer().GetRecord(0)->timestamp;
    for (const auto& history : h.histories) EXPECT_EQ(history->CycleStart(), first - first % 1'000'000);
    stored = StoredFrames(doc);
    ExpectSamplesEqualTsharksFrom(h, cycleStart, stored, folder.path() / "replayed.pcap");
    // What was captured is what the file holds, frame by frame.
    ASSERT_EQ(stored.size(), trace.frames.size());
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].bytes, trace.frames[i].bytes) << i;
  }
}

TEST(StatsTshark, HistorySamplesOfRealCapturesEqualTsharksIntervals) {
  if (RunQuietly("command -v tcpdump") != 0 || RunQuietly("command -v tshark") != 0 ||
      RunQuietly("command -v editcap") != 0) {
    GTEST_SKIP() << "tcpdump, tshark or editcap missing";
  }
  zw::test::VethHosts hosts("zwhi");
  if (!hosts.Ok()) GTEST_SKIP() << "no network namespaces here";
  const std::string a = "10.68.0.1", b = "10.68.0.2";
  ASSERT_TRUE(hosts.AddAddresses(a, b));
  const std::string ping = "ip netns exec " + hosts.capture + " ping -q -n ";
  struct Capture {
    const char* name;
    std::string traffic;
  };
  const Capture captures[] = {
      // Quiet stretches of several seconds between a few pings.
      {"quiet", ping + "-c 2 -i 0.5 " + b + "; sleep 4.2; " + ping + "-c 3 -i 0.3 " + b + "; sleep 3.1; " + ping + "-c 1 " + b},
      // A burst of a few hundred large frames inside one second, between single pings.
      {"burst", ping + "-c 1 " + b + "; sleep 1.3; " + ping + "-f -c 300 -s 1200 " + b + "; sleep 1.6; " + ping + "-c 1 " + b},
      // Steady traffic that stops inside a sample.
      {"midsample", ping + "-c 6 -i 0.45 " + b},
  };
  zw::test::TestFolder folder;
  for (const Capture& c : captures) {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SCOPED_TRACE(c.name);
    const auto raw = folder.path() / (std::string(c.name) + "-raw.pcap");
    {
      zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, raw.string());
      ASSERT_TRUE(tcpdump.Ready());
      RunQuietly("bash -c '" + c.traffic + "'");
      tcpdump.Stop();
    }
    std::string error;
    const auto first = zw::ReadTrace(raw, error);
    ASSERT_TRUE(first) << error;
    ASSERT_GE(first->frames.size(), 4u);
    // tshark's intervals start at the first frame, the chart's samples at the whole second the
    // first frame falls in: the file is moved in time so that its first frame opens a second.
    const std::uint64_t fraction = first->frames.front().timeNs % 1'000'000'000;
    const auto pcap = folder.path() / (std::string(c.name) + ".pcap");
    char shift[32];
    std::snprintf(shift, sizeof shift, "-0.%06llu", static_cast<unsigned long long>(fraction / 1000));
    ASSERT_EQ(RunQuietly("editcap -t " + std::string(shift) + " " + raw.string() + " " + pcap.string()), 0);
    const auto trace = zw::ReadTrace(pcap, error);
    ASSERT_TRUE(trace) << error;
    ASSERT_EQ(trace->frames.front().timeNs % 1'000'000'000, 0u);
    const std::string report =
        Output("tshark -n -q -z io,stat,1 -z io,stat,5 -z io,stat,60 -r " + pcap.string());
    const std::vector<Intervals> tables = TsharkIntervalTables(report);
    ASSERT_EQ(tables.size(), 3u) << report;

    {
      SCOPED_TRACE("loaded");
      TimedChain chain;
      HistoryCharts h(&chain, {});
      chain.CatchUpAll();
      for (const zw::TraceFrame& f : trace->frames) chain.Add(std::uint16_t(f.originalLength + 4), LocalStamp(f.timeNs));
      h.Tick();  // the trace has been fed whole: the open sample is shown
      for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(kSeconds[k]);
        ExpectSamplesEqual(*h.histories[k], h.Data(k), tables[k], kSeconds[k], report);
      }
    }
    LiveReplay(hosts, folder, pcap, *trace);
  }
  SetPrefsStores(nullptr);
}

// The history window stays open while the user captures on a quiet link, stops with nothing
// stored and then loads a file recorded earlier (a Sniffer trace of a real capture): the empty
// capture opened no cycle, the cycle starts at the file's first packet, and the samples equal
// tshark's intervals of the file.
TEST(StatsTshark, HistoryOfAFileLoadedAfterAnEmptyCaptureEqualsTsharksIntervals) {
  if (RunQuietly("command -v tcpdump") != 0 || RunQuietly("command -v tshark") != 0 ||
      RunQuietly("command -v editcap") != 0) {
    GTEST_SKIP() << "tcpdump, tshark or editcap missing";
  }
  zw::test::VethHosts hosts("zwhe");
  if (!hosts.Ok()) GTEST_SKIP() << "no network namespaces here";
  const std::string a = "10.67.0.1", b = "10.67.0.2";
  ASSERT_TRUE(hosts.AddAddresses(a, b));
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  zw::test::TestFolder folder;
  const auto raw = folder.path() / "earlier-raw.pcap";
  {
    const std::string ping = "ip netns exec " + hosts.capture + " ping -q -n ";
    zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, raw.string());
    ASSERT_TRUE(tcpdump.Ready());
    RunQuietly("bash -c '" + ping + "-c 3 -i 0.4 " + b + "; sleep 5.3; " + ping + "-c 5 -i 0.3 " + b + "; sleep 2.4; " +
               ping + "-c 2 " + b + "'");
    tcpdump.Stop();
  }
  const auto enc = folder.path() / "earlier.enc";
  ASSERT_EQ(RunQuietly("editcap -F ngsniffer " + raw.string() + " " + enc.string()), 0);
  std::string error;
  const auto trace = zw::ReadTrace(raw, error);
  ASSERT_TRUE(trace) << error;
  ASSERT_GE(trace->frames.size(), 10u);

  VanedForCapture vaned(hosts, folder, hosts.captureIf);
  ASSERT_TRUE(vaned.Up()) << "vaned did not come up";
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  {
    FiltDoc filters;
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr) << vaned.FirstShown();
    HistoryCharts h(&doc, [&doc] { return doc.IsCapturing(); });
    doc.ResetBuffer(true);
    doc.StartCapture(false);
    ASSERT_TRUE(doc.IsCapturing());
    PollWithTimers(doc, h, std::chrono::milliseconds(2500));
    doc.StopCapture();
    doc.Poll();
    h.Tick();
    ASSERT_EQ(doc.Buffer().PacketCount(), 0u) << "the link was not quiet";
    for (const auto& history : h.histories) EXPECT_EQ(history->SampleEnd(), 0u) << "a cycle without a packet";

    ASSERT_TRUE(doc.OpenPacketFile(enc)) << vaned.FirstShown();
    doc.Poll();
    h.Tick();
    ASSERT_EQ(doc.Buffer().PacketCount(), trace->frames.size());
    const std::uint64_t first = doc.Buffer().GetRecord(0)->timestamp;
    for (const auto& history : h.histories) EXPECT_EQ(history->CycleStart(), first - first % 1'000'000);
    ExpectSamplesEqualTsharksFrom(h, h.histories[0]->CycleStart(), StoredFrames(doc), folder.path() / "loaded.pcap");
  }
  vaned.Finish();
  SetPrefsStores(nullptr);
}


// The statistics windows kept open through a live capture (the history charts, the size chart,
// the node and protocol documents) against tcpdump on the same link, when the capture stops while
// its last frames (the last echo and its reply) are stored but not yet handed to the statistics:
// the stop takes them into the count and the history charts' first tick after the stop, which
// feeds them the stored packets again, comes before the poll that hands the frames over. Each
// frame is counted once all the same, and each chart holds what one opened after the stop holds.
TEST(StatsTshark, StatisticsKeptOpenThroughAStopCountTheLastFramesOnce) {
  if (RunQuietly("command -v tcpdump") != 0) GTEST_SKIP() << "tcpdump missing";
  zw::test::VethHosts hosts("zwhk");
  if (!hosts.Ok()) GTEST_SKIP() << "no network namespaces here";
  const std::string a = "10.69.0.1", b = "10.69.0.2";
  ASSERT_TRUE(hosts.AddAddresses(a, b));
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  zw::test::TestFolder folder;
  VanedForCapture vaned(hosts, folder, hosts.captureIf);
  ASSERT_TRUE(vaned.Up()) << "vaned did not come up";
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string ping = "ip netns exec " + hosts.capture + " ping -q -n ";
  const auto pcap = folder.path() / "kept.pcap";
  // The packets of each sample, the open one last.
  auto binsOf = [](const THistoryStats& history) {
    std::vector<std::uint64_t> bins;
    for (std::uint32_t i = 0; i < history.CompletedSamples(); ++i) bins.push_back(history.SampleAt(i).packets);
    bins.push_back(history.OpenSample().packets);
    return bins;
  };
  auto sum = [](const std::vector<std::uint64_t>& v) { return std::accumulate(v.begin(), v.end(), std::uint64_t(0)); };
  {
    FiltDoc filters;
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    doc.OpenAdapter();
    ASSERT_NE(doc.Board(), nullptr) << vaned.FirstShown();
    doc.ResetBuffer(true);
    HistoryCharts kept(&doc, [&doc] { return doc.IsCapturing(); });
    TSizeStats sizes(&doc, SizeClassesFor(Medium::Ethernet));
    TNodeStatsDoc nodes;
    TProtoStatsDoc protocols;
    nodes.JoinChain(&doc);
    protocols.JoinChain(&doc);
    doc.StartCapture(false);
    for (int i = 0; i < 2000 && doc.CaptureStartPending(); ++i) {
      doc.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(doc.IsCapturing());
    ASSERT_FALSE(doc.CaptureStartPending()) << "the capture did not start";
    // A first echo shows the capture receiving; tcpdump listens from then on.
    for (int i = 0; i < 20 && doc.Buffer().PacketCount() == 0; ++i) {
      RunQuietly(ping + "-c 1 -W 1 " + b);
      PollWithTimers(doc, kept, std::chrono::milliseconds(100));
    }
    ASSERT_GT(doc.Buffer().PacketCount(), 0u) << "nothing captured";
    // A quiet stretch: the charts' clock closes the samples it kept quiet.
    PollWithTimers(doc, kept, std::chrono::milliseconds(2600));
    const std::uint64_t warmUp = doc.Buffer().PacketCount();
    zw::test::TcpdumpInNamespace tcpdump(hosts.capture, hosts.captureIf, pcap.string());
    ASSERT_TRUE(tcpdump.Ready());
    // Echoes while the window polls and the charts' timers tick.
    std::atomic<bool> pinged = false;
    std::thread pinger([&] {
      RunQuietly(ping + "-c 3 -i 0.3 " + b);
      pinged = true;
    });
    while (!pinged) PollWithTimers(doc, kept, std::chrono::milliseconds(100));
    pinger.join();
    PollWithTimers(doc, kept, std::chrono::milliseconds(300));
    ASSERT_EQ(doc.DispatchedCount(), doc.Buffer().PacketCount());
    // The last echo and its reply are stored while no poll runs; the capture stops.
    const std::uint64_t before = doc.Buffer().PacketCount();
    RunQuietly(ping + "-c 1 " + b);
    for (int i = 0; i < 2000 && doc.Buffer().PacketCount() < before + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(doc.Buffer().PacketCount(), before + 2);
    doc.StopCapture();
    ASSERT_LT(doc.DispatchedCount(), doc.GetPacketCount()) << "the last frames are held from the statistics";
    kept.Tick();  // the first tick after the stop: the stored packets fed again
    doc.Poll();   // the held frames handed over
    kept.Tick();
    sizes.UpdateChart();
    tcpdump.Stop();

    std::string error;
    const auto trace = zw::ReadTrace(pcap, error);
    ASSERT_TRUE(trace) << error;
    const std::uint64_t stored = doc.GetPacketCount();
    ASSERT_EQ(stored - warmUp, trace->frames.size()) << "the capture and tcpdump saw different frames";
    std::uint64_t sized = 0;
    for (int c = 0; c < 7; ++c) sized += sizes.CountOf(c);
    EXPECT_EQ(sized, stored);
    EXPECT_EQ(nodes.GetPacketCount(), stored);
    EXPECT_EQ(protocols.GetPacketCount(), stored);

    // The same windows opened now.
    HistoryCharts reopened(&doc, [&doc] { return doc.IsCapturing(); });
    for (int i = 0; i < 10 && doc.FirstPending() != nullptr; ++i) doc.Poll();
    reopened.Tick();
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(kSeconds[k]);
      EXPECT_EQ(sum(binsOf(*kept.histories[k])), stored);
      EXPECT_EQ(binsOf(*kept.histories[k]), binsOf(*reopened.histories[k]));
      EXPECT_EQ(kept.histories[k]->SaveText(StatsSeparator::Tab, std::tm{}),
                reopened.histories[k]->SaveText(StatsSeparator::Tab, std::tm{}));
    }
  }
  vaned.Finish();
  SetPrefsStores(nullptr);
}

}  // namespace
}  // namespace zx::test
