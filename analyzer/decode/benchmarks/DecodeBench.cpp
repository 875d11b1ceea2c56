// Decoding a packet with the shipped scripts, side by side with tshark's verbose dissection of
// the same frames in the same run.
//
// Frames: the protocol tree's Ethernet fixture and the decode fixture (real IPv4/IPv6 sessions,
// DNS, NetBIOS, IGMP, ICMP, text protocols, plus crafted IPX, AppleTalk, DECnet and 802.2
// frames), stored as the receive path stores them. The engine runs over a temporary program
// folder holding the shipped scripts (data/decodes) and the shipped name file as the global name
// table, as the analyzer does.
//
// - BM_DecodeRich: the decode window's text ("Ether Main", rich text with prologue), decoded
//   into one DecodedPacket kept for the run, as a window keeps one.
// - BM_DecodePlain: the plug-ins' text (plain, no prologue), the same way.
// - BM_TsharkV: `tshark -n -V` per packet: the frames written N times to a pcap file and once to
//   another; (time of the big run - time of the one-frame run) / (N - 1), so tshark's start-up
//   is not counted. N is ZW_BENCH_TSHARK_FRAMES (default 200,000: with
//   fewer, the start-up left over after the subtraction outweighs the packets, and one run could
//   be far off the next).
// ZW_BENCH_DECODE_PACKETS (see below) fixes the number of packets decoded.
// Counters: "per_packet" (time per packet), "allocs_per_packet" (heap allocations per decoded
// packet, 0 once the text's storage has grown to the longest packet) and, in the decode
// benchmarks, "ratio_vs_tshark" = tshark's time per packet / ours (the target is 5 or more). Without tshark the tshark benchmark is skipped and the ratio left
// out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/tests/ScriptFolder.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TsharkRun.h"
#include "platform/testing/CountingNew.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// The source tree, found from this file's own path (the build passes absolute paths).
fs::path SourceRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path(); }

// The engine over the shipped scripts and names, set up once for the whole run.
struct Engine {
  zw::test::TestFolder folder;
  zw::RecordingMessageSink sink;
  zx::NmTab names;
  std::vector<zw::TraceFrame> traceFrames;
  std::vector<std::vector<std::uint8_t>> records;  // header + held bytes
  std::string error;

  Engine() {
    setenv("TZ", "UTC0", 1);
    tzset();
    const fs::path program = zx::test::UseDecodeScripts(folder.path(), SourceRoot() / "data" / "decodes");
    fs::create_directories(program / "CONFIG");
    zx::SetPrefsStores(zw::SettingsStore::InMemory());
    zx::SetMessageOwner(&sink, "ZX");
    zx::ResetDecodeEngineForTests();
    const fs::path nameFile = SourceRoot() / "data" / "config" / "ZX.NAM";
    if (fs::exists(nameFile)) names.Open(nameFile);
    zx::SetGlobalNameTable(&names);
    zx::InitTaxons();

    for (const fs::path& file : {SourceRoot() / "analyzer/base/tests/data/prototree/ethernet.pcap",
                                 SourceRoot() / "analyzer/decode/tests/data/golden/decode.pcap"}) {
      auto trace = zw::ReadTrace(file, error);
      if (!trace) return;
      for (zw::TraceFrame& f : trace->frames) traceFrames.push_back(std::move(f));
    }
    for (const zw::TraceFrame& f : traceFrames) {
      // As received: the check sequence counted and held as zeros, the 802.3 flag, the tree id.
      std::vector<std::uint8_t> held = f.bytes;
      held.resize(held.size() + 4, 0);
      zx::PacketRecord header{};
      header.length = static_cast<std::uint16_t>(held.size());
      header.flags = held.size() >= 14 && (held[12] << 8 | held[13]) <= 1500 ? zx::PacketRecord::kFlagIeee8023 : 0;
      const zx::TaxonId id = zx::GetPacketTaxonId(held.data(), held.size());
      header.protocol = id < 10 ? zx::TaxonId{0} : id;
      header.timestamp = f.timeNs / 1000 + static_cast<std::uint64_t>(zx::kSeconds1904To1970) * 1'000'000u;
      std::vector<std::uint8_t> record(zx::RecordFootprint(held.size()));
      std::memcpy(record.data(), &header, sizeof header);
      std::memcpy(record.data() + sizeof header, held.data(), held.size());
      records.push_back(std::move(record));
    }
    if (records.empty()) error = "no frames";
  }
  const zx::PacketRecord& Record(std::size_t i) const {
    return *reinterpret_cast<const zx::PacketRecord*>(records[i].data());
  }
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// --- tshark ---------------------------------------------------------------------------------------

using zx::bench::HaveTshark;
using zx::bench::WriteFile;

// tshark's seconds per packet, measured once per run; nothing without tshark.
std::optional<double> TsharkSecondsPerPacket() {
  static const std::optional<double> perPacket = []() -> std::optional<double> {
    Engine& engine = TheEngine();
    if (!HaveTshark() || !engine.error.empty()) return std::nullopt;
    long n = 200000;
    if (const char* v = std::getenv("ZW_BENCH_TSHARK_FRAMES")) n = std::max(2L, std::strtol(v, nullptr, 10));
    zw::Trace big, one;
    big.linkType = one.linkType = zw::kLinkTypeEthernet;
    for (long i = 0; i < n; ++i) {
      zw::TraceFrame f = engine.traceFrames[static_cast<std::size_t>(i) % engine.traceFrames.size()];
      f.timeNs = static_cast<std::uint64_t>(i) * 1000;
      big.frames.push_back(std::move(f));
    }
    one.frames.push_back(big.frames.front());
    const fs::path bigFile = engine.folder.path() / "big.pcap", oneFile = engine.folder.path() / "one.pcap";
    if (!WriteFile(bigFile, zw::WritePcap(big)) || !WriteFile(oneFile, zw::WritePcap(one))) return std::nullopt;
    // The fastest of three runs of each, so that a run slowed by the machine's other work counts
    // on neither side.
    double bestBig = 0, bestOne = 0;
    for (int run = 0; run < 3; ++run) {
      const auto tBig = zx::bench::TimeTshark(bigFile, {"-n", "-V"}), tOne = zx::bench::TimeTshark(oneFile, {"-n", "-V"});
      if (!tBig || !tOne) return std::nullopt;
      bestBig = run == 0 ? *tBig : std::min(bestBig, *tBig);
      bestOne = run == 0 ? *tOne : std::min(bestOne, *tOne);
    }
    if (bestBig <= bestOne) return std::nullopt;
    return (bestBig - bestOne) / static_cast<double>(n - 1);
  }();
  return perPacket;
}

// --- The benchmarks --------------------------------------------------------------------------------

void Decode(benchmark::State& state, bool rtf) {
  Engine& engine = TheEngine();
  if (!engine.error.empty()) {
    state.SkipWithError(engine.error.c_str());
    return;
  }
  const std::optional<double> tshark = TsharkSecondsPerPacket();  // before the timed loop
  std::size_t next = 0;
  std::size_t bytes = 0;
  zx::DecodedPacket decoded;
  const std::size_t allocsBefore = zw::testing::allocationsAll.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    zx::Packet packet(engine.Record(next), static_cast<std::int32_t>(next), zx::kFilterMatchAny, std::uint16_t{0});
    decoded.Redo(packet, "Ether Main", rtf, rtf);
    bytes += decoded.Text().size();
    benchmark::DoNotOptimize(decoded.Text().data());
    if (++next == engine.records.size()) next = 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto packets = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["per_packet"] = benchmark::Counter(packets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_packet"] =
      static_cast<double>(zw::testing::allocationsAll.load() - allocsBefore) / std::max(1.0, packets);
  state.counters["text_bytes_per_packet"] = static_cast<double>(bytes) / std::max(1.0, packets);
  if (tshark && seconds > 0 && packets > 0) state.counters["ratio_vs_tshark"] = *tshark / (seconds / packets);
}

void BM_DecodeRich(benchmark::State& state) { Decode(state, true); }
void BM_DecodePlain(benchmark::State& state) { Decode(state, false); }

void BM_TsharkV(benchmark::State& state) { zx::bench::ReportTsharkPerPacket(state, [] { return TsharkSecondsPerPacket(); }); }

BENCHMARK(BM_TsharkV)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// ZW_BENCH_DECODE_PACKETS=N decodes exactly N packets in one run of each decode benchmark, so
// that an instruction count (valgrind --tool=callgrind) over a whole number of rounds of the
// frames is the same from run to run.
const bool kDecodeRegistered = [] {
  long packets = 0;
  if (const char* v = std::getenv("ZW_BENCH_DECODE_PACKETS")) packets = std::strtol(v, nullptr, 10);
  for (auto* b : {benchmark::RegisterBenchmark("BM_DecodeRich", BM_DecodeRich),
                  benchmark::RegisterBenchmark("BM_DecodePlain", BM_DecodePlain)}) {
    b->Unit(benchmark::kMicrosecond);
    if (packets > 0) b->Iterations(packets);
  }
  return true;
}();

}  // namespace
