// The per-packet cost of the attack detectors and session watchers (giantwatch, LAND,
// floodwatch, hrefwatch, FTP, SMTP, TELNET, NEWS) enabled together, side by side with
// `tshark -q -z expert` over the same packets.
//
// Frames: plugins/watchkit/tests/traffic/data/sessions.pcap, real sessions between two test hosts (web,
// FTP, mail, Telnet-style and news-style sessions, an oversize fragment, a land packet, a SYN
// burst), made by the end-to-end test's script. The eight libraries are loaded by the analyzer's
// plug-in manager from a temporary plug-in folder, as the program loads them, and each packet
// goes down a capture document's processor chain to every enabled plug-in (message 3) with its
// default actions; the notification log is not open, so a report costs its text but no write.
//
// - BM_SessionDetectors: one packet through the eight plug-ins.
// - BM_TsharkExpert: `tshark -q -z expert` per packet: the frames written N times to a pcap file
//   and once to another; (time of the big run - time of the one-frame run) / (N - 1). N is
//   ZW_BENCH_TSHARK_FRAMES (default 20000).
// Counters: "per_packet" and, for the plug-ins, "ratio_vs_tshark" = tshark's time per packet /
// ours (the goal is 10 or more). Without tshark its benchmark is skipped and the ratio left out.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLibraries = {"floodwatch", "ftp", "giantwatch", "hrefwatch",
                                             "land", "news", "smtp", "telnet"};

struct Host {
  Host() {
    if (!zx::InitTaxons()) {
      error = "the protocol tree did not load";
      return;
    }
    std::string problem;
    auto trace = zw::ReadTrace(fs::path(ZW_SESSIONS_PCAP), problem);
    if (!trace || trace->frames.empty()) {
      error = "cannot read the sessions capture: " + problem;
      return;
    }
    frames = std::move(*trace);
    const fs::path plugins = folder / "PLUGINS";
    fs::create_directory(plugins);
    for (const std::string& name : kLibraries) {
      const fs::path library = fs::path(ZW_PLUGINS_DIR) / (name + ".so");
      std::error_code ec;
      fs::copy_file(library, plugins / (name + ".so"), ec);
      if (ec) {
        error = library.string() + " is not built";
        return;
      }
      ::chmod((plugins / (name + ".so")).c_str(), 0644);
      ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);  // keeps Qt loaded after the manager goes
    }
    auto opened = zw::SettingsStore::Open(folder / "user.cfg");
    zx::SetPrefsStores(std::move(opened.store));
    for (const zw::TraceFrame& frame : frames.frames) {
      zx::PacketRecord header{};
      header.protocol = zx::GetPacketTaxonId(zw::ByteView(frame.bytes.data(), frame.bytes.size()));
      header.length = static_cast<std::uint16_t>(frame.originalLength);
      if (frame.bytes.size() < frame.originalLength) header.sliceLength = static_cast<std::uint16_t>(frame.bytes.size());
      document.buffer.Append(header, frame.bytes, zx::kFilterMatchAny);
    }
    zx::CreatePluginManager(plugins, document);
    if (zx::GetPluginCount() != kLibraries.size()) error = "not every plug-in loaded";
    document.CatchUpAll();
  }
  ~Host() {
    zx::DestroyPluginManager();
    zx::SetPrefsStores(nullptr);
  }

  zw::test::TestFolder folder;
  zw::Trace frames;
  zx::test::FakePluginDocument document;
  std::string error;
};

Host& TheHost() {
  static Host host;
  return host;
}

bool HaveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// Seconds that `tshark -q -z expert -r file` takes, its output thrown away.
std::optional<double> TimeTshark(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char arg0[] = "tshark", argQ[] = "-q", argZ[] = "-z", argE[] = "expert", argR[] = "-r";
  char* argv[] = {arg0, argQ, argZ, argE, argR, path.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "tshark", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<double> TsharkSecondsPerPacket() {
  static const std::optional<double> perPacket = []() -> std::optional<double> {
    Host& host = TheHost();
    if (!HaveTshark() || !host.error.empty()) return std::nullopt;
    long n = 20000;
    if (const char* v = std::getenv("ZW_BENCH_TSHARK_FRAMES")) n = std::max(2L, std::strtol(v, nullptr, 10));
    zw::Trace big, one;
    big.linkType = one.linkType = host.frames.linkType;
    for (long i = 0; i < n; ++i) {
      zw::TraceFrame f = host.frames.frames[static_cast<std::size_t>(i) % host.frames.frames.size()];
      f.timeNs = static_cast<std::uint64_t>(i) * 1000;
      big.frames.push_back(std::move(f));
    }
    one.frames.push_back(big.frames.front());
    const fs::path bigFile = host.folder / "big.pcap", oneFile = host.folder / "one.pcap";
    for (const auto& [file, trace] : {std::pair{bigFile, &big}, std::pair{oneFile, &one}}) {
      const std::vector<std::uint8_t> bytes = zw::WritePcap(*trace);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) return std::nullopt;
    }
    double bestBig = 0, bestOne = 0;
    for (int run = 0; run < 3; ++run) {
      const auto tBig = TimeTshark(bigFile), tOne = TimeTshark(oneFile);
      if (!tBig || !tOne) return std::nullopt;
      bestBig = run == 0 ? *tBig : std::min(bestBig, *tBig);
      bestOne = run == 0 ? *tOne : std::min(bestOne, *tOne);
    }
    if (bestBig <= bestOne) return std::nullopt;
    return (bestBig - bestOne) / static_cast<double>(n - 1);
  }();
  return perPacket;
}

void BM_SessionDetectors(benchmark::State& state) {
  Host& host = TheHost();
  if (!host.error.empty()) {
    state.SkipWithError(host.error.c_str());
    return;
  }
  const std::optional<double> tshark = TsharkSecondsPerPacket();  // before the timed loop
  zx::CaptureBuffer& buffer = host.document.buffer;
  const std::uint32_t count = buffer.PacketCount();
  std::uint32_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    zx::Packet packet(*buffer.GetRecord(next), static_cast<std::int32_t>(next), buffer.FilterResult(next),
                      buffer.SummaryWord(next));
    host.document.DispatchPacket(packet);
    if (++next == count) next = 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto packets = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["per_packet"] = benchmark::Counter(packets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (tshark && seconds > 0 && packets > 0) state.counters["ratio_vs_tshark"] = *tshark / (seconds / packets);
}

void BM_TsharkExpert(benchmark::State& state) {
  if (!HaveTshark()) {
    state.SkipWithError("tshark is not installed");
    return;
  }
  const std::optional<double> perPacket = TsharkSecondsPerPacket();
  if (!perPacket) {
    state.SkipWithError("tshark did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(*perPacket);
  state.counters["per_packet"] = benchmark::Counter(*perPacket);
}

BENCHMARK(BM_TsharkExpert)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionDetectors)->Unit(benchmark::kNanosecond);

}  // namespace
