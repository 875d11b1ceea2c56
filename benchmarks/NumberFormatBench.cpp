// The number formatter's speed: it runs for every number painted in the packet list and the
// statistics grids, so a number must cost no locale call and no allocation beyond its text.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "analyzer/base/NumberFormat.h"

namespace {

void BM_FormatNumberUInt(benchmark::State& state) {
  zx::SetNumberFormatSettings({});
  std::uint32_t value = 1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zx::FormatNumberUInt(value));
    value += 7919;
  }
}
BENCHMARK(BM_FormatNumberUInt);

void BM_FormatNumberUIntMultiByteSeparator(benchmark::State& state) {
  zx::SetNumberFormatSettings({",", "\u202F", 1, 3, 1});
  std::uint32_t value = 1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zx::FormatNumberUInt(value));
    value += 7919;
  }
}
BENCHMARK(BM_FormatNumberUIntMultiByteSeparator);

void BM_FormatNumberDouble(benchmark::State& state) {
  zx::SetNumberFormatSettings({});
  const int decimals = static_cast<int>(state.range(0));
  double value = 1234.56789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zx::FormatNumberDouble(value, decimals));
    value += 0.37;
  }
}
BENCHMARK(BM_FormatNumberDouble)->Arg(0)->Arg(2);

void BM_FormatNumberDoubleHuge(benchmark::State& state) {
  zx::SetNumberFormatSettings({});
  for (auto _ : state) benchmark::DoNotOptimize(zx::FormatNumberDouble(1e300, 2));
}
BENCHMARK(BM_FormatNumberDoubleHuge);

}  // namespace
