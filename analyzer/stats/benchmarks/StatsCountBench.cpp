// Node and protocol counting per packet, as the capture document's chain runs it, side by side
// with tshark's conversation, endpoint, protocol-hierarchy and interval statistics over the same
// frames (100 us apart, so the history chart closes a 1-second sample every 10,000 frames).
//
// - BM_TsharkConvPhs: `tshark -q -z conv,eth -z endpoints,eth -z io,phs -z io,stat,1 -r file`
//   over ZW_BENCH_STATS_PACKETS frames (default 1,000,000) minus the same over one frame
//   (start-up), per packet.
// - BM_NodeAndProtocolCounting: both documents fed every packet of a buffer of the same frames
//   (200 hosts talking IPv4, ARP, 802.2 and SNAP frames); counter "ratio_vs_tshark" is tshark's
//   time per packet over ours (the goal is 10 or more).
// - BM_StatisticsPass/n: the whole statistics pass that tshark's four reports stand for: node and
//   protocol documents, the size chart's classes and the history chart's 1-second samples (on a
//   recording chart), over n of the same frames; "ratio_vs_tshark" as above. The time per packet
//   stays flat as n grows.
// - BM_AddressFlood/n: every frame from another station address (a MAC flood) into the node
//   document; the time per packet stays flat as n grows when the table hashes the whole value.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/HistoryStats.h"
#include "analyzer/stats/SizeStats.h"
#include "analyzer/stats/StatDoc.h"
#include "charts/RecordingChart.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::size_t PacketCount() {
  const char* n = std::getenv("ZW_BENCH_STATS_PACKETS");
  return n != nullptr && std::atol(n) > 0 ? static_cast<std::size_t>(std::atol(n)) : 1'000'000;
}

constexpr std::uint64_t kSpacingUs = 100;  // between frames

Bytes Frame(std::size_t i) {
  Bytes f(64, 0);
  const auto host = static_cast<std::uint8_t>(i % 200), peer = static_cast<std::uint8_t>((i / 200) % 200);
  const std::uint8_t dst[6] = {0x02, 0, 0, 0, 1, peer}, src[6] = {0x02, 0, 0, 0, 1, host};
  std::memcpy(f.data(), dst, 6);
  std::memcpy(f.data() + 6, src, 6);
  switch (i % 10) {
    case 7:  // ARP
      f[12] = 0x08, f[13] = 0x06;
      break;
    case 8:  // 802.2 NetBIOS
      f[12] = 0, f[13] = 46, f[14] = 0xF0, f[15] = 0xF0, f[16] = 0x03;
      break;
    case 9:  // SNAP
      f[12] = 0, f[13] = 46, f[14] = 0xAA, f[15] = 0xAA, f[16] = 0x03, f[19] = 0x00, f[20] = 0x80, f[21] = 0xF3;
      break;
    default: {  // IPv4 UDP between the two hosts
      f[12] = 0x08, f[13] = 0x00;
      const std::uint8_t ip[] = {0x45, 0, 0, 46, 0, 0, 0, 0, 64, 17, 0, 0, 10, 0, 0, host, 10, 0, 0, peer};
      std::memcpy(f.data() + 14, ip, sizeof ip);
      f[35] = 53, f[37] = 53;
    }
  }
  return f;
}

// Records laid out as in the capture buffer (header, bytes, even length).
class Buffer : public zx::PktProcMgr {
 public:
  void Add(const Bytes& frame) {
    zx::PacketRecord r{};
    r.timestamp = (std::uint64_t(3'900'000'000) * 1'000'000) + offsets_.size() * kSpacingUs;
    r.length = static_cast<std::uint16_t>(frame.size() + 4);
    r.sliceLength = static_cast<std::uint16_t>(frame.size());
    std::uint16_t word = static_cast<std::uint16_t>(frame[12] << 8 | frame[13]);
    if (word <= 1500) r.flags |= zx::PacketRecord::kFlagIeee8023;
    r.protocol = zx::GetPacketTaxonId(frame.data(), frame.size());
    offsets_.push_back(data_.size());
    data_.insert(data_.end(), reinterpret_cast<const std::uint8_t*>(&r), reinterpret_cast<const std::uint8_t*>(&r) + sizeof r);
    data_.insert(data_.end(), frame.begin(), frame.end());
    if (data_.size() & 1) data_.push_back(0);
  }
  const zx::PacketRecord* GetRecord(std::uint32_t index) override {
    return index < offsets_.size() ? reinterpret_cast<const zx::PacketRecord*>(data_.data() + offsets_[index]) : nullptr;
  }
  std::uint32_t GetPacketCount() override { return static_cast<std::uint32_t>(offsets_.size()); }
  void FeedAll() {
    for (std::uint32_t i = 0; i < offsets_.size(); ++i) {
      zx::Packet packet(*GetRecord(i), static_cast<std::int32_t>(i), zx::kFilterMatchAny, zx::kSummaryNotAsked);
      DispatchPacket(packet);
    }
  }

 private:
  Bytes data_;
  std::vector<std::size_t> offsets_;
};

void World() {
  static bool done = [] {
    zx::SetPrefsStores(zw::SettingsStore::InMemory());
    zx::InitPrefs(zx::EthernetEdition());
    zx::InitTaxons();
    return true;
  }();
  (void)done;
}

double tsharkPerPacket = 0;

std::optional<double> TimeTshark(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char a0[] = "tshark", a1[] = "-q", a2[] = "-z", a3[] = "conv,eth", a4[] = "-z", a5[] = "endpoints,eth", a6[] = "-z",
       a7[] = "io,phs", a8[] = "-z", a9[] = "io,stat,1", a10[] = "-r";
  char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, path.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "tshark", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path WritePcap(std::size_t count, const std::string& name) {
  zw::Trace trace;
  trace.linkType = 1;
  for (std::size_t i = 0; i < count; ++i) {
    zw::TraceFrame f;
    f.timeNs = 1'700'000'000'000'000'000ull + i * kSpacingUs * 1000;
    f.bytes = Frame(i);
    f.originalLength = static_cast<std::uint32_t>(f.bytes.size());
    trace.frames.push_back(std::move(f));
  }
  const fs::path path = fs::temp_directory_path() / (name + std::to_string(::getpid()) + ".pcap");
  const Bytes bytes = zw::WritePcap(trace);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void BM_TsharkConvPhs(benchmark::State& state) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
    state.SkipWithError("tshark is not installed");
    return;
  }
  const std::size_t n = PacketCount();
  const fs::path big = WritePcap(n, "zw-stats-big-"), one = WritePcap(1, "zw-stats-one-");
  for (auto _ : state) {
    const auto b = TimeTshark(big), o = TimeTshark(one);
    if (!b || !o) {
      state.SkipWithError("tshark failed");
      break;
    }
    tsharkPerPacket = (*b - *o) / static_cast<double>(n > 1 ? n - 1 : 1);
    state.SetIterationTime(*b - *o);
  }
  state.counters["per_packet_ns"] = tsharkPerPacket * 1e9;
  fs::remove(big);
  fs::remove(one);
}
BENCHMARK(BM_TsharkConvPhs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NodeAndProtocolCounting(benchmark::State& state) {
  World();
  const std::size_t n = PacketCount();
  Buffer buffer;
  for (std::size_t i = 0; i < n; ++i) buffer.Add(Frame(i));
  zx::TNodeStatsDoc nodes;
  zx::TProtoStatsDoc protocols;
  nodes.JoinChain(&buffer);
  protocols.JoinChain(&buffer);
  while (buffer.FirstPending() != nullptr) buffer.CatchUp();  // nothing stored in them yet: both active
  double seconds = 0;
  for (auto _ : state) {
    nodes.Reset(true);
    protocols.Reset(true);
    const auto start = std::chrono::steady_clock::now();
    buffer.FeedAll();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(nodes.GetItemCount());
  }
  const double perPacket = seconds / static_cast<double>(state.iterations()) / static_cast<double>(n);
  state.counters["per_packet_ns"] = perPacket * 1e9;
  state.counters["nodes"] = nodes.GetItemCount();
  state.counters["protocols"] = protocols.GetItemCount();
  if (tsharkPerPacket > 0) state.counters["ratio_vs_tshark"] = tsharkPerPacket / perPacket;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_NodeAndProtocolCounting)->Unit(benchmark::kMillisecond);

void BM_StatisticsPass(benchmark::State& state) {
  World();
  const auto n = static_cast<std::size_t>(state.range(0));
  Buffer buffer;
  for (std::size_t i = 0; i < n; ++i) buffer.Add(Frame(i));
  zx::TNodeStatsDoc nodes;
  zx::TProtoStatsDoc protocols;
  zx::TSizeStats sizes(&buffer, zx::SizeClassesFor(zx::Medium::Ethernet));
  zx::THistoryStats history(&buffer, zx::EthernetEdition(), {});
  zw::RecordingChartFactory charts;
  const auto sizeChart = charts.Create(0x20000105, 0, 0, 300, 400);
  const auto historyChart = charts.Create(0x20000102, 0, 29, 300, 400);
  sizes.AttachChart(*sizeChart, zx::SizeChartSettings{});
  zx::HistoryChartSettings period;
  period.samplePeriod = 0;  // 1 s
  history.AttachChart(*historyChart, period);
  nodes.JoinChain(&buffer);
  protocols.JoinChain(&buffer);
  // Caught up before any packet is fed: every processor active.
  while (buffer.FirstPending() != nullptr) buffer.CatchUp();
  charts.ClearCalls();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    nodes.Reset(true);
    protocols.Reset(true);
    sizes.Reset(true);
    history.Reset(true);
    charts.ClearCalls();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    buffer.FeedAll();
    history.TimerTick();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(nodes.GetItemCount());
  }
  history.DetachChart();
  sizes.DetachChart();
  const double perPacket = seconds / static_cast<double>(state.iterations()) / static_cast<double>(n);
  state.counters["per_packet_ns"] = perPacket * 1e9;
  state.counters["samples"] = history.CompletedSamples();
  if (tsharkPerPacket > 0) state.counters["ratio_vs_tshark"] = tsharkPerPacket / perPacket;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_StatisticsPass)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_AddressFlood(benchmark::State& state) {
  World();
  const auto n = static_cast<std::size_t>(state.range(0));
  Buffer buffer;
  for (std::size_t i = 0; i < n; ++i) {
    Bytes f(60, 0);
    const std::uint8_t src[6] = {0x02, static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                                 static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0x11};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x12, f[13] = 0x34;
    buffer.Add(f);
  }
  zx::TNodeStatsDoc nodes;
  nodes.JoinChain(&buffer);
  while (buffer.FirstPending() != nullptr) buffer.CatchUp();
  for (auto _ : state) {
    nodes.Reset(true);
    buffer.FeedAll();
  }
  state.counters["per_packet"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddressFlood)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
