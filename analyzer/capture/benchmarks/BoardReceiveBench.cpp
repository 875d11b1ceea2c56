// The board's receive path, one call per frame as the receive thread makes it: copy into the
// capture buffer, classification by the protocol tree, three compiled filter programs (a
// watched start condition, the capture filter, the stop condition) and the store. Frames are a
// mix of small and full-size IPv4, ARP and IPv6 frames, of which the capture filter keeps about
// half. Counters: "frames_per_s" and "allocs_per_frame" (heap allocations inside the loop, which
// must be 0; the global operator new of this program counts them). The buffer is emptied when
// it runs low, as a new capture would.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analyzer/capture/Board.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/SettingsStore.h"
#include "platform/testing/CountingNew.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::uint16_t type, std::size_t size, std::uint8_t lastAddressByte) {
  Bytes f(size, 0);
  const std::uint8_t dst[] = {0x00, 0x00, 0x0c, 0x01, 0x02, 0x03};
  const std::uint8_t src[] = {0x08, 0x00, 0x2b, 0x10, 0x76, 0x40};
  std::copy(std::begin(dst), std::end(dst), f.begin());
  std::copy(std::begin(src), std::end(src), f.begin() + 6);
  f[12] = static_cast<std::uint8_t>(type >> 8);
  f[13] = static_cast<std::uint8_t>(type);
  if (type == 0x0800) {
    const std::uint8_t ip[] = {0x45, 0, 0, 40, 0, 0, 0x40, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, lastAddressByte};
    std::copy(std::begin(ip), std::end(ip), f.begin() + 14);
    f[14 + 20] = 0x04;  // TCP source port 1025
    f[14 + 21] = 0x01;
    f[14 + 23] = 80;    // destination port 80
  }
  return f;
}

std::unique_ptr<zx::FilterPack> Compile(zx::FiltDoc& doc, std::uint16_t type, zx::FilterResultCode code,
                                        bool ipPair = false) {
  auto owned = std::make_unique<zx::Filter>("f" + std::to_string(code), &doc);
  zx::Filter& f = *owned;
  f.enabled = true;
  doc.AddFilter(std::move(owned));
  f.useProtocol = true;
  const std::uint8_t raw[] = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
  f.protocol = std::make_unique<zx::EtherProto>(raw, 0x03);
  if (ipPair) {
    const std::uint8_t a[] = {10, 0, 0, 1};
    const std::uint8_t b[] = {10, 0, 0, 2};
    f.useAddress = true;
    f.dir1To2 = f.dir2To1 = true;
    f.address1 = std::make_unique<zx::IPAddr>(a, 0x0F);
    f.address2 = std::make_unique<zx::IPAddr>(b, 0x0F);
  }
  auto pack = std::make_unique<zx::FilterPack>();
  pack->CompileFilter(f, code);
  pack->EmitEnd();
  return pack;
}

void BM_BoardOnFrame(benchmark::State& state) {
  zx::SetPrefsStores(zw::SettingsStore::InMemory());
  zx::InitPrefs(zx::EthernetEdition());
  zx::InitTaxons();
  zx::SyncCaptureClock();
  zx::FiltDoc doc;

  // The buffer's pages are touched once first, as they are after the first capture into it;
  // otherwise the first touch of each page by the kernel dominates what is measured.
  constexpr std::uint32_t kBufferBytes = 64u << 20;
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(kBufferBytes);
  std::memset(buffer.Block() + zx::CaptureBuffer::kHeaderSize, 0, buffer.Size());
  zx::TBoard board{zx::TAdapterInfo{}};
  board.SetCaptureBuffer(&buffer);
  board.SetFilter(Compile(doc, 0x0800, 0x0002, true), 0);   // IPv4 between 10.0.0.1 and 10.0.0.2
  board.SetStartTriggerFilter(Compile(doc, 0x0806, 0x4001));  // ARP: a start condition that only notifies
  board.SetStopTriggerFilter(Compile(doc, 0x86DD, 0x2003));   // IPv6: a stop condition that only notifies
  board.SetState(zx::kBoardCapturing);

  const std::vector<Bytes> frames = {Frame(0x0800, 60, 2),   Frame(0x0800, 1514, 2), Frame(0x0800, 60, 9),
                                     Frame(0x0806, 60, 0),   Frame(0x0800, 1514, 9), Frame(0x86DD, 86, 0),
                                     Frame(0x0800, 590, 2),  Frame(0x0800, 60, 7)};
  std::size_t next = 0;
  std::uint64_t driverTime = 1'000'000'000;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const Bytes& f = frames[next];
    next = (next + 1) % frames.size();
    const std::size_t before = zw::testing::allocationsThisThread;
    benchmark::DoNotOptimize(board.OnFrame(f.data(), static_cast<std::uint32_t>(f.size()), driverTime));
    allocations += zw::testing::allocationsThisThread - before;
    driverTime += 1000;
    if (buffer.FreeSpace() < 4096) {
      state.PauseTiming();
      buffer.SetBufferSize(kBufferBytes);
      state.ResumeTiming();
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BoardOnFrame);

}  // namespace
