// Curve fitting of long curves without corners, the case where splitting at the worst point can
// peel a curve one point at a time: a zigzag of n points (steps of 0 and 3 pixels, as a dithered
// edge gives) and, for comparison, a smooth wave. The reported complexity should stay near n.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "trace/corners.h"
#include "trace/fitting.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/status.h"

namespace {

void fit(benchmark::State& state, float (*y_of)(int)) {
  const int n = static_cast<int>(state.range(0));
  OutlineCurve* curve = curve_new();
  for (int i = 0; i < n; ++i) curve_append_point(curve, Vector3f{static_cast<float>(i), y_of(i), 0});
  curve->next = curve;
  curve->previous = curve;
  TraceOptions* options = trace_options_new();
  TraceStatus status = trace_status_new(nullptr, nullptr);
  size_t segments = 0;
  for (auto _ : state) {
    SplinePath* path = fit_cubic_segments(curve, options, &status);
    segments = path ? path->count : 0;
    if (path != nullptr) {
      spline_path_free_segments(*path);
      std::free(path);
    }
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.SetComplexityN(n);
  curve_free_data(curve);
  std::free(curve);
  trace_options_free(options);
}

void BM_FitZigzag(benchmark::State& state) {
  fit(state, [](int i) { return i % 2 ? 0.0f : 3.0f; });
}
void BM_FitWave(benchmark::State& state) {
  fit(state, [](int i) { return 40.0f * std::sin(static_cast<float>(i) * 0.01f); });
}

BENCHMARK(BM_FitZigzag)->RangeMultiplier(2)->Range(2500, 40000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitWave)->RangeMultiplier(2)->Range(2500, 40000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
