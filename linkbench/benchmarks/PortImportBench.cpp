// Merging a full downloaded list of assigned port numbers (about 11,000 lines, most ports named for
// both tcp and udp) into the port description table: every line looks a port up before it adds.
#include <benchmark/benchmark.h>

#include <string>

#include "linkbench/PortDescriptionTable.h"

namespace {

std::string MakeList(int ports) {
  std::string text = "# assigned port numbers\n";
  for (int port = 1; port <= ports; ++port) {
    const std::string name = "svc" + std::to_string(port);
    text += name + "            " + std::to_string(port) + "/tcp    Service number " + std::to_string(port) + "\n";
    text += name + "            " + std::to_string(port) + "/udp    Service number " + std::to_string(port) + "\n";
  }
  return text;
}

void BM_ImportPortNumbers(benchmark::State& state) {
  const std::string list = MakeList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zwl::CPortDescriptionTable table;
    benchmark::DoNotOptimize(table.ImportPortNumbers(list));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_ImportPortNumbers)->Arg(5500)->Unit(benchmark::kMillisecond);

void BM_FindPort(benchmark::State& state) {
  zwl::CPortDescriptionTable table;
  table.ImportPortNumbers(MakeList(5500));
  int port = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Find(port, zwl::kProtocolUdp));
    port = port % 5500 + 1;
  }
}
BENCHMARK(BM_FindPort);

}  // namespace
