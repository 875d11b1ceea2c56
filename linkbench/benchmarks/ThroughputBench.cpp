// The HTTP throughput figure side by side with curl's on the same file and server: a
// 3,000,000-byte file served by python3's http.server on 127.0.0.1. Each benchmark reports, as
// counters, the time it measured for the transfer: the tool's own "Download Time" (from the
// first byte of the body to its end: the request is answered before its clock starts), and
// curl's time_total (connect, request and body) with its body part, time_total minus
// time_starttransfer, which is the interval the tool times.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "linkbench/ThroughputTest.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/FreePort.h"

namespace {

constexpr std::size_t kFileBytes = 3'000'000;

// python3 -m http.server on a free loopback port, serving a folder with the file; stopped at exit.
class HttpServer {
 public:
  HttpServer() {
    folder_ = std::filesystem::temp_directory_path() / ("zwl-bench-http-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "file.bin", std::ios::binary) << std::string(kFileBytes, 'x');
    port_ = zwl::test::FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      execl("/usr/bin/python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
            folder_.c_str(), port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !Listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~HttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool Listening() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port_);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    close(fd);
    return ok;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file.bin"; }

 private:
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

HttpServer& Server() {
  static HttpServer server;
  return server;
}

void BM_ThroughputHttp3MB(benchmark::State& state) {
  if (!Server().Listening()) {
    state.SkipWithError("python3 http.server did not start");
    return;
  }
  double toolMs = 0;
  for (auto _ : state) {
    zwl::CThroughputTest test;
    test.url = Server().Url();
    zwl::TextField count, size, time, speed;
    zwl::ListView list;
    if (test.Run(nullptr, nullptr, &list, {&count, &size, &time, &speed}) != zwl::kRunCompleted ||
        test.TotalBytes() != static_cast<double>(kFileBytes)) {
      state.SkipWithError("transfer failed");
      return;
    }
    toolMs += test.TotalMilliseconds();
  }
  state.counters["reported_ms"] = benchmark::Counter(toolMs / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ThroughputHttp3MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_CurlHttp3MB(benchmark::State& state) {
  if (std::system("command -v curl >/dev/null 2>&1") != 0 || !Server().Listening()) {
    state.SkipWithError("curl or the server is missing");
    return;
  }
  const std::string command = "curl -s -o /dev/null -w '%{time_total} %{time_starttransfer}' " + Server().Url();
  double curlMs = 0;
  double bodyMs = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("curl failed");
      return;
    }
    double total = 0;
    double first = 0;
    if (std::fscanf(pipe, "%lf %lf", &total, &first) != 2) state.SkipWithError("curl gave no time");
    pclose(pipe);
    curlMs += total * 1000.0;
    bodyMs += (total - first) * 1000.0;
  }
  state.counters["time_total_ms"] = benchmark::Counter(curlMs / static_cast<double>(state.iterations()));
  state.counters["body_ms"] = benchmark::Counter(bodyMs / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CurlHttp3MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
