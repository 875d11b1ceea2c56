// Time from opening a trace to a painted File Summary page, beside "tshark -q -z conv,tcp" on
// the same frames: a million generated mixed frames (TW_BENCH_FRAMES changes the count), read
// by Tracewise from a Sniffer trace (editcap writes it from the pcap file tshark reads).
//
// The progress window's pause of about 1.5 s after the last frame (it shows "100% Complete"
// until the user presses OK or the pause ends) is left out: OK is pressed as soon as it shows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "expert/model/Model.h"
#include "expert/ui/MainWindow.h"
#include "expert/ui/ProgressWindow.h"
#include "expert/ui/testing/MixedTraceFiles.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkRun.h"

namespace {

namespace fs = std::filesystem;

std::size_t FrameCount() {
  const char* n = std::getenv("TW_BENCH_FRAMES");
  const long v = n ? std::atol(n) : 0;
  return v > 0 ? static_cast<std::size_t>(v) : 1000000;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct Files {
  zw::test::TestFolder folder;
  fs::path pcap = folder / "mixed.pcap", trace = folder / "mixed.enc";
  bool ok = tw::testing::WriteMixedTraces(pcap, trace, FrameCount());
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_OpenTraceToPaintedSummary(benchmark::State& state) {
  App();
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("editcap could not write the trace");
    return;
  }
  auto analysis = std::make_unique<tw::TracewiseAnalysis>();
  auto store = zw::SettingsStore::InMemory();
  zw::RecordingMessageSink messages;
  tw::ui::MainWindow window(*analysis, *store, messages);
  window.resize(900, 640);
  window.show();
  window.Progress()->closeAtOnce = true;
  for (auto _ : state) {
    if (!window.OpenTrace(QString::fromStdString(files.trace.string()))) {
      state.SkipWithError("the trace was not read");
      return;
    }
    window.Pages()->setCurrentIndex(0);
    benchmark::DoNotOptimize(window.grab());  // paints the window with the summary page
  }
  state.counters["frames"] = analysis->framesRead;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * analysis->framesRead);
}
BENCHMARK(BM_OpenTraceToPaintedSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TsharkConvTcp(benchmark::State& state) {
  Files& files = TheFiles();
  if (!zx::bench::HaveTshark()) {
    state.SkipWithError("tshark is not installed");
    return;
  }
  for (auto _ : state) {
    const auto seconds = zx::bench::TimeTshark(files.pcap, {"-q", "-z", "conv,tcp"});
    if (!seconds) {
      state.SkipWithError("tshark did not run");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.counters["frames"] = static_cast<double>(FrameCount());
}
BENCHMARK(BM_TsharkConvTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
