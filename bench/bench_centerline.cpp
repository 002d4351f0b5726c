// Centerline tracing of generated line drawings of 1, 4, 16 and 64 megapixels with 1 and with 64
// colours, timed (in CPU time) beside outline tracing of the same bitmap. Every run traces a fresh copy, since
// centerline tracing thins the bitmap in place; the copy is not timed.
//
//   bench_centerline                 the comparison table, then the Google Benchmark runs
//   bench_centerline --table-only    the comparison table alone
//   bench_centerline --peak-memory MP COLOURS centerline|outline
//                                    one trace in this process; prints the peak resident memory
//                                    it added, in MB, and its CPU time in ms
//
// The table's memory columns come from --peak-memory runs, each in a fresh process so that no
// memory left over from earlier traces hides what a trace needs: the peak resident memory added
// to what the process held before (the drawing and its copy), read from /proc on Linux; "-"
// where it cannot be read.
#include <benchmark/benchmark.h>

#include "table_then_benchmarks.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/line_drawing.h"
#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace {

// A white square drawing of about `megapixels` million pixels with straight strokes of widths 1 to
// 6 in `colours` colours, about one stroke per 8000 pixels.
struct Drawing {
  int side = 0;
  std::vector<uint8_t> pixels;
};

Drawing make_drawing(int megapixels, int colours) {
  Drawing d;
  d.side = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6)));
  const int n = d.side;
  d.pixels.assign(static_cast<size_t>(n) * n * 3, 255);
  std::vector<uint8_t> palette;
  bench::Lcg rng{static_cast<uint64_t>(megapixels) * 1000 + colours};
  for (int i = 0; i < colours; ++i) {
    palette.push_back(colours == 1 ? 0 : static_cast<uint8_t>((i * 37) % 200));
    palette.push_back(colours == 1 ? 0 : static_cast<uint8_t>((i * 91) % 200));
    palette.push_back(colours == 1 ? 0 : static_cast<uint8_t>(i * 3));
  }
  const size_t strokes = static_cast<size_t>(n) * n / 8000;
  for (size_t s = 0; s < strokes; ++s) {
    const double x0 = rng.unit() * n, y0 = rng.unit() * n;
    const double angle = rng.unit() * 2 * M_PI, length = 50 + rng.unit() * 200;
    const double x1 = x0 + length * std::cos(angle), y1 = y0 + length * std::sin(angle);
    const double half = (1 + rng.next() % 6) / 2.0;
    const uint8_t* ink = &palette[3 * (rng.next() % colours)];
    const int c0 = std::max(0, static_cast<int>(std::min(x0, x1) - half - 1));
    const int c1 = std::min(n - 1, static_cast<int>(std::max(x0, x1) + half + 1));
    const int r0 = std::max(0, static_cast<int>(std::min(y0, y1) - half - 1));
    const int r1 = std::min(n - 1, static_cast<int>(std::max(y0, y1) + half + 1));
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const double t = std::clamp(((c - x0) * dx + (r - y0) * dy) / len2, 0.0, 1.0);
        const double ex = c - (x0 + t * dx), ey = r - (y0 + t * dy);
        if (ex * ex + ey * ey <= half * half) {
          std::memcpy(&d.pixels[(static_cast<size_t>(r) * n + c) * 3], ink, 3);
        }
      }
    }
  }
  return d;
}

// The most recent drawing, kept so that the two modes of one size share it.
const Drawing& drawing(int megapixels, int colours) {
  static int cached_mp = -1, cached_colours = -1;
  static Drawing cached;
  if (cached_mp != megapixels || cached_colours != colours) {
    cached = Drawing{};
    cached = make_drawing(megapixels, colours);
    cached_mp = megapixels;
    cached_colours = colours;
  }
  return cached;
}

// CPU time of this process (user and system), which tracing spends on one thread; steadier than
// the wall clock on a shared machine, and it still counts the page faults of new arrays.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A field of /proc/self/status in kilobytes, or -1.
long status_kb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

// Starts a new peak of resident memory at the present use; false when the system cannot.
bool reset_peak_memory() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Traces a copy of the drawing; returns seconds spent tracing and the number of paths. With
// extra_mb given, it receives the peak resident memory added while tracing (-1 when unknown).
double trace_once(const Drawing& d, std::vector<uint8_t>& work, bool centerline, uint32_t* paths,
                  double* extra_mb = nullptr) {
  work = d.pixels;
  long before_kb = -1;
  if (extra_mb != nullptr && reset_peak_memory()) before_kb = status_kb("VmRSS");
  TraceBitmap bitmap{static_cast<uint16_t>(d.side), static_cast<uint16_t>(d.side), work.data(), 3};
  TraceOptions* options = trace_options_new();
  options->centerline = centerline;
  options->background = rgb_new(255, 255, 255);
  const double start = cpu_seconds();
  SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
  const double seconds = cpu_seconds() - start;
  if (extra_mb != nullptr) {
    const long peak_kb = before_kb >= 0 ? status_kb("VmHWM") : -1;
    *extra_mb = peak_kb >= 0 ? (peak_kb - before_kb) / 1024.0 : -1.0;
  }
  if (paths != nullptr) *paths = set != nullptr ? set->count : 0;
  splines_free(set);
  trace_options_free(options);
  return seconds;
}

// The peak memory of one trace, measured by this program in a fresh process; -1 when unknown.
double peak_memory_in_new_process(int megapixels, int colours, bool centerline) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  char command[4200];
  std::snprintf(command, sizeof command, "'%s' --peak-memory %d %d %s", self, megapixels,
                colours, centerline ? "centerline" : "outline");
  FILE* child = popen(command, "r");
  if (child == nullptr) return -1;
  double mb = -1;
  if (std::fscanf(child, "%lf", &mb) != 1) mb = -1;
  if (pclose(child) != 0) mb = -1;
  return mb;
}

int print_peak_memory(const char* megapixels, const char* colours, const char* mode) {
  const int mp = std::atoi(megapixels), c = std::atoi(colours);
  if (mp <= 0 || c <= 0) return 2;
  std::vector<uint8_t> work;
  double mb = -1;
  const double seconds =
      trace_once(drawing(mp, c), work, std::strcmp(mode, "centerline") == 0, nullptr, &mb);
  std::printf("%.1f %.1f\n", mb, seconds * 1e3);
  return 0;
}

void print_table() {
  std::printf("%6s %8s %14s %12s %7s %10s %10s %9s %9s %9s\n", "Mpx", "colours", "centerline ms",
              "outline ms", "ratio", "cl ns/px", "ol ns/px", "cl paths", "cl +MB", "ol +MB");
  std::vector<uint8_t> work;
  for (int colours : {1, 64}) {
    for (int mp : {1, 4, 16, 64}) {
      const Drawing& d = drawing(mp, colours);
      uint32_t cl_paths = 0;
      const double cl = trace_once(d, work, true, &cl_paths);
      const double ol = trace_once(d, work, false, nullptr);
      const double cl_mb = peak_memory_in_new_process(mp, colours, true);
      const double ol_mb = peak_memory_in_new_process(mp, colours, false);
      const double px = static_cast<double>(d.side) * d.side;
      char cl_text[32] = "-", ol_text[32] = "-";
      if (cl_mb >= 0) std::snprintf(cl_text, sizeof cl_text, "%.1f", cl_mb);
      if (ol_mb >= 0) std::snprintf(ol_text, sizeof ol_text, "%.1f", ol_mb);
      std::printf("%6d %8d %14.1f %12.1f %7.2f %10.1f %10.1f %9u %9s %9s\n", mp, colours, cl * 1e3,
                  ol * 1e3, cl / ol, cl * 1e9 / px, ol * 1e9 / px, cl_paths, cl_text, ol_text);
      std::fflush(stdout);
    }
  }
}

void trace_benchmark(benchmark::State& state, bool centerline) {
  const Drawing& d = drawing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<uint8_t> work;
  double total = 0;
  for (auto _ : state) {
    const double seconds = trace_once(d, work, centerline, nullptr);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * d.side * d.side);
  state.counters["ns_per_px"] = total * 1e9 / (static_cast<double>(state.iterations()) * d.side * d.side);
}

void BM_Centerline(benchmark::State& state) { trace_benchmark(state, true); }
void BM_Outline(benchmark::State& state) { trace_benchmark(state, false); }

void register_all() {
  for (int colours : {1, 64}) {
    for (int mp : {1, 4, 16, 64}) {
      benchmark::RegisterBenchmark("BM_Centerline", BM_Centerline)
          ->Args({mp, colours})->ArgNames({"Mpx", "colours"})->UseManualTime()
          ->Unit(benchmark::kMillisecond)->Iterations(mp >= 16 ? 1 : 3);
      benchmark::RegisterBenchmark("BM_Outline", BM_Outline)
          ->Args({mp, colours})->ArgNames({"Mpx", "colours"})->UseManualTime()
          ->Unit(benchmark::kMillisecond)->Iterations(mp >= 16 ? 1 : 3);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--peak-memory") == 0) {
    return print_peak_memory(argv[2], argv[3], argv[4]);
  }
  return run_table_then_benchmarks(argc, argv, print_table, register_all);
}
