// A TCP port scan of 1,024 loopback ports (three of them listening), side by side with the tool
// an administrator would otherwise pick: "nmap -sT -p1-1024 127.0.0.1" on the same host (run
// only where nmap is installed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "linkbench/AddressResolvers.h"
#include "linkbench/ScanTests.h"
#include "linkbench/ToolViews.h"

namespace {

// Listeners on a few ports of 1..1024 that are free here; closed again at the end.
std::vector<int> Listeners() {
  std::vector<int> fds;
  for (const int port : {7, 13, 999}) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(fd, 8) == 0) fds.push_back(fd);
    else close(fd);
  }
  return fds;
}

void BM_PortScan1024Loopback(benchmark::State& state) {
  const auto fds = Listeners();
  zwl::NameService names;
  for (auto _ : state) {
    zwl::CPortScanTest scan;
    scan.SetNameService(names);
    // The host check is one echo; it is timed separately by the ping benchmarks, and needs
    // privilege, so here every host counts as alive.
    zwl::ScanNetwork network = zwl::DefaultScanNetwork();
    network.hostAlive = [](std::uint32_t) { return 0; };
    scan.SetNetwork(network);
    scan.host = "127.0.0.1";
    scan.startPort = 1;
    scan.endPort = 1024;
    scan.tcpTimeout = 500;
    zwl::ListView list;
    if (scan.Run(nullptr, nullptr, &list) != zwl::kRunCompleted) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(list.RowCount());
  }
  for (const int fd : fds) close(fd);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PortScan1024Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmapConnectScan1024Loopback(benchmark::State& state) {
  if (std::system("command -v nmap >/dev/null 2>&1") != 0) {
    state.SkipWithError("nmap is not installed");
    return;
  }
  const auto fds = Listeners();
  for (auto _ : state) {
    if (std::system("nmap -n -Pn -sT -p1-1024 127.0.0.1 >/dev/null 2>&1") != 0) state.SkipWithError("nmap failed");
  }
  for (const int fd : fds) close(fd);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_NmapConnectScan1024Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
