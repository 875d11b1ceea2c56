// The analysis plug-ins' cost per packet, side by side with `tshark -q -z expert` over the same
// packets in the same run.
//
// Every plug-in of the plug-in list (built libraries from the program's PLUGINS folder) is copied
// into a plug-in folder and loaded together with the others by the real plug-in manager over a
// test capture document, every one enabled with "Display details in packet list". The packets are a real mix: the
// protocol tree's Ethernet fixture and the decode fixture (live IPv4/IPv6 sessions, DNS, ICMP,
// ARP, text protocols, plus crafted IPX, AppleTalk and DECnet frames), stored as capture stores
// them.
//
// - BM_PlugInsPacket: one packet through the manager's packet processor (message 3 to every
//   plug-in), as during a capture or a load.
// - BM_PlugInsText: the packet list's plug-in column for one packet, asking every plug-in in turn
//   (message 4, no cache), as a first paint does.
// - BM_TsharkExpert: `tshark -q -z expert` per packet: the frames written N times to one pcap and
//   once to another; (time of the big run - time of the one-frame run) / (N - 1), so tshark's
//   start-up is not counted. N is ZW_BENCH_TSHARK_FRAMES (default 300,000: with
//   fewer, the start-up left over after the subtraction outweighs the packets, and one run could
//   be far off the next).
// - BM_PlugInsLoad: the start-up's share of the plug-ins: a fresh manager loading the whole folder
//   (every file checked by its load check first), as the program does once at start.
// Counters: "per_packet" and, in the plug-in benchmarks, "ratio_vs_tshark" = tshark's time per
// packet / ours (the goal is 10 or more). Without tshark, its benchmark is skipped and the ratio
// left out.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkRun.h"


namespace {

namespace fs = std::filesystem;

// The plug-ins measured together: every one of the plug-in list, by library name.
constexpr const char* kPlugIns[] = {ZW_PLUGIN_LIBRARIES};

fs::path SourceRoot() { return ZW_SOURCE_DIR; }

struct Host {
  zw::test::TestFolder folder;
  zx::test::FakePluginDocument document;
  std::vector<zw::TraceFrame> frames;
  std::string error;

  Host() {
    if (!zx::InitTaxons()) {
      error = "no protocol tree";
      return;
    }
    for (const fs::path& file : {SourceRoot() / "analyzer/base/tests/data/prototree/ethernet.pcap",
                                 SourceRoot() / "analyzer/decode/tests/data/golden/decode.pcap"}) {
      auto trace = zw::ReadTrace(file, error);
      if (!trace) return;
      for (zw::TraceFrame& f : trace->frames) frames.push_back(std::move(f));
    }
    error.clear();
    const fs::path plugins = folder.path() / "PLUGINS";
    fs::create_directory(plugins);
    for (const std::string library : kPlugIns) {
      const fs::path built = fs::path(ZW_PLUGINS_DIR) / (library + ".so");
      if (!fs::exists(built)) {
        error = library + ".so is not built";
        return;
      }
      ::dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept loaded, as the program keeps Qt
      fs::copy_file(built, plugins / built.filename());
      ::chmod((plugins / built.filename()).c_str(), 0644);
    }
    zx::SetPrefsStores(zw::SettingsStore::Open(folder.path() / "user.cfg").store);
    for (const zw::TraceFrame& f : frames) {
      zx::PacketRecord header{};
      header.protocol = zx::GetPacketTaxonId(zw::ByteView(f.bytes.data(), f.bytes.size()));
      header.length = static_cast<std::uint16_t>(f.bytes.size());
      if (f.bytes.size() >= 14 && (f.bytes[12] << 8 | f.bytes[13]) <= 1500) header.flags = zx::PacketRecord::kFlagIeee8023;
      document.buffer.Append(header, f.bytes, zx::kFilterMatchAny);
    }
    zx::CreatePluginManager(plugins, document);
    if (zx::GetPluginCount() != std::size(kPlugIns)) error = "not every plug-in loaded";
    for (std::uint16_t i = 0; i < zx::GetPluginCount(); ++i) zx::GetPlugin(i)->actions = zx::PlugInActions::kDisplay;
    document.CatchUpAll();
  }
  zx::Packet PacketAt(std::uint32_t i, std::int32_t number) {
    return zx::Packet(*document.buffer.GetRecord(i), number, zx::kFilterMatchAny, zx::kSummaryNotAsked);
  }
};

Host& TheHost() {
  static Host host;
  return host;
}

// tshark's seconds per packet, measured once per run; nothing without tshark.
std::optional<double> TsharkSecondsPerPacket() {
  static const std::optional<double> perPacket = []() -> std::optional<double> {
    Host& host = TheHost();
    if (!zx::bench::HaveTshark() || !host.error.empty()) return std::nullopt;
    long n = 300000;
    if (const char* v = std::getenv("ZW_BENCH_TSHARK_FRAMES")) n = std::max(2L, std::strtol(v, nullptr, 10));
    zw::Trace big, one;
    big.linkType = one.linkType = zw::kLinkTypeEthernet;
    for (long i = 0; i < n; ++i) {
      zw::TraceFrame f = host.frames[static_cast<std::size_t>(i) % host.frames.size()];
      f.timeNs = static_cast<std::uint64_t>(i) * 1000;
      big.frames.push_back(std::move(f));
    }
    one.frames.push_back(big.frames.front());
    const fs::path bigFile = host.folder.path() / "big.pcap", oneFile = host.folder.path() / "one.pcap";
    for (const auto& [file, trace] : {std::pair{bigFile, &big}, std::pair{oneFile, &one}}) {
      if (!zx::bench::WriteFile(file, zw::WritePcap(*trace))) return std::nullopt;
    }
    // The fastest of three runs of each, so that a run slowed by other work counts on neither side.
    double bestBig = 0, bestOne = 0;
    for (int run = 0; run < 3; ++run) {
      const auto tBig = zx::bench::TimeTshark(bigFile, {"-q", "-z", "expert"});
      const auto tOne = zx::bench::TimeTshark(oneFile, {"-q", "-z", "expert"});
      if (!tBig || !tOne) return std::nullopt;
      bestBig = run == 0 ? *tBig : std::min(bestBig, *tBig);
      bestOne = run == 0 ? *tOne : std::min(bestOne, *tOne);
    }
    if (bestBig <= bestOne) return std::nullopt;
    return (bestBig - bestOne) / static_cast<double>(n - 1);
  }();
  return perPacket;
}

template <typename Step>
void PerPacket(benchmark::State& state, Step step) {
  Host& host = TheHost();
  if (!host.error.empty()) {
    state.SkipWithError(host.error.c_str());
    return;
  }
  const std::optional<double> tshark = TsharkSecondsPerPacket();  // before the timed loop
  const auto count = host.document.buffer.PacketCount();
  std::uint32_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    step(host, next);
    if (++next == count) next = 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto packets = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["per_packet"] = benchmark::Counter(packets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (tshark && seconds > 0 && packets > 0) state.counters["ratio_vs_tshark"] = *tshark / (seconds / packets);
}

void BM_PlugInsPacket(benchmark::State& state) {
  PerPacket(state, [](Host& host, std::uint32_t i) {
    zx::Packet packet = host.PacketAt(i, static_cast<std::int32_t>(i));
    zx::ThePluginManager()->ProcessPacket(packet);
  });
}

void BM_PlugInsText(benchmark::State& state) {
  PerPacket(state, [](Host& host, std::uint32_t i) {
    zx::Packet packet = host.PacketAt(i, -1);  // not cached: every plug-in is asked
    std::string text;
    zx::GetPluginPacketText(packet, text);
    benchmark::DoNotOptimize(text.data());
  });
}

void BM_PlugInsLoad(benchmark::State& state) {
  Host& host = TheHost();
  if (!host.error.empty()) {
    state.SkipWithError(host.error.c_str());
    return;
  }
  const fs::path plugins = host.folder.path() / "PLUGINS";
  for (auto _ : state) {
    zx::DestroyPluginManager();
    const auto start = std::chrono::steady_clock::now();
    zx::CreatePluginManager(plugins, host.document);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (zx::GetPluginCount() != std::size(kPlugIns)) {
      state.SkipWithError("not every plug-in loaded");
      break;
    }
  }
  // As the other benchmarks found it.
  for (std::uint16_t i = 0; i < zx::GetPluginCount(); ++i) zx::GetPlugin(i)->actions = zx::PlugInActions::kDisplay;
  host.document.CatchUpAll();
}

void BM_TsharkExpert(benchmark::State& state) { zx::bench::ReportTsharkPerPacket(state, [] { return TsharkSecondsPerPacket(); }); }

BENCHMARK(BM_TsharkExpert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlugInsPacket)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PlugInsText)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PlugInsLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
