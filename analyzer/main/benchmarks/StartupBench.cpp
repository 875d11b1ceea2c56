// The analyzer's start-up with a packet file, side by side with tshark reading the same packets:
// the time from starting the program to its main window painted with the file loaded, and the
// memory it then holds (resident set), with the capture buffer set to 1 GiB and to the default
// 1 MB, for the 194-packet sample and for a file of 1,000,000 packets made from the same frames.
//
// Each run of the analyzer is a fresh process: this program started again with --child, which
// runs the analyzer (offscreen, private XDG folders, the build's program folder) with the file
// on its command line, and on the first paint of the main window prints the resident set and
// ends. tshark's run is `tshark -n -r FILE` with its output thrown away; its time is the whole
// run and its memory the peak resident set. Counters: "ms" (wall time to the painted window, or
// tshark's whole run), "rss_mb" (resident set when painted; tshark's peak), "packets", and for
// the analyzer "held_mb" (what its capture buffer holds: header, records, index) and "backed_mb"
// (the part of the buffer's block made present by then: what the load filled, and what the
// background backing has made present of the rest since the buffer was allocated).
//
// The catch-up runs ("CatchUp" in the name) go on after the paint until every packet processor
// (the statistics and the plug-ins) has caught up with the buffer, and are measured beside
// `tshark -q -z conv,eth` on the same packets: "ms" is then the time from starting the program to
// finished statistics, "catchup_ms" the part after the paint, and "max_gap_ms" the longest the
// window's event loop went without a turn meanwhile (a 5 ms timer's worst lateness: input waits
// at most that long).
//
//   bench_startup [--benchmark_filter=Sample]     ZW_BENCH_STARTUP_PACKETS sets the large count

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The resident set of this process in bytes (VmRSS of /proc/self/status).
std::uint64_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// --- The child: the analyzer itself -----------------------------------------------------------

// Waits for the first paint of a widget of the main window, then reports once the paint is done.
// With `catchUp`, waits on after the paint until no packet processor is pending any more.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget* frame, bool catchUp) : frame_(frame), catchUp_(catchUp) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == frame_) {
      seen_ = true;
      if (!catchUp_) {
        QTimer::singleShot(0, [] { Report(0, 0); });
        return false;
      }
      paintedAt_ = std::chrono::steady_clock::now();
      auto* watch = new QTimer(this);
      watch->setInterval(5);
      connect(watch, &QTimer::timeout, this, [this] {
        // The gaps count from the first tick: the paint that is under way is not catch-up work.
        const auto now = std::chrono::steady_clock::now();
        if (ticked_) maxGap_ = std::max(maxGap_, now - lastTick_);
        ticked_ = true;
        lastTick_ = now;
        zx::zxCapDoc* doc = zx::CaptureDocPtr();
        if (doc == nullptr || doc->FirstPending() != nullptr) return;
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        Report(ms(now - paintedAt_), ms(maxGap_));
      });
      watch->start();
    }
    return false;
  }

 private:
  static void Report(double catchUpMs, double maxGapMs) {
    zx::zxCapDoc* doc = zx::CaptureDocPtr();
    unsigned long long held = 0, backed = 0;
    if (doc && doc->Buffer().HasBuffer()) {
      const zx::CaptureBuffer& buffer = doc->Buffer();
      const zx::CaptureBufferHeader& h = *buffer.Header();
      held = h.nextFree.load() + (h.areaEnd - h.indexBottom.load());
      backed = buffer.BackedBytes();
    }
    std::printf("painted %llu %u %llu %llu %.1f %.1f\n", static_cast<unsigned long long>(ResidentBytes()),
                doc ? doc->GetPacketCount() : 0u, held, backed, catchUpMs, maxGapMs);
    std::fflush(stdout);
    std::_Exit(0);  // the measurement is taken; the shut-down is not part of it
  }

  QWidget* frame_;
  bool catchUp_;
  bool seen_ = false;
  bool ticked_ = false;
  std::chrono::steady_clock::time_point paintedAt_, lastTick_;
  std::chrono::steady_clock::duration maxGap_{};
};

int RunChild(int argc, char** argv) {
  // argv: program --child|--child-catchup FILE BUFFER_KB
  if (argc != 4) return 2;
  const bool catchUp = std::strcmp(argv[1], "--child-catchup") == 0;
  const zx::Edition& edition = zx::EthernetEdition();
  {
    auto settings = zw::SettingsStore::Open(edition.SettingsFile());
    if (!settings.store) return 3;
    settings.store->SetDword(edition.PrefsRootKey() + "\\Capture", "BufferSize",
                             static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    if (!settings.store->Flush()) return 3;
  }
  zw::SetProgramFolder(ZW_PROGRAM_DIR);
  int qargc = 1;
  QApplication qapp(qargc, argv);
  zw::RecordingMessageSink messages;
  zx::NullCaptureDocUi noDialogs;  // no adapter is chosen
  FirstPaint* watch = nullptr;
  zx::RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zx::zxApp&, zx::QtApp& ui) {
    watch = new FirstPaint(ui.Frame(), catchUp);
    qapp.installEventFilter(watch);
  };
  zx::RunAnalyzerIn(qapp, edition, {argv[2]}, hooks);
  std::fprintf(stderr, "the main window was never painted\n");
  return 4;
}

// --- The parent: runs and measures ----------------------------------------------------------------

struct Run {
  double ms = 0;
  std::uint64_t residentBytes = 0;
  std::uint32_t packets = 0;
  std::uint64_t heldBytes = 0;    // the capture buffer's header, records and index
  std::uint64_t backedBytes = 0;  // the part of its block made present
  double catchUpMs = 0;           // from the paint to the last processor caught up
  double maxGapMs = 0;            // the event loop's longest wait meanwhile
};

// Runs `argv` with `env`, its standard output captured when `captureOut`, else thrown away.
std::optional<Run> Spawn(std::vector<std::string> args, const std::vector<std::string>& env, bool captureOut) {
  int out[2] = {-1, -1};
  if (captureOut && pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (captureOut) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureOut) close(out[1]);
  if (spawned != 0) {
    if (captureOut) close(out[0]);
    return std::nullopt;
  }
  Run run;
  std::string text;
  if (captureOut) {
    char chunk[256];
    for (;;) {
      const ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      if (text.find('\n') != std::string::npos) break;
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(out[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (captureOut) {
    unsigned long long rss = 0, held = 0, backed = 0;
    unsigned packets = 0;
    if (std::sscanf(text.c_str(), "painted %llu %u %llu %llu %lf %lf", &rss, &packets, &held, &backed, &run.catchUpMs,
                    &run.maxGapMs) != 6)
      return std::nullopt;
    run.residentBytes = rss;
    run.packets = packets;
    run.heldBytes = held;
    run.backedBytes = backed;
  } else {
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.residentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  }
  return run;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

struct Files {
  zw::test::TestFolder folder;
  fs::path samplePcap = ZW_SAMPLE_TRACE, samplePkt = ZW_SAMPLE_FILE, bigPcap, bigPkt;
  std::string error;
  std::uint32_t bigCount = 0;
};

// The large file: the sample's frames repeated, one microsecond apart, as pcap and as our file.
Files& TheFiles(bool big) {
  static Files files;
  if (big && files.bigPkt.empty() && files.error.empty()) {
    long count = 1'000'000;
    if (const char* v = std::getenv("ZW_BENCH_STARTUP_PACKETS")) count = std::max(1L, std::strtol(v, nullptr, 10));
    auto trace = zw::ReadTrace(files.samplePcap, files.error);
    if (!trace || trace->frames.empty()) return files;
    zw::Trace bigTrace;
    bigTrace.linkType = trace->linkType;
    const std::uint64_t base = trace->frames.front().timeNs;
    for (long i = 0; i < count; ++i) {
      zw::TraceFrame f = trace->frames[static_cast<std::size_t>(i) % trace->frames.size()];
      f.timeNs = base + static_cast<std::uint64_t>(i) * 1000;
      bigTrace.frames.push_back(std::move(f));
    }
    files.bigPcap = files.folder.path() / "big.pcap";
    files.bigPkt = files.folder.path() / "big.pkt";
    const std::vector<std::uint8_t> bytes = zw::WritePcap(bigTrace);
    std::ofstream(files.bigPcap, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    if (!Spawn({ZW_MAKE_SAMPLE_TOOL, files.bigPcap.string(), files.bigPkt.string()}, {}, false)) {
      files.error = "the large packet file could not be written";
      files.bigPkt.clear();
    }
    files.bigCount = static_cast<std::uint32_t>(count);
  }
  return files;
}

void Analyzer(benchmark::State& state, bool big, std::uint32_t bufferKB, bool catchUp = false) {
  Files& files = TheFiles(big);
  if (!files.error.empty()) return state.SkipWithError(files.error.c_str());
  Run best;
  for (auto _ : state) {
    zw::test::TestFolder home;
    fs::create_directories(home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all);
    const std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_DATA_HOME=" + (home.path() / "data").string(), "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home.path() / "run").string(), "VANE_SOCKET=" + (home.path() / "vane.sock").string()};
    const fs::path& file = big ? files.bigPkt : files.samplePkt;
    const std::optional<Run> run = Spawn(
        {SelfPath(), catchUp ? "--child-catchup" : "--child", file.string(), std::to_string(bufferKB)}, env, true);
    if (!run) return state.SkipWithError("the analyzer did not paint its window");
    state.SetIterationTime(run->ms / 1000);
    if (best.ms == 0 || run->ms < best.ms) best.ms = run->ms;
    best.residentBytes = std::max(best.residentBytes, run->residentBytes);
    best.packets = run->packets;
    best.heldBytes = run->heldBytes;
    best.backedBytes = std::max(best.backedBytes, run->backedBytes);
    if (best.catchUpMs == 0 || run->catchUpMs < best.catchUpMs) best.catchUpMs = run->catchUpMs;
    best.maxGapMs = std::max(best.maxGapMs, run->maxGapMs);
  }
  state.counters["ms"] = best.ms;
  state.counters["rss_mb"] = static_cast<double>(best.residentBytes) / (1 << 20);
  state.counters["packets"] = best.packets;
  state.counters["held_mb"] = static_cast<double>(best.heldBytes) / (1 << 20);
  state.counters["backed_mb"] = static_cast<double>(best.backedBytes) / (1 << 20);
  if (catchUp) {
    state.counters["catchup_ms"] = best.catchUpMs;
    state.counters["max_gap_ms"] = best.maxGapMs;
  }
}

// tshark reading the file (`options` after -r FILE).
void Tshark(benchmark::State& state, bool big, std::vector<std::string> options = {}) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) return state.SkipWithError("tshark is not installed");
  Files& files = TheFiles(big);
  if (!files.error.empty()) return state.SkipWithError(files.error.c_str());
  Run best;
  for (auto _ : state) {
    const fs::path& file = big ? files.bigPcap : files.samplePcap;
    std::vector<std::string> args = {"tshark", "-n", "-r", file.string()};
    args.insert(args.end(), options.begin(), options.end());
    const std::optional<Run> run = Spawn(args, {}, false);
    if (!run) return state.SkipWithError("tshark did not run");
    state.SetIterationTime(run->ms / 1000);
    if (best.ms == 0 || run->ms < best.ms) best.ms = run->ms;
    best.residentBytes = std::max(best.residentBytes, run->residentBytes);
  }
  state.counters["ms"] = best.ms;
  state.counters["rss_mb"] = static_cast<double>(best.residentBytes) / (1 << 20);
  state.counters["packets"] = big ? files.bigCount : 194;
}

constexpr std::uint32_t kOneGiBInKB = 1u << 20;
constexpr std::uint32_t kDefaultKB = 1024;

void BM_SampleAnalyzer1GiB(benchmark::State& s) { Analyzer(s, false, kOneGiBInKB); }
void BM_SampleAnalyzerDefault(benchmark::State& s) { Analyzer(s, false, kDefaultKB); }
void BM_SampleTshark(benchmark::State& s) { Tshark(s, false); }
void BM_MillionAnalyzer1GiB(benchmark::State& s) { Analyzer(s, true, kOneGiBInKB); }
void BM_MillionTshark(benchmark::State& s) { Tshark(s, true); }
void BM_MillionCatchUpAnalyzer1GiB(benchmark::State& s) { Analyzer(s, true, kOneGiBInKB, true); }
void BM_MillionCatchUpTsharkConvEth(benchmark::State& s) { Tshark(s, true, {"-q", "-z", "conv,eth"}); }

BENCHMARK(BM_SampleAnalyzer1GiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleAnalyzerDefault)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleTshark)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionAnalyzer1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionTshark)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionCatchUpAnalyzer1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionCatchUpTsharkConvEth)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--child-catchup") == 0))
    return RunChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
