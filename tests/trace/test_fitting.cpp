// Curve fitting: knees, smoothing, tangents, least-squares cubics, splitting and their guards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "trace/distance.h"
#include "trace/fitting.h"

namespace {

struct FitMessages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<FitMessages*>(data)->list.emplace_back(text, type);
  }
  bool has(const std::string& text, int type) const {
    for (auto& m : list)
      if (m.first == text && m.second == type) return true;
    return false;
  }
};

OutlineCurve* make_curve(const std::vector<std::pair<float, float>>& points, bool cyclic = false) {
  OutlineCurve* curve = curve_new();
  for (auto& p : points) curve_append_point(curve, Vector3f{p.first, p.second, 0});
  curve->cyclic = cyclic ? 1 : 0;
  curve->next = curve;
  curve->previous = curve;
  return curve;
}

void free_curve(OutlineCurve* curve) {
  curve_free_data(curve);
  std::free(curve);
}

void free_path(SplinePath* path) {
  if (path == nullptr) return;
  spline_path_free_segments(*path);
  std::free(path);
}

CurveChain chain_of(std::vector<OutlineCurve*> curves, uint8_t clockwise, uint8_t open = 0) {
  CurveChain chain = curve_chain_init();
  for (OutlineCurve* c : curves) curve_chain_append(&chain, c);
  for (uint32_t i = 0; i < chain.count; ++i) {
    chain.curves[i]->next = chain.curves[(i + 1) % chain.count];
    chain.curves[i]->previous = chain.curves[(i + chain.count - 1) % chain.count];
  }
  chain.clockwise = clockwise;
  chain.open = open;
  return chain;
}

bool finite_segment(const SplineSegment& s) {
  for (const Vector3f& v : {s.start, s.control1, s.control2, s.end})
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return std::isfinite(s.linearity);
}

class FittingTest : public ::testing::Test {
 protected:
  void SetUp() override { options = trace_options_new(); }
  void TearDown() override { trace_options_free(options); }
  TraceOptions* options = nullptr;
};

TEST_F(FittingTest, KneesAgainstTheSenseOfRotationAreDropped) {
  for (uint8_t clockwise : {1, 0}) {
    OutlineCurve* curve = make_curve({{0, 0}, {1, 0}, {1, 1}});
    drop_knee_points(curve, clockwise);
    EXPECT_EQ(curve->count, clockwise ? 2u : 3u) << int(clockwise);
    CurveChain chain = chain_of({curve}, clockwise);
    TraceStatus status = trace_status_new(nullptr, nullptr);
    SplinePath path = fit_curve_chain(chain, options, nullptr, &status);
    ASSERT_EQ(path.count, 1u);
    EXPECT_EQ(path.data[0].degree, 1u);
    EXPECT_EQ(path.data[0].start.x, 0.0f);
    EXPECT_EQ(path.data[0].end.x, 1.0f);
    EXPECT_EQ(path.data[0].end.y, 1.0f);
    EXPECT_EQ(path.data[0].linearity, 0.0f);
    spline_path_free_segments(path);
    curve_chain_free(&chain);
  }
  // The table of knees: a turn one way is a knee on one sense of rotation only.
  struct Case {
    std::vector<std::pair<float, float>> points;
    uint8_t clockwise;
    uint32_t kept;
  };
  const Case cases[] = {
      {{{0, 1}, {0, 0}, {1, 0}}, 1, 2},  // in (0,1), out (1,0): a knee of a clockwise path
      {{{0, 1}, {0, 0}, {1, 0}}, 0, 3},
      {{{1, 0}, {0, 0}, {0, 1}}, 0, 2},  // in (1,0), out (0,1): of a counter-clockwise one
      {{{0, 0}, {1, 0}, {2, 0}}, 0, 3},  // straight on
      {{{0, 0}, {2, 0}, {2, 1}}, 1, 3},  // a step longer than one pixel
      {{{5, 5}}, 0, 2},                  // one point comes out twice
  };
  for (const Case& c : cases) {
    OutlineCurve* curve = make_curve(c.points);
    drop_knee_points(curve, c.clockwise);
    EXPECT_EQ(curve->count, c.kept);
    free_curve(curve);
  }
  // A cyclic curve tests every point, its neighbours wrapping around.
  OutlineCurve* loop = make_curve({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true);
  drop_knee_points(loop, 0);
  EXPECT_EQ(loop->count, 4u) << "the convex turns of a counter-clockwise loop stay";
  drop_knee_points(loop, 1);
  EXPECT_LT(loop->count, 4u);
  free_curve(loop);
}

TEST_F(FittingTest, CurvesWithTooFewPointsWarn) {
  OutlineCurve* empty = curve_new();
  FitMessages messages;
  TraceStatus status = trace_status_new(FitMessages::callback, &messages);
  EXPECT_EQ(fit_one_curve(empty, options, &status), nullptr);
  EXPECT_TRUE(messages.has("Tried to fit curve with less than two points", 2));
  CurveChain chain = chain_of({empty, make_curve({{0, 0}, {3, 0}})}, 0);
  SplinePath path = fit_curve_chain(chain, options, nullptr, &status);
  EXPECT_TRUE(messages.has("Could not fit curve", 2));
  EXPECT_EQ(path.count, 1u) << "the other curve is still fitted";
  EXPECT_FALSE(trace_status_has_fatal(&status));
  spline_path_free_segments(path);
  curve_chain_free(&chain);
}

TEST_F(FittingTest, PointsOnALineGiveAStraightSegment) {
  OutlineCurve* curve = make_curve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  TraceStatus status = trace_status_new(nullptr, nullptr);
  SplinePath* path = fit_one_curve(curve, options, &status);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->count, 1u);
  EXPECT_EQ(path->data[0].degree, 1u);
  EXPECT_NEAR(path->data[0].linearity, 0.0f, 1e-5f);
  ASSERT_NE(curve->start_tangent, nullptr);
  EXPECT_NEAR(curve->start_tangent->x, curve->start_tangent->y, 1e-6f) << "along the line";
  EXPECT_GT(curve->start_tangent->x, 0.0f);
  free_path(path);
  free_curve(curve);
}

TEST_F(FittingTest, ACyclicCurveIsAlwaysSplit) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 16; ++i) points.emplace_back(10 + 5 * std::cos(i * 0.3927), 10 + 5 * std::sin(i * 0.3927));
  points.push_back(points[0]);
  OutlineCurve* curve = make_curve(points, true);
  TraceStatus status = trace_status_new(nullptr, nullptr);
  SplinePath* path = fit_cubic_segments(curve, options, &status);
  ASSERT_NE(path, nullptr);
  EXPECT_GE(path->count, 2u);
  // The pieces join up and close the loop.
  for (uint32_t i = 0; i < path->count; ++i) {
    const SplineSegment& s = path->data[i];
    const SplineSegment& next = path->data[(i + 1) % path->count];
    EXPECT_EQ(s.end.x, next.start.x);
    EXPECT_EQ(s.end.y, next.start.y);
    EXPECT_TRUE(finite_segment(s));
  }
  // A cyclic curve's tangents are one value.
  EXPECT_EQ(curve->start_tangent->x, curve->end_tangent->x);
  EXPECT_EQ(curve->start_tangent->y, curve->end_tangent->y);
  free_path(path);
  free_curve(curve);
}

TEST_F(FittingTest, OnePixelOutlineWithApplicationOptions) {
  TracedOutline outline = outline_new();
  for (GridPoint p : {GridPoint{0, 1}, GridPoint{0, 0}, GridPoint{1, 0}, GridPoint{1, 1}}) outline_append_point(&outline, p);
  outline.color = Rgb{9, 8, 7};
  TracedOutlineList list = outline_list_new();
  outline_list_append(&list, outline);
  TraceStatus status = trace_status_new(nullptr, nullptr);
  SplineSet set = fit_outlines(list, options, nullptr, 1, 1, &status, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(set.count, 1u);
  const SplinePath& path = set.data[0];
  EXPECT_EQ(path.color.red, 9);
  EXPECT_EQ(path.color.blue, 7);
  // All four points are corners and merging keeps two, which would fold the pixel into a path
  // there and back; the pixel keeps its square instead.
  ASSERT_EQ(path.count, 4u);
  const float expected[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(path.data[s].degree, 1u);
    EXPECT_EQ(path.data[s].start.x, expected[s][0]);
    EXPECT_EQ(path.data[s].start.y, expected[s][1]);
    EXPECT_EQ(path.data[s].end.x, expected[s][2]);
    EXPECT_EQ(path.data[s].end.y, expected[s][3]);
  }
  EXPECT_EQ(set.background, nullptr);
  spline_set_free_paths(&set);
  outline_list_free(&list);
}

TEST_F(FittingTest, TangentWindows) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 10; ++i) points.emplace_back(float(i), float(i * i));
  struct Case {
    uint32_t window;
    uint32_t summed;
  };
  for (const Case& c : {Case{0, 5}, Case{2, 2}, Case{3, 3}, Case{50, 5}}) {
    OutlineCurve* curve = make_curve(points);
    estimate_tangent(curve, 1, 0, c.window);
    ASSERT_NE(curve->start_tangent, nullptr);
    float sx = 0;
    for (uint32_t k = 1; k <= c.summed; ++k) sx += points[k].first;
    EXPECT_FLOAT_EQ(curve->start_tangent->x, sx / c.summed) << c.window;
    // Asking again changes nothing.
    Vector3f before = *curve->start_tangent;
    estimate_tangent(curve, 1, 0, c.window + 1);
    EXPECT_EQ(curve->start_tangent->x, before.x);
    free_curve(curve);
  }
  // When the first sum has zero x and y the window shrinks; the count keeps every try's points.
  OutlineCurve* back = make_curve({{0, 0}, {1, 0}, {-1, 0}, {5, 5}, {6, 6}, {7, 7}});
  estimate_tangent(back, 1, 0, 2);
  EXPECT_FLOAT_EQ(back->start_tangent->x, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(back->start_tangent->y, 0.0f);
  free_curve(back);
  // The end tangent points along the direction of travel too.
  OutlineCurve* line = make_curve({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  estimate_tangent(line, 0, 0, 0);
  EXPECT_GT(line->end_tangent->x, 0.0f);
  uint32_t running = 0;
  Vector3f half = estimate_half_tangent(line, 0, &running, 1);
  EXPECT_EQ(half.x, 1.0f);
  EXPECT_EQ(running, 1u);
  free_curve(line);
  // Points that all coincide near the end: the search ends, with a zero tangent.
  OutlineCurve* still = make_curve({{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}});
  estimate_tangent(still, 1, 0, 0);
  ASSERT_NE(still->start_tangent, nullptr);
  EXPECT_EQ(still->start_tangent->x, 0.0f);
  EXPECT_EQ(still->start_tangent->y, 0.0f);
  free_curve(still);
}

TEST_F(FittingTest, SmoothingMovesOnlyInnerPoints) {
  OutlineCurve* curve = make_curve({{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}});
  options->smoothing_passes = 1;
  smooth_curve(curve, options);
  ASSERT_EQ(curve->count, 5u);
  EXPECT_EQ(curve->points[0].y, 0.0f);
  EXPECT_EQ(curve->points[4].y, 0.0f);
  // Point 1: neighbours 0, 2, 3 (no point -1): (0-3) + (0-3) + (3-3) = -6, / 6.
  EXPECT_FLOAT_EQ(curve->points[1].y, 2.0f);
  // Point 2: neighbours 1, 0, 3, 4: 3 + 0 + 3 + 0 = 6, / 6.
  EXPECT_FLOAT_EQ(curve->points[2].y, 1.0f);
  EXPECT_FLOAT_EQ(curve->points[3].y, 2.0f);
  free_curve(curve);
  OutlineCurve* shorter = make_curve({{0, 0}, {1, 3}, {2, 0}, {3, 3}});
  smooth_curve(shorter, options);
  EXPECT_EQ(shorter->points[1].y, 3.0f) << "fewer than 5 points are left alone";
  free_curve(shorter);
}

TEST_F(FittingTest, ZeroDeterminantIsFatalAndStopsTheFitting) {
  // Two pairs of coincident points: every inner parameter is 0 or 1, so the system is empty.
  TracedOutline bad = outline_new();
  for (GridPoint p : {GridPoint{2, 2}, GridPoint{2, 2}, GridPoint{9, 5}, GridPoint{9, 5}}) outline_append_point(&bad, p);
  bad.open = 1;
  TracedOutline good = outline_new();
  for (GridPoint p : {GridPoint{0, 0}, GridPoint{0, 1}, GridPoint{1, 1}, GridPoint{1, 0}}) outline_append_point(&good, p);
  TracedOutlineList list = outline_list_new();
  outline_list_append(&list, good);
  outline_list_append(&list, bad);
  options->corner_window = 5;  // no corners: the 4 points stay one curve
  options->background = rgb_new(255, 255, 255);
  FitMessages messages;
  TraceStatus status = trace_status_new(FitMessages::callback, &messages);
  SplineSet set = fit_outlines(list, options, nullptr, 10, 10, &status, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(messages.has("zero determinant of C0*C1", 1));
  EXPECT_TRUE(trace_status_has_fatal(&status));
  EXPECT_EQ(set.count, 1u) << "the path fitted before the failure stays; the failing one is dropped";
  EXPECT_EQ(set.background, nullptr) << "released once, here";
  trace_status_warning(&status, "later warning");
  EXPECT_TRUE(trace_status_has_fatal(&status)) << "a fatal status stays fatal";
  spline_set_free_paths(&set);
  outline_list_free(&list);
}

TEST_F(FittingTest, DegenerateCurvesGiveFiniteSegments) {
  struct Case {
    std::vector<std::pair<float, float>> points;
    bool cyclic;
  };
  const Case cases[] = {
      {{{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}, true},  // every point the same
      {{{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}, false},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 0}}, false},          // start tangent from one point
      {{{0, 0}, {4, 0}, {0, 0}, {4, 0}, {0, 0}}, false},          // ends where it starts
  };
  for (const Case& c : cases) {
    OutlineCurve* curve = make_curve(c.points, c.cyclic);
    FitMessages messages;
    TraceStatus status = trace_status_new(FitMessages::callback, &messages);
    SplinePath* path = fit_cubic_segments(curve, options, &status);
    if (path != nullptr) {
      for (uint32_t i = 0; i < path->count; ++i) EXPECT_TRUE(finite_segment(path->data[i])) << i;
    }
    for (uint32_t i = 0; i < curve->count; ++i) EXPECT_TRUE(std::isfinite(curve->points[i].t));
    free_path(path);
    free_curve(curve);
  }
}

TEST_F(FittingTest, LongCurveSplitManyTimesStaysInOrder) {
  // A zigzag of many points that no single cubic fits: it is split until every piece fits.
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 3000; ++i) points.emplace_back(float(i), (i % 4 < 2) ? 0.0f : 6.0f);
  OutlineCurve* curve = make_curve(points);
  options->fit_tolerance = 0.5f;
  TraceStatus status = trace_status_new(nullptr, nullptr);
  SplinePath* path = fit_cubic_segments(curve, options, &status);
  ASSERT_NE(path, nullptr);
  EXPECT_GT(path->count, 500u);
  EXPECT_EQ(path->data[0].start.x, 0.0f);
  EXPECT_EQ(path->data[path->count - 1].end.x, 2999.0f);
  for (uint32_t i = 0; i + 1 < path->count; ++i) {
    ASSERT_EQ(path->data[i].end.x, path->data[i + 1].start.x) << i;
    ASSERT_TRUE(finite_segment(path->data[i]));
  }
  free_path(path);
  free_curve(curve);
}

TEST_F(FittingTest, CubicFitFollowsAnArc) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i <= 12; ++i) points.emplace_back(20 * std::cos(i * 0.1309f), 20 * std::sin(i * 0.1309f));
  OutlineCurve* curve = make_curve(points);
  TraceStatus status = trace_status_new(nullptr, nullptr);
  SplinePath* path = fit_one_curve(curve, options, &status);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->count, 1u);
  EXPECT_EQ(path->data[0].degree, 3u);
  EXPECT_GT(path->data[0].linearity, 1.0f);
  for (int k = 0; k <= 10; ++k) {
    Vector3f p = evaluate_spline_segment(path->data[0], k / 10.0f);
    // The tangents average half the curve's points (window 0), so the fit is only as close as
    // the accepted tolerance.
    EXPECT_NEAR(std::hypot(p.x, p.y), 20.0f, options->fit_tolerance);
  }
  uint32_t worst = 0;
  chord_length_parameters(curve);
  float error = max_fit_error(curve, path->data[0], &worst, &status);
  EXPECT_LT(error, options->fit_tolerance);
  EXPECT_GT(worst, 0u);
  EXPECT_LT(worst, curve->count - 1);
  free_path(path);
  free_curve(curve);
}

TEST_F(FittingTest, StraightnessAndRevertingLines) {
  OutlineCurve* curve = make_curve({{0, 0}, {1, 0.2f}, {2, 0.2f}, {3, 0}});
  chord_length_parameters(curve);
  EXPECT_EQ(curve->points[0].t, 0.0f);
  EXPECT_EQ(curve->points[3].t, 1.0f);
  SplineSegment bent{{0, 0, 0}, {1, 4, 0}, {2, 4, 0}, {3, 0, 0}, 3, 0};
  EXPECT_FALSE(segment_is_straight(&bent, curve, options));
  EXPECT_GT(bent.linearity, 1.0f);
  SplineSegment flat{{0, 0, 0}, {1, 0.1f, 0}, {2, 0.1f, 0}, {3, 0, 0}, 3, 0};
  EXPECT_TRUE(segment_is_straight(&flat, curve, options));
  // A segment that ends where it starts has no chord: its linearity stays a number.
  SplineSegment closed{{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}, 3, 0};
  EXPECT_FALSE(segment_is_straight(&closed, curve, options));
  EXPECT_TRUE(std::isfinite(closed.linearity));
  free_curve(curve);

  SplinePath path = spline_path_init();
  SplineSegment made_line{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1, 0};
  SplineSegment was_cubic = flat;
  was_cubic.degree = 1;
  was_cubic.linearity = 0.05f;
  SplineSegment cubic = bent;
  for (const SplineSegment& s : {made_line, was_cubic}) spline_path_append(&path, s);
  revert_bad_lines(&path, options);
  EXPECT_EQ(path.data[1].degree, 1u) << "a path of lines only is left alone";
  spline_path_append(&path, cubic);
  revert_bad_lines(&path, options);
  EXPECT_EQ(path.data[0].degree, 1u);
  EXPECT_EQ(path.data[1].degree, 3u);
  EXPECT_EQ(path.data[1].control1.y, 0.1f) << "its kept controls come back";
  spline_path_free_segments(path);
}

TEST_F(FittingTest, StrokeWidthsComeFromTheDistanceField) {
  // A black bar 5 pixels high across a white 9 x 9 image.
  TraceBitmap bitmap = bitmap_init(nullptr, 9, 9, 1);
  for (unsigned r = 0; r < 9; ++r)
    for (unsigned c = 0; c < 9; ++c) bitmap.pixels[r * 9 + c] = (r >= 2 && r <= 6) ? 0 : 255;
  DistanceField field = distance_field_new(bitmap, 255, 1);
  OutlineCurve* curve = make_curve({{1, 4}, {4, 4}, {7, 4}});
  CurveChain chain = chain_of({curve}, 0, 1);
  TraceStatus status = trace_status_new(nullptr, nullptr);
  SplinePath path = fit_curve_chain(chain, options, &field, &status);
  ASSERT_EQ(path.count, 1u);
  const float expected = options->stroke_width_factor * distance_field_stroke_value(&field, 4, 4);
  EXPECT_GT(expected, 0.0f);
  EXPECT_EQ(curve->points[1].z, expected);
  EXPECT_EQ(path.data[0].start.z, options->stroke_width_factor * distance_field_stroke_value(&field, 1, 4));
  spline_path_free_segments(path);
  curve_chain_free(&chain);
  distance_field_free(&field);
  bitmap_free_pixels(bitmap);
}

}  // namespace
