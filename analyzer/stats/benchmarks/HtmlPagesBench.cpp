// One HTML output pass over the shipped templates, as the once-per-interval timer runs it: the
// source, destination and node activity tables of a node document with 10,000 nodes, the
// protocol table with every protocol of the protocol tree, and the summary table, each page
// rendered and written through a temporary file and a rename.
//
// The goal is well under the shortest interval (one second) on one core: counter
// "share_of_interval" is the pass's time over one second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/SummaryStats.h"
#include "platform/SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Records kept in memory and handed to the processors as the capture document's poll does.
class Chain : public zx::PktProcMgr {
 public:
  void Add(const Bytes& frame, zx::TaxonId protocol) {
    auto block = std::make_unique<std::uint8_t[]>(sizeof(zx::PacketRecord) + frame.size());
    zx::PacketRecord header{};
    header.protocol = protocol;
    header.length = static_cast<std::uint16_t>(frame.size());
    std::memcpy(block.get(), &header, sizeof header);
    std::memcpy(block.get() + sizeof header, frame.data(), frame.size());
    records_.push_back(std::move(block));
    zx::Packet packet(*GetRecord(std::uint32_t(records_.size() - 1)), static_cast<std::int32_t>(records_.size() - 1),
                      zx::kFilterMatchAny, zx::kSummaryNotAsked);
    DispatchPacket(packet);
  }
  const zx::PacketRecord* GetRecord(std::uint32_t index) override {
    return index < records_.size() ? reinterpret_cast<const zx::PacketRecord*>(records_[index].get()) : nullptr;
  }
  std::uint32_t GetPacketCount() override { return static_cast<std::uint32_t>(records_.size()); }
  void CatchUpAll() {
    for (int i = 0; i < 100 && FirstPending() != nullptr; ++i) CatchUp();
  }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> records_;
};

Bytes IpFrame(std::uint32_t source, std::uint32_t dest) {
  Bytes f(64, 0);
  const std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
  std::memcpy(f.data(), mac, 6);
  std::memcpy(f.data() + 6, mac, 6);
  f[12] = 0x08, f[14] = 0x45, f[22] = 64, f[23] = 17;
  for (int i = 0; i < 4; ++i) {
    f[26 + std::size_t(i)] = static_cast<std::uint8_t>(source >> (24 - 8 * i));
    f[30 + std::size_t(i)] = static_cast<std::uint8_t>(dest >> (24 - 8 * i));
  }
  return f;
}

void BM_HtmlOutputPass(benchmark::State& state) {
  zx::SetPrefsStores(zw::SettingsStore::InMemory());
  zx::InitPrefs(zx::EthernetEdition());
  zx::PutPrefInt("Capture", "BufferSize", 256);
  zx::PutPrefInt("Display", "NodeFormat", 1);
  if (!zx::InitTaxons()) {
    state.SkipWithError("no protocol tree");
    return;
  }
  const auto nodes = static_cast<std::uint32_t>(state.range(0));
  Chain chain;
  zx::TNodeStatsDoc nodeDoc;
  zx::TProtoStatsDoc protoDoc;
  nodeDoc.JoinChain(&chain);
  protoDoc.JoinChain(&chain);
  chain.CatchUpAll();
  zx::TNodeStatsViewModel source(nodeDoc, zx::kSourceView), dest(nodeDoc, zx::kDestView), dual(nodeDoc, zx::kDualView);
  zx::TProtoStatsViewModel proto(protoDoc);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const Bytes frame = IpFrame(0x0A000000u + i, 0x0A000000u + (i + 1) % nodes);
    chain.Add(frame, zx::GetPacketTaxonId(frame.data(), frame.size()));
  }
  int protocols = 0;
  for (std::uint32_t id = 10; id < 0x10000; ++id) {
    if (!zx::GetTaxonName(zx::TaxonId(id))) continue;
    chain.Add(IpFrame(1, 2), zx::TaxonId(id));
    ++protocols;
  }
  state.counters["source_rows"] = static_cast<double>(source.Rows().size());
  zx::NullCaptureDocUi ui;
  zx::zxCapDoc doc(nullptr, ui);
  zx::StartSummaryStats(doc);
  zx::UpdateSummaryStatistics();

  const auto tags = zx::ReadHtmlTagDefinitions(fs::path(ZW_HTML_DATA_DIR) / "config" / "Html.ini");
  if (!tags) {
    state.SkipWithError("no Html.ini");
    return;
  }
  const fs::path out = fs::temp_directory_path() / ("zw-html-bench-" + std::to_string(::getpid()));
  fs::create_directories(out);
  const zx::HtmlStatSources sources = zx::CurrentHtmlStatSources(1, 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const zx::HtmlPassResult result = zx::WriteHtmlPages(fs::path(ZW_HTML_DATA_DIR) / "html", out, *tags, sources);
    if (result.written != 3) state.SkipWithError("a page was not written");
  }
  for (const auto& entry : fs::directory_iterator(out)) bytes += entry.file_size();
  fs::remove_all(out);
  zx::StopSummaryStats();
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["protocols"] = protocols;
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.counters["share_of_interval"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HtmlOutputPass)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
