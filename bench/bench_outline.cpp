// Outline tracing of generated line drawings of 1, 4, 16 and 64 megapixels, timed beside potrace
// on the same bitmap (written as a PBM file and traced by /usr/bin/potrace in a subprocess).
// Each side runs in a process of its own so that its peak memory is its own.
//
//   bench_outline                 the comparison table, then the Google Benchmark runs
//   bench_outline --table-only    the comparison table alone
#include <benchmark/benchmark.h>

#include "table_then_benchmarks.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/line_drawing.h"
#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace {

// The benchmarks' line drawing, black (0) on white (255).
TraceBitmap make_drawing(unsigned width, unsigned height, uint64_t seed) {
  TraceBitmap bitmap = bitmap_init(nullptr, width, height, 1);
  std::memset(bitmap.pixels, 255, bitmap_byte_count(bitmap));
  bench::draw_line_drawing(width, height, seed, [&](int x, int y) { bitmap.pixels[size_t(y) * width + x] = 0; });
  return bitmap;
}

void write_pbm(const TraceBitmap& bitmap, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  std::fprintf(file, "P4\n%u %u\n", bitmap.width, bitmap.height);
  const size_t row_bytes = (bitmap.width + 7) / 8;
  std::vector<uint8_t> row(row_bytes);
  for (size_t r = 0; r < bitmap.height; ++r) {
    std::fill(row.begin(), row.end(), 0);
    for (size_t c = 0; c < bitmap.width; ++c)
      if (bitmap.pixels[r * bitmap.width + c] == 0) row[c / 8] |= uint8_t(0x80 >> (c % 8));
    std::fwrite(row.data(), 1, row_bytes, file);
  }
  std::fclose(file);
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SplineSet* trace_outline_mode(TraceBitmap* bitmap) {
  TraceOptions* options = trace_options_new();
  options->background = rgb_new(255, 255, 255);
  SplineSet* set = trace_bitmap_full(bitmap, options, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
  trace_options_free(options);
  return set;
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  unsigned long paths = 0;
};

// Our trace in a child process: it makes the drawing, traces it and reports the trace time and
// path count through a pipe; the peak memory is the child's.
Run run_ours(unsigned width, unsigned height) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TraceBitmap bitmap = make_drawing(width, height, 12345);
    double start = now_seconds();
    SplineSet* set = trace_outline_mode(&bitmap);
    double seconds = now_seconds() - start;
    double report[2] = {seconds, set != nullptr ? double(set->count) : -1.0};
    splines_free(set);
    bitmap_free_pixels(bitmap);
    if (write(fds[1], report, sizeof(report)) != sizeof(report)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double report[2] = {0, 0};
  if (read(fds[0], report, sizeof(report)) != sizeof(report)) std::fprintf(stderr, "child failed\n");
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = report[0];
  run.paths = static_cast<unsigned long>(report[1]);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// potrace on the PBM file, timed from start to exit.
Run run_potrace(const char* pbm) {
  double start = now_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/potrace", "potrace", "-b", "svg", "-o", "/dev/null", pbm,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = now_seconds() - start;
  run.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.seconds = -1;
  return run;
}

void comparison_table() {
  const unsigned sides[][2] = {{1024, 1024}, {2048, 2048}, {4096, 4096}, {8192, 8192}};
  std::printf("%-8s %12s %10s %12s %10s %8s %12s %12s\n", "Mpx", "pixels", "paths", "ours s",
              "potrace s", "ratio", "ours MiB", "potrace MiB");
  std::vector<double> log_pixels, log_seconds;
  char pbm[] = "/tmp/bench_outline_XXXXXX.pbm";
  int fd = mkstemps(pbm, 4);
  if (fd < 0) {
    std::perror("mkstemps");
    std::exit(1);
  }
  close(fd);
  for (auto& side : sides) {
    const double pixels = double(side[0]) * side[1];
    Run ours = run_ours(side[0], side[1]);
    TraceBitmap bitmap = make_drawing(side[0], side[1], 12345);
    write_pbm(bitmap, pbm);
    bitmap_free_pixels(bitmap);
    Run theirs = run_potrace(pbm);
    std::printf("%-8.0f %12.0f %10lu %12.3f %10.3f %8.2f %12.1f %12.1f\n", pixels / 1048576.0,
                pixels, ours.paths, ours.seconds, theirs.seconds,
                theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0, ours.peak_kib / 1024.0,
                theirs.peak_kib / 1024.0);
    std::fflush(stdout);
    log_pixels.push_back(std::log(pixels));
    log_seconds.push_back(std::log(ours.seconds));
  }
  std::remove(pbm);
  // Least-squares slope of log(time) over log(pixels): 1 is linear.
  double n = double(log_pixels.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < log_pixels.size(); ++i) {
    sx += log_pixels[i];
    sy += log_seconds[i];
    sxx += log_pixels[i] * log_pixels[i];
    sxy += log_pixels[i] * log_seconds[i];
  }
  std::printf("slope of log(time) over log(pixels): %.3f\n", (n * sxy - sx * sy) / (n * sxx - sx * sx));
}

void BM_TraceOutline(benchmark::State& state) {
  const unsigned side = static_cast<unsigned>(state.range(0));
  TraceBitmap drawing = make_drawing(side, side, 777);
  for (auto _ : state) {
    state.PauseTiming();
    TraceBitmap* copy = bitmap_copy(&drawing);
    state.ResumeTiming();
    SplineSet* set = trace_outline_mode(copy);
    benchmark::DoNotOptimize(set);
    splines_free(set);
    bitmap_free(copy);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
  bitmap_free_pixels(drawing);
}
BENCHMARK(BM_TraceOutline)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_table_then_benchmarks(argc, argv, comparison_table);
}
