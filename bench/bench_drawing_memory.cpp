// What a drawing costs in memory, and the files it gives.
//
//   bench_drawing_memory            a 1,500 x 1,000 photo-like colour picture (soft gradients
//                                   under fine noise, saved as JPEG) traced in colour, outline, to
//                                   DWG and to DXF (AC1021, the dialog's default version): each run
//                                   a process of its own, with its wall time, peak memory
//                                   (ru_maxrss), the drawing's polylines, layers and vertices, the
//                                   peak per vertex and the heap the finished drawing holds per
//                                   vertex, and the heap in use and resident size at the start of
//                                   each stage of the conversion; then the same for a softer
//                                   photo-like picture, whose trace gives about a photograph's
//                                   counts (two thirds of the polylines, under half the layers)
//   bench_drawing_memory --one dxf  one run of the photo-like picture (dxf or dwg) in this process
//                                   (--soft: the softer picture), with the drawing's counts,
//                                   for a heap profiler to watch; with --until STAGE the process
//                                   ends where that stage of the conversion begins ("write",
//                                   "save", ...), so that the profile's peak is that of the stages
//                                   before it
//   bench_drawing_memory --scan     also a noisy 7,150 x 6,400 grey scan traced in colour to DWG,
//                                   in a process limited to --limit-mib of address space (default
//                                   6144)
//   bench_drawing_memory --hashes   one hash of every file a set of drawings gives: the writers'
//                                   test drawings and the drawings of a line drawing, a plan and
//                                   the photo-like picture converted in outline and centerline
//                                   mode, each saved as DXF and as DWG in all six versions; run
//                                   before and after a change that must not change any file, and
//                                   compare. Every drawing's clock is fixed at 1 January 2024
//                                   (its dates and GUIDs) before it is saved (a new drawing
//                                   carries the time it was made and GUIDs of its own), so the
//                                   hashes depend on nothing but the drawings; the line of each
//                                   conversion gives its counts
#include <FreeImage.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "app/convert.h"
#include "app/drawing_services.h"
#include "bench/child_run.h"
#include "bench/line_drawing.h"
#include "bench/million_vertex_drawing.h"
#include "kit/database.h"
#include "kit/objects.h"
#include "kit/save.h"
#include "tests/kit/traced_like_drawing.h"

namespace {

using bench::now_seconds;

size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// A colour picture painted pixel by pixel from the top, saved in `format`.
template <class Paint>
bool save_colour(const std::string& path, unsigned width, unsigned height, FREE_IMAGE_FORMAT format, Paint paint) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24);
  if (bitmap == nullptr) return false;
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      const RGBQUAD c = paint(x, y);
      row[3 * x + FI_RGBA_RED] = c.rgbRed;
      row[3 * x + FI_RGBA_GREEN] = c.rgbGreen;
      row[3 * x + FI_RGBA_BLUE] = c.rgbBlue;
    }
  }
  const bool saved = FreeImage_Save(format, bitmap, path.c_str(), format == FIF_JPEG ? JPEG_QUALITYGOOD : 0) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

BYTE clamp_byte(int v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// How a photo-like picture looks: the span of its red and green gradients, the noise on every
// channel, and how slowly its blue pattern changes.
struct PhotoLook {
  unsigned gradient_span = 255;
  std::uint32_t noise_span = 48;
  unsigned blue_divisor = 1;
};
// The bench's photo: after JPEG compression nearly every pixel has a colour of its own.
constexpr PhotoLook kPhoto{};
// A softer one, whose colour trace gives about what a 1,500 x 1,000 photograph gives: 994,000
// polylines and 4.97 million vertices on 335,000 layers.
constexpr PhotoLook kSoftPhoto{108, 8, 352};

// Soft gradients under fine noise.
bool save_photo(const std::string& path, unsigned width, unsigned height, const PhotoLook& look = kPhoto) {
  bench::Lcg rng{4242};
  auto noise = [&rng, &look] {
    return static_cast<int>(rng.next() % look.noise_span) - static_cast<int>(look.noise_span / 2);
  };
  return save_colour(path, width, height, FIF_JPEG, [&](unsigned x, unsigned y) {
    return RGBQUAD{clamp_byte(int(y * look.gradient_span / height) + noise()),
                   clamp_byte(int(x * look.gradient_span / width) + noise()),
                   clamp_byte(96 + int((x * y / look.blue_divisor) % 131) + noise()), 0};
  });
}

// Black strokes and rings on white.
bool save_line_drawing(const std::string& path, unsigned width, unsigned height) {
  std::vector<uint8_t> ink(size_t(width) * height, 0);
  bench::draw_line_drawing(width, height, 777, [&](int x, int y) { ink[size_t(y) * width + x] = 1; });
  return save_colour(path, width, height, FIF_PNG, [&](unsigned x, unsigned y) {
    const BYTE v = ink[size_t(y) * width + x] ? 0 : 255;
    return RGBQUAD{v, v, v, 0};
  });
}

// A floor plan: a grid of rooms with walls 5 pixels thick, a door gap in every wall, a column in
// every room and a few dimension lines.
bool save_plan(const std::string& path, unsigned width, unsigned height) {
  auto inked = [&](unsigned x, unsigned y) {
    const unsigned room = 240, wall = 5;
    const unsigned rx = x % room, ry = y % room;
    const bool vertical = rx < wall && !(ry > 100 && ry < 150);
    const bool horizontal = ry < wall && !(rx > 60 && rx < 110);
    const double cx = double(rx) - 170, cy = double(ry) - 170;
    const bool column = cx * cx + cy * cy < 14 * 14;
    const bool dimension = (ry == 40 && rx > 20 && rx < 220) || ((rx == 20 || rx == 220) && ry > 30 && ry < 50);
    return vertical || horizontal || column || dimension || x >= width - wall || y >= height - wall;
  };
  return save_colour(path, width, height, FIF_PNG, [&](unsigned x, unsigned y) {
    const BYTE v = inked(x, y) ? 0 : 255;
    return RGBQUAD{v, v, v, 0};
  });
}

// A scan of a line drawing: ink and paper each spread over a band of grey levels.
bool save_scan(const std::string& path, unsigned width, unsigned height) {
  std::vector<uint8_t> ink(size_t(width) * height, 0);
  bench::draw_line_drawing(width, height, 12345, [&](int x, int y) { ink[size_t(y) * width + x] = 1; });
  bench::Lcg noise{12346};
  return save_colour(path, width, height, FIF_PNG, [&](unsigned x, unsigned y) {
    const BYTE v = static_cast<BYTE>((ink[size_t(y) * width + x] ? 20 : 216) + noise.next() % 40);
    return RGBQUAD{v, v, v, 0};
  });
}

uint64_t fnv(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

uint64_t file_hash(const std::string& path, size_t* size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *size = bytes.size();
  return fnv(14695981039346656037ull, bytes.data(), bytes.size());
}

struct Counts {
  size_t polylines = 0, layers = 0, vertices = 0, entities = 0;
};

Counts count(const kit::Database& db) {
  Counts c;
  c.layers = db.table(kit::TableKind::Layer).records.size();
  // Walked in place: a list of a million entities would add to the peak it measures.
  for (kit::Handle h : db.at<kit::BlockRecord>(db.model_space()).entities) {
    const auto* e = db.get<kit::Entity>(h);
    if (!e) continue;
    ++c.entities;
    if (const auto* p = dynamic_cast<const kit::Polyline*>(e)) {
      ++c.polylines;
      c.vertices += p->vertices.size();
    }
  }
  return c;
}

// ---- --hashes

const kit::Version kVersions[] = {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018,
                                  kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027};

// Saves the drawing in every type and version and prints each file's hash.
int print_file_hashes(const char* name, kit::Database& db, const std::filesystem::path& folder) {
  db.header().fix_clock(2460311.0);  // 1 January 2024, 0:00 universal time
  int failures = 0;
  for (kit::FileType type : {kit::FileType::Dxf, kit::FileType::Dwg})
    for (kit::Version v : kVersions) {
      const std::string path = (folder / (type == kit::FileType::Dxf ? "out.dxf" : "out.dwg")).string();
      size_t size = 0;
      uint64_t hash = 0;
      try {
        kit::save(db, path, type, v);
        hash = file_hash(path, &size);
      } catch (const kit::Error& e) {
        std::printf("%-26s %s %s failed: %s\n", name, type == kit::FileType::Dxf ? "DXF" : "DWG",
                    kit::version_name(v), e.what());
        ++failures;
        continue;
      }
      std::printf("%-26s %s %s %016llx %10zu bytes\n", name, type == kit::FileType::Dxf ? "DXF" : "DWG",
                  kit::version_name(v), static_cast<unsigned long long>(hash), size);
      std::filesystem::remove(path);
    }
  return failures;
}

int print_hashes(const std::filesystem::path& folder) {
  int failures = 0;
  {
    kit_test::Expected expected;
    failures += print_file_hashes("traced-like drawing", *kit_test::traced_like(expected), folder);
    failures += print_file_hashes("million-vertex drawing", *make_drawing(), folder);
  }
  struct Picture {
    const char* name;
    std::string file;
    bool made;
    int ignore_color;
  };
  const Picture pictures[] = {
      {"line drawing", (folder / "lines.png").string(), save_line_drawing((folder / "lines.png").string(), 1200, 900), 1},
      {"plan", (folder / "plan.png").string(), save_plan((folder / "plan.png").string(), 2000, 1500), 1},
      {"photo", (folder / "photo.jpg").string(), save_photo((folder / "photo.jpg").string(), 1500, 1000), 0},
  };
  for (const Picture& picture : pictures) {
    if (!picture.made) {
      std::printf("%s: could not be written\n", picture.name);
      ++failures;
      continue;
    }
    for (int centerline = 0; centerline <= 1; ++centerline) {
      ConversionOptions options;
      options.m_bCenterline = centerline;
      options.m_bIgnoreColor = picture.ignore_color;
      options.m_nFileTypeSelection = 0;
      options.m_nVersionSelection = 2;
      const std::string output = (folder / "converted.dwg").string();
      ConversionResult result = ConvertImage(picture.file, output, options, nullptr);
      const std::string name = std::string(picture.name) + (centerline ? " centerline" : " outline");
      if (!result.ok || !result.database) {
        std::printf("%-26s failed: %s\n", name.c_str(), result.message.c_str());
        ++failures;
        continue;
      }
      const Counts c = count(*result.database);
      std::printf("%-26s converted: %zu entities, %zu layers, %zu vertices\n", name.c_str(), c.entities, c.layers,
                  c.vertices);
      std::filesystem::remove(output);
      failures += print_file_hashes(name.c_str(), *result.database, folder);
    }
  }
  return failures;
}

// ---- the memory runs

// The heap in use and the resident size when a stage of the conversion begins, and the largest
// resident size before it.
struct StageMark {
  char stage[16] = {};
  double heap = 0, resident = 0, peak = 0;  // peak: the largest resident size so far
};

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

struct Report {
  StageMark stages[16];
  int stage_count = 0;
  int ok = 0;
  double seconds = 0;
  double polylines = 0, layers = 0, vertices = 0;
  double drawing_heap = 0;  // bytes the finished drawing holds
  double file_bytes = 0;
  char message[256] = {};
};

struct Run {
  Report report;
  double wall = 0;
  long peak_kib = 0;
  bool child_ok = false;
  char why[64] = {};
};

// One conversion in a child process (with an address-space limit when `limit_mib` > 0).
Run run_conversion(const std::string& input, const std::string& output, const ConversionOptions& options,
                   long limit_mib) {
  Run run;
  const bench::ChildEnd end = bench::run_in_child(
      run.report,
      [&](Report& report) {
        static COpendwg services;
        RegisterKitModules();
        InitializeDrawingKit(&services);
        SetStageHookForTesting([&report](const char* stage) {
          if (report.stage_count >= int(std::size(report.stages))) return;
          StageMark& mark = report.stages[report.stage_count++];
          std::snprintf(mark.stage, sizeof mark.stage, "%s", stage);
          mark.heap = double(heap_in_use());
          mark.resident = resident_bytes();
          struct rusage usage {};
          getrusage(RUSAGE_SELF, &usage);
          mark.peak = double(usage.ru_maxrss) * 1024;
        });
        const size_t heap_before = heap_in_use();
        const double began = now_seconds();
        ConversionResult result = ConvertImage(input, output, options, nullptr);
        report.seconds = now_seconds() - began;
        SetStageHookForTesting(nullptr);
        report.ok = result.ok ? 1 : 0;
        std::snprintf(report.message, sizeof report.message, "%s", result.message.c_str());
        if (result.database) {
          const Counts c = count(*result.database);
          report.polylines = double(c.polylines);
          report.layers = double(c.layers);
          report.vertices = double(c.vertices);
          report.drawing_heap = double(heap_in_use()) - double(heap_before);
        }
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(output, ec);
        report.file_bytes = ec ? 0.0 : double(bytes);
      },
      limit_mib);
  run.wall = end.wall;
  run.peak_kib = end.peak_kib;
  run.child_ok = end.ok;
  if (!end.ok) std::snprintf(run.why, sizeof run.why, "%s", end.why.c_str());
  return run;
}

void print_run(const char* name, const Run& run) {
  const Report& r = run.report;
  const bool ok = run.child_ok && r.ok;
  const double vertices = r.vertices > 0 ? r.vertices : 1;
  std::printf("%-30s %8.2f %9.1f %9.0f %8.0f %10.0f %9.1f %9.1f %9.1f  %s\n", name, run.wall, run.peak_kib / 1024.0,
              r.polylines, r.layers, r.vertices, run.peak_kib * 1024.0 / vertices, r.drawing_heap / vertices,
              r.file_bytes / 1048576.0, ok ? "ok" : (run.why[0] ? run.why : r.message));
  for (int i = 0; i < r.stage_count; ++i)
    std::printf("    at %-12s heap %8.1f MiB, resident %8.1f MiB, peak so far %8.1f MiB\n", r.stages[i].stage,
                r.stages[i].heap / 1048576.0, r.stages[i].resident / 1048576.0, r.stages[i].peak / 1048576.0);
  std::fflush(stdout);
}

// Whatever a conversion left in the folder besides the pictures and the drawing it was to write:
// its temporaries, if it did not remove them.
void print_left_behind(const std::filesystem::path& folder, const std::string& output) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path() != output && name != "photo.jpg" && name != "soft_photo.jpg" && name != "scan.png")
      std::printf("  left behind: %s\n", name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool scan = false, hashes = false, soft = false;
  const char* one = nullptr;
  static const char* until = nullptr;
  long limit_mib = 6144;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan") == 0) scan = true;
    if (std::strcmp(argv[i], "--hashes") == 0) hashes = true;
    if (std::strcmp(argv[i], "--soft") == 0) soft = true;
    if (std::strcmp(argv[i], "--one") == 0 && i + 1 < argc) one = argv[++i];
    if (std::strcmp(argv[i], "--until") == 0 && i + 1 < argc) until = argv[++i];
    if (std::strcmp(argv[i], "--limit-mib") == 0 && i + 1 < argc) limit_mib = std::atol(argv[++i]);
  }
  char pattern[] = "/tmp/bench_drawing_memory_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::error_code ec;
  int failures = 0;
  if (hashes) {
    static COpendwg services;
    RegisterKitModules();
    InitializeDrawingKit(&services);
    failures = print_hashes(folder);
    std::filesystem::remove_all(folder, ec);
    return failures == 0 ? 0 : 1;
  }
  const std::string photo = (folder / "photo.jpg").string();
  const std::string soft_photo = (folder / "soft_photo.jpg").string();
  if (!save_photo(photo, 1500, 1000) || !save_photo(soft_photo, 1500, 1000, kSoftPhoto)) {
    std::printf("the photo-like pictures could not be written\n");
    return 1;
  }
  if (one) {
    static COpendwg services;
    RegisterKitModules();
    InitializeDrawingKit(&services);
    ConversionOptions options;
    options.m_bIgnoreColor = 0;
    options.m_bCenterline = 0;
    options.m_nFileTypeSelection = std::strcmp(one, "dwg") == 0 ? 0 : 1;
    options.m_nVersionSelection = 2;
    const std::string output = (folder / (options.m_nFileTypeSelection == 0 ? "photo.dwg" : "photo.dxf")).string();
    static std::filesystem::path made = folder;
    if (until)
      SetStageHookForTesting([](const char* stage) {
        if (std::strcmp(stage, until) != 0) return;
        std::printf("ended where \"%s\" begins\n", stage);
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
        std::exit(0);
      });
    const double began = now_seconds();
    const ConversionResult result = ConvertImage(soft ? soft_photo : photo, output, options, nullptr);
    const bool ok = result.ok;
    const double seconds = now_seconds() - began;
    const Counts c = result.database ? count(*result.database) : Counts{};
    std::printf("%s: %s in %.2f s, %zu polylines, %zu layers, %zu vertices\n", one, ok ? "ok" : "failed", seconds,
                c.polylines, c.layers, c.vertices);
    std::filesystem::remove_all(folder, ec);
    return ok ? 0 : 1;
  }
  std::printf("%-30s %8s %9s %9s %8s %10s %9s %9s %9s  %s\n", "case", "wall s", "peak MiB", "polylines", "layers",
              "vertices", "peak B/v", "heap B/v", "file MiB", "result");
  struct Photo {
    const std::string& file;
    const char* dwg_row;
    const char* dxf_row;
  };
  for (const Photo& picture : {Photo{photo, "1.5 Mpx photo, colour, DWG", "1.5 Mpx photo, colour, DXF"},
                               Photo{soft_photo, "1.5 Mpx soft photo, colour, DWG", "1.5 Mpx soft photo, colour, DXF"}})
    for (int type : {0, 1}) {
      ConversionOptions options;
      options.m_bIgnoreColor = 0;
      options.m_bCenterline = 0;
      options.m_nFileTypeSelection = type;
      options.m_nVersionSelection = 2;
      const std::string output = (folder / (type == 0 ? "photo.dwg" : "photo.dxf")).string();
      const Run run = run_conversion(picture.file, output, options, 0);
      print_run(type == 0 ? picture.dwg_row : picture.dxf_row, run);
      print_left_behind(folder, output);
      if (!(run.child_ok && run.report.ok)) ++failures;
      std::filesystem::remove(output, ec);
    }
  if (scan) {
    const std::string input = (folder / "scan.png").string();
    if (!save_scan(input, 7150, 6400)) {
      std::printf("the scan could not be written\n");
      ++failures;
    } else {
      ConversionOptions options;
      options.m_bIgnoreColor = 0;
      options.m_bCenterline = 1;
      options.m_nFileTypeSelection = 0;
      options.m_nVersionSelection = 2;
      const std::string output = (folder / "scan.dwg").string();
      const Run run = run_conversion(input, output, options, limit_mib);
      print_run("45.8 Mpx grey scan, colour, DWG", run);
      print_left_behind(folder, output);
      std::filesystem::remove(output, ec);
    }
  }
  std::filesystem::remove_all(folder, ec);
  return failures == 0 ? 0 : 1;
}
