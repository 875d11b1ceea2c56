// The capture document's poll after a capture or a file load: 100,000 new packets in the buffer
// handed in one poll to three processors (as the statistics windows and the summary would be)
// besides the document's own. Counters: "packets_per_s" and "allocs_per_packet" (heap
// allocations inside the poll, which must be 0; the global operator new of this program counts
// them). The buffer is refilled outside the measured time before every poll.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"
#include "platform/testing/CountingNew.h"

namespace {

// A processor that does a little work per packet: counts it and sums a word of it.
class CountingProc : public zx::PktProc {
 public:
  explicit CountingProc(zx::PktProcMgr* manager) : PktProc(manager) {}
  void ProcessPacket(zx::Packet& packet) override {
    ++packets;
    bytes += packet.Record().length;
  }
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
};

void Fill(zx::zxCapDoc& doc, std::uint32_t count) {
  doc.ResetBuffer(true);
  std::vector<std::uint8_t> bytes(128, 0x5A);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    zx::PacketRecord header{};
    header.length = static_cast<std::uint16_t>(64 + i % 64);
    if (!doc.Buffer().AppendLoaded(header, {bytes.data(), header.length})) break;
    total += header.length;
  }
  doc.AddLoaded(doc.Buffer().PacketCount(), total, total);
}

void BM_PollDispatch(benchmark::State& state) {
  zx::SetPrefsStores(zw::SettingsStore::InMemory());
  zx::InitPrefs(zx::EthernetEdition());
  zx::PutPrefInt("Capture", "BufferSize", 32 * 1024);  // room for 100,000 records
  const auto count = static_cast<std::uint32_t>(state.range(0));
  zx::NullCaptureDocUi ui;
  zx::zxCapDoc doc(nullptr, ui);
  CountingProc a(&doc), b(&doc), c(&doc);
  // Every processor caught up and fed by dispatch.
  for (int i = 0; i < 8 && doc.FirstPending(); ++i) doc.Poll();

  std::uint64_t packets = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(doc, count);
    const std::size_t before = zw::testing::allocationsAll.load();
    state.ResumeTiming();
    doc.Poll();
    state.PauseTiming();
    allocations += zw::testing::allocationsAll.load() - before;
    packets += doc.DispatchedCount();
    state.ResumeTiming();
  }
  if (a.packets != b.packets || b.packets != c.packets || packets == 0) state.SkipWithError("packets were lost");
  state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["allocs_per_packet"] = static_cast<double>(allocations) / static_cast<double>(packets ? packets : 1);
}
BENCHMARK(BM_PollDispatch)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
