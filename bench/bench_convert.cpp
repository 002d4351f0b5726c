// Whole conversions through the driver beside potrace. A generated line drawing of 16 and of 64
// megapixels is saved as an 8-bit grey PNG and converted into a DXF 2000 drawing with the default
// options ("Ignore differences in color", white background), in outline and in centerline mode;
// potrace traces the same bitmap from a PBM file into a DXF file. Every run is a process of its
// own, so that the peak memory printed is that run's alone. Each conversion also reports the time
// of every stage, and how long the main dialog would stay greyed before the progress dialog opens
// (everything before the "progress" stage). Every file is made in a fresh temporary folder,
// removed afterwards.
//
//   bench_convert            16 and 64 megapixels
//   bench_convert --small    16 megapixels only
//   bench_convert --strips   also a 210-megapixel picture, which goes through the strip path
//   bench_convert --large    the large scans, with the dialog's default settings (centerline,
//                            "Ignore differences in color", DWG 2007), beside potrace on the same
//                            file: a 384-megapixel 1-bit plan (24,000 x 16,000 BMP) and a
//                            210-megapixel noisy grey scan (14,500 x 14,500 8-bit BMP), both past
//                            the strip threshold, and the scan's 196-megapixel crop (14,000 x
//                            14,000), which is converted in one piece. Run them under a memory cap
//                            (prlimit --as), as they need gigabytes
//   bench_convert --scan     also a 12-megapixel scan of a line drawing (grey ink on grey paper
//                            with noise) traced in colour, as a user does with "Ignore differences
//                            in color" cleared: every speck of noise becomes a region of its own
//                            colour, the worst case for time, memory and drawing size
//   bench_convert --hashes   one hash of the drawing of each of a set of small pictures (clean
//                            black and white, colour, grey, white on black) in both modes, on both
//                            backgrounds, with and without the copy: run before and after a change
//                            that must not change any drawing, and compare
//   bench_convert --plan [N]  the 64-megapixel plan alone (8000 x 8000 PNG, outline, black-and-white
//                            copy, DXF) beside potrace's PBM -> DXF of the same picture, N rounds
//                            (3 unless given) taken in turn, ours then potrace's, so that both
//                            see the same load on the machine: each round's whole-process wall
//                            and processor time, and their medians and ratios
//   bench_convert --profile W H CENTERLINE
//                            makes one W x H drawing and converts it once in this process (for a
//                            profiler), printing the stage times
#include <FreeImage.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/convert.h"
#include "app/drawing_services.h"
#include "bench/child_run.h"
#include "bench/line_drawing.h"
#include "kit/database.h"
#include "kit/objects.h"

namespace {

// The benchmarks' line drawing, black on white, as an 8-bit grey picture (FreeImage rows run
// from the bottom; the drawing is random, so the order does not matter).
FIBITMAP* make_drawing(unsigned width, unsigned height, uint64_t seed) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
  if (bitmap == nullptr) return nullptr;
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    palette[i].rgbReserved = 0;
  }
  for (unsigned y = 0; y < height; ++y) std::memset(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), 255, width);
  bench::draw_line_drawing(width, height, seed, [&](int x, int y) { FreeImage_GetScanLine(bitmap, y)[x] = 0; });
  return bitmap;
}

// The same drawing as a scanner gives it: ink and paper each spread over a band of grey levels
// (ink 20 to 59, paper 216 to 255), so neighbouring pixels rarely share a level.
FIBITMAP* make_scan(unsigned width, unsigned height, uint64_t seed) {
  FIBITMAP* bitmap = make_drawing(width, height, seed);
  if (bitmap == nullptr) return nullptr;
  bench::Lcg noise{seed + 1};
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) row[x] = static_cast<BYTE>((row[x] ? 216 : 20) + noise.next() % 40);
  }
  return bitmap;
}

bool write_pbm(FIBITMAP* bitmap, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
  std::fprintf(file, "P4\n%u %u\n", width, height);
  std::vector<uint8_t> row((width + 7) / 8);
  bool ok = true;
  for (unsigned r = 0; r < height && ok; ++r) {
    const BYTE* in = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - r));
    std::fill(row.begin(), row.end(), 0);
    for (unsigned c = 0; c < width; ++c)
      if (in[c] < 128) row[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return std::fclose(file) == 0 && ok;
}

using bench::now_seconds;

constexpr const char* kStages[] = {"load",  "flatten", "monochrome", "progress", "histogram", "cut",
                                   "read",  "trace",   "write",      "save",     "done"};
constexpr int kStageCount = sizeof(kStages) / sizeof(kStages[0]);

// What the child sends back.
struct Report {
  int ok = 0;
  double seconds = 0;
  double entities = -1;
  double stage_seconds[kStageCount] = {};  // each stage's time, summed over its runs (the strips)
  double progress_start = -1;              // when the progress display started; -1: never
  char message[512] = {};
};

struct Run {
  Report report;
  double wall = 0;  // the child's whole life, start-up included
  double cpu = 0;   // its processor time, user and system
  long peak_kib = 0;
  bool child_ok = false;
};

Report* g_report = nullptr;
double g_start = 0;
int g_stage = -1;          // the stage under way
double g_stage_start = 0;  // since when

// A stage ends where the next one begins; a stage that runs again (once a strip) adds up.
void record_stage(const char* stage) {
  const double now = now_seconds();
  if (g_stage >= 0) g_report->stage_seconds[g_stage] += now - g_stage_start;
  g_stage = -1;
  for (int i = 0; i < kStageCount; ++i)
    if (std::strcmp(stage, kStages[i]) == 0) g_stage = i;
  g_stage_start = now;
  if (g_stage >= 0 && std::strcmp(stage, "progress") == 0 && g_report->progress_start < 0)
    g_report->progress_start = now - g_start;
}

void start_report(Report& report) {
  report = Report{};
  g_report = &report;
  g_stage = -1;
  g_start = now_seconds();
  SetStageHookForTesting(record_stage);
}

// Takes a child run's end into the run; how the child ended goes in the report's message.
void take_end(const bench::ChildEnd& end, Run& run) {
  run.wall = end.wall;
  run.cpu = end.cpu;
  run.peak_kib = end.peak_kib;
  run.child_ok = end.ok;
  if (!end.ok) std::snprintf(run.report.message, sizeof(run.report.message), "%s", end.why.c_str());
}

// One conversion in a child process: the drawing kit is started there, the conversion timed stage
// by stage and its entity count read from the saved drawing's database.
Run run_conversion(const std::string& input, const std::string& output, const ConversionOptions& options) {
  Run run;
  take_end(bench::run_in_child(run.report,
                               [&](Report& report) {
                                 static COpendwg services;
                                 RegisterKitModules();
                                 InitializeDrawingKit(&services);
                                 start_report(report);
                                 ConversionResult result = ConvertImage(input, output, options, nullptr);
                                 report.seconds = now_seconds() - g_start;
                                 report.ok = result.ok ? 1 : 0;
                                 if (result.database)
                                   report.entities =
                                       double(result.database->entities(result.database->model_space()).size());
                                 std::snprintf(report.message, sizeof(report.message), "%s", result.message.c_str());
                               }),
           run);
  return run;
}

// potrace from the PBM (or BMP) file to a DXF file, timed from start to exit.
Run run_potrace(const std::string& pbm, const std::string& output) {
  Run run;
  std::fflush(stdout);
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return run;
  }
  if (pid == 0) {
    execl("/usr/bin/potrace", "potrace", "-b", "dxf", "-o", output.c_str(), pbm.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  take_end(bench::wait_for_child(pid, start, true), run);
  run.report.ok = run.child_ok;
  run.report.seconds = run.wall;
  return run;
}

enum class Picture {
  kDrawing,    // the line drawing as an 8-bit grey PNG; potrace gets it as a PBM
  kScan,       // the drawing as a noisy scan, 8-bit grey PNG, traced in colour
  kPlan,       // the drawing tiled into a 1-bit BMP, default settings; potrace reads the same file
  kGreyScan,   // the drawing tiled into a noisy 8-bit grey BMP, default settings; potrace the same
};

struct Case {
  const char* name;
  unsigned width, height;
  int centerline;
  Picture picture = Picture::kDrawing;
};

// Each stage's time, in the order of the stages.
std::string stage_times(const Report& report) {
  std::string out;
  for (int i = 0; i + 1 < kStageCount; ++i) {
    if (report.stage_seconds[i] <= 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, " %s %.2f", kStages[i], report.stage_seconds[i]);
    out += text;
  }
  return out;
}

// The time before the progress display starts.
double greyed_seconds(const Report& report) { return report.progress_start; }

// The 8000 x 8000 drawing repeated over width x height pixels, handed to `row` one row at a time
// from the top as ink flags (1 inked). Cheap: the drawing is made once.
template <class Row>
bool tile_drawing(unsigned width, unsigned height, Row row) {
  const unsigned side = 8000;
  std::vector<uint8_t> ink(size_t(side) * side, 0);
  bench::draw_line_drawing(side, side, 12345, [&](int x, int y) { ink[size_t(y) * side + x] = 1; });
  std::vector<uint8_t> line(width);
  for (unsigned y = 0; y < height; ++y) {
    const uint8_t* tile = ink.data() + size_t(y % side) * side;
    for (unsigned x = 0; x < width; ++x) line[x] = tile[x % side];
    if (!row(y, line.data())) return false;
  }
  return true;
}

// The plan: a 1-bit BMP, ink black (palette entry 0).
bool write_plan(unsigned width, unsigned height, const std::string& path) {
  FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), 1);
  if (bitmap == nullptr) return false;
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  palette[0] = RGBQUAD{0, 0, 0, 0};
  palette[1] = RGBQUAD{255, 255, 255, 0};
  tile_drawing(width, height, [&](unsigned y, const uint8_t* ink) {
    BYTE* out = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
    std::memset(out, 0, (width + 7) / 8);
    for (unsigned x = 0; x < width; ++x)
      if (!ink[x]) out[x / 8] |= BYTE(0x80 >> (x % 8));
    return true;
  });
  const bool saved = FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

// The grey scan: ink 20 to 59, paper 216 to 255, as an 8-bit grey BMP.
bool write_grey_scan(unsigned width, unsigned height, const std::string& path) {
  FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), 8);
  if (bitmap == nullptr) return false;
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  bench::Lcg noise{777};
  tile_drawing(width, height, [&](unsigned y, const uint8_t* ink) {
    BYTE* out = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) out[x] = BYTE((ink[x] ? 20 : 216) + (noise.next() >> 8) % 40);
    return true;
  });
  const bool saved = FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

}  // namespace

// ---- --hashes

// A picture for the hash run, 8-bit grey or 24-bit colour, painted pixel by pixel from the top.
template <class Paint>
bool save_picture(const std::string& path, unsigned width, unsigned height, bool colour, Paint paint) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), colour ? 24 : 8);
  if (bitmap == nullptr) return false;
  if (!colour) {
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; ++i) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      const RGBQUAD c = paint(x, y);
      if (colour) {
        row[3 * x + FI_RGBA_RED] = c.rgbRed;
        row[3 * x + FI_RGBA_GREEN] = c.rgbGreen;
        row[3 * x + FI_RGBA_BLUE] = c.rgbBlue;
      } else {
        row[x] = c.rgbRed;
      }
    }
  }
  const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

uint64_t fnv(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// The drawing's entities in order: kind, layer, and every coordinate's bits.
uint64_t drawing_hash(const kit::Database& db, size_t* count) {
  uint64_t hash = 14695981039346656037ull;
  const auto entities = db.entities(db.model_space());
  *count = entities.size();
  for (const kit::Entity* e : entities) {
    const int type = static_cast<int>(e->type());
    hash = fnv(hash, &type, sizeof type);
    hash = fnv(hash, &e->layer, sizeof e->layer);
    if (const auto* p = dynamic_cast<const kit::Polyline*>(e)) {
      const bool closed = p->closed();
      hash = fnv(hash, &closed, sizeof closed);
      for (const auto& v : p->vertices) {
        hash = fnv(hash, &v.x, sizeof v.x);
        hash = fnv(hash, &v.y, sizeof v.y);
        hash = fnv(hash, &v.bulge, sizeof v.bulge);
      }
    } else if (const auto* a = dynamic_cast<const kit::Arc*>(e)) {
      const double values[] = {a->center.x, a->center.y, a->radius, a->start_angle, a->end_angle};
      hash = fnv(hash, values, sizeof values);
    }
  }
  return hash;
}

int print_hashes(const std::filesystem::path& folder) {
  const unsigned w = 480, h = 360;
  std::vector<uint8_t> ink(size_t(w) * h, 0);
  bench::draw_line_drawing(w, h, 777, [&](int x, int y) { ink[size_t(y) * w + x] = 1; });
  auto inked = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < int(w) && y < int(h) && ink[size_t(y) * w + x] != 0;
  };
  auto grey = [](int v) { return RGBQUAD{BYTE(v), BYTE(v), BYTE(v), 0}; };
  struct Picture {
    const char* name;
    bool made;
  };
  const Picture pictures[] = {
      {"clean", save_picture((folder / "clean.png").string(), w, h, false,
                             [&](unsigned x, unsigned y) { return grey(inked(x, y) ? 0 : 255); })},
      // Ink softened at its edges: a grey level from the inked share of the 3 x 3 neighbourhood.
      {"grey", save_picture((folder / "grey.png").string(), w, h, false,
                            [&](unsigned x, unsigned y) {
                              int n = 0;
                              for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx) n += inked(int(x) + dx, int(y) + dy);
                              return grey(255 - n * 255 / 9);
                            })},
      {"colour", save_picture((folder / "colour.png").string(), w, h, true,
                              [&](unsigned x, unsigned y) {
                                if (x > 300 && x < 420 && y > 40 && y < 120) return RGBQUAD{40, 160, 220, 0};
                                if (!inked(x, y)) return RGBQUAD{255, 255, 255, 0};
                                const unsigned band = (x / 120 + y / 90) % 3;
                                return band == 0 ? RGBQUAD{0, 0, 200, 0} : band == 1 ? RGBQUAD{0, 150, 0, 0} : RGBQUAD{30, 30, 30, 0};
                              })},
      {"negative", save_picture((folder / "negative.png").string(), w, h, false,
                                [&](unsigned x, unsigned y) { return grey(inked(x, y) ? 255 : 0); })},
  };
  int failures = 0;
  for (const Picture& picture : pictures) {
    if (!picture.made) {
      std::printf("%s: could not be written\n", picture.name);
      ++failures;
      continue;
    }
    for (int centerline = 0; centerline <= 1; ++centerline)
      for (int white = 1; white >= 0; --white)
        for (int ignore = 1; ignore >= 0; --ignore) {
          ConversionOptions options;
          options.m_bCenterline = centerline;
          options.m_bWhiteBackground = white;
          options.m_bIgnoreColor = ignore;
          options.m_nFileTypeSelection = 1;
          options.m_nVersionSelection = 4;
          const std::string input = (folder / (std::string(picture.name) + ".png")).string();
          ConversionResult result = ConvertImage(input, (folder / "drawing.dxf").string(), options, nullptr);
          size_t count = 0;
          const uint64_t hash = result.database ? drawing_hash(*result.database, &count) : 0;
          std::printf("%-9s %-10s %-5s %-9s %016llx %6zu entities%s\n", picture.name,
                      centerline ? "centerline" : "outline", white ? "white" : "black",
                      ignore ? "copy" : "colour", static_cast<unsigned long long>(hash), count,
                      result.ok ? "" : ("  failed: " + result.message).c_str());
          if (!result.ok) ++failures;
        }
  }
  return failures == 0 ? 0 : 1;
}

// --profile: one conversion in this process.
int profile_one(const std::filesystem::path& folder, unsigned width, unsigned height, int centerline) {
  const std::string input = (folder / "drawing.png").string();
  FIBITMAP* drawing = make_drawing(width, height, 12345);
  const bool made = drawing && FreeImage_Save(FIF_PNG, drawing, input.c_str(), 0);
  if (drawing) FreeImage_Unload(drawing);
  if (!made) return 1;
  static COpendwg services;
  RegisterKitModules();
  InitializeDrawingKit(&services);
  static Report report;
  start_report(report);
  ConversionOptions options;
  options.m_bCenterline = centerline;
  options.m_nFileTypeSelection = 1;
  options.m_nVersionSelection = 4;
  ConversionResult result = ConvertImage(input, (folder / "drawing.dxf").string(), options, nullptr);
  report.seconds = now_seconds() - g_start;
  std::printf("%s %.2f s:%s\n", result.ok ? "ok" : result.message.c_str(), report.seconds,
              stage_times(report).c_str());
  return result.ok ? 0 : 1;
}

// --plan: ours and potrace's in turn on the same picture.
int compare_plan(const std::filesystem::path& folder, int rounds) {
  const unsigned side = 8000;
  const std::string input = (folder / "plan.png").string(), pbm = (folder / "plan.pbm").string();
  FIBITMAP* drawing = make_drawing(side, side, 12345);
  const bool made = drawing && FreeImage_Save(FIF_PNG, drawing, input.c_str(), 0) && write_pbm(drawing, pbm);
  if (drawing) FreeImage_Unload(drawing);
  if (!made) return 1;
  ConversionOptions options;
  options.m_bCenterline = 0;
  options.m_bIgnoreColor = 1;
  options.m_nFileTypeSelection = 1;  // DXF
  options.m_nVersionSelection = 4;   // AC1015
  const std::string output = (folder / "plan.dxf").string(), theirs_output = (folder / "potrace.dxf").string();
  std::vector<double> our_wall, our_cpu, their_wall, their_cpu;
  std::printf("%-6s %9s %9s %11s %11s %9s  %s\n", "round", "ours s", "cpu s", "potrace s", "cpu s", "entities", "stages");
  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    const Run ours = run_conversion(input, output, options);
    const Run theirs = run_potrace(pbm, theirs_output);
    std::error_code ec;
    std::filesystem::remove(output, ec);
    std::filesystem::remove(theirs_output, ec);
    const bool ok = ours.child_ok && ours.report.ok && theirs.child_ok;
    if (!ok) ++failures;
    std::printf("%-6d %9.2f %9.2f %11.2f %11.2f %9.0f %s%s\n", round, ours.wall, ours.cpu, theirs.wall, theirs.cpu,
                ours.report.entities, stage_times(ours.report).c_str(), ok ? "" : ("  failed: " + std::string(ours.report.message)).c_str());
    std::fflush(stdout);
    our_wall.push_back(ours.wall);
    our_cpu.push_back(ours.cpu);
    their_wall.push_back(theirs.wall);
    their_cpu.push_back(theirs.cpu);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double ow = median(our_wall), oc = median(our_cpu), tw = median(their_wall), tc = median(their_cpu);
  std::printf("median %9.2f %9.2f %11.2f %11.2f   wall %.2fx, cpu %.2fx potrace's\n", ow, oc, tw, tc, tw > 0 ? ow / tw : 0.0,
              tc > 0 ? oc / tc : 0.0);
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  bool small_only = false, strips = false, scan = false, large = false;
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--plan") == 0) {
    char pattern[] = "/tmp/bench_convert_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const int rc = compare_plan(pattern, argc == 3 ? std::max(1, std::atoi(argv[2])) : 3);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return rc;
  }
  if (argc == 5 && std::strcmp(argv[1], "--profile") == 0) {
    char pattern[] = "/tmp/bench_convert_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const int rc = profile_one(pattern, unsigned(std::atoi(argv[2])), unsigned(std::atoi(argv[3])), std::atoi(argv[4]));
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return rc;
  }
  if (argc == 2 && std::strcmp(argv[1], "--hashes") == 0) {
    char pattern[] = "/tmp/bench_convert_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    static COpendwg services;
    RegisterKitModules();
    InitializeDrawingKit(&services);
    const int rc = print_hashes(pattern);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return rc;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) small_only = true;
    if (std::strcmp(argv[i], "--strips") == 0) strips = true;
    if (std::strcmp(argv[i], "--scan") == 0) scan = true;
    if (std::strcmp(argv[i], "--large") == 0) large = true;
  }

  std::error_code ec;
  char pattern[] = "/tmp/bench_convert_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;

  std::vector<Case> cases;
  if (!large)
    cases = {
        {"16 Mpx outline", 4000, 4000, 0},
        {"16 Mpx centerline", 4000, 4000, 1},
        {"64 Mpx outline", 8000, 8000, 0},
        {"64 Mpx centerline", 8000, 8000, 1},
    };
  if (strips) cases.push_back({"210 Mpx centerline (strips)", 15000, 14000, 1});
  if (scan) cases.push_back({"12 Mpx scan, colour outline", 4000, 3000, 0, Picture::kScan});
  if (large) {
    cases.push_back({"384 Mpx 1-bit plan, default", 24000, 16000, 1, Picture::kPlan});
    cases.push_back({"210 Mpx grey scan, default", 14500, 14500, 1, Picture::kGreyScan});
    // Its crop just under the strip threshold, in one piece: the strips should take about as
    // long a pixel.
    cases.push_back({"196 Mpx grey crop, default", 14000, 14000, 1, Picture::kGreyScan});
  }
  std::printf("%-28s %9s %10s %10s %8s %9s %9s %11s %9s  %s\n", "case", "ours s", "potrace s", "ratio",
              "greyed s", "ours MiB", "B/pixel", "potrace MiB", "entities", "result");
  int failures = 0;
  unsigned made_w = 0, made_h = 0;
  Picture made_picture = Picture::kDrawing;
  std::string input, pbm;
  Run theirs;
  std::vector<std::string> stage_lines;
  for (const Case& c : cases) {
    if (small_only && c.width > 4000) continue;
    const bool bmp = c.picture == Picture::kPlan || c.picture == Picture::kGreyScan;
    if (c.width != made_w || c.height != made_h || c.picture != made_picture) {
      if (!input.empty()) std::filesystem::remove(input, ec);
      if (!pbm.empty()) std::filesystem::remove(pbm, ec);
      input = (folder / (bmp ? "drawing.bmp" : "drawing.png")).string();
      pbm = bmp ? input : (folder / "drawing.pbm").string();
      const double start = now_seconds();
      bool made = false;
      if (c.picture == Picture::kPlan) {
        made = write_plan(c.width, c.height, input);
      } else if (c.picture == Picture::kGreyScan) {
        made = write_grey_scan(c.width, c.height, input);
      } else {
        FIBITMAP* drawing = c.picture == Picture::kScan ? make_scan(c.width, c.height, 12345)
                                                        : make_drawing(c.width, c.height, 12345);
        made = drawing && FreeImage_Save(FIF_PNG, drawing, input.c_str(), 0) && write_pbm(drawing, pbm);
        if (drawing) FreeImage_Unload(drawing);
      }
      if (!made) {
        std::printf("%-28s could not write the input pictures\n", c.name);
        ++failures;
        made_w = 0;
        continue;
      }
      made_w = c.width;
      made_h = c.height;
      made_picture = c.picture;
      std::fprintf(stderr, "[input %ux%u written in %.1f s, %.1f MiB]\n", c.width, c.height,
                   now_seconds() - start, double(std::filesystem::file_size(input, ec)) / 1048576.0);
      // potrace takes the PBM, or the very BMP we convert.
      theirs = NeedsStrips(c.width, c.height) && !bmp ? Run{} : run_potrace(pbm, (folder / "potrace.dxf").string());
      std::filesystem::remove(folder / "potrace.dxf", ec);
    }
    ConversionOptions options;  // the dialog's defaults: centerline, the copy, white, DWG 2007
    if (!bmp) {
      options.m_bCenterline = c.centerline;
      if (c.picture == Picture::kScan) options.m_bIgnoreColor = 0;
      options.m_nFileTypeSelection = 1;  // DXF
      options.m_nVersionSelection = 4;   // AC1015
    }
    const std::string output = (folder / (options.m_nFileTypeSelection ? "drawing.dxf" : "drawing.dwg")).string();
    std::filesystem::remove(output, ec);
    const Run run = run_conversion(input, output, options);
    const bool ok = run.child_ok && run.report.ok;
    if (!ok) ++failures;
    const double pixels = double(c.width) * c.height;
    std::printf("%-28s %9.2f %10.2f %10.2f %8.2f %9.1f %9.2f %11.1f %9.0f  %s\n", c.name, run.wall, theirs.wall,
                theirs.wall > 0 ? run.wall / theirs.wall : 0.0, greyed_seconds(run.report), run.peak_kib / 1024.0,
                run.peak_kib * 1024.0 / pixels, theirs.peak_kib / 1024.0, run.report.entities,
                ok ? "ok" : run.report.message);
    std::fflush(stdout);
    stage_lines.push_back(std::string(c.name) + ":" + stage_times(run.report));
    // Whatever the conversion left besides the inputs and the drawing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (entry.path() != input && entry.path() != pbm && entry.path() != output)
        std::printf("  left behind: %s\n", name.c_str());
    }
    std::filesystem::remove(output, ec);
  }
  std::printf("\nstage times, seconds, summed over the strips:\n");
  for (const std::string& line : stage_lines) std::printf("  %s\n", line.c_str());
  std::filesystem::remove_all(folder, ec);
  return failures == 0 ? 0 : 1;
}
