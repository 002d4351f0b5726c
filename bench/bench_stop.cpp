// How soon a conversion answers "Stop". A large colour picture (8000 x 8000 unless --size says
// otherwise) is converted into a DWG 2004 drawing through the driver, first once to the end (its
// stages and length), then once for each moment at which "Stop" is pressed: every --every seconds
// (1 unless given) from 0.25 s on, and a tenth of a second into each stage. Each run is a process
// of its own; an old drawing lies at the output's name before each run. For each moment it prints
// the stage the press fell in, how long the conversion took to return after it, and what came
// back: "stopped" (nothing saved), "partial N" (the N entities written before the stop were
// saved), "whole" (everything saved, as if Stop had not been pressed) or "failed"; whether the old
// drawing was kept and whether any temporary was left. Then the worst answer of each mode.
//
//   bench_stop [--size N] [--every S | --at S,S...] [--mode NAME]... [--version INDEX] [--input PATH]
//   bench_stop --picture PATH [--size N]   only writes the picture, for a run of the program by hand
//
// --at presses Stop at the moments listed (seconds from the start) instead, and only then: the
// conversion is not run to its end first.
// --version INDEX saves in the version of that index in the dialog's list (3, DWG 2004, unless
// given; 2 is DWG 2007, the dialog's default).
// --input converts a picture of one's own (a photograph, say: far more regions than the plan)
// instead of the plan; it is copied beside the drawing first.
//
// Modes: outline (colour), outline-bw ("Ignore differences in color"), centerline,
// centerline-bw, strips (the colour outline conversion through the strip path, the strip
// threshold lowered below the picture's size) and pieces (the picture cut into four pieces,
// traced and placed side by side). All modes unless --mode names some.
#include <FreeImage.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/convert.h"
#include "app/drawing_services.h"
#include "app/pieces.h"
#include "bench/child_run.h"
#include "bench/line_drawing.h"

namespace {

using bench::now_seconds;

// A colour plan: pale tiles of six colours on white over the upper half, a mosaic of 8 x 8 blocks
// of twelve colours over the lower half (as a photo gives many small regions), and the line
// drawing over both, each stroke's ink in a darker colour of its tile's, so that the outline
// tracer finds large regions with many holes and very many small ones.
bool write_picture(unsigned side, const std::string& path) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(side), static_cast<int>(side), 24);
  if (bitmap == nullptr) return false;
  static const BYTE kPale[6][3] = {{255, 255, 255}, {200, 230, 255}, {255, 220, 200},
                                   {210, 255, 210}, {255, 255, 190}, {230, 210, 250}};
  static const BYTE kInk[6][3] = {{0, 0, 0}, {0, 40, 160}, {160, 40, 0}, {0, 120, 0}, {120, 100, 0}, {90, 0, 120}};
  auto tile = [](unsigned x, unsigned y) { return ((x / 700) * 7 + (y / 900) * 3) % 6; };
  static const BYTE kMosaic[12][3] = {{250, 250, 250}, {30, 30, 30},   {200, 40, 40},  {40, 200, 40},
                                      {40, 40, 200},   {200, 200, 40}, {200, 40, 200}, {40, 200, 200},
                                      {120, 120, 120}, {250, 150, 60}, {60, 150, 250}, {150, 250, 60}};
  bench::Lcg rng{5};
  std::vector<uint8_t> blocks((side / 8 + 1) * (side / 8 + 1));
  for (uint8_t& b : blocks) b = static_cast<uint8_t>(rng.next() % 12);
  for (unsigned y = 0; y < side; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < side; ++x) {
      const BYTE* c = y < side / 2 ? kMosaic[blocks[(y / 8) * (side / 8 + 1) + x / 8]] : kPale[tile(x, y)];
      row[3 * x + FI_RGBA_RED] = c[0];
      row[3 * x + FI_RGBA_GREEN] = c[1];
      row[3 * x + FI_RGBA_BLUE] = c[2];
    }
  }
  bench::draw_line_drawing(side, side, 11, [&](int x, int y) {
    BYTE* p = FreeImage_GetScanLine(bitmap, y) + 3 * x;
    const BYTE* c = kInk[tile(static_cast<unsigned>(x), static_cast<unsigned>(y))];
    p[FI_RGBA_RED] = c[0];
    p[FI_RGBA_GREEN] = c[1];
    p[FI_RGBA_BLUE] = c[2];
  });
  const bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_Z_BEST_SPEED) != 0;
  FreeImage_Unload(bitmap);
  return saved;
}

constexpr const char* kStages[] = {"load", "flatten", "monochrome", "progress", "histogram", "cut",
                                   "read", "trace",   "write",      "save",     "done"};
constexpr int kStageCount = sizeof(kStages) / sizeof(kStages[0]);

int StageIndex(const char* stage) {
  for (int i = 0; i < kStageCount; ++i)
    if (std::strcmp(stage, kStages[i]) == 0) return i;
  return -1;
}

// A progress display whose "Stop" is pressed by a thread of its own at a given moment.
class TimedStop : public ConversionProgress {
 public:
  TimedStop() { stop_.m_pThread = &flag_; }
  void StartProgress() override {}
  void StopProgress() override {}
  const StopObject* GetStopObject() const override { return &stop_; }
  void Press() { flag_.m_bStop.store(1, std::memory_order_relaxed); }

 private:
  StopFlagHolder flag_;
  StopObject stop_;
};

struct Report {
  double seconds = 0;            // the conversion's length, start to return
  double pressed = -1;           // when Stop was pressed; -1: the conversion had ended before
  int pressed_in = -1;           // the stage under way then
  double stage_start[kStageCount];  // when each stage began last (-1: never)
  int ok = 0, stopped = 0, partial = 0;
  double entities = -1;
  char message[256] = {};
};

struct Mode {
  const char* name;
  int centerline;
  int ignore_colour;
  bool strips;
  bool pieces;
};

const Mode kModes[] = {
    {"outline", 0, 0, false, false},     {"outline-bw", 0, 1, false, false}, {"centerline", 1, 0, false, false},
    {"centerline-bw", 1, 1, false, false}, {"strips", 0, 0, true, false},      {"pieces", 0, 0, false, true},
};

std::atomic<int> g_stage{-1};
// The version's index in the dialog's list: 3 is DWG 2004, 2 DWG 2007 (the dialog's default).
int g_version = 3;
Report* g_report = nullptr;
double g_start = 0;

// One conversion in a child process, "Stop" pressed `at` seconds after its start (never when
// negative).
Report run(const Mode& mode, const std::string& input, const std::string& output, double at, uint64_t pixels) {
  Report report;
  bench::run_in_child(report, [&](Report& r) {
    static COpendwg services;
    RegisterKitModules();
    InitializeDrawingKit(&services);
    r = Report{};
    std::fill(std::begin(r.stage_start), std::end(r.stage_start), -1.0);
    g_report = &r;
    if (mode.strips) SetStripPixelThresholdForTesting(pixels / 2);
    ConversionOptions options;
    options.m_bCenterline = mode.centerline;
    options.m_bIgnoreColor = mode.ignore_colour;
    options.m_bWhiteBackground = 1;
    options.m_nVersionSelection = g_version;
    options.m_nFileTypeSelection = 0;
    // The pieces are cut before the clock starts: the cutting is a tool of its own, with no Stop.
    std::vector<std::string> pieces;
    CDivdeBitmap divide;
    if (mode.pieces && !divide.Divide(4, input, pieces)) {
      std::snprintf(r.message, sizeof r.message, "the picture could not be cut into pieces");
      return;
    }
    TimedStop progress;
    g_start = now_seconds();
    SetStageHookForTesting([](const char* stage) {
      const int i = StageIndex(stage);
      g_stage.store(i);
      if (i >= 0) g_report->stage_start[i] = now_seconds() - g_start;
    });
    std::atomic<bool> done{false};
    std::thread presser;
    if (at >= 0) {
      presser = std::thread([&] {
        const double when = g_start + at;
        while (!done.load() && now_seconds() < when) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done.load()) return;
        r.pressed_in = g_stage.load();
        r.pressed = now_seconds() - g_start;
        progress.Press();
      });
    }
    const ConversionResult result = mode.pieces ? ConvertPieces(divide.m_dStripWidth, output, pieces, options, &progress)
                                                : ConvertImage(input, output, options, &progress);
    r.seconds = now_seconds() - g_start;
    done.store(true);
    if (presser.joinable()) presser.join();
    r.ok = result.ok;
    r.stopped = result.stopped;
    r.partial = result.partial;
    if (result.database) r.entities = double(result.database->entities(result.database->model_space()).size());
    std::snprintf(r.message, sizeof r.message, "%s", result.message.c_str());
  });
  return report;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files in the folder beside the picture and the drawing (and, for the pieces, their files).
int Leftovers(const std::string& folder) {
  int n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name == "plan.png" || name == "plan.dwg") continue;
      ++n;
    }
    closedir(dir);
  }
  return n;
}

const char* StageName(int i) { return i >= 0 && i < kStageCount ? kStages[i] : "-"; }

}  // namespace

int main(int argc, char** argv) {
  unsigned side = 8000;
  double every = 1.0;
  std::vector<const Mode*> modes;
  std::string picture_only, own_picture;
  std::vector<double> listed;  // --at
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--picture" && i + 1 < argc) {
      picture_only = argv[++i];
    } else if (arg == "--at" && i + 1 < argc) {
      for (const char* at = argv[++i]; *at;) {
        char* end = nullptr;
        const double t = std::strtod(at, &end);
        if (end == at) break;
        listed.push_back(t);
        at = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--version" && i + 1 < argc) {
      g_version = std::atoi(argv[++i]);
    } else if (arg == "--input" && i + 1 < argc) {
      own_picture = argv[++i];
    } else if (arg == "--size" && i + 1 < argc) {
      side = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--every" && i + 1 < argc) {
      every = std::atof(argv[++i]);
    } else if (arg == "--mode" && i + 1 < argc) {
      const std::string name = argv[++i];
      for (const Mode& m : kModes)
        if (name == m.name) modes.push_back(&m);
    } else {
      std::fprintf(stderr,
                   "usage: bench_stop [--size N] [--every S | --at S,S...] [--mode NAME]... [--version INDEX] [--input PATH] | "
                   "--picture PATH [--size N]\n");
      return 2;
    }
  }
  if (!picture_only.empty()) {
    FreeImage_Initialise();
    const bool written = write_picture(side, picture_only);
    FreeImage_DeInitialise();
    return written ? 0 : 1;
  }
  if (modes.empty())
    for (const Mode& m : kModes) modes.push_back(&m);
  if (every < 0.1) every = 0.1;

  char folder_template[] = "/tmp/bench_stop_XXXXXX";
  const char* made = mkdtemp(folder_template);
  if (made == nullptr) return 1;
  const std::string folder = made;
  const std::string input = folder + "/plan.png", output = folder + "/plan.dwg";
  FreeImage_Initialise();
  uint64_t pixels = uint64_t{side} * side;
  if (!own_picture.empty()) {
    bool copied = false;
    {
      std::ifstream from(own_picture, std::ios::binary);
      std::ofstream to(input, std::ios::binary);
      if (from) to << from.rdbuf();
      to.flush();
      copied = from && to;
    }
    FIBITMAP* header =
        copied ? FreeImage_Load(FreeImage_GetFileType(input.c_str()), input.c_str(), FIF_LOAD_NOPIXELS) : nullptr;
    if (header == nullptr) {
      std::fprintf(stderr, "%s could not be copied or read\n", own_picture.c_str());
      return 1;
    }
    pixels = uint64_t{FreeImage_GetWidth(header)} * FreeImage_GetHeight(header);
    std::printf("%s, %u x %u, version index %d\n", own_picture.c_str(), FreeImage_GetWidth(header),
                FreeImage_GetHeight(header), g_version);
    FreeImage_Unload(header);
  } else if (!write_picture(side, input)) {
    std::fprintf(stderr, "the picture could not be written\n");
    return 1;
  } else {
    std::printf("%u x %u colour picture, version index %d\n", side, side, g_version);
  }
  const std::string old_drawing = "an older drawing that a stopped conversion must leave as it is\n";

  struct Worst {
    const char* mode;
    double answer;
    double at;
    const char* stage;
  };
  std::vector<Worst> worst;
  for (const Mode* mode : modes) {
    std::remove(output.c_str());
    Report whole;
    std::fill(std::begin(whole.stage_start), std::end(whole.stage_start), -1.0);
    if (listed.empty()) whole = run(*mode, input, output, -1, pixels);
    if (listed.empty())
      std::printf("\n== %s: %.2f s to the end, %s, %.0f entities %s\n", mode->name, whole.seconds,
                  whole.ok ? "saved" : "FAILED", whole.entities, whole.message);
    else
      std::printf("\n== %s\n", mode->name);
    std::printf("   stages:");
    std::vector<double> moments = listed;
    for (int i = 0; i < kStageCount; ++i) {
      if (whole.stage_start[i] < 0) continue;
      std::printf(" %s %.2f", kStages[i], whole.stage_start[i]);
      if (listed.empty() && std::strcmp(kStages[i], "done") != 0) moments.push_back(whole.stage_start[i] + 0.1);
    }
    std::printf("\n");
    for (double t = 0.25; listed.empty() && t < whole.seconds; t += every) moments.push_back(t);
    std::sort(moments.begin(), moments.end());
    std::printf("   %8s  %-10s  %8s  %-14s  %-9s  %s\n", "pressed", "stage", "answer", "came back", "old file",
                "left");
    Worst w{mode->name, -1, 0, "-"};
    for (double at : moments) {
      {
        std::ofstream old(output, std::ios::binary | std::ios::trunc);
        old << old_drawing;
      }
      const Report r = run(*mode, input, output, at, pixels);
      if (r.pressed < 0) continue;
      const double answer = r.seconds - r.pressed;
      char came[64];
      if (r.stopped)
        std::snprintf(came, sizeof came, "stopped");
      else if (r.ok && r.partial)
        std::snprintf(came, sizeof came, "partial %.0f", r.entities);
      else if (r.ok)
        std::snprintf(came, sizeof came, "WHOLE %.0f", r.entities);
      else
        std::snprintf(came, sizeof came, "failed");
      const bool kept = Contents(output) == old_drawing;
      std::printf("   %7.2fs  %-10s  %7.2fs  %-14s  %-9s  %d%s%s\n", r.pressed, StageName(r.pressed_in), answer, came,
                  kept ? "kept" : "replaced", Leftovers(folder), r.ok || r.stopped ? "" : "  ", r.message);
      std::fflush(stdout);
      if (answer > w.answer) w = Worst{mode->name, answer, r.pressed, StageName(r.pressed_in)};
    }
    worst.push_back(w);
  }
  std::printf("\nworst answer per mode:\n");
  for (const Worst& w : worst)
    std::printf("   %-14s %6.2f s (pressed at %.2f s, in %s)\n", w.mode, w.answer, w.at, w.stage);
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(folder.c_str());
  FreeImage_DeInitialise();
  return 0;
}
