// The receive path's cost per frame: a frame indicated by the adapter, placed in the shared
// ring by the driver and taken out by the analyzer's reader.

#include <benchmark/benchmark.h>

#include <vector>

#include "driver/LocalDeviceHandle.h"
#include "driver/client/DeviceHandle.h"
#include "driver/Driver.h"
#include "driver/FakeNdis.h"
#include "driver/client/ReceiveRing.h"

namespace {

void BM_RingIndicateAndDrain(benchmark::State& state) {
  const auto frameSize = static_cast<std::size_t>(state.range(0));
  vane::ndis::FakeNdis ndis;
  ndis.AddAdapter("eth0");
  vane::Driver driver(ndis);
  driver.Entry(std::nullopt);
  vane::LocalDeviceHandle handle(driver);
  handle.OpenAdapter("eth0");
  handle.AttachAdapter("eth0");
  std::unique_ptr<vane::SharedRing> ring;
  if (handle.MapRing(8u << 20, ring) != vane::kStatusSuccess) {
    state.SkipWithError("no ring");
    return;
  }
  // A ring takes frames only while its handle's packet filter asks for them: every frame here.
  std::uint8_t filter[4] = {0x21, 0, 0, 0};
  auto set = vane::MakeOidRequest(vane::kRequestSetInformation, vane::kOidGenCurrentPacketFilter, 4, filter);
  handle.Request(vane::kIoctlAdapterRequest, set);
  vane::RingReader reader(*ring);
  std::vector<std::uint8_t> frame(frameSize, 0x5A);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) ndis.Indicate("eth0", frame, 1);
    reader.Drain([&](const vane::RingFrame& f) { bytes += f.bytes.size(); });
  }
  state.SetItemsProcessed(state.iterations() * 64);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  if (ring->FramesDropped() != 0) state.SkipWithError("frames were dropped");
  if (bytes == 0) state.SkipWithError("no frame reached the ring");
  handle.UnmapRing();
}
BENCHMARK(BM_RingIndicateAndDrain)->Arg(64)->Arg(1514);

}  // namespace
