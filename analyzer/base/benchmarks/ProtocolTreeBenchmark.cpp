// Classification speed of the protocol tree on a realistic frame mix: the fixture capture of
// live traffic (IPv4 and IPv6, TCP, UDP, ICMP, ARP) and crafted frames of the older LAN protocols
// (IPX, AppleTalk, NetBIOS, DECnet, SNAP, VLAN, ...). The receive thread classifies every frame,
// so the target is 10 million frames per second or more on one core.

#include <benchmark/benchmark.h>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/tests/PcapFixture.h"

namespace {

struct Mix {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<zw::ByteView> views;
};

const Mix& FrameMix() {
  static const Mix mix = [] {
    Mix m;
    m.frames = zx::testing::ReadPcap(std::string(ZW_PROTOTREE_DATA_DIR) + "/ethernet.pcap").frames;
    for (const auto& f : m.frames) m.views.emplace_back(f.data(), f.size());
    return m;
  }();
  return mix;
}

const zx::TaxonTree& Tree() {
  static zx::TaxonTree tree;
  static bool ok = tree.Load(zx::BuiltInTaxonResources(), zx::Medium::Ethernet);
  (void)ok;
  return tree;
}

void BM_ClassifyFrameMix(benchmark::State& state) {
  const auto& views = FrameMix().views;
  const zx::TaxonTree& tree = Tree();
  if (views.empty()) {
    state.SkipWithError("no fixture frames");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.Classify(views[i]));
    if (++i == views.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassifyFrameMix);

// The worst common case: TCP between two unregistered ports walks the whole service list.
void BM_ClassifyUnknownTcpPorts(benchmark::State& state) {
  std::vector<std::uint8_t> frame(60, 0);
  frame[12] = 0x08;
  frame[14] = 0x45;
  frame[23] = 6;
  frame[34] = 0xC3;
  frame[35] = 0x51;
  frame[36] = 0x9C;
  frame[37] = 0x41;
  const zx::TaxonTree& tree = Tree();
  zw::ByteView view(frame.data(), frame.size());
  for (auto _ : state) benchmark::DoNotOptimize(tree.Classify(view));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassifyUnknownTcpPorts);

void BM_TaxonIsA(benchmark::State& state) {
  const zx::TaxonTree& tree = Tree();
  const zx::TaxonId ids[] = {1418, 2513, 3015, 7124, 501, 8418};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.IsA(ids[i], 1000));
    if (++i == std::size(ids)) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TaxonIsA);

}  // namespace
