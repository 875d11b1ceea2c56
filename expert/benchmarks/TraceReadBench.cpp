// Reading speed of the trace readers: a million mixed frames from one of our packet files and
// from a Sniffer trace, handed to a sink that only counts (the decoder's cost is measured by
// its own benchmark). Reading must stay linear in the number of frames.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "expert/TraceReader.h"
#include "platform/MessageBox.h"

namespace {

// Frame sizes of ordinary LAN traffic: acknowledgements, small requests, full segments.
constexpr std::size_t kSizes[] = {60, 66, 66, 74, 90, 150, 342, 590, 1514};

void Put16(std::string& s, std::uint16_t v, bool big) {
  if (big) { s.push_back(static_cast<char>(v >> 8)); s.push_back(static_cast<char>(v)); }
  else { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); }
}
void Put32(std::string& s, std::uint32_t v, bool big) {
  if (big) { Put16(s, static_cast<std::uint16_t>(v >> 16), true); Put16(s, static_cast<std::uint16_t>(v), true); }
  else { Put16(s, static_cast<std::uint16_t>(v), false); Put16(s, static_cast<std::uint16_t>(v >> 16), false); }
}

std::string FrameBytes(std::size_t n, std::size_t i) {
  std::string f(n, '\0');
  for (std::size_t k = 0; k < n; ++k) f[k] = static_cast<char>((k * 7 + i) & 0xFF);
  return f;
}

// A private temporary folder for the generated traces, removed at exit.
struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (mkdtemp(name.data())) path = name;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& Folder() {
  static BenchFolder folder;
  return folder.path;
}

std::filesystem::path PacketFile(std::int64_t frames) {
  auto path = Folder() / ("bench-" + std::to_string(frames) + ".pkt");
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  std::string h;
  h.push_back(7);
  h.push_back(0);
  Put32(h, 0, true);
  Put32(h, static_cast<std::uint32_t>(frames), true);
  h.resize(50, '\0');
  out << h;
  std::uint64_t time = 3880000000ULL * 1000000ULL;
  std::string rec;
  for (std::int64_t i = 0; i < frames; ++i) {
    std::size_t n = kSizes[static_cast<std::size_t>(i) % std::size(kSizes)];
    rec.clear();
    Put16(rec, 0, true);
    Put16(rec, static_cast<std::uint16_t>(n), true);
    Put16(rec, 0, true);
    rec.push_back(0);
    rec.push_back(0);
    time += 150;
    Put32(rec, static_cast<std::uint32_t>(time >> 32), true);
    Put32(rec, static_cast<std::uint32_t>(time), true);
    rec += FrameBytes(n, static_cast<std::size_t>(i));
    if (n % 2) rec.push_back('\0');
    out << rec;
  }
  return path;
}

std::filesystem::path SnifferFile(std::int64_t frames) {
  auto path = Folder() / ("bench-" + std::to_string(frames) + ".enc");
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  std::string f = "TRSNIFF data    \x1a";
  Put16(f, 1, false);
  Put16(f, 18, false);
  Put16(f, 0, false);
  std::string version(18, '\0');
  version[0] = 4;
  version[9] = 1;   // Ethernet
  version[11] = 1;  // time unit 1
  f += version;
  out << f;
  std::uint64_t count = 0;
  std::string rec;
  for (std::int64_t i = 0; i < frames; ++i) {
    std::size_t n = kSizes[static_cast<std::size_t>(i) % std::size(kSizes)];
    rec.clear();
    Put16(rec, 4, false);
    Put16(rec, static_cast<std::uint16_t>(n + 14), false);
    Put16(rec, 0, false);
    count += 179;
    Put16(rec, static_cast<std::uint16_t>(count), false);
    Put16(rec, static_cast<std::uint16_t>(count >> 16), false);
    rec.push_back(static_cast<char>(count >> 32));
    rec.push_back(0);
    Put16(rec, static_cast<std::uint16_t>(n), false);
    rec.push_back(0);
    rec.push_back(0);
    Put16(rec, 0, false);
    Put16(rec, 0, false);
    rec += FrameBytes(n, static_cast<std::size_t>(i));
    out << rec;
  }
  std::string end;
  Put16(end, 3, false);
  Put16(end, 0, false);
  Put16(end, 0, false);
  out << end;
  return path;
}

void ReadBench(benchmark::State& state, std::uint8_t format, const std::filesystem::path& path) {
  auto analysis = std::make_unique<tw::TracewiseAnalysis>();
  tw::CountingSink sink;
  zw::RecordingMessageSink messages;
  tw::TraceEnvironment env;
  env.sink = &sink;
  env.messages = &messages;
  analysis->tracePath = path.string();
  analysis->formatCode = format;
  analysis->topology = tw::kEthernet;
  for (auto _ : state) {
    tw::ReadTraceFile(*analysis, false, env);
    benchmark::DoNotOptimize(analysis->framesRead);
  }
  if (analysis->framesRead != state.range(0)) state.SkipWithError("frame count differs");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_ReadPacketFile(benchmark::State& state) { ReadBench(state, tw::kFormatPacketFile, PacketFile(state.range(0))); }
void BM_ReadSnifferTrace(benchmark::State& state) { ReadBench(state, tw::kFormatSniffer, SnifferFile(state.range(0))); }

BENCHMARK(BM_ReadPacketFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSnifferTrace)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
