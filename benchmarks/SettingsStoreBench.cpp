// The settings store's speed: reads are in-memory look-ups, changes inside a batch touch no
// file, and a batch's single save writes the whole file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/SettingsStore.h"

namespace {

constexpr std::string_view kKey = "Software\\ZW Group\\CableVane\\3.5\\Display";
constexpr int kKeys = 10, kValuesPerKey = 30;  // 300 values in all

std::string KeyName(int k) { return std::string(kKey) + "\\Window " + std::to_string(k); }
std::string ValueName(int v) { return "Setting Number " + std::to_string(v); }

void Fill(zw::SettingsStore& store) {
  zw::SettingsStore::Batch batch(store);
  for (int k = 0; k < kKeys; ++k)
    for (int v = 0; v < kValuesPerKey; ++v) {
      store.SetDword(KeyName(k), ValueName(v), static_cast<std::uint32_t>(v));
      store.SetString(KeyName(k), ValueName(v) + " Text", "C:\\Program Files\\ZW Group\\CONFIG\\ZX.FLT");
    }
}

// A private folder for a file-backed store, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "zw-bench-XXXXXX").string();
    if (mkdtemp(name.data())) path = name;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

void BM_GetDword(benchmark::State& state) {
  auto store = zw::SettingsStore::InMemory();
  Fill(*store);
  std::string key = KeyName(kKeys / 2), name = "SETTING NUMBER 17";  // a case-insensitive hit
  for (auto _ : state) benchmark::DoNotOptimize(store->GetDword(key, name));
}
BENCHMARK(BM_GetDword);

void BM_GetString(benchmark::State& state) {
  auto store = zw::SettingsStore::InMemory();
  Fill(*store);
  std::string key = KeyName(kKeys - 1), name = ValueName(kValuesPerKey - 1) + " Text";
  for (auto _ : state) benchmark::DoNotOptimize(store->GetString(key, name));
}
BENCHMARK(BM_GetString);

// Changes while a batch is open stay in memory; the one save happens after the timed loop.
void BM_SetInBatch(benchmark::State& state) {
  TempFolder folder;
  auto store = zw::SettingsStore::Open(folder.path / "bench.conf").store;
  Fill(*store);
  zw::SettingsStore::Batch batch(*store);
  std::uint32_t n = 0;
  std::string key = KeyName(3), name = ValueName(5);
  for (auto _ : state) benchmark::DoNotOptimize(store->SetDword(key, name, ++n));
}
BENCHMARK(BM_SetInBatch);

// A batch of ten changes ending in one atomic save of the whole file (600 values).
void BM_BatchSave(benchmark::State& state) {
  TempFolder folder;
  auto store = zw::SettingsStore::Open(folder.path / "bench.conf").store;
  Fill(*store);
  std::uint32_t n = 0;
  for (auto _ : state) {
    zw::SettingsStore::Batch batch(*store);
    for (int v = 0; v < 10; ++v) store->SetDword(KeyName(v % kKeys), ValueName(v), ++n);
    if (!batch.Commit()) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_BatchSave)->Unit(benchmark::kMicrosecond);

}  // namespace
