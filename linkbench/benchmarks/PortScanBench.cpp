// TCP port scans side by side with the tool an administrator would otherwise pick, nmap's connect
// scan ("nmap -sT -T4"), on the same host and with the same verdicts (a case whose rows differ
// from the host's open ports, or nmap's open and filtered ports from the host's, is an error):
// - ports 1-1,000 of a host in a namespace of its own, reached over a veth pair, in three cases:
//   100 ports dropped by nftables (each costs the whole 500 ms time-out), 6 open, the rest
//   closed; every port closed; every port open (needs root and nftables);
// - 1,024 loopback ports, three of them listening; "nmap -sT -p1-1024 127.0.0.1";
// - the 100-dropped case under a soft descriptor limit of 64, 256 and 1024 ("ulimit -n"), the
//   scanner and nmap each under the same limit.
// Each case reports the machine's load average ("load1") beside its time.
// Example: bench_linkbench_port_scan --benchmark_repetitions=5 --benchmark_filter=Namespace
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "linkbench/AddressResolvers.h"
#include "linkbench/ScanTests.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/ScanTargetHost.h"

namespace {

using zwl::test::ScanTargetHost;

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

bool HaveNmap() { return std::system("command -v nmap >/dev/null 2>&1") == 0; }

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
  state.counters["load1"] = LoadAverage();
}
BENCHMARK(BM_PortScan1024Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmapConnectScan1024Loopback(benchmark::State& state) {
  if (!HaveNmap()) {
    state.SkipWithError("nmap is not installed");
    return;
  }
  const auto fds = Listeners();
  for (auto _ : state) {
    if (std::system("nmap -n -Pn -sT -p1-1024 127.0.0.1 >/dev/null 2>&1") != 0) state.SkipWithError("nmap failed");
  }
  for (const int fd : fds) close(fd);
  state.SetItemsProcessed(state.iterations() * 1024);
  state.counters["load1"] = LoadAverage();
}
BENCHMARK(BM_NmapConnectScan1024Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three namespace hosts, made at their first use and kept for the run.
enum HostCase { kDropped100 = 0, kAllClosed = 1, kAllOpen = 2 };

std::set<int> Range(int first, int last, int step) {
  std::set<int> ports;
  for (int port = first; port <= last; port += step) ports.insert(port);
  return ports;
}

std::map<int, std::unique_ptr<ScanTargetHost>>& Hosts() {
  static std::map<int, std::unique_ptr<ScanTargetHost>> hosts;
  return hosts;
}

// Lets go of every host but `which`: the all-open host holds a listener per port in this process,
// which a scan under a low descriptor limit would otherwise find taken.
void KeepOnlyHost(int which) {
  std::erase_if(Hosts(), [which](const auto& entry) { return entry.first != which; });
}

ScanTargetHost* TargetHost(int which) {
  auto& host = Hosts()[which];
  if (!host) {
    switch (which) {
      case kDropped100:  // ports 5, 15, ..., 995 dropped
        host = std::make_unique<ScanTargetHost>(ScanTargetHost::kOpen, Range(5, 995, 10), "twsd");
        break;
      case kAllClosed: host = std::make_unique<ScanTargetHost>(std::set<int>{}, std::set<int>{}, "twsc"); break;
      default: {
        // A listener per port: raise the descriptor limit for them where it is low.
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 && limit.rlim_max >= 4096) {
          limit.rlim_cur = 4096;
          setrlimit(RLIMIT_NOFILE, &limit);
        }
        host = std::make_unique<ScanTargetHost>(Range(1, 1000, 1), std::set<int>{}, "twso");
      }
    }
  }
  return host->ok() ? host.get() : nullptr;
}

// A soft descriptor limit ("ulimit -n") for as long as it exists.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit tight = saved_;
    tight.rlim_cur = std::min(soft, saved_.rlim_max);
    setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// The Port Scanner over ports 1-1000 of the namespace host `hostCase` from its scanner namespace,
// under a soft descriptor limit of `nofile` (0: the process's own) while it runs; the run fails
// where the scan fails or its rows are not the host's open ports.
void PortScanBench(benchmark::State& state, int hostCase, rlim_t nofile) {
  if (nofile != 0) KeepOnlyHost(hostCase);
  ScanTargetHost* host = TargetHost(hostCase);
  if (!host) {
    state.SkipWithError("the target host could not be made (needs root and nftables)");
    return;
  }
  zwl::NameService names;
  for (auto _ : state) {
    zwl::CPortScanTest scan;
    scan.SetNameService(names);
    scan.host = ScanTargetHost::kAddress;
    scan.startPort = 1;
    scan.endPort = 1000;
    scan.tcpTimeout = 500;  // the default preference
    zwl::ListView list;
    int result = -100;
    host->scanner().Run([&] {
      std::optional<DescriptorLimit> limit;
      if (nofile != 0) limit.emplace(nofile);
      result = scan.Run(nullptr, nullptr, &list);
    });
    std::set<int> rows;
    for (int row = 0; row < list.RowCount(); ++row) rows.insert(std::stoi(list.Text(row, 0)));
    if (result != zwl::kRunCompleted || rows != host->open()) state.SkipWithError("scan failed or rows differ");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["load1"] = LoadAverage();
}

// nmap -sT -T4 over the same ports of the same host, in a shell under "ulimit -n `nofile`" (0:
// the process's own limit).
void NmapConnectScanBench(benchmark::State& state, int hostCase, int nofile) {
  if (!HaveNmap()) {
    state.SkipWithError("nmap is not installed");
    return;
  }
  ScanTargetHost* host = TargetHost(hostCase);
  if (!host) {
    state.SkipWithError("the target host could not be made (needs root and nftables)");
    return;
  }
  // nmap leaves a state out of its list when many ports share it; its debugging output (-d)
  // lists every port, so the verdicts are compared once with it, outside the timed runs.
  const std::string all = host->Nmap(1, 1000, "-T4 -d", nofile);
  if (ScanTargetHost::PortsIn(all, "open") != host->open() || ScanTargetHost::PortsIn(all, "filtered") != host->dropped()) {
    state.SkipWithError("nmap failed or its verdicts differ");
    return;
  }
  for (auto _ : state) {
    const std::string out = host->Nmap(1, 1000, "-T4", nofile);
    if (ScanTargetHost::PortsIn(out, "open") != host->open()) state.SkipWithError("nmap failed or its verdicts differ");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["load1"] = LoadAverage();
}

void BM_PortScan1000NamespaceHost(benchmark::State& state) {
  PortScanBench(state, static_cast<int>(state.range(0)), 0);
}
BENCHMARK(BM_PortScan1000NamespaceHost)
    ->ArgName("case")  // 0: 100 dropped, 1: all closed, 2: all open
    ->Arg(kDropped100)->Arg(kAllClosed)->Arg(kAllOpen)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmapConnectScanT4_1000NamespaceHost(benchmark::State& state) {
  NmapConnectScanBench(state, static_cast<int>(state.range(0)), 0);
}
BENCHMARK(BM_NmapConnectScanT4_1000NamespaceHost)
    ->ArgName("case")
    ->Arg(kDropped100)->Arg(kAllClosed)->Arg(kAllOpen)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100-dropped host scanned under a soft descriptor limit ("ulimit -n" 64, 256, 1024), by the
// Port Scanner in this process and by nmap -sT -T4 in a shell with the same limit; both sides'
// verdicts are checked as above.
void BM_PortScan1000UnderDescriptorLimit(benchmark::State& state) {
  PortScanBench(state, kDropped100, static_cast<rlim_t>(state.range(0)));
}
BENCHMARK(BM_PortScan1000UnderDescriptorLimit)
    ->ArgName("nofile")->Arg(64)->Arg(256)->Arg(1024)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmapConnectScanT4_1000UnderDescriptorLimit(benchmark::State& state) {
  NmapConnectScanBench(state, kDropped100, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_NmapConnectScanT4_1000UnderDescriptorLimit)
    ->ArgName("nofile")->Arg(64)->Arg(256)->Arg(1024)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
