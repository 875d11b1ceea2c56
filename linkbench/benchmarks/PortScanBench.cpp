// TCP port scans side by side with the tool an administrator would otherwise pick, nmap's connect
// scan, on the same host (nmap's side runs only where nmap is installed):
// - 1,000 ports of a host in a namespace of its own, reached over a veth pair: 6 open, 5 dropped
//   by nftables (each costs the whole time-out), the rest closed; "nmap -sT -T4" (needs root);
// - 1,024 loopback ports, three of them listening; "nmap -sT -p1-1024 127.0.0.1".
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
#include "linkbench/tests/ScanTargetHost.h"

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

// One target host for the two namespace benchmarks.
zwl::test::ScanTargetHost& TargetHost() {
  static zwl::test::ScanTargetHost host;
  return host;
}

void BM_PortScan1000NamespaceHost(benchmark::State& state) {
  auto& host = TargetHost();
  if (!host.ok()) {
    state.SkipWithError("the target host could not be made (needs root and nftables)");
    return;
  }
  zwl::NameService names;
  for (auto _ : state) {
    zwl::CPortScanTest scan;
    scan.SetNameService(names);
    scan.host = zwl::test::ScanTargetHost::kAddress;
    scan.startPort = 1;
    scan.endPort = 1000;
    scan.tcpTimeout = 500;  // the default preference
    zwl::ListView list;
    int result = -100;
    host.scanner().Run([&] { result = scan.Run(nullptr, nullptr, &list); });
    if (result != zwl::kRunCompleted || list.RowCount() != 6) state.SkipWithError("scan failed");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PortScan1000NamespaceHost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmapConnectScanT4_1000NamespaceHost(benchmark::State& state) {
  if (std::system("command -v nmap >/dev/null 2>&1") != 0) {
    state.SkipWithError("nmap is not installed");
    return;
  }
  auto& host = TargetHost();
  if (!host.ok()) {
    state.SkipWithError("the target host could not be made (needs root and nftables)");
    return;
  }
  for (auto _ : state) {
    const std::string out = host.Nmap(1, 1000);
    if (zwl::test::ScanTargetHost::PortsIn(out, "open").size() != 6) state.SkipWithError("nmap failed");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_NmapConnectScanT4_1000NamespaceHost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
