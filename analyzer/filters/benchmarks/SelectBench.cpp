// Selecting packets by a set of filters, beside tshark -Y with the same conditions over the same
// packets.
//
// - BM_SelectByFilters/N: the select window's run (PacketSelection) over N records laid out as in
//   the capture buffer, with three filters marked for selection: IPv4 carrying TCP, ARP, and
//   IPv4 with source 10.0.0.1 (each written as byte comparisons at fixed offsets).
// - BM_TsharkSelect/N: `tshark -n -Y <the same three conditions as frame byte tests>` over the
//   same N frames written to a pcap file, timed as a whole (start-up included; the /1000 run
//   shows how much of it is start-up).
// Counter "per_packet": seconds per packet. The goal: ours at least 10x faster at 1,000,000.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "analyzer/base/Prefs.h"
#include "platform/testing/TsharkRun.h"
#include "analyzer/filters/PacketSelect.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace zx;

// A 64-byte frame (60 held) of one of a few kinds, varied by i.
std::vector<std::uint8_t> MakeFrame(std::uint32_t i) {
  std::vector<std::uint8_t> f(60, 0);
  for (int b = 0; b < 6; ++b) f[static_cast<std::size_t>(b)] = 0x02;
  for (int b = 6; b < 12; ++b) f[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (b & 3));
  switch (i % 5) {
    case 0:
    case 1:
    case 2:  // IPv4, TCP or UDP, from 10.0.0.(i % 4)
      f[12] = 0x08;
      f[13] = 0x00;
      f[14] = 0x45;
      f[23] = i % 5 == 2 ? 17 : 6;
      f[26] = 10;
      f[29] = static_cast<std::uint8_t>(i % 4);
      f[30] = 10;
      f[33] = 9;
      break;
    case 3:  // ARP
      f[12] = 0x08;
      f[13] = 0x06;
      break;
    default:  // IPv6
      f[12] = 0x86;
      f[13] = 0xdd;
      break;
  }
  return f;
}

struct Fixture {
  std::vector<std::uint8_t> block;
  std::vector<std::uint32_t> offsets;
  std::unique_ptr<FiltDoc> doc;
  zw::test::TestFolder folder;

  explicit Fixture(std::uint32_t n) {
    SetPrefsStores(zw::SettingsStore::InMemory());
    block.reserve(static_cast<std::size_t>(n) * 76);
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto frame = MakeFrame(i);
      PacketRecord h{};
      h.length = 64;
      h.sliceLength = 60;
      offsets.push_back(static_cast<std::uint32_t>(block.size()));
      block.insert(block.end(), reinterpret_cast<const std::uint8_t*>(&h),
                   reinterpret_cast<const std::uint8_t*>(&h) + sizeof h);
      block.insert(block.end(), frame.begin(), frame.end());
    }
    doc = std::make_unique<FiltDoc>();
    auto add = [this](const char* name, std::vector<OFilter> terms) {
      auto f = std::make_unique<Filter>(name);
      f->useOffset = true;
      f->offsetTerms = std::move(terms);
      f->selected = true;
      doc->AddFilter(std::move(f));
    };
    add("tcp", {{"", 12, 0x08, 0xFF, true}, {"", 13, 0x00, 0xFF, true}, {"", 23, 6, 0xFF, true}});
    add("arp", {{"", 12, 0x08, 0xFF, true}, {"", 13, 0x06, 0xFF, true}});
    add("host", {{"", 12, 0x08, 0xFF, true}, {"", 13, 0x00, 0xFF, true}, {"", 26, 10, 0xFF, true},
                 {"", 27, 0, 0xFF, true}, {"", 28, 0, 0xFF, true}, {"", 29, 1, 0xFF, true}});
  }
  ~Fixture() {
    doc.reset();
    SetPrefsStores(nullptr);
  }
  const PacketRecord* Record(std::uint32_t row) const {
    return reinterpret_cast<const PacketRecord*>(block.data() + offsets[row]);
  }
};

constexpr const char* kTsharkFilter =
    "(frame[12:2] == 08:00 && frame[23] == 06) || frame[12:2] == 08:06 || "
    "(frame[12:2] == 08:00 && frame[26:4] == 0a:00:00:01)";

void BM_SelectByFilters(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  Fixture fx(n);
  std::size_t selected = 0;
  for (auto _ : state) {
    SelectCriteria c;
    PacketSelection run(c, *fx.doc, n, [&fx](std::uint32_t row) { return fx.Record(row); });
    run.RunAll();
    selected = 0;
    for (const RowRange& r : run.Selected()) selected += static_cast<std::size_t>(r.last - r.first + 1);
    benchmark::DoNotOptimize(selected);
  }
  state.counters["per_packet"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_SelectByFilters)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TsharkSelect(benchmark::State& state) {
  if (!bench::HaveTshark()) {
    state.SkipWithError("tshark is not installed");
    return;
  }
  const auto n = static_cast<std::uint32_t>(state.range(0));
  zw::test::TestFolder folder;
  zw::Trace trace;
  trace.linkType = zw::kLinkTypeEthernet;
  for (std::uint32_t i = 0; i < n; ++i) {
    zw::TraceFrame f;
    f.timeNs = static_cast<std::uint64_t>(i) * 1000;
    f.originalLength = 64;
    f.bytes = MakeFrame(i);
    trace.frames.push_back(std::move(f));
  }
  const auto file = folder.path() / "select.pcap";
  if (!bench::WriteFile(file, zw::WritePcap(trace))) {
    state.SkipWithError("cannot write the pcap file");
    return;
  }
  trace.frames.clear();
  for (auto _ : state) {
    const auto seconds = bench::TimeTshark(file, {"-n", "-Y", kTsharkFilter});
    if (!seconds) {
      state.SkipWithError("tshark failed");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.counters["per_packet"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_TsharkSelect)->Arg(1000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
