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
#include "platform/Checksums.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace zx;

// A 64-byte frame (60 held) of one of a few kinds, varied by i. The frames are well formed (IPv4
// lengths and header checksum, TCP data offset, sequence numbers that advance in each of the
// 2,048 TCP conversations, an ARP request, IPv6 with no next header), as on a real network:
// tshark analyses each TCP conversation as a whole, and on malformed frames that all fell into a
// few conversations of zero-length segments at sequence number 0 its analysis took over eight
// minutes for 1,000,000 frames. The selection itself reads only offsets 12-13, 23 and 26-29.
std::vector<std::uint8_t> MakeFrame(std::uint32_t i) {
  std::vector<std::uint8_t> f(60, 0);
  for (int b = 0; b < 6; ++b) f[static_cast<std::size_t>(b)] = 0x02;
  for (int b = 6; b < 12; ++b) f[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (b & 3));
  const auto put16 = [&f](std::size_t at, std::uint32_t value) {
    f[at] = static_cast<std::uint8_t>(value >> 8);
    f[at + 1] = static_cast<std::uint8_t>(value);
  };
  switch (i % 5) {
    case 0:
    case 1:
    case 2: {  // IPv4, TCP or UDP, from 10.0.0.(i % 4) to 10.0.0.9
      f[12] = 0x08;
      f[13] = 0x00;
      f[14] = 0x45;
      put16(16, 46);  // total length
      put16(18, i);   // identification
      f[22] = 64;     // time to live
      f[23] = i % 5 == 2 ? 17 : 6;
      f[26] = 10;
      f[29] = static_cast<std::uint8_t>(i % 4);
      f[30] = 10;
      f[33] = 9;
      put16(24, zw::InternetChecksum(zw::ByteView(f.data() + 14, 20), true));
      // Source port 1024-1279: frame i + 1280 is the next one of the same conversation.
      const std::uint32_t sourcePort = 1024 + (i / 5) % 256;
      put16(34, sourcePort);
      if (i % 5 == 2) {
        put16(36, 53);
        put16(38, 26);  // UDP length
      } else {
        put16(36, 80);
        const std::uint32_t sequence = 1 + (i / 1280) * 6;  // six bytes of data each
        for (int b = 0; b < 4; ++b) f[static_cast<std::size_t>(38 + b)] = static_cast<std::uint8_t>(sequence >> (24 - 8 * b));
        f[45] = 1;     // acknowledgement 1
        f[46] = 0x50;  // data offset 5
        f[47] = 0x10;  // ACK
        put16(48, 8192);
      }
      break;
    }
    case 3:  // an ARP request
      f[12] = 0x08;
      f[13] = 0x06;
      put16(14, 1);
      put16(16, 0x0800);
      f[18] = 6;
      f[19] = 4;
      put16(20, 1);
      break;
    default:  // IPv6 with no next header
      f[12] = 0x86;
      f[13] = 0xdd;
      f[14] = 0x60;
      f[20] = 59;
      f[21] = 64;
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
