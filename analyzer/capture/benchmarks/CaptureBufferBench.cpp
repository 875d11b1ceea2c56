// Appending realistic frames (64 to 1518 bytes) to the capture buffer, as the receive path does
// once per frame: frames per second and heap allocations per frame (which must be 0). The
// global operator new of this program counts allocations while a benchmark loop runs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "platform/testing/CountingNew.h"


namespace {

// Frame lengths with the usual two peaks (small acknowledgements and full-size data) between them.
std::vector<std::uint16_t> RealisticLengths() {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> any(64, 1518);
  std::vector<std::uint16_t> lengths(4096);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    int pick = static_cast<int>(i % 10);
    lengths[i] = static_cast<std::uint16_t>(pick < 4 ? 64 : pick < 8 ? 1518 : any(random));
  }
  return lengths;
}

void BM_AppendFrame(benchmark::State& state) {
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(64u << 20);
  const std::vector<std::uint16_t> lengths = RealisticLengths();
  std::vector<std::uint8_t> frame(1518, 0x5A);
  std::uint64_t bytes = 0;
  std::size_t next = 0;
  std::size_t before = zw::testing::allocationsAll.load();
  for (auto _ : state) {
    zx::PacketRecord header{};
    header.length = lengths[next];
    header.timestamp = next;
    next = (next + 1) & (lengths.size() - 1);
    if (!buffer.Append(header, {frame.data(), header.length}, zx::kFilterMatchAny)) {
      buffer.SetBufferSize(64u << 20);  // full: start over in the same block
      continue;
    }
    buffer.Add(zx::CaptureCounter::PacketsSeen, 1);
    buffer.Add(zx::CaptureCounter::BytesSeen, header.length);
    bytes += header.length;
  }
  std::size_t made = zw::testing::allocationsAll.load() - before;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
  if (made != 0) state.SkipWithError("appending allocated memory");
}
BENCHMARK(BM_AppendFrame);

// Finding packet i, as the packet list and the poll do.
void BM_GetRecord(benchmark::State& state) {
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(64u << 20);
  std::vector<std::uint8_t> frame(1518, 0x5A);
  const std::vector<std::uint16_t> lengths = RealisticLengths();
  for (std::size_t i = 0;; ++i) {
    zx::PacketRecord header{};
    header.length = lengths[i % lengths.size()];
    if (!buffer.Append(header, {frame.data(), header.length}, zx::kFilterMatchAny)) break;
  }
  std::uint32_t count = buffer.PacketCount();
  std::uint32_t index = 0;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    sum += buffer.GetRecord(index)->length;
    index = (index + 7919) % count;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_GetRecord);

}  // namespace
