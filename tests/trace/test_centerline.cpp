// The centerline finder on hand-made one-pixel strokes, and thinning plus the finder on generated
// strokes of known geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "stroke_shapes.h"
#include "trace/centerline.h"
#include "trace/thinning.h"
#include "trace/trace.h"

namespace {

using strokes::Circle;
using strokes::Segment;
using strokes::Shape;

struct Traced {
  std::vector<std::vector<std::pair<int, int>>> paths;  // (column, row) per point
  std::vector<bool> open;
};

Traced collect(const TracedOutlineList& list, int height) {
  Traced t;
  for (uint32_t i = 0; i < list.count; ++i) {
    std::vector<std::pair<int, int>> pts;
    for (uint32_t k = 0; k < list.data[i].count; ++k)
      pts.emplace_back(list.data[i].data[k].x, height - 1 - list.data[i].data[k].y);
    t.paths.push_back(pts);
    t.open.push_back(list.data[i].open != 0);
  }
  return t;
}

struct StrokeCase {
  std::string name;
  Shape shape;
  int size;
};

Traced thin_and_trace(const Shape& shape, int size, double width, unsigned planes, bool inverse) {
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * planes, inverse ? 0 : 255);
  const uint8_t ink[3] = {static_cast<uint8_t>(inverse ? 255 : 0),
                          static_cast<uint8_t>(inverse ? 255 : 0),
                          static_cast<uint8_t>(inverse ? 255 : 0)};
  strokes::paint(pixels, size, size, planes, shape, width, ink);
  TraceBitmap bitmap{static_cast<uint16_t>(size), static_cast<uint16_t>(size), pixels.data(), planes};
  const Rgb background = inverse ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  TraceStatus status = trace_status_new(nullptr, nullptr);
  thin_image(&bitmap, &background, &status);
  TracedOutlineList list =
      trace_centerlines(bitmap, background, nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  Traced t = collect(list, size);
  outline_list_free(&list);
  return t;
}

std::vector<StrokeCase> stroke_cases() {
  std::vector<StrokeCase> cases;
  for (int angle : {0, 10, 30, 45, 60, 90, 135, 160}) {
    const double a = angle * M_PI / 180.0;
    const double cx = 40, cy = 40, half = 28;
    cases.push_back({"line" + std::to_string(angle),
                     Shape{{Segment{cx - half * std::cos(a), cy - half * std::sin(a),
                                    cx + half * std::cos(a), cy + half * std::sin(a)}},
                           {}},
                     80});
  }
  cases.push_back({"circle", Shape{{}, {Circle{40, 40, 25}}}, 80});
  cases.push_back({"L", Shape{{Segment{15, 15, 15, 65}, Segment{15, 65, 65, 65}}, {}}, 80});
  cases.push_back({"T", Shape{{Segment{10, 15, 70, 15}, Segment{40, 15, 40, 70}}, {}}, 80});
  return cases;
}

// Distance from a point to the polyline through a path's points (closed paths wrap around).
double path_distance(const std::vector<std::pair<int, int>>& pts, bool open, double x, double y) {
  double best = 1e300;
  const size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i + 1 < n ? i + 1 : (open ? i : 0);
    const Segment s{double(pts[i].first), double(pts[i].second), double(pts[j].first),
                    double(pts[j].second)};
    best = std::min(best, strokes::segment_distance(s, x, y));
  }
  return best;
}

// Distance from a sample of the true line to the nearest free end of the shape's segments that
// no other segment continues.
double free_end_distance(const Shape& shape, double x, double y) {
  double best = 1e300;
  for (const Segment& s : shape.segments) {
    for (int e = 0; e < 2; ++e) {
      const double ex = e ? s.x1 : s.x0, ey = e ? s.y1 : s.y0;
      bool joined = false;
      for (const Segment& o : shape.segments)
        if (&o != &s && strokes::segment_distance(o, ex, ey) < 0.5) joined = true;
      if (!joined) best = std::min(best, std::hypot(x - ex, y - ey));
    }
  }
  return best;
}

// Distance from a point to the nearest place where two segments of the shape meet.
double joint_distance(const Shape& shape, double x, double y) {
  double best = 1e300;
  for (const Segment& s : shape.segments)
    for (int e = 0; e < 2; ++e) {
      const double ex = e ? s.x1 : s.x0, ey = e ? s.y1 : s.y0;
      for (const Segment& o : shape.segments)
        if (&o != &s && strokes::segment_distance(o, ex, ey) < 0.5)
          best = std::min(best, std::hypot(x - ex, y - ey));
    }
  return best;
}

struct StrokeParam {
  StrokeCase stroke;
  int width;
  unsigned planes;
  bool inverse;
};

class CenterlineStrokes : public ::testing::TestWithParam<StrokeParam> {};

// Every traced point lies within a pixel of the true centre line, the true line is covered (up to
// the rounded stroke ends, where thinning stops about half a width early, and within 1.5 pixels
// elsewhere), and the number and kind of paths are those of the drawing.
TEST_P(CenterlineStrokes, FollowTheTrueCentreLine) {
  const StrokeParam& p = GetParam();
  const Shape& shape = p.stroke.shape;
  Traced t = thin_and_trace(shape, p.stroke.size, p.width, p.planes, p.inverse);
  ASSERT_FALSE(t.paths.empty());
  for (size_t i = 0; i < t.paths.size(); ++i)
    for (auto& q : t.paths[i])
      ASSERT_LE(strokes::shape_distance(shape, q.first, q.second), 1.0 + 1e-9)
          << "path " << i << " point (" << q.first << "," << q.second << ")";
  const double end_allowance = p.width / 2.0 + 1.0;
  for (auto& s : strokes::shape_samples(shape, 0.5)) {
    double best = 1e300;
    for (size_t i = 0; i < t.paths.size(); ++i)
      best = std::min(best, path_distance(t.paths[i], t.open[i], s.first, s.second));
    // Thinning cuts a right-angled corner by about a pixel's diagonal.
    const double allowed = free_end_distance(shape, s.first, s.second) < end_allowance
                               ? end_allowance : 1.5;
    ASSERT_LE(best, allowed + 1e-9) << "uncovered sample (" << s.first << "," << s.second << ")";
  }
  if (!shape.circles.empty()) {
    ASSERT_EQ(t.paths.size(), 1u);
    EXPECT_FALSE(t.open[0]);
  } else if (shape.segments.size() == 1 || p.stroke.name == "L") {
    ASSERT_EQ(t.paths.size(), 1u);
    EXPECT_TRUE(t.open[0]);
  } else {
    EXPECT_EQ(t.paths.size(), 2u);  // the T: its bar and its stem
  }
}

std::vector<StrokeParam> stroke_params() {
  std::vector<StrokeParam> out;
  for (const StrokeCase& c : stroke_cases())
    for (int w = 1; w <= 8; ++w)
      for (bool inverse : {false, true}) out.push_back({c, w, inverse ? 1u : 3u, inverse});
  // One-plane and three-plane both ways round for a few shapes.
  for (const StrokeCase& c : stroke_cases())
    if (c.name == "line30" || c.name == "circle" || c.name == "T")
      for (int w : {1, 4, 7}) {
        out.push_back({c, w, 1, false});
        out.push_back({c, w, 3, true});
      }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CenterlineStrokes, ::testing::ValuesIn(stroke_params()),
    [](const ::testing::TestParamInfo<StrokeParam>& info) {
      return info.param.stroke.name + "_w" + std::to_string(info.param.width) + "_p" +
             std::to_string(info.param.planes) + (info.param.inverse ? "_white_on_black" : "_black_on_white");
    });

// ---- The finder on hand-made one-pixel strokes ----------------------------------------------

struct Drawn {
  std::vector<uint8_t> pixels;
  TraceBitmap bitmap{};
};

// '#' black, 'o' red (grey 128 in one plane), anything else white.
Drawn draw(const std::vector<std::string>& rows, unsigned planes = 3) {
  Drawn d;
  const size_t h = rows.size(), w = rows[0].size();
  d.pixels.assign(h * w * planes, 255);
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) {
      uint8_t* p = &d.pixels[(r * w + c) * planes];
      if (rows[r][c] == '#') for (unsigned k = 0; k < planes; ++k) p[k] = 0;
      if (rows[r][c] == 'o') {
        if (planes == 1) p[0] = 128;
        else { p[1] = 0; p[2] = 0; }
      }
    }
  d.bitmap = TraceBitmap{uint16_t(h), uint16_t(w), d.pixels.data(), planes};
  return d;
}

Traced find(const Drawn& d, const StopObject* stop = nullptr) {
  TraceStatus status = trace_status_new(nullptr, nullptr);
  TracedOutlineList list = trace_centerlines(d.bitmap, Rgb{255, 255, 255}, nullptr, nullptr,
                                             nullptr, nullptr, &status, stop);
  Traced t = collect(list, d.bitmap.height);
  outline_list_free(&list);
  return t;
}

using Points = std::vector<std::pair<int, int>>;

// Each case: a drawing, then the paths expected as (column, row) lists with their open flags.
struct FinderCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<Points> paths;
  std::vector<bool> open;
};

class CenterlineFinder : public ::testing::TestWithParam<FinderCase> {};

TEST_P(CenterlineFinder, TracesExpectedPaths) {
  const FinderCase& c = GetParam();
  for (unsigned planes : {1u, 3u}) {
    Traced t = find(draw(c.rows, planes));
    EXPECT_EQ(t.paths, c.paths) << "planes " << planes;
    EXPECT_EQ(t.open, c.open) << "planes " << planes;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CenterlineFinder,
    ::testing::Values(
        FinderCase{"horizontal_line", {".......", ".#####.", "......."},
                   {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}}, {true}},
        // Both arms reach the top row and the left arm runs in column 0.
        FinderCase{"u_shape", {"#..#", "#..#", ".##."},
                   {{{0, 0}, {0, 1}, {1, 2}, {2, 2}, {3, 1}, {3, 0}}}, {true}},
        FinderCase{"diamond_ring", {".....", "..#..", ".#.#.", "..#..", "....."},
                   {{{2, 1}, {3, 2}, {2, 3}, {1, 2}}}, {false}},
        FinderCase{"single_pixel", {"...", ".#.", "..."}, {}, {}},
        // The apex is met first and traced both ways into one path.
        FinderCase{"upside_down_v", {"...#...", "..#.#..", ".#...#."},
                   {{{1, 2}, {2, 1}, {3, 0}, {4, 1}, {5, 2}}}, {true}},
        // The bar is one path; the stem starts at the junction pixel.
        FinderCase{"hanging_stroke", {".......", ".#####.", "...#...", "...#...", "..."
                                                                                  "...."},
                   {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, {{3, 1}, {3, 2}, {3, 3}}},
                   {true, true}},
        // Images one row high or one column wide.
        FinderCase{"one_row", {"#####"}, {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}}, {true}},
        FinderCase{"one_column", {"#", "#", "#"}, {{{0, 0}, {0, 1}, {0, 2}}}, {true}},
        FinderCase{"one_pixel_image", {"#"}, {}, {}},
        // Strokes of two colours crossing are traced each in its own colour.
        FinderCase{"two_colours", {"..o..", "..o..", "#####", "..o..", "..o.."},
                   {{{2, 0}, {2, 1}}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{2, 3}, {2, 4}}},
                   {true, true, true}}),
    [](const ::testing::TestParamInfo<FinderCase>& info) { return std::string(info.param.name); });

TEST(CenterlineFinderRecords, PathsCarryColourAndPixelPositions) {
  Drawn d = draw({"......", ".oooo.", "......"});
  TraceStatus status = trace_status_new(nullptr, nullptr);
  TracedOutlineList list = trace_centerlines(d.bitmap, Rgb{255, 255, 255}, nullptr, nullptr,
                                             nullptr, nullptr, &status, nullptr);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.data[0].clockwise, 0);
  EXPECT_EQ(list.data[0].color.red, 255);
  EXPECT_EQ(list.data[0].color.green, 0);
  EXPECT_EQ(list.data[0].color.blue, 0);
  ASSERT_EQ(list.data[0].count, 4u);
  EXPECT_EQ(list.data[0].data[0].x, 1);
  EXPECT_EQ(list.data[0].data[0].y, 1);  // height 3, row 1
  outline_list_free(&list);
}

TEST(CenterlineFinderRecords, BlackBackgroundTracesWhiteStrokes) {
  Drawn d = draw({"#######", "#.....#", "#######"});
  TraceStatus status = trace_status_new(nullptr, nullptr);
  TracedOutlineList list = trace_centerlines(d.bitmap, Rgb{0, 0, 0}, nullptr, nullptr, nullptr,
                                             nullptr, &status, nullptr);
  Traced t = collect(list, 3);
  outline_list_free(&list);
  EXPECT_EQ(t.paths, (std::vector<Points>{{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}}));
}

TEST(CenterlineFinderStop, StopSetBeforeTheScanGivesNoPaths) {
  Drawn d = draw({".......", ".#####.", "......."});
  StopFlagHolder thread;
  StopObject stop;
  EXPECT_EQ(find(d, &stop).paths.size(), 1u);  // no thread object yet: runs to its end
  stop.m_pThread = &thread;
  EXPECT_EQ(find(d, &stop).paths.size(), 1u);
  thread.m_bStop = 1;
  EXPECT_TRUE(find(d, &stop).paths.empty());
}

struct ProgressLog {
  std::vector<float> values;
  StopFlagHolder* stop_after_first_row = nullptr;
  int width = 0;
};

// A stop request during the scan keeps the paths already found.
TEST(CenterlineFinderStop, StopDuringTheScanKeepsFinishedPaths) {
  Drawn d = draw({".####.", "......", "......", ".####."});
  StopFlagHolder thread;
  StopObject stop;
  stop.m_pThread = &thread;
  ProgressLog log;
  log.stop_after_first_row = &thread;
  log.width = 6;
  auto progress = [](float value, void* data) {
    auto* l = static_cast<ProgressLog*>(data);
    l->values.push_back(value);
    // Ask to stop once the scan reaches the third row.
    if (value >= 2.0f * l->width / (l->width * 4 * 3.0f)) l->stop_after_first_row->m_bStop = 1;
  };
  TraceStatus status = trace_status_new(nullptr, nullptr);
  TracedOutlineList list = trace_centerlines(d.bitmap, Rgb{255, 255, 255}, progress, &log,
                                             nullptr, nullptr, &status, &stop);
  EXPECT_EQ(list.count, 1u);
  outline_list_free(&list);
  ASSERT_FALSE(log.values.empty());
  EXPECT_FLOAT_EQ(log.values.front(), 0.0f);
  for (size_t i = 1; i < log.values.size(); ++i) EXPECT_LE(log.values[i - 1], log.values[i]);
  EXPECT_LT(log.values.back(), 1.0f / 3.0f);
}

TEST(CenterlineFinderStop, CancelAfterTheScanEmptiesTheList) {
  Drawn d = draw({".......", ".#####.", "......."});
  auto cancel = [](void*) { return true; };
  TraceStatus status = trace_status_new(nullptr, nullptr);
  TracedOutlineList list = trace_centerlines(d.bitmap, Rgb{255, 255, 255}, nullptr, nullptr,
                                             cancel, nullptr, &status, nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.data, nullptr);
}

TEST(CenterlineJoin, PutsTheSecondHalfReversedInFront) {
  TracedOutline first = outline_new();
  TracedOutline second = outline_new();
  for (uint16_t x : {5, 6, 7}) outline_append_point(&first, GridPoint{x, 0});
  for (uint16_t x : {5, 4, 3}) outline_append_point(&second, GridPoint{x, 0});
  outline_join_reversed(&first, &second);
  ASSERT_EQ(first.count, 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(first.data[i].x, 3 + i);
  TracedOutline single = outline_new();
  outline_append_point(&single, GridPoint{9, 9});
  outline_join_reversed(&first, &single);  // a one-point second path changes nothing
  EXPECT_EQ(first.count, 5u);
  outline_join_reversed(&first, nullptr);
  EXPECT_EQ(first.count, 5u);
  outline_free_points(&first);
  outline_free_points(&second);
  outline_free_points(&single);
}

// ---- The full tracing entry in centerline mode --------------------------------------------

struct Canvas {
  std::vector<uint8_t> pixels;
  TraceBitmap bitmap{};
};

Canvas stroke_canvas(const Shape& shape, int size, double width, unsigned planes, bool inverse) {
  Canvas c;
  c.pixels.assign(static_cast<size_t>(size) * size * planes, inverse ? 0 : 255);
  const uint8_t ink[3] = {uint8_t(inverse ? 255 : 0), uint8_t(inverse ? 255 : 0),
                          uint8_t(inverse ? 255 : 0)};
  strokes::paint(c.pixels, size, size, planes, shape, width, ink);
  c.bitmap = TraceBitmap{uint16_t(size), uint16_t(size), c.pixels.data(), planes};
  return c;
}

struct Messages {
  std::vector<std::string> fatal;
};

void record_message(const char* text, int type, void* data) {
  if (type == TRACE_MSG_FATAL) static_cast<Messages*>(data)->fatal.push_back(text);
}

TraceOptions* centerline_options(const Rgb* background) {
  TraceOptions* options = trace_options_new();
  options->centerline = true;
  if (background != nullptr) options->background = rgb_new(background->red, background->green, background->blue);
  return options;
}

// Points of every segment of the set, back in (column, row) image coordinates.
std::vector<std::pair<double, double>> sample_set(const SplineSet* set) {
  std::vector<std::pair<double, double>> out;
  for (uint32_t i = 0; i < set->count; ++i)
    for (uint32_t k = 0; k < set->data[i].count; ++k)
      for (int j = 0; j <= 8; ++j) {
        const Vector3f v = evaluate_spline_segment(set->data[i].data[k], j / 8.0f);
        out.emplace_back(v.x, set->height - 1 - v.y);
      }
  return out;
}

struct PipelineCase {
  std::string name;
  Shape shape;
  unsigned planes;
  bool inverse;
  int width;
};

class CenterlinePipeline : public ::testing::TestWithParam<PipelineCase> {};

// The fitted paths stay on the stroke: every sampled point of every segment within a pixel of the
// true centre line, the true line covered, a ring one closed path.
TEST_P(CenterlinePipeline, FittedPathsFollowTheStroke) {
  const PipelineCase& c = GetParam();
  Canvas canvas = stroke_canvas(c.shape, 80, c.width, c.planes, c.inverse);
  const Rgb black{0, 0, 0};
  TraceOptions* options = centerline_options(c.inverse ? &black : nullptr);
  Messages messages;
  SplineSet* set = trace_bitmap_full(&canvas.bitmap, options, record_message, &messages, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(messages.fatal.empty());
  EXPECT_EQ(set->centerline, 1);
  ASSERT_GE(set->count, 1u);
  // Segment ends are traced pixel positions: within a pixel of the true line. Between them a
  // cubic may round a corner a little further (the fit accepts up to fit_tolerance).
  for (uint32_t i = 0; i < set->count; ++i)
    for (uint32_t k = 0; k < set->data[i].count; ++k)
      for (const Vector3f& v : {set->data[i].data[k].start, set->data[i].data[k].end})
        ASSERT_LE(strokes::shape_distance(c.shape, v.x, set->height - 1 - v.y), 1.0 + 1e-6)
            << "end (" << v.x << "," << set->height - 1 - v.y << ")";
  const auto samples = sample_set(set);
  double worst = 0;
  for (auto& q : samples) worst = std::max(worst, strokes::shape_distance(c.shape, q.first, q.second));
  EXPECT_LE(worst, 1.25);
  const double end_allowance = c.width / 2.0 + 1.0;
  for (auto& s : strokes::shape_samples(c.shape, 1.0)) {
    double best = 1e300;
    for (auto& q : samples) best = std::min(best, std::hypot(q.first - s.first, q.second - s.second));
    // Thinning cuts a sharp corner and the cubic across it rounds it further, within the fit
    // tolerance; elsewhere the paths lie on the line.
    double allowed = 1.5;
    if (joint_distance(c.shape, s.first, s.second) < c.width / 2.0 + 1.0)
      allowed = options->fit_tolerance;
    if (free_end_distance(c.shape, s.first, s.second) < end_allowance) allowed = end_allowance;
    ASSERT_LE(best, allowed) << "uncovered (" << s.first << "," << s.second << ")";
  }
  if (!c.shape.circles.empty()) {
    ASSERT_EQ(set->count, 1u);
    EXPECT_EQ(set->data[0].open, 0);
  }
  const Rgb ink = c.inverse ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  for (uint32_t i = 0; i < set->count; ++i) {
    EXPECT_EQ(set->data[i].color.red, ink.red);
    EXPECT_EQ(set->data[i].color.blue, ink.blue);
  }
  splines_free(set);
  trace_options_free(options);
}

std::vector<PipelineCase> pipeline_cases() {
  std::vector<PipelineCase> out;
  const std::vector<StrokeCase> shapes = stroke_cases();
  for (const StrokeCase& s : shapes) {
    if (s.name != "line0" && s.name != "line30" && s.name != "line135" && s.name != "circle" &&
        s.name != "L" && s.name != "T")
      continue;
    for (int w : {1, 3, 6, 8}) {
      out.push_back({s.name, s.shape, 3, false, w});
      out.push_back({s.name, s.shape, 1, true, w});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CenterlinePipeline, ::testing::ValuesIn(pipeline_cases()),
    [](const ::testing::TestParamInfo<PipelineCase>& info) {
      return info.param.name + "_w" + std::to_string(info.param.width) +
             (info.param.inverse ? "_white_on_black" : "_black_on_white");
    });

// Crossing strokes of different colours are thinned and traced each on its own: every path has
// one of the two colours and follows the line of that colour, across the crossing too.
TEST(CenterlinePipelineColours, CrossingColoursStayOnTheirOwnLines) {
  const Shape red_line{{Segment{10, 10, 70, 70}}, {}};
  const Shape blue_line{{Segment{10, 70, 70, 10}}, {}};
  {
    const unsigned planes = 3;
    Canvas canvas = stroke_canvas(red_line, 80, 5, planes, false);
    const uint8_t blue[3] = {0, 0, 255};
    strokes::paint(canvas.pixels, 80, 80, planes, blue_line, 3, blue);
    const uint8_t red[3] = {255, 0, 0};
    strokes::paint(canvas.pixels, 80, 80, planes, red_line, 5, red);
    TraceOptions* options = centerline_options(nullptr);
    SplineSet* set = trace_bitmap_full(&canvas.bitmap, options, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    bool seen_red = false, seen_blue = false;
    for (uint32_t i = 0; i < set->count; ++i) {
      const SplinePath& path = set->data[i];
      const bool is_red = path.color.red == 255 && path.color.blue == 0;
      const bool is_blue = path.color.red == 0 && path.color.blue == 255;
      ASSERT_TRUE(is_red || is_blue) << "path " << i;
      seen_red |= is_red;
      seen_blue |= is_blue;
      const Shape& own = is_red ? red_line : blue_line;
      for (uint32_t k = 0; k < path.count; ++k)
        for (const Vector3f& v : {path.data[k].start, path.data[k].end})
          EXPECT_LE(strokes::shape_distance(own, v.x, set->height - 1 - v.y), 1.0 + 1e-6);
    }
    EXPECT_TRUE(seen_red);
    EXPECT_TRUE(seen_blue);
    splines_free(set);
    trace_options_free(options);
  }
}

TEST(CenterlinePipelineStop, StopSetAtStartGivesASetWithNoPaths) {
  Canvas canvas = stroke_canvas(Shape{{Segment{10, 10, 60, 40}}, {}}, 80, 4, 3, false);
  TraceOptions* options = centerline_options(nullptr);
  StopFlagHolder thread;
  thread.m_bStop = 1;
  StopObject stop;
  stop.m_pThread = &thread;
  SplineSet* set = trace_bitmap_full(&canvas.bitmap, options, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, &stop);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0u);
  splines_free(set);
  trace_options_free(options);
}

TEST(CenterlinePipelineStop, CancelGivesNull) {
  Canvas canvas = stroke_canvas(Shape{{Segment{10, 10, 60, 40}}, {}}, 80, 4, 3, false);
  TraceOptions* options = centerline_options(nullptr);
  auto cancel = [](void*) { return true; };
  EXPECT_EQ(trace_bitmap_full(&canvas.bitmap, options, nullptr, nullptr, nullptr, nullptr, cancel,
                              nullptr, nullptr),
            nullptr);
  trace_options_free(options);
}

// Without a background of its own a trace treats white as background, whatever an earlier trace
// in the same process used: black strokes on white give the strokes, not the white around them.
TEST(CenterlinePipelineBackground, NoBackgroundMeansWhiteEvenAfterABlackTrace) {
  const Shape line{{Segment{10, 40, 70, 40}}, {}};
  const Rgb black{0, 0, 0};
  Canvas inverse = stroke_canvas(line, 80, 5, 3, true);
  TraceOptions* black_options = centerline_options(&black);
  SplineSet* first = trace_bitmap_full(&inverse.bitmap, black_options, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->count, 1u);
  EXPECT_EQ(first->data[0].color.red, 255);
  splines_free(first);
  trace_options_free(black_options);

  Canvas plain = stroke_canvas(line, 80, 5, 3, false);
  TraceOptions* options = centerline_options(nullptr);
  SplineSet* second = trace_bitmap_full(&plain.bitmap, options, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->count, 1u);
  EXPECT_EQ(second->data[0].color.red, 0);
  for (auto& q : sample_set(second)) EXPECT_LE(strokes::shape_distance(line, q.first, q.second), 1.0);
  // The strokes were thinned in place to one pixel wide, against white.
  size_t ink = 0;
  for (size_t i = 0; i < plain.pixels.size(); i += 3) ink += plain.pixels[i] == 0;
  EXPECT_LT(ink, 70u);
  splines_free(second);
  trace_options_free(options);
}

// With stroke widths kept, a point's z is the factor times the distance field near it: about half
// the stroke width, in the stroke's middle.
TEST(CenterlinePipelineWidths, StrokeWidthsGrowWithTheStroke) {
  for (int w : {2, 6}) {
    Canvas canvas = stroke_canvas(Shape{{Segment{10, 40, 70, 40}}, {}}, 80, w, 3, false);
    TraceOptions* options = centerline_options(nullptr);
    options->keep_stroke_width = true;
    SplineSet* set = trace_bitmap_full(&canvas.bitmap, options, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 1u);
    EXPECT_EQ(set->keep_stroke_width, 1);
    const SplinePath& path = set->data[0];
    ASSERT_GT(path.count, 2u);
    const float z = path.data[path.count / 2].start.z;
    // The field counts steps of weight 1 to the nearest white pixel: (w + 1) / 2 for a painted
    // width w, give or take a step for the 3 x 3 block searched around the point.
    const float steps = z / options->stroke_width_factor;
    EXPECT_GE(steps, (w + 1) / 2 - 0.01f) << w;
    EXPECT_LE(steps, (w + 1) / 2 + 1.5f) << w;
    splines_free(set);
    trace_options_free(options);
  }
}

TEST(CenterlinePipelineErrors, BadPlaneCountIsFatal) {
  std::vector<uint8_t> pixels(4 * 4 * 2, 0);
  TraceBitmap bitmap{4, 4, pixels.data(), 2};
  TraceOptions* options = centerline_options(nullptr);
  Messages messages;
  EXPECT_EQ(trace_bitmap_full(&bitmap, options, record_message, &messages, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(messages.fatal, std::vector<std::string>{"thin_image: wrong plane images are passed"});
  trace_options_free(options);
}

TEST(CenterlinePipelineErrors, TinyImagesTraceWithoutFault) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}, std::pair{2, 2}}) {
    for (bool keep : {false, true}) {
      std::vector<uint8_t> pixels(size_t(w) * h * 3, 0);
      TraceBitmap bitmap{uint16_t(h), uint16_t(w), pixels.data(), 3};
      TraceOptions* options = centerline_options(nullptr);
      options->keep_stroke_width = keep;
      SplineSet* set = trace_bitmap_full(&bitmap, options, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
      ASSERT_NE(set, nullptr) << w << "x" << h;
      EXPECT_LE(set->count, 1u);
      splines_free(set);
      trace_options_free(options);
    }
  }
}

}  // namespace
