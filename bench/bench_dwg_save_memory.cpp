// What saving a large colour drawing as DWG costs beyond the drawing itself, in each version.
//
//   bench_dwg_save_memory   the drawing of a colour conversion of a photo-like picture (988,000
//                           polylines, 4.96 M vertices, 335,000 true-colour layers) made once;
//                           then each version saved in a process of its own, forked from the one
//                           holding the drawing, whose peak resident memory is reset before the
//                           save: the save's wall time, the memory the drawing holds, the peak
//                           during the save and the peak above the drawing (per vertex too), and
//                           the file's size
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/colour_drawing.h"
#include "kit/save.h"
#include "kit/version.h"

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A "Vm...:" figure of /proc/self/status, in bytes.
double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n) * 1024.0;
  return 0;
}

struct Report {
  int ok = 0;
  double seconds = 0, before = 0, peak = 0, file_bytes = 0;
  char message[200] = {};
};

Report save_in_child(const kit::Database& db, kit::Version version, const std::string& path) {
  Report report;
  int fds[2];
  if (pipe(fds) != 0) return report;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return report;
  }
  if (pid == 0) {
    close(fds[0]);
    // The peak counts from here: the drawing is what the process holds.
    std::ofstream("/proc/self/clear_refs") << "5";
    report.before = status_bytes("VmRSS:");
    const double began = now_seconds();
    try {
      kit::save(db, path, kit::FileType::Dwg, version);
      report.ok = 1;
    } catch (const std::exception& e) {
      std::snprintf(report.message, sizeof report.message, "%s", e.what());
    }
    report.seconds = now_seconds() - began;
    report.peak = status_bytes("VmHWM:");
    std::error_code ec;
    report.file_bytes = double(std::filesystem::file_size(path, ec));
    if (write(fds[1], &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  const bool got = read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got) std::snprintf(report.message, sizeof report.message, "the saving process ended without a report");
  return report;
}

}  // namespace

int main() {
  const auto db = bench::make_colour_drawing();
  const std::string path = (std::filesystem::temp_directory_path() / "linnet_bench_save_memory.dwg").string();
  const double vertices = bench::kColourVertices;
  std::printf("%-8s %8s %11s %9s %11s %9s %9s  %s\n", "version", "save s", "drawing MiB", "peak MiB", "above MiB",
              "above B/v", "file MiB", "result");
  int failures = 0;
  for (const kit::Version version : {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018,
                                     kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027}) {
    const Report r = save_in_child(*db, version, path);
    std::printf("%-8s %8.2f %11.1f %9.1f %11.1f %9.1f %9.1f  %s\n", kit::version_name(version), r.seconds,
                r.before / 1048576.0, r.peak / 1048576.0, (r.peak - r.before) / 1048576.0, (r.peak - r.before) / vertices,
                r.file_bytes / 1048576.0, r.ok ? "ok" : r.message);
    std::fflush(stdout);
    failures += r.ok ? 0 : 1;
    std::filesystem::remove(path);
  }
  return failures;
}
