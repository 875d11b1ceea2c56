// Loading a packet file into the capture buffer: packets per second for a file of mixed-size
// frames (mostly small, some medium, some full-size), with every packet classified on the way.
// The file is written once per size by the version 7 writer into a temporary folder and read
// from the page cache; each iteration empties the buffer and loads the whole file again. The
// reader holds only its fixed read buffer besides the capture buffer, which the peak resident
// size shows ("rss_over_buffer_MB": peak resident size less the capture buffer and the file
// generator's pool). "first_load_ms" is the load into a freshly allocated buffer, whose pages
// the kernel maps and zeroes on first touch.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureFileLoad.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/base/ProtocolTree.h"
#include "platform/testing/TestFolder.h"

namespace {

// Frames from a real-looking mix: ARP, IPv4/IPv6 TCP and UDP of every size.
constexpr std::uint16_t kTypes[] = {0x0800, 0x0800, 0x0800, 0x86DD, 0x0806};

// Packets made on the fly for the writer from a small pool of records, so that generating a
// file of a million packets needs no buffer of that size.
class GeneratedPackets : public zx::CapturePacketSource {
 public:
  explicit GeneratedPackets(std::uint32_t count) : count_(count) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> small(64, 128), medium(129, 1023);
    for (std::size_t i = 0; i < kPool; ++i) {
      const int pick = static_cast<int>(random() % 20);
      const int length = pick < 12 ? small(random) : pick < 17 ? medium(random) : 1518;
      auto record = std::make_unique<std::uint8_t[]>(sizeof(zx::PacketRecord) + static_cast<std::size_t>(length));
      zx::PacketRecord header{};
      header.length = static_cast<std::uint16_t>(length);
      std::memcpy(record.get(), &header, sizeof header);
      std::uint8_t* frame = record.get() + sizeof(zx::PacketRecord);
      for (int b = 0; b < length; ++b) frame[b] = static_cast<std::uint8_t>(random());
      const std::uint16_t type = kTypes[i % std::size(kTypes)];
      frame[12] = static_cast<std::uint8_t>(type >> 8);
      frame[13] = static_cast<std::uint8_t>(type);
      if (type == 0x0800) {
        frame[14] = 0x45;                              // IPv4, 20-byte header
        frame[23] = (i % 3 == 0) ? 17 : 6;             // UDP or TCP
        frame[20] = frame[21] = 0;                     // not a fragment
      } else if (type == 0x86DD) {
        frame[14] = 0x60;
        frame[20] = 6;
      }
      pool_.push_back(std::move(record));
    }
  }
  std::uint32_t PacketCount() const override { return count_; }
  const zx::PacketRecord* Packet(std::uint32_t index) const override {
    auto* record = reinterpret_cast<zx::PacketRecord*>(pool_[index % kPool].get());
    record->timestamp = 3'800'000'000'000'000ULL + index * 37ULL;
    return record;
  }
  bool MarkedOnly() const override { return false; }
  std::int64_t CaptureStartTime() const override { return 0; }
  std::size_t PoolBytes() const {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < kPool; ++i)
      bytes += sizeof(zx::PacketRecord) + reinterpret_cast<const zx::PacketRecord*>(pool_[i].get())->length;
    return bytes;
  }

 private:
  static constexpr std::size_t kPool = 4096;
  std::uint32_t count_;
  std::vector<std::unique_ptr<std::uint8_t[]>> pool_;
};

struct GeneratedFile {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  std::size_t poolBytes = 0;
};

// One file per packet count, written once for the whole run.
const GeneratedFile& FileOf(std::uint32_t count) {
  static zw::test::TestFolder folder;
  static std::map<std::uint32_t, GeneratedFile> files;
  auto it = files.find(count);
  if (it != files.end()) return it->second;
  GeneratedFile file;
  file.path = folder / ("bench-" + std::to_string(count) + ".pkt");
  GeneratedPackets packets(count);
  std::string error;
  if (!zx::SavePacketFileV7(packets, file.path, &error)) std::abort();
  file.bytes = std::filesystem::file_size(file.path);
  file.poolBytes = packets.PoolBytes();
  return files.emplace(count, file).first->second;
}

void BM_LoadPacketFile(benchmark::State& state) {
  if (!zx::InitTaxons()) {
    state.SkipWithError("the protocol tree did not load");
    return;
  }
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const GeneratedFile& file = FileOf(count);
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(file.bytes + std::uint64_t{count} * 8 + 4096);
  double firstLoadMs = 0;
  {
    // One load before timing: the buffer's pages are then mapped, as in a running analyzer whose
    // buffer has been filled before (a first fill also pays the kernel for fresh pages).
    zx::BufferLoadTarget warm(buffer);
    const auto begin = std::chrono::steady_clock::now();
    zx::LoadPacketFile(warm, file.path);
    firstLoadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  }
  for (auto _ : state) {
    buffer.SetBufferSize(buffer.Size());  // empty again, same block
    zx::BufferLoadTarget target(buffer);
    if (!zx::LoadPacketFile(target, file.path) || buffer.PacketCount() != count || !target.messages.empty()) {
      state.SkipWithError("the file did not load whole");
      return;
    }
    std::uint16_t last = buffer.GetRecord(count - 1)->protocol;
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double rss = static_cast<double>(usage.ru_maxrss) * 1024.0;
  state.counters["first_load_ms"] = firstLoadMs;
  state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
  state.counters["rss_over_buffer_MB"] =
      (rss - static_cast<double>(buffer.Size()) - static_cast<double>(file.poolBytes)) / 1e6;
}

BENCHMARK(BM_LoadPacketFile)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
