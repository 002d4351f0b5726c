// Layers by colour and table records by name, in drawings of up to 100,000 layers: the time per
// layer stays flat as the drawing grows (a colour picture traced in colour makes a layer for
// nearly every colour it holds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/drawing_services.h"
#include "app/new_dwg.h"
#include "kit/database.h"

namespace {

void EnsureDrawingKit() {
  static COpendwg services;
  if (KitServices() == nullptr) {
    RegisterKitModules();
    InitializeDrawingKit(&services);
  }
}

kit::Color NthColor(int64_t i) {
  return kit::Color::from_rgb(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16));
}

// A layer for each of n colours, then every colour asked for again, as paths of those colours
// come in one after another.
void BM_LayerForColor(benchmark::State& state) {
  EnsureDrawingKit();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    CNewDwg dwg;
    for (int64_t i = 1; i <= n; ++i) benchmark::DoNotOptimize(dwg.LayerForColor(NthColor(i)));
    for (int64_t i = n; i >= 1; --i) benchmark::DoNotOptimize(dwg.LayerForColor(NthColor(i)));
  }
  state.counters["layers"] = static_cast<double>(n);
  state.counters["ns_per_layer"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerForColor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Adding n named layers (each name checked against the table) and finding each by name.
void BM_FindRecordByName(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    kit::Database db;
    for (int64_t i = 1; i <= n; ++i) db.add_layer("Layer" + std::to_string(i), kit::Color::from_index(1 + i % 255));
    for (int64_t i = 1; i <= n; ++i) benchmark::DoNotOptimize(db.find_record(kit::TableKind::Layer, "LAYER" + std::to_string(i)));
  }
  state.counters["ns_per_layer"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindRecordByName)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
