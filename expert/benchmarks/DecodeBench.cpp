// Speed of the per-packet decoder: a million mixed frames (TCP conversations between many
// hosts, UDP, ICMP, ARP and IPX) generated here and decoded into the full model. Decoding must
// stay linear in the number of frames: no walk from the head of a list per frame.
//
// Two further benchmarks serve the side-by-side comparison with tshark
// (compare_with_tshark.sh): with TW_BENCH_WRITE_PCAP=<file> the generated frames are written
// as a pcap file; with TW_BENCH_TRACE=<file> that trace (converted to a Sniffer trace) is read
// and decoded by ReadTraceFile. TW_BENCH_FRAMES changes the number of frames.
//
// Declared in expert/CMakeLists.txt:
//   zw_benchmark(bench_expert_decode benchmarks/DecodeBench.cpp zw_expert)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "expert/decode/FrameDecoder.h"
#include "expert/model/Model.h"
#include "expert/decode/NetDecoder.h"
#include "expert/readers/TraceReader.h"
#include "expert/benchmarks/MixedTrace.h"
#include "platform/MessageBox.h"

namespace {

using tw::TracewiseAnalysis;
using tw::bench::Generator;
using tw::bench::MixedTrace;

// A million frames; a tenth of that in sanitized builds, where the benchmark only runs as a
// smoke test.
std::size_t FrameCount() {
  const char* n = std::getenv("TW_BENCH_FRAMES");
  long v = n ? std::atol(n) : 0;
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kDefault = 100000;
#else
  constexpr std::size_t kDefault = 1000000;
#endif
  return v > 0 ? static_cast<std::size_t>(v) : kDefault;
}

const MixedTrace& Trace() {
  static const MixedTrace trace = [] {
    MixedTrace t;
    Generator(t).Run(FrameCount());
    return t;
  }();
  return trace;
}

void BM_DecodeMixedFrames(benchmark::State& state) {
  const MixedTrace& t = Trace();
  auto a = std::make_unique<TracewiseAnalysis>();
  tw::FrameDecoder decoder;
  for (auto _ : state) {
    state.PauseTiming();
    tw::ResetModel(*a);
    tw::ResetUtilizationSample(*a);
    a->packetsProcessed = 0;
    a->lastFragmentNumber = -2;
    a->fragmentPortTable = {};
    a->listeningPorts.reset();
    decoder.StartRead(*a);
    state.ResumeTiming();
    std::int32_t counter = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      std::size_t n = t.offsets[i + 1] - t.offsets[i];
      a->time = t.times[i];
      a->capturedLength = static_cast<std::uint16_t>(n);
      a->wireLength = static_cast<std::uint16_t>(n);
      a->errorFlag = 0;
      decoder.ProcessFrame(*a, zw::ByteView(&t.bytes[t.offsets[i]], n), counter);
    }
    benchmark::DoNotOptimize(a->AnalysisPacketList.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.counters["packets"] = static_cast<double>(a->AnalysisPacketList.size());
}
BENCHMARK(BM_DecodeMixedFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generated frames as a pcap file (for tshark).
void BM_WritePcap(benchmark::State& state) {
  const MixedTrace& t = Trace();
  const char* path = std::getenv("TW_BENCH_WRITE_PCAP");
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary);
    auto le32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    le32(0xA1B2C3D4); le16(2); le16(4); le32(0); le32(0); le32(65535); le32(1);
    for (std::size_t i = 0; i < t.size(); ++i) {
      auto n = static_cast<std::uint32_t>(t.offsets[i + 1] - t.offsets[i]);
      auto us = static_cast<std::uint64_t>(t.times[i]);
      le32(static_cast<std::uint32_t>(1700000000 + us / 1000000)); le32(static_cast<std::uint32_t>(us % 1000000));
      le32(n); le32(n);
      out.write(reinterpret_cast<const char*>(&t.bytes[t.offsets[i]]), n);
    }
    if (!out) state.SkipWithError("cannot write the pcap file");
  }
}

// Reading and decoding a trace file (the generated frames after conversion by editcap).
void BM_ReadAndDecodeTrace(benchmark::State& state) {
  const char* path = std::getenv("TW_BENCH_TRACE");
  auto a = std::make_unique<TracewiseAnalysis>();
  tw::FrameDecoder decoder;
  zw::RecordingMessageSink messages;
  tw::TraceEnvironment env;
  env.sink = &decoder;
  env.messages = &messages;
  bool error = false;
  a->tracePath = path;
  a->formatCode = tw::DetectTraceFormat(*a, path, error, env);
  a->topology = tw::DetectTraceTopology(*a, a->formatCode, path, error, env);
  if (error || a->formatCode == tw::kFormatNotATrace || a->topology > tw::kTokenRing) {
    state.SkipWithError("not a readable trace");
    return;
  }
  for (auto _ : state) {
    tw::ReadTraceFile(*a, false, env);
    benchmark::DoNotOptimize(a->AnalysisPacketList.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * a->framesRead);
  state.counters["frames"] = a->framesRead;
  state.counters["packets"] = static_cast<double>(a->AnalysisPacketList.size());
}

const bool kRegistered = [] {
  if (std::getenv("TW_BENCH_WRITE_PCAP")) benchmark::RegisterBenchmark("BM_WritePcap", BM_WritePcap)->Iterations(1);
  if (std::getenv("TW_BENCH_TRACE")) {
    benchmark::RegisterBenchmark("BM_ReadAndDecodeTrace", BM_ReadAndDecodeTrace)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
