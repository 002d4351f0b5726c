// End-to-end conversions through the driver: a generated line drawing saved as an 8-bit grey BMP,
// converted into a DXF drawing with the default options. A picture of 20 megapixels goes through
// the one-piece path (centerline and outline); one of 210 megapixels is above the strip threshold
// and goes through the strip path. Each conversion runs in a child process of its own, so that the
// peak memory printed is that conversion's alone. Every file is made in a fresh temporary folder,
// removed afterwards.
//
//   bench_convert            all conversions
//   bench_convert --small    the 20-megapixel conversions only
#include <FreeImage.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/line_drawing.h"
#include "app/convert.h"
#include "app/drawing_services.h"
#include "kit/database.h"

namespace {

// The benchmarks' line drawing, black on white, written as an 8-bit grey BMP (FreeImage rows run
// from the bottom; the drawing is random, so the order does not matter).
bool write_drawing(const std::string& path, unsigned width, unsigned height, uint64_t seed) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
  if (bitmap == nullptr) return false;
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    palette[i].rgbReserved = 0;
  }
  for (unsigned y = 0; y < height; ++y) std::memset(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), 255, width);
  auto ink = [&](int x, int y) { FreeImage_GetScanLine(bitmap, y)[x] = 0; };

  bench::draw_line_drawing(width, height, seed, ink);
  const bool saved = FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the child sends back.
struct Report {
  int ok = 0;
  double seconds = 0;
  double entities = -1;
  char message[512] = {};
};

struct Run {
  Report report;
  long peak_kib = 0;
  bool child_ok = false;
};

// One conversion in a child process: the drawing kit is started there, the conversion timed and
// its entity count read from the saved drawing's database.
Run run_conversion(const std::string& input, const std::string& output, const ConversionOptions& options) {
  Run run;
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return run;
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    close(fds[0]);
    static COpendwg services;
    RegisterKitModules();
    InitializeDrawingKit(&services);
    Report report;
    const double start = now_seconds();
    ConversionResult result = ConvertImage(input, output, options, nullptr);
    report.seconds = now_seconds() - start;
    report.ok = result.ok ? 1 : 0;
    if (result.database)
      report.entities = double(result.database->entities(result.database->model_space()).size());
    std::snprintf(report.message, sizeof(report.message), "%s", result.message.c_str());
    if (write(fds[1], &report, sizeof(report)) != static_cast<ssize_t>(sizeof(report))) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  const bool got = read(fds[0], &run.report, sizeof(run.report)) == static_cast<ssize_t>(sizeof(run.report));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.peak_kib = usage.ru_maxrss;
  run.child_ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.child_ok) {
    if (WIFSIGNALED(status))
      std::snprintf(run.report.message, sizeof(run.report.message), "child ended by signal %d", WTERMSIG(status));
    else if (!got)
      std::snprintf(run.report.message, sizeof(run.report.message), "child sent no report");
  }
  return run;
}

struct Case {
  const char* name;
  unsigned width, height;
  int centerline;
};

}  // namespace

int main(int argc, char** argv) {
  bool small_only = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--small") == 0) small_only = true;

  std::error_code ec;
  char pattern[] = "/tmp/bench_convert_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;

  const Case cases[] = {
      {"20 Mpx centerline", 5000, 4000, 1},
      {"20 Mpx outline", 5000, 4000, 0},
      {"210 Mpx centerline (strips)", 15000, 14000, 1},
  };
  std::printf("%-30s %8s %10s %10s %12s %12s %12s  %s\n", "case", "Mpx", "strips", "seconds", "peak MiB",
              "output MiB", "entities", "result");
  int failures = 0;
  unsigned made_w = 0, made_h = 0;
  const std::string input = (folder / "drawing.bmp").string();
  for (const Case& c : cases) {
    if (small_only && NeedsStrips(c.width, c.height)) continue;
    if (c.width != made_w || c.height != made_h) {
      std::filesystem::remove(input, ec);
      const double start = now_seconds();
      if (!write_drawing(input, c.width, c.height, 12345)) {
        std::printf("%-30s could not write the input picture\n", c.name);
        ++failures;
        continue;
      }
      made_w = c.width;
      made_h = c.height;
      std::fprintf(stderr, "[input %ux%u written in %.1f s, %.1f MiB]\n", c.width, c.height,
                   now_seconds() - start, double(std::filesystem::file_size(input, ec)) / 1048576.0);
    }
    const std::string output = (folder / "drawing.dxf").string();
    std::filesystem::remove(output, ec);
    ConversionOptions options;
    options.m_bCenterline = c.centerline;
    options.m_nFileTypeSelection = 1;  // DXF
    options.m_nVersionSelection = 4;   // AC1015
    const Run run = run_conversion(input, output, options);
    const auto size = std::filesystem::file_size(output, ec);
    const double output_mib = ec ? 0.0 : double(size) / 1048576.0;
    const bool ok = run.child_ok && run.report.ok;
    if (!ok) ++failures;
    std::printf("%-30s %8.1f %10s %10.2f %12.1f %12.2f %12.0f  %s\n", c.name, double(c.width) * c.height / 1e6,
                NeedsStrips(c.width, c.height) ? "yes" : "no", run.report.seconds, run.peak_kib / 1024.0,
                output_mib, run.report.entities, ok ? "ok" : run.report.message);
    std::fflush(stdout);
    // Whatever the conversion left besides the input and the drawing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name != "drawing.bmp" && name != "drawing.dxf")
        std::printf("  left behind: %s\n", name.c_str());
    }
    std::filesystem::remove(output, ec);
  }
  std::filesystem::remove_all(folder, ec);
  return failures == 0 ? 0 : 1;
}
