// Reading speed of the trace readers: a million mixed frames from one of our packet files, a
// Sniffer trace and each of the other analyzers' formats, handed to a sink that only counts (the
// decoder's cost is measured by its own benchmark). Reading must stay linear in the number of
// frames; the goal is 2 M frames/s on one core (run it pinned: taskset -c N). The formats tshark
// reads are timed beside it by compare_readers_with_tshark.sh; DataGLANce and LAN900 report
// tshark's side themselves (tshark does not read them, and the output says so).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "expert/readers/TraceFormats.h"
#include "expert/readers/TraceReader.h"
#include "expert/testing/VendorTraces.h"
#include "platform/MessageBox.h"
#include "platform/testing/TsharkRun.h"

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

// TW_BENCH_FOLDER keeps the traces in a folder of the caller's (the side-by-side script reads
// them with tshark).
const std::filesystem::path& Folder() {
  static BenchFolder folder;
  static const std::filesystem::path kept = [] {
    const char* env = std::getenv("TW_BENCH_FOLDER");
    return env ? std::filesystem::path(env) : std::filesystem::path();
  }();
  return kept.empty() ? folder.path : kept;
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

// A trace of the other analyzers' formats: `header` once, then `record(i, n, out)` for frame i
// of n bytes, then `trailer`; written once per name.
std::filesystem::path VendorFile(const std::string& name, std::int64_t frames, const std::string& header,
                                 const std::function<void(std::int64_t, std::size_t, std::string&)>& record,
                                 const std::function<void(std::string&, std::int64_t)>& finish = {}) {
  auto path = Folder() / ("bench-" + std::to_string(frames) + "-" + name);
  if (std::filesystem::exists(path)) return path;
  std::string all = header;
  for (std::int64_t i = 0; i < frames; ++i) {
    std::size_t n = kSizes[static_cast<std::size_t>(i) % std::size(kSizes)];
    record(i, n, all);
  }
  if (finish) finish(all, frames);
  std::ofstream(path, std::ios::binary) << all;
  return path;
}

void PutAt32(std::string& s, std::size_t at, std::uint32_t v) {
  std::string b;
  Put32(b, v, false);
  s.replace(at, 4, b);
}

std::filesystem::path LanalyzerFile(std::int64_t frames) {
  std::string h;
  auto rec = [&](std::uint16_t type, std::string body) { Put16(h, type, false); Put16(h, static_cast<std::uint16_t>(body.size()), false); h += body; };
  rec(0x1001, std::string(28, '\0'));
  for (int i = 2; i <= 6; ++i) rec(0x1006, std::string(4, '\0'));
  std::string summary(210, '\0');
  summary[0] = 14, summary[1] = 3, summary[2] = static_cast<char>(0xCD), summary[3] = 0x07;
  summary[188] = static_cast<char>(226);
  rec(0x1002, summary);
  rec(0x1003, std::string(6, '\0'));
  rec(0x1009, std::string(26, '\0'));
  rec(0x1004, std::string(2, '\0'));
  return VendorFile("lanalyzer.tr1", frames, h, [](std::int64_t i, std::size_t n, std::string& out) {
    Put16(out, 0x1005, false);
    Put16(out, static_cast<std::uint16_t>(n + 32), false);
    std::string body(32, '\0');
    PutAt32(body, 4, static_cast<std::uint32_t>((n + 4) | (n << 16)));
    PutAt32(body, 8, static_cast<std::uint32_t>(i * 300));
    out += body;
    out += FrameBytes(n, static_cast<std::size_t>(i));
  });
}

std::vector<std::uint32_t>& FrameOffsets() {
  static std::vector<std::uint32_t> offsets;
  return offsets;
}

std::filesystem::path NetMonFile(std::int64_t frames) {
  std::string h(128, '\0');
  h.replace(0, 4, "RTSS");
  h[4] = 1;  // version 1.1
  h[5] = 1;
  h[6] = 1;  // Ethernet
  h[8] = static_cast<char>(0xCD), h[9] = 0x07, h[10] = 3, h[14] = 14;  // 1997-03-14
  return VendorFile(
      "netmon.cap", frames, h,
      [](std::int64_t i, std::size_t n, std::string& out) {
        FrameOffsets().push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, static_cast<std::uint32_t>(i / 8), false);
        Put16(out, static_cast<std::uint16_t>(n), false);
        Put16(out, static_cast<std::uint16_t>(n), false);
        std::string f = FrameBytes(n, static_cast<std::size_t>(i));
        f[0] = 2;  // never the all-zero address
        out += f;
      },
      [](std::string& all, std::int64_t) {
        // The frame table, which other readers go by.
        PutAt32(all, 24, static_cast<std::uint32_t>(all.size()));
        PutAt32(all, 28, static_cast<std::uint32_t>(FrameOffsets().size() * 4));
        for (std::uint32_t at : FrameOffsets()) Put32(all, at, false);
        FrameOffsets().clear();
      });
}

std::filesystem::path ObserverFile(std::int64_t frames) {
  std::string h(113, '\0');
  h.replace(0, 25, "Observer Buffer Version=5");
  return VendorFile("observer.bfr", frames, h, [](std::int64_t i, std::size_t n, std::string& out) {
    std::string r(44, '\0');
    PutAt32(r, 12, static_cast<std::uint32_t>(out.size() + 44 + n));
    PutAt32(r, 28, static_cast<std::uint32_t>(n));
    PutAt32(r, 36, static_cast<std::uint32_t>(i / 8));
    PutAt32(r, 40, static_cast<std::uint32_t>(n));
    out += r;
    out += FrameBytes(n, static_cast<std::size_t>(i));
  });
}

std::filesystem::path LanWatchFile(std::int64_t frames) {
  return VendorFile("lanwatch.ftp", frames, std::string(16, '\0'), [](std::int64_t i, std::size_t n, std::string& out) {
    Put16(out, static_cast<std::uint16_t>(n), false);
    Put16(out, static_cast<std::uint16_t>(n), false);
    Put32(out, static_cast<std::uint32_t>(i), false);
    Put32(out, 0, false);
    out += FrameBytes(n, static_cast<std::size_t>(i));
  });
}

// FireBerd 500 and NetLens share their frame records.
void FireBerdRecord(std::int64_t i, std::size_t n, std::string& out) {
  Put16(out, static_cast<std::uint16_t>(n), false);
  Put32(out, 0, false);
  Put32(out, static_cast<std::uint32_t>(i / 8), false);
  out += FrameBytes(n, static_cast<std::size_t>(i));
}

std::filesystem::path FireBerdFile(std::int64_t frames) {
  std::string h(76, '\0');
  PutAt32(h, 72, static_cast<std::uint32_t>(frames));
  return VendorFile("fireberd.pkt", frames, h, &FireBerdRecord);
}

// NetLens: FireBerd's records behind a 26-byte header with the frame count at 22.
std::filesystem::path NetLensFile(std::int64_t frames) {
  std::string h(26, '\0');
  h[0] = 0x44;
  PutAt32(h, 22, static_cast<std::uint32_t>(frames));
  return VendorFile("netlens.s04", frames, h, &FireBerdRecord);
}

std::filesystem::path LanDecoderFile(std::int64_t frames) {
  return VendorFile("landecoder.enf", frames, std::string(98, '\0'), [](std::int64_t i, std::size_t n, std::string& out) {
    Put16(out, 1, false);
    Put16(out, static_cast<std::uint16_t>(n + 24), false);
    Put16(out, 0, false);
    std::string body(24, '\0');
    body[0] = static_cast<char>(i);
    body[18] = static_cast<char>(n), body[19] = static_cast<char>(n >> 8);
    body[22] = static_cast<char>(n), body[23] = static_cast<char>(n >> 8);
    out += body;
    out += FrameBytes(n, static_cast<std::size_t>(i));
  });
}

std::filesystem::path Da30File(std::int64_t frames) {
  std::string h(78 + 168, '\0');
  PutAt32(h, 22, 78);
  PutAt32(h, 30, 78 + 168);
  return VendorFile(
      "da30.an1", frames, h,
      [](std::int64_t i, std::size_t n, std::string& out) {
        const std::size_t padded = (n + 3) & ~std::size_t{3};
        Put32(out, 0, false);
        Put32(out, static_cast<std::uint32_t>((8 + 28 + padded) / 4), false);
        std::string body(28, '\0');
        PutAt32(body, 16, static_cast<std::uint32_t>(i));
        PutAt32(body, 24, static_cast<std::uint32_t>(n));
        out += body;
        out += FrameBytes(n, static_cast<std::size_t>(i));
        out.append(padded - n, '\0');
      },
      [](std::string& all, std::int64_t) { all.append(8, '\0'); });
}

std::filesystem::path AdvisorFile(std::int64_t frames) {
  return VendorFile("advisor.eth", frames, std::string(128, '\0'), [](std::int64_t i, std::size_t n, std::string& out) {
    const std::size_t stored = (n + 7) & ~std::size_t{3};
    Put16(out, 0, false);
    Put16(out, static_cast<std::uint16_t>((8 + 24 + stored) / 4), false);
    out += "FR30";
    std::string f(24, '\0');
    f[8] = static_cast<char>(n), f[9] = static_cast<char>(n >> 8);
    f[12] = static_cast<char>(n), f[13] = static_cast<char>(n >> 8);
    PutAt32(f, 20, static_cast<std::uint32_t>(i * 1000));
    out += f;
    out += FrameBytes(n, static_cast<std::size_t>(i));
    out.append(stored - n, '\0');
  });
}

std::filesystem::path NetSightFile(std::int64_t frames) {
  std::string h(52, '\0');
  PutAt32(h, 42, static_cast<std::uint32_t>(frames));
  return VendorFile("netsight.cap", frames, h, [](std::int64_t i, std::size_t n, std::string& out) {
    Put16(out, static_cast<std::uint16_t>(n), false);
    out += FrameBytes(n, static_cast<std::size_t>(i));
    Put32(out, static_cast<std::uint32_t>(i), false);
    out.append(6, '\0');
  });
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// DataGLANce in 128-byte blocks, high-resolution times; written as it is built.
std::filesystem::path DataGlanceFile(std::int64_t frames) {
  auto path = Folder() / ("bench-" + std::to_string(frames) + "-dataglance.dgc");
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  tw::fixture::DataGlanceWriter writer;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::size_t n = kSizes[static_cast<std::size_t>(i) % std::size(kSizes)];
    const std::uint32_t count = static_cast<std::uint32_t>(i) * 200;
    writer.Frame(0x20, 0, Span(FrameBytes(n, static_cast<std::size_t>(i))), static_cast<std::uint16_t>(count),
                 static_cast<std::uint16_t>(count >> 16));
    if (writer.bytes.size() >= (1u << 20)) writer.Drain(out);
  }
  writer.Drain(out);
  return path;
}

// LAN900 pages filled with counted Ethernet frame records. The format holds at most 4,096
// pages of 64 KB, about 780,000 frames of this mix, so its benchmark reads fewer frames.
std::filesystem::path Lan900File(std::int64_t frames) {
  auto path = Folder() / ("bench-" + std::to_string(frames) + "-lan900.dat");
  if (std::filesystem::exists(path)) return path;
  tw::fixture::Lan900Writer writer;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::size_t n = kSizes[static_cast<std::size_t>(i) % std::size(kSizes)];
    writer.CountedFrame(Span(FrameBytes(n, static_cast<std::size_t>(i))), static_cast<std::uint16_t>(i),
                        static_cast<std::uint16_t>(i >> 16));
  }
  const auto& bytes = writer.Finish();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// tshark's side of a format: its frames/s over the same file as a counter, or, where it does not
// read the format (or is not installed), a label that says so.
template <typename State>
void ReportTshark(State& state, const std::filesystem::path& path) {
  if (!zx::bench::HaveTshark()) {
    state.SetLabel("tshark is not installed");
    return;
  }
  const std::optional<double> seconds = zx::bench::TimeTshark(path, {"-T", "fields", "-e", "frame.number"});
  if (!seconds) {
    state.SetLabel("tshark does not read this format");
    return;
  }
  state.counters["tshark_frames_per_s"] = static_cast<double>(state.range(0)) / *seconds;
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

// The trace writer of each format, by the format's key in the table of trace formats, and the
// larger frame count its second run reads.
struct TraceWriter {
  std::filesystem::path (*write)(std::int64_t frames);
  std::int64_t largest;
  bool reportTshark;  // formats tshark does not read report its side themselves
};

const std::map<std::string_view, TraceWriter>& Writers() {
  static const std::map<std::string_view, TraceWriter> writers{
      {"packetfile", {&PacketFile, 1000000, false}},   {"sniffer", {&SnifferFile, 1000000, false}},
      {"lanalyzer", {&LanalyzerFile, 1000000, false}}, {"netmon", {&NetMonFile, 1000000, false}},
      {"observer", {&ObserverFile, 1000000, false}},   {"lanwatch", {&LanWatchFile, 1000000, false}},
      {"fireberd", {&FireBerdFile, 1000000, false}},   {"netlens", {&NetLensFile, 1000000, false}},
      {"landecoder", {&LanDecoderFile, 1000000, false}}, {"da30", {&Da30File, 1000000, false}},
      {"advisor", {&AdvisorFile, 1000000, false}},     {"netsight", {&NetSightFile, 1000000, false}},
      {"dataglance", {&DataGlanceFile, 1000000, true}}, {"lan900", {&Lan900File, 700000, true}}};
  return writers;
}

// One benchmark per format of the table, "BM_Read/<key>/<frames>"; a format without a writer
// here shows as an error, so none is left unmeasured.
const bool kRegistered = [] {
  for (const tw::TraceFormat* format : tw::TraceFormats()) {
    const std::string name = "BM_Read/" + std::string(format->key);
    const auto it = Writers().find(format->key);
    if (it == Writers().end()) {
      benchmark::RegisterBenchmark(name.c_str(), [](benchmark::State& state) {
        for (auto _ : state) {
        }
        state.SkipWithError("the benchmark has no trace writer for this format");
      })->Arg(100000);
      continue;
    }
    const TraceWriter writer = it->second;
    const std::uint8_t code = format->code;
    benchmark::RegisterBenchmark(name.c_str(), [writer, code](benchmark::State& state) {
      const auto path = writer.write(state.range(0));
      ReadBench(state, code, path);
      if (writer.reportTshark) ReportTshark(state, path);
    })->Arg(100000)->Arg(writer.largest)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
