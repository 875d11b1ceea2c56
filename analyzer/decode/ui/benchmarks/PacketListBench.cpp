// The packet list at a million packets, side by side with tshark's one-line summary of the same
// packets in the same run.
//
// Packets: the protocol tree's Ethernet fixture (real traffic), repeated to N packets (the
// argument: 1,000,000; the smoke run takes 1,000), stored in a capture document's buffer as the
// receive path stores them, with the shipped name file as the global name table.
//
// - BM_TsharkSummary/N: `tshark -r file` (its default columns: number, time, source,
//   destination, protocol, length, info) over the same N frames written to a pcap file; the run
//   of a one-frame file is taken off, so tshark's start-up is not counted. Counter: per_packet.
// - BM_RowTexts/N: the texts of all 18 columns of every row. Counters: per_packet and
//   ratio_vs_tshark (tshark's time per packet / ours; the goal is 3 or more).
// - BM_AddedToPaintedPage/N: from "packets added" (the capture window's AddPacket for each of the
//   N packets and its one notice to the view) to the last page of the list painted on screen.
// - BM_Recolour/N: a change of the colour scheme to the repainted page.
// - BM_ListCommand/C/N/E: one packet-list command on the shown list, with its progress window and
//   the selection shown on screen: C 0 select related (the first row's conversation), 1 hide
//   selected (the first half), 2 unhide all (the first half hidden), 3 make threads (every row,
//   decoded with the shipped scripts). E 1: the program's hook lets the waiting
//   events in (every 64 rows once the 50 ms input budget is spent); E 0: the loop runs to its end
//   without them, as it did before. Counter: rows (the rows the command walks).
// - BM_TsharkConversation/N: what a user of tshark does for the first IP row's conversation,
//   `tshark -r file -Y "ip.addr==a && ip.addr==b"` over the same N frames (its start-up taken off
//   as above), beside select related.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <functional>
#include <optional>

#include "analyzer/base/Edition.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/ui/ProgressIndicator.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/tests/ScriptFolder.h"
#include "analyzer/decode/PacketList.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "analyzer/widgets/PacketColumns.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TsharkRun.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;

fs::path SourceRoot() { return fs::path(ZW_SOURCE_DIR); }

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_packet_list";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A capture document holding N packets, and the list over it.
struct World {
  zw::test::TestFolder folder;
  zw::RecordingMessageSink sink;
  zx::NmTab names;
  std::unique_ptr<zx::FiltDoc> filters;
  // The document's progress indicator is the program's window.
  struct DocUi : zx::NullCaptureDocUi {
    zx::LoadProgress& Progress() override { return progress; }
    zx::ProgressIndicatorAdapter<zx::LoadProgress> progress;
  } docUi;
  std::unique_ptr<zx::zxCapDoc> doc;
  std::vector<zw::TraceFrame> frames;
  std::uint32_t packets = 0;
  std::string error;

  explicit World(std::uint32_t n) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // The shipped decode scripts, for Make Threads.
    zx::test::UseDecodeScripts(folder.path(), SourceRoot() / "data" / "decodes");
    zx::SetPrefsStores(zw::SettingsStore::InMemory());
    zx::InitPrefs(zx::EthernetEdition());
    zx::ResetDecodeEngineForTests();
    zx::SetMessageOwner(&sink, "ZX");
    zx::ResetPacketColumnTable(zx::Medium::Ethernet);
    zx::InitTaxons();
    if (names.Open(SourceRoot() / "data" / "config" / "ZX.NAM")) zx::SetGlobalNameTable(&names);
    filters = std::make_unique<zx::FiltDoc>();
    auto trace = zw::ReadTrace(SourceRoot() / "analyzer/base/tests/data/prototree/ethernet.pcap", error);
    if (!trace || trace->frames.empty()) {
      if (error.empty()) error = "no frames";
      return;
    }
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) bytes += zx::RecordFootprint(trace->frames[i % trace->frames.size()].bytes.size() + 4) + 8;
    doc = std::make_unique<zx::zxCapDoc>(nullptr, docUi);
    doc->Buffer().SetBufferSize(bytes + 4096);
    for (std::uint32_t i = 0; i < n; ++i) {
      zw::TraceFrame f = trace->frames[i % trace->frames.size()];
      f.timeNs = static_cast<std::uint64_t>(i) * 1'000'000;  // one packet a millisecond
      std::vector<std::uint8_t> held = f.bytes;
      held.resize(held.size() + 4, 0);
      zx::PacketRecord header{};
      header.length = static_cast<std::uint16_t>(held.size());
      header.flags = held.size() >= 14 && (held[12] << 8 | held[13]) <= 1500 ? zx::PacketRecord::kFlagIeee8023 : 0;
      header.protocol = zx::GetPacketTaxonId(held.data(), held.size());
      header.timestamp = f.timeNs / 1000 + static_cast<std::uint64_t>(zx::kSeconds1904To1970) * 1'000'000u;
      if (!doc->Buffer().AppendLoaded(header, held)) {
        error = "the buffer is full";
        return;
      }
      frames.push_back(std::move(f));
    }
    doc->AddLoaded(n, 0, 0);
    packets = n;
  }
};

World& TheWorld(std::uint32_t n) {
  // One world at a time: a million packets take their room.
  static std::map<std::uint32_t, std::unique_ptr<World>> worlds;
  if (!worlds.contains(n)) {
    worlds.clear();
    worlds.emplace(n, std::make_unique<World>(n));
  }
  return *worlds.at(n);
}

// Every column shown, so that a row's text is all 18 columns.
void ShowAllColumns() {
  for (zx::PacketColumnEntry& entry : zx::PacketColumnTable()) entry.visible = 1;
}

// --- tshark ---------------------------------------------------------------------------------------

using zx::bench::HaveTshark;
using zx::bench::WriteFile;


// tshark's seconds per packet for the world's packets, measured once per size.
std::optional<double> TsharkSecondsPerPacket(World& world) {
  static std::map<std::uint32_t, std::optional<double>> measured;
  if (auto it = measured.find(world.packets); it != measured.end()) return it->second;
  std::optional<double>& result = measured[world.packets];
  if (!HaveTshark() || world.packets < 2) return result;
  zw::Trace big, one;
  big.linkType = one.linkType = zw::kLinkTypeEthernet;
  big.frames = world.frames;
  one.frames.push_back(world.frames.front());
  const fs::path bigFile = world.folder.path() / "big.pcap", oneFile = world.folder.path() / "one.pcap";
  if (!WriteFile(bigFile, zw::WritePcap(big)) || !WriteFile(oneFile, zw::WritePcap(one))) return result;
  const auto tBig = zx::bench::TimeTshark(bigFile, {}), tOne = zx::bench::TimeTshark(oneFile, {});
  fs::remove(bigFile);
  if (!tBig || !tOne || *tBig <= *tOne) return result;
  result = (*tBig - *tOne) / static_cast<double>(world.packets - 1);
  return result;
}

// --- The benchmarks --------------------------------------------------------------------------------

void BM_TsharkSummary(benchmark::State& state) {
  World& world = TheWorld(static_cast<std::uint32_t>(state.range(0)));
  if (!HaveTshark()) {
    state.SkipWithError("tshark is not installed");
    return;
  }
  const std::optional<double> perPacket = TsharkSecondsPerPacket(world);
  if (!perPacket) {
    state.SkipWithError("tshark did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(*perPacket * world.packets);
  state.counters["per_packet"] = benchmark::Counter(*perPacket);
}

void BM_RowTexts(benchmark::State& state) {
  World& world = TheWorld(static_cast<std::uint32_t>(state.range(0)));
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  const std::optional<double> tshark = TsharkSecondsPerPacket(world);
  ShowAllColumns();
  zx::TColumnHeaderModel header;
  zx::PktList list(*world.doc, header);
  for (std::uint32_t i = 0; i < world.packets; ++i) list.AddPacket(i);
  std::string text;
  std::size_t chars = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < list.RowCount(); ++row) {
      zx::PacketRow values(list, row);
      for (int column = 0; column < zx::kPacketColumnCount; ++column) {
        values.Text(column, text);
        chars += text.size();
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(chars);
  const double rows = static_cast<double>(state.iterations()) * list.RowCount();
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
  state.counters["per_packet"] = benchmark::Counter(rows, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (tshark && seconds > 0) state.counters["ratio_vs_tshark"] = *tshark / (seconds / rows);
}

void BM_AddedToPaintedPage(benchmark::State& state) {
  World& world = TheWorld(static_cast<std::uint32_t>(state.range(0)));
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  App();
  ShowAllColumns();
  zx::DecodePacketList packets(*world.doc, {});
  packets.View()->resize(1000, 600);
  packets.View()->show();
  for (auto _ : state) {
    packets.List().Clear();
    for (std::uint32_t i = 0; i < world.packets; ++i) packets.List().AddPacket(i);
    packets.RowsAdded();
    packets.ScrollToEnd();
    benchmark::DoNotOptimize(packets.View()->grab());  // the page, painted
  }
  state.counters["rows"] = static_cast<double>(packets.List().RowCount());
  state.counters["rows_painted"] = static_cast<double>(packets.ListView()->RowsPainted());
}

void BM_Recolour(benchmark::State& state) {
  World& world = TheWorld(static_cast<std::uint32_t>(state.range(0)));
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  App();
  zx::DecodePacketList packets(*world.doc, {});
  packets.View()->resize(1000, 600);
  packets.View()->show();
  for (std::uint32_t i = 0; i < world.packets; ++i) packets.List().AddPacket(i);
  packets.RowsAdded();
  packets.ScrollToEnd();
  int scheme = 0;
  for (auto _ : state) {
    zx::PutPrefInt("Display", "ColorFormat", scheme = (scheme + 1) % 7);
    benchmark::DoNotOptimize(packets.View()->grab());
  }
  state.counters["rows_painted_per_page"] =
      static_cast<double>(packets.ListView()->RowsPainted()) / std::max<double>(1, static_cast<double>(state.iterations()));
}

void BM_ListCommand(benchmark::State& state) {
  const int command = static_cast<int>(state.range(0));
  World& world = TheWorld(static_cast<std::uint32_t>(state.range(1)));
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  App();
  zx::InstallUiInputPending();
  if (state.range(2) == 0) zx::SetEventPumpHook(nullptr);
  auto window = std::make_unique<QWidget>();
  zx::SetProgressOwner(window.get());
  window->resize(1000, 600);
  window->show();
  zx::DecodePacketList packets(*world.doc, {});
  packets.View()->setParent(window.get());
  packets.View()->resize(1000, 600);
  packets.View()->show();
  zx::PktList& list = packets.List();
  for (std::uint32_t i = 0; i < world.packets; ++i) list.AddPacket(i);
  packets.RowsAdded();
  const int rows = static_cast<int>(list.RowCount());
  const std::function<void()> prepare[] = {
      [&] { list.SelectRanges({{0, 0}}); },
      [&] { list.SelectRanges({{0, rows / 2 - 1}}); },
      [&] {
        list.SelectRanges({{0, rows / 2 - 1}});
        list.HideSelected();
      },
      [&] { list.SelectRanges({{0, rows - 1}}); },
  };
  const std::function<void()> run[] = {[&] { list.SelectRelated(); }, [&] { list.HideSelected(); },
                                        [&] { list.UnhideAll(); }, [&] { list.MakeThreads(); }};
  const std::function<void()> undo[] = {[] {}, [&] { list.UnhideAll(); }, [] {}, [] {}};
  std::uint32_t walked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    list.SelectRanges({});
    prepare[command]();
    walked = command == 2 ? list.HiddenCount() : command == 0 ? list.RowCount() : list.SelCount();
    state.ResumeTiming();
    run[command]();
    state.PauseTiming();
    undo[command]();
    state.ResumeTiming();
  }
  state.counters["rows"] = walked;
  zx::SetProgressOwner(nullptr);
  zx::SetEventPumpHook(nullptr);
  zx::SetInputPendingHook(nullptr);
}

void BM_TsharkConversation(benchmark::State& state) {
  World& world = TheWorld(static_cast<std::uint32_t>(state.range(0)));
  if (!world.error.empty() || !HaveTshark()) {
    state.SkipWithError(!world.error.empty() ? world.error.c_str() : "tshark is not installed");
    return;
  }
  // The first IP row's conversation (Wireshark's conversation filter over IPv4).
  zx::TColumnHeaderModel header;
  zx::PktList list(*world.doc, header);
  for (std::uint32_t i = 0; i < world.packets; ++i) list.AddPacket(i);
  std::string filter;
  for (std::uint32_t row = 0; row < list.RowCount() && filter.empty(); ++row) {
    zx::PacketRow values(list, row);
    const zx::AddrSpec* a = values.GetPacket().GetSrcLogicalAddr();
    const zx::AddrSpec* b = values.GetPacket().GetDestLogicalAddr();
    if (a != nullptr && b != nullptr && a->TypeCode() == zx::kMediaIPAddr) {
      filter = "ip.addr==" + zx::FormatMediaSpec(*a) + " && ip.addr==" + zx::FormatMediaSpec(*b);
    }
  }
  if (filter.empty()) {
    state.SkipWithError("no row has an IP pair");
    return;
  }
  zw::Trace big, one;
  big.linkType = one.linkType = zw::kLinkTypeEthernet;
  big.frames = world.frames;
  one.frames.push_back(world.frames.front());
  const fs::path bigFile = world.folder.path() / "big.pcap", oneFile = world.folder.path() / "one.pcap";
  if (!WriteFile(bigFile, zw::WritePcap(big)) || !WriteFile(oneFile, zw::WritePcap(one))) {
    state.SkipWithError("the trace could not be written");
    return;
  }
  const auto tBig = zx::bench::TimeTshark(bigFile, {"-Y", filter}), tOne = zx::bench::TimeTshark(oneFile, {"-Y", filter});
  fs::remove(bigFile);
  if (!tBig || !tOne) {
    state.SkipWithError("tshark did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(std::max(0.0, *tBig - *tOne));
  state.SetLabel(filter);
}

BENCHMARK(BM_TsharkSummary)->Arg(1000)->Arg(1'000'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowTexts)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddedToPaintedPage)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recolour)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCommand)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 1'000'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsharkConversation)->Arg(1000)->Arg(1'000'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
