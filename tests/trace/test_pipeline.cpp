// The tracing entry in outline mode: results, stop, cancel, progress and fidelity of the traced
// paths to the regions they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/stop.h"
#include "trace/trace.h"
#include "trace/util.h"

namespace {

// Collects every message of a trace. `has` looks for an exact text and type pair, with type 1 used
// for the fatal messages checked below.
struct PipeMessages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<PipeMessages*>(data)->list.emplace_back(text, type);
  }
  bool has(const std::string& text, int type) const {
    for (auto& m : list)
      if (m.first == text && m.second == type) return true;
    return false;
  }
};

// A one-plane drawing: 0 ink, 255 paper, drawn by predicates on the pixel centre.
struct Drawing {
  unsigned width, height;
  double scale;  // pixels per unit of the predicates' coordinates
  std::vector<uint8_t> grey;
  Drawing(unsigned w, unsigned h, double s = 1.0)
      : width(unsigned(w * s)), height(unsigned(h * s)), scale(s), grey(size_t(width) * height, 255) {}
  template <typename F>
  void paint(F inside, uint8_t value = 0) {
    // Each pixel centre is mapped back to predicate units by dividing by the scale, with y growing
    // downward with the row. Later paints overwrite earlier ones, which is how the drawings cut
    // white holes.
    for (unsigned r = 0; r < height; ++r)
      for (unsigned c = 0; c < width; ++c)
        if (inside((c + 0.5) / scale, (r + 0.5) / scale)) grey[size_t(r) * width + c] = value;
  }
  // The grey values are copied into a new bitmap, so `grey` stays untouched as the reference to
  // compare against.
  TraceBitmap bitmap() const {
    TraceBitmap b = bitmap_init(nullptr, width, height, 1);
    std::memcpy(b.pixels, grey.data(), grey.size());
    return b;
  }
};

// Projects the point onto segment ab and clamps the parameter to 0..1, so points beyond the ends
// measure to the nearer end. A zero-length segment measures to a. Example: p (5,1), a (0,0), b
// (10,0) gives t = 0.5 and distance 1.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
  double qx = ax + t * dx - px, qy = ay + t * dy - py;
  return std::sqrt(qx * qx + qy * qy);
}

// Even-odd coverage of every pixel by the given paths (y of the paths counts up from the bottom),
// sampled on a grid of 8 x 8 points per pixel. The grid is shifted off the quarter-pixel lattice
// so that no sample lies on an edge between two pixel corners.
std::vector<float> cover_paths(const SplineSet* set, unsigned width, unsigned height,
                               const std::vector<uint32_t>& which) {
  // Each path is flattened into a polygon. A cubic segment contributes 32 samples from t = 0 up to
  // 31/32, leaving its end to the next segment's start. Any other segment contributes only its
  // start point.
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  for (uint32_t index : which) {
    const SplinePath& path = set->data[index];
    std::vector<std::pair<double, double>> polygon;
    for (uint32_t s = 0; s < path.count; ++s) {
      const SplineSegment& g = path.data[s];
      if (g.degree == 3) {
        for (int k = 0; k < 32; ++k) {
          Vector3f p = evaluate_spline_segment(g, k / 32.0f);
          polygon.emplace_back(p.x, p.y);
        }
      } else {
        polygon.emplace_back(g.start.x, g.start.y);
      }
    }
    for (size_t i = 0; i < polygon.size(); ++i) {
      // The modulo joins the last point back to the first, so every polygon is closed even if the
      // path data is not.
      auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      edges.push_back({a.first, a.second, b.first, b.second});
    }
  }
  constexpr int kSamples = 8;
  std::vector<float> cover(size_t(width) * height, 0.0f);
  for (unsigned r = 0; r < height; ++r) {
    for (int sy = 0; sy < kSamples; ++sy) {
      // Converts the row to the paths' upward y. For row 0 of a height of 10, the first sample
      // lies at 10 - 0.0625 + 0.0037 = 9.9412.
      double y = height - r - (sy + 0.5) / kSamples + 0.0037;
      std::vector<double> xs;
      for (const Edge& e : edges) {
        // The half-open test counts a vertex shared by two edges only once and skips horizontal
        // edges. That also means y0 never equals y1 in the division.
        if ((e.y0 <= y) != (e.y1 <= y)) xs.push_back(e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0));
      }
      std::sort(xs.begin(), xs.end());
      // After sorting, the crossings pair up as even-odd spans. An odd crossing left over at the
      // end is ignored.
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        for (unsigned c = 0; c < width; ++c) {
          for (int sx = 0; sx < kSamples; ++sx) {
            double x = c + (sx + 0.5) / kSamples + 0.0051;
            // Each of the 64 samples in a pixel adds 1/64, so the coverage runs from 0 to 1.
            if (x >= xs[i] && x < xs[i + 1]) cover[size_t(r) * width + c] += 1.0f / (kSamples * kSamples);
          }
        }
      }
    }
  }
  return cover;
}

// Pixel centres inside the paths, even-odd.
std::vector<uint8_t> fill_paths(const SplineSet* set, unsigned width, unsigned height,
                                const std::vector<uint32_t>& which) {
  std::vector<float> cover = cover_paths(set, width, height, which);
  std::vector<uint8_t> mask(cover.size());
  // A pixel counts as filled when more than half its samples are inside, which stands in for
  // testing its centre.
  for (size_t i = 0; i < cover.size(); ++i) mask[i] = cover[i] > 0.5f;
  return mask;
}

std::vector<uint32_t> all_paths(const SplineSet* set) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < set->count; ++i) v.push_back(i);
  return v;
}

// The background is copied into the options, so the caller keeps its own `Rgb`. The options are
// freed right after the call; the returned set belongs to the caller and is freed with
// `splines_free`.
SplineSet* trace_default(TraceBitmap* bitmap, const Rgb* background, PipeMessages* messages,
                         const StopObject* stop = nullptr) {
  TraceOptions* options = trace_options_new();
  if (background != nullptr) options->background = rgb_copy(background);
  SplineSet* set = trace_bitmap_full(bitmap, options, PipeMessages::callback, messages, nullptr,
                                     nullptr, nullptr, nullptr, stop);
  trace_options_free(options);
  return set;
}

// ---- Fidelity --------------------------------------------------------------------------------

struct FidelityCase {
  // `name` labels the test instance and `draw` paints the ink onto a blank drawing.
  const char* name;
  void (*draw)(Drawing&);
};

void draw_lines(Drawing& d) {
  // Each row holds x0, y0, x1, y1 and a half-width. A pixel becomes ink when its centre lies
  // within that distance of the segment.
  const double lines[][5] = {{10, 10, 190, 30, 3},  {20, 180, 180, 20, 5}, {100, 5, 100, 195, 2},
                             {5, 100, 195, 110, 7}, {30, 60, 170, 150, 1.5}};
  for (auto& l : lines)
    d.paint([&](double x, double y) { return segment_distance(x, y, l[0], l[1], l[2], l[3]) <= l[4]; });
}

void draw_text_like(Drawing& d) {
  // Block letters: an "O" ring, an "L", a "T", an "E" and a dotted "i".
  d.paint([](double x, double y) {
    // The "O" is the ring of radius 17 to 28, which gives an ink region with a paper hole.
    double r = std::hypot(x - 40, y - 50);
    return r <= 28 && r >= 17;
  });
  d.paint([](double x, double y) { return (x >= 80 && x < 92 && y >= 20 && y < 80) || (x >= 80 && x < 120 && y >= 68 && y < 80); });
  d.paint([](double x, double y) { return (x >= 130 && x < 180 && y >= 20 && y < 31) || (x >= 149 && x < 160 && y >= 20 && y < 80); });
  d.paint([](double x, double y) {
    return (x >= 20 && x < 30 && y >= 110 && y < 170) ||
           (x >= 20 && x < 60 && ((y >= 110 && y < 120) || (y >= 135 && y < 144) || (y >= 160 && y < 170)));
  });
  // The dot reaches down to y = 118 and the stem starts at 125, so the "i" traces as two separate
  // regions.
  d.paint([](double x, double y) { return (x >= 90 && x < 98 && y >= 125 && y < 170) || std::hypot(x - 94, y - 113) <= 5; });
}

void draw_curves(Drawing& d) {
  // The disc of radius 45 is painted first and then cut by a paper disc of radius 20, which leaves
  // a ring with a hole.
  d.paint([](double x, double y) { return std::hypot(x - 60, y - 60) <= 45; });
  d.paint([](double x, double y) { return std::hypot(x - 60, y - 60) <= 20; }, 255);
  d.paint([](double x, double y) {
    double dx = (x - 150) / 40, dy = (y - 140) / 25;
    return dx * dx + dy * dy <= 1;
  });
  // The band of half-width 4 follows a sine around y = 150 and stops at x = 110.
  d.paint([](double x, double y) { return std::fabs(y - (150 + 25 * std::sin(x / 15.0))) <= 4 && x < 110; });
}

class PipelineFidelity : public ::testing::TestWithParam<FidelityCase> {};

// The drawings are made at 2 pixels per unit, as a scan at a usual resolution would be: strokes
// 4 to 14 pixels wide. Straight fits from corner to corner cut each one-pixel step of a slanted
// border in half, so the difference grows with the border length, not the area.
TEST_P(PipelineFidelity, FilledPathsReproduceTheRegions) {
  // The drawing is 200 x 200 units at a scale of 2, giving 400 x 400 pixels.
  Drawing drawing(200, 200, 2.0);
  GetParam().draw(drawing);
  TraceBitmap bitmap = drawing.bitmap();
  Rgb white{255, 255, 255};
  PipeMessages messages;
  SplineSet* set = trace_default(&bitmap, &white, &messages);
  ASSERT_NE(set, nullptr);
  EXPECT_GT(set->count, 0u);
  // A pixel's difference is the part of its area that the paths cover wrongly, so a pixel cut
  // in half by a path counts half.
  std::vector<float> cover = cover_paths(set, drawing.width, drawing.height, all_paths(set));
  size_t foreground = 0;
  double differing = 0;
  for (size_t i = 0; i < cover.size(); ++i) {
    bool ink = drawing.grey[i] == 0;
    foreground += ink;
    // An ink pixel should be covered fully and a paper pixel not at all, so the error is the
    // absolute gap in coverage.
    differing += std::fabs(cover[i] - (ink ? 1.0 : 0.0));
  }
  ASSERT_GT(foreground, 0u);
  // The allowed total error is 2% of the ink pixel count, not of the image.
  EXPECT_LE(differing, 0.02 * double(foreground))
      << differing << " of " << foreground << " pixels differ";
  // No message of type 1 may appear during the trace.
  for (auto& m : messages.list) EXPECT_NE(m.second, 1) << m.first;
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

// The third argument names each instance after its `FidelityCase` name.
INSTANTIATE_TEST_SUITE_P(Drawings, PipelineFidelity,
                         ::testing::Values(FidelityCase{"lines", draw_lines},
                                           FidelityCase{"text", draw_text_like},
                                           FidelityCase{"curves", draw_curves}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a background every region is traced; painting each path in its colour, in order,
// gives back the picture (enclosed regions come after the regions around them).
TEST(PipelineOutline, PaintingEveryRegionInOrderWithoutBackground) {
  // The layers are a black rectangle, a grey 128 square inside it, a paper disc inside that, and a
  // dark 60 corner block on the image border.
  Drawing drawing(60, 50);
  drawing.paint([](double x, double y) { return x > 5 && x < 45 && y > 5 && y < 40; }, 0);
  drawing.paint([](double x, double y) { return x > 12 && x < 30 && y > 12 && y < 30; }, 128);
  drawing.paint([](double x, double y) { return std::hypot(x - 20, y - 20) < 4; }, 255);
  drawing.paint([](double x, double y) { return x > 40 && y < 10; }, 60);  // touches the border
  TraceBitmap bitmap = drawing.bitmap();
  PipeMessages messages;
  SplineSet* set = trace_default(&bitmap, nullptr, &messages);
  ASSERT_NE(set, nullptr);
  // A value of -1 marks pixels no path covers. It never equals a grey value, so such pixels always
  // count as differing.
  std::vector<int> painted(drawing.grey.size(), -1);
  for (uint32_t i = 0; i < set->count; ++i) {
    EXPECT_EQ(set->data[i].clockwise, 0) << "no holes without a background";
    std::vector<uint8_t> mask = fill_paths(set, drawing.width, drawing.height, {i});
    for (size_t p = 0; p < mask.size(); ++p)
      if (mask[p]) painted[p] = set->data[i].color.red;
  }
  size_t differing = 0;
  for (size_t p = 0; p < painted.size(); ++p) differing += painted[p] != drawing.grey[p];
  // The limit is 3000 / 50 = 60 differing pixels.
  EXPECT_LE(differing, drawing.grey.size() / 50);
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

// ---- Records of the result -------------------------------------------------------------------

TEST(PipelineOutline, SetCarriesSizeBackgroundAndFlags) {
  Drawing drawing(7, 5);
  // Pixel centres 2.5 to 4.5 pass the x test and 1.5 to 3.5 pass the y test.
  drawing.paint([](double x, double y) { return x > 2 && x < 5 && y > 1 && y < 4; });
  TraceBitmap bitmap = drawing.bitmap();
  Rgb white{255, 255, 255};
  PipeMessages messages;
  SplineSet* set = trace_default(&bitmap, &white, &messages);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->width, 7);
  EXPECT_EQ(set->height, 5);
  ASSERT_NE(set->background, nullptr);
  EXPECT_TRUE(rgb_equal(set->background, &white));
  EXPECT_EQ(set->centerline, 0);
  EXPECT_EQ(set->stroke_width_factor, 6.0f);
  ASSERT_EQ(set->count, 1u);
  const SplinePath& path = set->data[0];
  EXPECT_EQ(path.open, 0);
  EXPECT_EQ(path.clockwise, 0);
  EXPECT_EQ(path.color.red, 0);
  // The square covers columns 2 to 4 and rows 1 to 3: x from 2 to 5, y from 1 to 4.
  for (uint32_t s = 0; s < path.count; ++s) {
    // Every segment of this square has degree 1, and all its start points stay within the square's
    // bounds.
    EXPECT_EQ(path.data[s].degree, 1u);
    EXPECT_GE(path.data[s].start.x, 2.0f);
    EXPECT_LE(path.data[s].start.x, 5.0f);
    EXPECT_GE(path.data[s].start.y, 1.0f);
    EXPECT_LE(path.data[s].start.y, 4.0f);
  }
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

TEST(PipelineOutline, SquareWithHoleGivesOuterAndClockwiseHole) {
  Drawing drawing(10, 10);
  // Centres 1.5 to 8.5 pass, so the ink covers columns and rows 1 to 8. The paper hole covers
  // columns and rows 4 to 5.
  drawing.paint([](double x, double y) { return x > 1 && x < 9 && y > 1 && y < 9; });
  drawing.paint([](double x, double y) { return x > 4 && x < 6 && y > 4 && y < 6; }, 255);
  TraceBitmap bitmap = drawing.bitmap();
  Rgb white{255, 255, 255};
  PipeMessages messages;
  SplineSet* set = trace_default(&bitmap, &white, &messages);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 2u);
  EXPECT_EQ(set->data[0].clockwise, 0);
  EXPECT_EQ(set->data[1].clockwise, 1);
  EXPECT_EQ(set->data[1].color.red, 0) << "a hole has the colour of the region around it";
  // Signed area: positive for the counter-clockwise outer path, negative for the hole.
  auto area = [](const SplinePath& p) {
    double a = 0;
    for (uint32_t s = 0; s < p.count; ++s)
      a += double(p.data[s].start.x) * p.data[s].end.y - double(p.data[s].end.x) * p.data[s].start.y;
    return a / 2;
  };
  EXPECT_GT(area(set->data[0]), 0);
  EXPECT_LT(area(set->data[1]), 0);
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

// Regions of a pixel or two, and pixels that touch only at a corner, as ink on paper and as
// holes of paper in ink: every closed path must enclose at least half its pixels, the region's
// own area when its corners would otherwise fold it flat.
TEST(PipelineOutline, TinyRegionsAndHolesKeepTheirArea) {
  struct Case {
    const char* name;
    // The pixels are given as ink on paper, or as paper holes when the case runs as a hole.
    std::vector<std::pair<unsigned, unsigned>> pixels;  // column, row
    double least_area;                                 // of the path in square units
  };
  const Case cases[] = {
      {"single pixel", {{3, 3}}, 1},
      {"single pixel at the corner of the image", {{0, 0}}, 1},
      {"horizontal domino", {{3, 3}, {4, 3}}, 1},
      {"vertical domino", {{3, 3}, {3, 4}}, 1},
      {"falling diagonal pair", {{3, 3}, {4, 4}}, 2},
      {"rising diagonal pair", {{4, 3}, {3, 4}}, 2},
      {"diagonal of three", {{2, 2}, {3, 3}, {4, 4}}, 3},
  };
  auto area = [](const SplinePath& p) {
    double a = 0;
    for (uint32_t s = 0; s < p.count; ++s)
      a += double(p.data[s].start.x) * p.data[s].end.y - double(p.data[s].end.x) * p.data[s].start.y;
    return a / 2;
  };
  for (const Case& c : cases) {
    for (bool hole : {false, true}) {
      // A hole lies in a block of ink that leaves a border of paper round the image.
      Drawing drawing(9, 9);
      if (hole) drawing.paint([](double x, double y) { return x > 1 && x < 8 && y > 1 && y < 8; });
      for (const auto& [column, row] : c.pixels) {
        // With the block drawn over columns 1 to 7, a pixel at column 0 would fall outside it.
        // Such pixels move by 2 in both column and row, so (0,0) becomes (2,2).
        const unsigned shift = hole && column < 2 ? 2 : 0;  // keep a hole inside the block
        drawing.grey[size_t(row + shift) * drawing.width + column + shift] = hole ? 255 : 0;
      }
      TraceBitmap bitmap = drawing.bitmap();
      Rgb white{255, 255, 255};
      PipeMessages messages;
      SplineSet* set = trace_default(&bitmap, &white, &messages);
      ASSERT_NE(set, nullptr) << c.name;
      // As a hole there are two paths: the block first and then the hole.
      ASSERT_EQ(set->count, hole ? 2u : 1u) << c.name << (hole ? " as a hole" : "");
      const SplinePath& path = set->data[hole ? 1 : 0];
      EXPECT_EQ(path.clockwise, hole ? 1 : 0) << c.name;
      EXPECT_EQ(path.open, 0) << c.name;
      EXPECT_GE(std::fabs(area(path)), c.least_area) << c.name << (hole ? " as a hole" : "");
      splines_free(set);
      bitmap_free_pixels(bitmap);
    }
  }
}

// An all-white drawing against a white background still returns a set, just an empty one.
TEST(PipelineOutline, EntirelyBackgroundAndEmptyBitmapsGiveNoPaths) {
  Rgb white{255, 255, 255};
  Drawing blank(9, 4);
  TraceBitmap bitmap = blank.bitmap();
  PipeMessages messages;
  SplineSet* set = trace_default(&bitmap, &white, &messages);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0u);
  splines_free(set);
  bitmap_free_pixels(bitmap);

  // A 0 x 0 bitmap also gives an empty set, and neither call sends any message.
  TraceBitmap empty = bitmap_init(nullptr, 0, 0, 1);
  set = trace_default(&empty, &white, &messages);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0u);
  splines_free(set);
  EXPECT_TRUE(messages.list.empty());
}

TEST(PipelineOutline, UnusableDespeckleAndQuantiseOptionsAreFatalNotSkipped) {
  struct Case {
    void (*set)(TraceOptions*);
    const char* message;
  };
  const Case cases[] = {
      {[](TraceOptions* o) {
         o->despeckle_passes = 2;
         o->despeckle_tolerance_factor = 0;
       },
       "despeckle: the tolerance factor must be greater than 0"},
      {[](TraceOptions* o) {
         o->despeckle_passes = 2;
         o->despeckle_tolerance_factor = -1;
       },
       "despeckle: the tolerance factor must be greater than 0"},
      {[](TraceOptions* o) { o->color_count = 257; }, "quantize: the colour count must be from 1 to 256"},
      {[](TraceOptions* o) { o->color_count = 0x80000000u; },
       "quantize: the colour count must be from 1 to 256"},
  };
  for (const Case& c : cases) {
    Drawing drawing(4, 4);
    TraceBitmap bitmap = drawing.bitmap();
    TraceOptions* options = trace_options_new();
    c.set(options);
    PipeMessages messages;
    SplineSet* set = trace_bitmap(&bitmap, options, PipeMessages::callback, &messages);
    EXPECT_EQ(set, nullptr);
    EXPECT_TRUE(messages.has(c.message, 1)) << c.message;
    trace_options_free(options);
    bitmap_free_pixels(bitmap);
  }
}

// ---- Stop, cancel, progress ------------------------------------------------------------------

struct StopHook {
  // `progress` records every fraction it gets. Once a fraction equals `stop_at` exactly, it raises
  // the stop flag. `stop_at` starts at -1, which no fraction reaches.
  StopFlagHolder thread;
  StopObject stop;
  float stop_at = -1;  // the progress value at which the flag is set
  std::vector<float> values;
  StopHook() { stop.m_pThread = &thread; }
  static void progress(float fraction, void* data) {
    auto* hook = static_cast<StopHook*>(data);
    hook->values.push_back(fraction);
    if (fraction == hook->stop_at) hook->thread.m_bStop.store(1);
  }
};

// Dots at pixels 3, 13 and 25 of a 6 x 5 image (row-major indices).
Drawing three_dots() {
  // Indices 3, 13 and 25 are (row 0, column 3), (row 2, column 1) and (row 4, column 1).
  Drawing d(6, 5);
  for (unsigned index : {3u, 13u, 25u}) d.grey[index] = 0;
  return d;
}

TEST(PipelineOutline, StopFlagSetDuringScanKeepsOutlinesBeforeIt) {
  struct Case {
    int stop_pixel;
    uint32_t paths;
  };
  // The flag is set while pixel k is reported; pixel k is still traced, pixel k + 1 is not.
  const Case cases[] = {{2, 0}, {3, 1}, {12, 1}, {13, 2}, {24, 2}, {25, 3}};
  for (const Case& c : cases) {
    Drawing drawing = three_dots();
    TraceBitmap bitmap = drawing.bitmap();
    TraceOptions* options = trace_options_new();
    options->background = rgb_new(255, 255, 255);
    StopHook hook;
    // The scan reports pixel i as i / 90, so 30 pixels fill the first third of the progress. For
    // example, pixel 13 sends 13/90 ≈ 0.144.
    hook.stop_at = float(c.stop_pixel / (6.0 * 5.0 * 3.0));
    SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, StopHook::progress,
                                       &hook, nullptr, nullptr, &hook.stop);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, c.paths) << "stop at pixel " << c.stop_pixel;
    // The scan reported pixels 0..k only.
    size_t scan_reports = 0;
    // Scan reports stay below 0.333 (the last is 29/90 ≈ 0.322), while fitting starts at 0.333.
    // Counting values below that finds the scan's reports.
    for (float v : hook.values) scan_reports += v < 0.333f;
    EXPECT_EQ(scan_reports, size_t(c.stop_pixel) + 1);
    splines_free(set);
    trace_options_free(options);
    bitmap_free_pixels(bitmap);
  }
}

TEST(PipelineOutline, StopFlagAlreadySetGivesEmptySetNotNull) {
  Drawing drawing = three_dots();
  TraceBitmap bitmap = drawing.bitmap();
  StopHook hook;
  // The flag is set before the call. A non-null empty set must come back, and progress must still
  // reach 1.
  hook.thread.m_bStop.store(1);
  TraceOptions* options = trace_options_new();
  SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, StopHook::progress, &hook,
                                     nullptr, nullptr, &hook.stop);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0u);
  ASSERT_FALSE(hook.values.empty());
  EXPECT_EQ(hook.values.back(), 1.0f);
  splines_free(set);
  trace_options_free(options);
  bitmap_free_pixels(bitmap);
}

TEST(PipelineOutline, StopObjectWithoutThreadRunsToTheEnd) {
  Drawing drawing = three_dots();
  TraceBitmap bitmap = drawing.bitmap();
  // `m_pThread` is left as it is on a fresh `StopObject`, and the trace then runs to the end.
  StopObject stop;  // no thread object
  Rgb white{255, 255, 255};
  PipeMessages messages;
  SplineSet* set = trace_default(&bitmap, &white, &messages, &stop);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 3u);
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

// From call `answer_true_at` on, `cancel` keeps answering true, unlike the earlier `Counter`.
struct CancelAfter {
  int calls = 0;
  int answer_true_at;
  static bool cancel(void* data) {
    auto* c = static_cast<CancelAfter*>(data);
    return ++c->calls >= c->answer_true_at;
  }
};

TEST(PipelineOutline, CancelAtAnyStageGivesNullAndFreesEverything) {
  // The scan asks once per pixel (30), the entry once after the scan, the fitting once per chain
  // (3) and the entry once at the end.
  for (int at : {1, 15, 30, 31, 32, 34, 35}) {
    Drawing drawing = three_dots();
    TraceBitmap bitmap = drawing.bitmap();
    TraceOptions* options = trace_options_new();
    options->background = rgb_new(255, 255, 255);
    CancelAfter cancel{0, at};
    SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, nullptr, nullptr,
                                       CancelAfter::cancel, &cancel, nullptr);
    EXPECT_EQ(set, nullptr) << "cancel at call " << at;
    splines_free(set == nullptr ? nullptr : set);
    trace_options_free(options);
    bitmap_free_pixels(bitmap);
  }
  // A cancel callback that never answers true changes nothing.
  Drawing drawing = three_dots();
  TraceBitmap bitmap = drawing.bitmap();
  TraceOptions* options = trace_options_new();
  options->background = rgb_new(255, 255, 255);
  // 1 << 30 is never reached, so all 35 calls run and their total is checked below.
  CancelAfter never{0, 1 << 30};
  SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, nullptr, nullptr,
                                     CancelAfter::cancel, &never, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 3u);
  EXPECT_EQ(never.calls, 35);
  splines_free(set);
  trace_options_free(options);
  bitmap_free_pixels(bitmap);
}

TEST(PipelineOutline, ProgressRunsThroughScanFittingFreeingToOne) {
  Drawing drawing = three_dots();
  TraceBitmap bitmap = drawing.bitmap();
  TraceOptions* options = trace_options_new();
  options->background = rgb_new(255, 255, 255);
  StopHook hook;  // flag never set
  SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, StopHook::progress, &hook,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  std::vector<float> expected;
  // The scan reports pixel i of 30 as i / 90. The three chains then report from 0.333 in steps of
  // 1/9, the next stage from 0.666, and the last report is 1.
  for (int i = 0; i < 30; ++i) expected.push_back(float(i / 90.0));
  for (int i = 0; i < 3; ++i) expected.push_back(float(i / 9.0 + 0.333f));
  for (int i = 0; i < 3; ++i) expected.push_back(float(i / 9.0 + 0.666f));
  expected.push_back(1.0f);
  // The comparison is exact, so the entry must compute each fraction to the same float.
  EXPECT_EQ(hook.values, expected);
  splines_free(set);
  trace_options_free(options);
  bitmap_free_pixels(bitmap);
}

TEST(PipelineOutline, NullBitmapIsAClearFatalAndNullOptionsMeanDefaults) {
  PipeMessages messages;
  EXPECT_EQ(trace_bitmap(nullptr, nullptr, PipeMessages::callback, &messages), nullptr);
  EXPECT_TRUE(messages.has("no bitmap to trace", 1));
  Drawing drawing = three_dots();
  TraceBitmap bitmap = drawing.bitmap();
  // Null options give a trace with no background and nulls for the rest.
  SplineSet* set = trace_bitmap(&bitmap, nullptr, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  // Without a background the white paper is a region too.
  EXPECT_EQ(set->count, 4u);
  EXPECT_EQ(set->background, nullptr);
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

TEST(PipelineOutline, ThreePlaneColoursAreKeptPerRegion) {
  TraceBitmap bitmap = bitmap_init(nullptr, 4, 2, 3);
  // Left half red, right half blue, background none.
  for (unsigned r = 0; r < 2; ++r)
    for (unsigned c = 0; c < 4; ++c) {
      uint8_t* p = bitmap.pixels + (r * 4 + c) * 3;
      // The left half has red 200 and the right half blue 150. Two regions result, the left one
      // first in scan order.
      p[0] = c < 2 ? 200 : 0;
      p[2] = c < 2 ? 0 : 150;
    }
  SplineSet* set = trace_bitmap(&bitmap, nullptr, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 2u);
  EXPECT_EQ(set->data[0].color.red, 200);
  EXPECT_EQ(set->data[0].color.blue, 0);
  EXPECT_EQ(set->data[1].color.red, 0);
  EXPECT_EQ(set->data[1].color.blue, 150);
  splines_free(set);
  bitmap_free_pixels(bitmap);
}

}  // namespace

namespace {

// The trace log is diagnostic only: writing it changes no result.
TEST(PipelineOutline, TraceLogChangesNothing) {
  // Window 0 keeps fits straight, while 3 brings cubic fits and splits, so the log lines checked
  // below differ with the window.
  for (uint32_t window : {0u, 3u}) {
    Drawing drawing(80, 80);
    draw_curves(drawing);
    TraceOptions* options = trace_options_new();
    options->background = rgb_new(255, 255, 255);
    options->corner_window = window;  // 3: long curves, cubic fits and splits
    // Each trace gets its own copy of the pixels, so both start from the same input whatever the
    // first trace does to its bitmap.
    TraceBitmap quiet_bitmap = drawing.bitmap();
    SplineSet* quiet = trace_bitmap(&quiet_bitmap, options, nullptr, nullptr);

    char* text = nullptr;
    size_t size = 0;
    // `open_memstream` writes into a buffer that grows as needed. `text` and `size` are valid once
    // the stream is closed, and the buffer must then be released with `std::free`.
    FILE* stream = open_memstream(&text, &size);
    // `trace_log` is global, so it is cleared right after the logged trace to keep later tests
    // quiet.
    trace_log = stream;
    TraceBitmap logged_bitmap = drawing.bitmap();
    SplineSet* logged = trace_bitmap(&logged_bitmap, options, nullptr, nullptr);
    trace_log = nullptr;
    std::fclose(stream);
    std::string log(text, size);
    std::free(text);

    ASSERT_NE(quiet, nullptr);
    ASSERT_NE(logged, nullptr);
    ASSERT_EQ(quiet->count, logged->count);
    for (uint32_t p = 0; p < quiet->count; ++p) {
      ASSERT_EQ(quiet->data[p].count, logged->data[p].count);
      // `memcmp` compares the segments byte for byte, so even the float values must match exactly.
      EXPECT_EQ(0, std::memcmp(quiet->data[p].data, logged->data[p].data,
                               sizeof(SplineSegment) * quiet->data[p].count));
    }
    for (const char* line : {"#0: (counterclockwise)", "\nFinding corners:\n", "\nRemoving knees:\n",
                             "\nFitted splines are:\n"}) {
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    if (window == 0) {
      EXPECT_NE(log.find("Fitting with straight line:\n"), std::string::npos);
    } else {
      EXPECT_NE(log.find("Fitting with least squares:\n"), std::string::npos);
      EXPECT_NE(log.find("\nSubdividing (error "), std::string::npos);
    }
    splines_free(quiet);
    splines_free(logged);
    bitmap_free_pixels(quiet_bitmap);
    bitmap_free_pixels(logged_bitmap);
    trace_options_free(options);
  }
}

}  // namespace

namespace {

// Noise of a few colours: many tiny regions, corner-touching pixels, holes inside holes. Every
// path must close on itself with finite points, and nothing may be reported.
TEST(PipelineOutline, NoiseImagesTraceCleanly) {
  uint64_t state = 99;
  // A fixed seed gives the same noise on every run. The upper bits of the state are returned.
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned(state >> 33);
  };
  const unsigned sizes[][2] = {{1, 1}, {1, 40}, {40, 1}, {17, 13}, {64, 48}};
  for (auto& size : sizes) {
    for (unsigned planes : {1u, 3u}) {
      for (bool with_background : {false, true}) {
        TraceBitmap bitmap = bitmap_init(nullptr, size[0], size[1], planes);
        for (size_t i = 0; i < bitmap_byte_count(bitmap); i += planes) {
          // Each pixel takes one of three levels (0, 120 or 240), the same in every plane, so
          // three-plane pixels stay grey.
          uint8_t v = uint8_t((next() % 3) * 120);
          for (unsigned p = 0; p < planes; ++p) bitmap.pixels[i + p] = v;
        }
        TraceOptions* options = trace_options_new();
        // Black is one of the three levels, so parts of the noise count as background.
        if (with_background) options->background = rgb_new(0, 0, 0);
        PipeMessages messages;
        SplineSet* set = trace_bitmap(&bitmap, options, PipeMessages::callback, &messages);
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(messages.list.empty()) << (messages.list.empty() ? "" : messages.list[0].first);
        for (uint32_t p = 0; p < set->count; ++p) {
          const SplinePath& path = set->data[p];
          ASSERT_GT(path.count, 0u);
          for (uint32_t s = 0; s < path.count; ++s) {
            const SplineSegment& g = path.data[s];
            const SplineSegment& n = path.data[(s + 1) % path.count];
            // The end of each segment must equal the next start exactly, including the wrap from
            // the last segment to the first.
            ASSERT_EQ(g.end.x, n.start.x);
            ASSERT_EQ(g.end.y, n.start.y);
            ASSERT_TRUE(std::isfinite(g.control1.x) && std::isfinite(g.control2.y));
            ASSERT_GE(g.start.x, 0.0f);
            // Start points must stay within the image's width and height.
            ASSERT_LE(g.start.x, float(size[0]));
            ASSERT_GE(g.start.y, 0.0f);
            ASSERT_LE(g.start.y, float(size[1]));
          }
        }
        splines_free(set);
        trace_options_free(options);
        bitmap_free_pixels(bitmap);
      }
    }
  }
}

}  // namespace

namespace {

// Four colour blocks with one pixel in twenty moved a little off its block's colour: specks that
// despeckling merges back and quantisation maps back to their block.
TraceBitmap noisy_blocks() {
  // The image has four quadrants: top-left is block 0, top-right 1, bottom-left 2 and bottom-right
  // 3.
  const unsigned w = 60, h = 40;
  const uint8_t blocks[4][3] = {{200, 30, 30}, {30, 160, 40}, {20, 40, 180}, {230, 230, 210}};
  TraceBitmap bitmap = bitmap_init(nullptr, w, h, 3);
  uint64_t state = 5;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned(state >> 33);
  };
  for (unsigned r = 0; r < h; ++r)
    for (unsigned c = 0; c < w; ++c) {
      const uint8_t* colour = blocks[(r < h / 2 ? 0 : 2) + (c < w / 2 ? 0 : 1)];
      uint8_t* p = bitmap.pixels + (size_t(r) * w + c) * 3;
      for (int k = 0; k < 3; ++k) p[k] = colour[k];
      // About one pixel in twenty moves each channel by -10 to +10. The channels lie from 20 to
      // 230, so the result stays within 10 to 240 and never wraps.
      if (next() % 20 == 0)
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(colour[k] + int(next() % 21) - 10);
    }
  return bitmap;
}

// Each path becomes its colour and segment count, then 8 floats per segment, so two results
// compare equal only if they match exactly.
std::vector<float> flatten(const SplineSet* set) {
  std::vector<float> out;
  for (uint32_t p = 0; p < set->count; ++p) {
    const SplinePath& path = set->data[p];
    out.insert(out.end(), {float(path.color.red), float(path.color.green), float(path.color.blue), float(path.count)});
    for (uint32_t s = 0; s < path.count; ++s) {
      const SplineSegment& g = path.data[s];
      out.insert(out.end(), {g.start.x, g.start.y, g.control1.x, g.control1.y, g.control2.x, g.control2.y, g.end.x, g.end.y});
    }
  }
  return out;
}

TEST(PipelineOutline, DespecklingAndQuantisationTraceNoiseIntoFewerPaths) {
  TraceBitmap plain = noisy_blocks();
  SplineSet* without = trace_bitmap(&plain, nullptr, nullptr, nullptr);
  ASSERT_NE(without, nullptr);
  // Without despeckling or quantising, the specks alone give more than 50 paths.
  EXPECT_GT(without->count, 50u);
  struct Case {
    const char* name;
    void (*set)(TraceOptions*);
  } cases[] = {
      {"despeckle", [](TraceOptions* o) { o->despeckle_passes = 4; }},
      {"quantise", [](TraceOptions* o) { o->color_count = 4; }},
      {"both", [](TraceOptions* o) {
         o->despeckle_passes = 3;
         o->color_count = 8;
       }},
  };
  for (const Case& c : cases) {
    std::vector<float> first;
    std::vector<uint8_t> first_pixels;
    // Both calls trace fresh copies of the same noise. They must give identical paths and leave
    // identical pixels, so the steps are deterministic.
    for (int call = 0; call < 2; ++call) {
      TraceBitmap bitmap = noisy_blocks();
      TraceOptions* options = trace_options_new();
      c.set(options);
      PipeMessages messages;
      SplineSet* set = trace_bitmap(&bitmap, options, PipeMessages::callback, &messages);
      ASSERT_NE(set, nullptr) << c.name;
      EXPECT_TRUE(messages.list.empty()) << c.name;
      // Each option must cut the count below a quarter of the noisy trace while keeping at least
      // the four blocks.
      EXPECT_LT(set->count, without->count / 4) << c.name;
      EXPECT_GE(set->count, 4u) << c.name;
      // The pixels are read after the trace, so any change the options make to the bitmap is
      // compared too.
      std::vector<uint8_t> pixels(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap));
      if (call == 0) {
        first = flatten(set);
        first_pixels = pixels;
      } else {
        EXPECT_EQ(flatten(set), first) << c.name << ": the second call differs";
        EXPECT_EQ(pixels, first_pixels) << c.name;
      }
      splines_free(set);
      trace_options_free(options);
      bitmap_free_pixels(bitmap);
    }
  }
  splines_free(without);
  bitmap_free_pixels(plain);
}

}  // namespace

namespace {

// Noise of five levels in each plane: nearly every pixel a region of its own colour, so that the
// paths far outnumber one batch, in outline and in centerline mode.
constexpr unsigned kNoiseWidth = 400, kNoiseHeight = 300;
TraceBitmap colour_noise(unsigned w, unsigned h) {
  TraceBitmap bitmap = bitmap_init(nullptr, w, h, 3);
  uint64_t state = 77;
  for (size_t i = 0; i < bitmap_byte_count(bitmap); ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Each byte independently takes one of 0, 60, 120, 180 or 240.
    bitmap.pixels[i] = uint8_t(unsigned(state >> 33) % 5 * 60);
  }
  return bitmap;
}

// `take` records each batch flattened and its `to_come` value. `done_before_first` keeps how many
// `done` calls had happened when the first batch arrived.
struct Batches {
  std::vector<float> paths;  // as flatten gives them, batch after batch
  std::vector<uint32_t> to_come;
  int bitmap_done = 0, done_before_first = -1;
  size_t stop_after = 0;  // batches taken before the sink ends the tracing; 0 never
  static bool take(SplineSet* batch, uint32_t to_come, void* data) {
    auto& self = *static_cast<Batches*>(data);
    if (self.to_come.empty()) self.done_before_first = self.bitmap_done;
    const std::vector<float> flat = flatten(batch);
    self.paths.insert(self.paths.end(), flat.begin(), flat.end());
    self.to_come.push_back(to_come);
    // The sink takes some segments itself (as the drawing writer does) and leaves the rest.
    for (uint32_t k = 0; k < batch->count; k += 2) {
      spline_path_free_segments(batch->data[k]);
      batch->data[k].data = nullptr;
    }
    // Returning false ends the tracing once `stop_after` batches have been taken. With 0 it never
    // ends early.
    return self.stop_after == 0 || self.to_come.size() < self.stop_after;
  }
  static void done(void* data) { ++static_cast<Batches*>(data)->bitmap_done; }
};

TEST(PipelineStreamed, BatchesHandOnTheSamePathsInOrderAndTheSinkCanEndTheTracing) {
  for (bool centerline : {false, true}) {
    SCOPED_TRACE(centerline ? "centerline" : "outline");
    TraceOptions* options = trace_options_new();
    options->centerline = centerline;
    TraceBitmap whole = colour_noise(kNoiseWidth, kNoiseHeight);
    SplineSet* gathered = trace_bitmap(&whole, options, nullptr, nullptr);
    ASSERT_NE(gathered, nullptr);
    // The gathered trace of the same noise is the reference that the streamed batches must
    // reproduce.
    const std::vector<float> expected = flatten(gathered);

    for (size_t stop_after : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(stop_after);
      TraceBitmap bitmap = colour_noise(kNoiseWidth, kNoiseHeight);
      Batches batches;
      batches.stop_after = stop_after;
      // The fields are, in order, the batch callback, the `done` callback and their shared data.
      const TracePathSink sink{Batches::take, Batches::done, &batches};
      SplineSet* streamed =
          trace_bitmap_streamed(&bitmap, options, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sink);
      ASSERT_NE(streamed, nullptr);
      // The paths leave through the sink, so the returned set is empty but still carries the image
      // size.
      EXPECT_EQ(streamed->count, 0u);
      EXPECT_EQ(streamed->width, kNoiseWidth);
      EXPECT_EQ(streamed->height, kNoiseHeight);
      EXPECT_EQ(batches.bitmap_done, 1);
      EXPECT_EQ(batches.done_before_first, 1) << "the pixels are given up before the first batch";
      if (stop_after == 0) {
        // Outline noise takes several batches (and drops fitted outline records on the way);
        // its centerlines, fewer, one.
        if (!centerline) {
          ASSERT_GE(batches.to_come.size(), 3u) << "the picture is to take several batches";
        }
        EXPECT_EQ(batches.to_come.back(), 0u);
        // Sorting checked in reverse means `to_come` never grows from one batch to the next.
        EXPECT_TRUE(std::is_sorted(batches.to_come.rbegin(), batches.to_come.rend()));
        if (batches.to_come.size() > 1) {
          EXPECT_GT(batches.to_come[batches.to_come.size() - 2], 0u);
        }
        // Joined batch after batch, the paths equal the gathered result exactly and in the same
        // order.
        EXPECT_TRUE(batches.paths == expected);
      } else {
        ASSERT_EQ(batches.to_come.size(), 1u);
        if (!centerline) {
          EXPECT_GT(batches.to_come[0], 0u);
          ASSERT_LT(batches.paths.size(), expected.size());
        }
        // The single batch must be a prefix of the gathered result.
        EXPECT_TRUE(std::equal(batches.paths.begin(), batches.paths.end(), expected.begin()));
      }
      splines_free(streamed);
      bitmap_free_pixels(bitmap);
    }
    splines_free(gathered);
    bitmap_free_pixels(whole);
    trace_options_free(options);
  }
}

}  // namespace
