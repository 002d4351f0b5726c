// Corner finding and the cutting of outlines into curve chains.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "trace/corners.h"
#include "trace/options.h"

namespace {

struct CornerMessages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<CornerMessages*>(data)->list.emplace_back(text, type);
  }
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (auto& m : list) n += m.first == text;
    return n;
  }
};

// An outline whose points are (i, i mod 3): distinct points, no meaning beyond their indices.
TracedOutline numbered(uint32_t n, bool open) {
  TracedOutline o = outline_new();
  for (uint32_t i = 0; i < n; ++i) outline_append_point(&o, GridPoint{uint16_t(i), uint16_t(i % 3)});
  o.open = open ? 1 : 0;
  return o;
}

// The point indices of every curve of the chain, recovered from x.
std::vector<std::vector<int>> curve_indices(const CurveChain& chain) {
  std::vector<std::vector<int>> out;
  for (uint32_t c = 0; c < chain.count; ++c) {
    std::vector<int> idx;
    for (uint32_t p = 0; p < chain.curves[c]->count; ++p) idx.push_back(int(chain.curves[c]->points[p].x));
    out.push_back(idx);
  }
  return out;
}

std::vector<uint32_t> to_vector(const CornerIndexList& l) {
  return std::vector<uint32_t>(l.data, l.data + l.count);
}

TEST(CornerFinding, ApplicationOptionsCutClosedOutlines) {
  struct Case {
    uint32_t n;
    std::vector<std::vector<int>> curves;
  };
  const Case cases[] = {
      {4, {{0, 1, 2}, {2, 3, 0}}},
      {6, {{0, 1, 2}, {2, 3, 4}, {4, 5, 0}}},
      {7, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6, 0}}},  // odd: one curve of 4 points across the seam
      {5, {{0, 1, 2}, {2, 3, 4, 0}}},
      {1, {{0}}},
      {2, {{0, 1}}},
  };
  TraceOptions* options = trace_options_new();
  for (const Case& c : cases) {
    TracedOutline o = numbered(c.n, false);
    TraceStatus status = trace_status_new(nullptr, nullptr);
    CurveChainList chains = cut_outlines_at_corners(&o, 1, options, &status);
    ASSERT_EQ(chains.count, 1u);
    EXPECT_EQ(curve_indices(chains.data[0]), c.curves) << "n = " << c.n;
    bool whole = c.n <= 2;
    EXPECT_EQ(chains.data[0].curves[0]->cyclic, whole ? 1 : 0) << "n = " << c.n;
    curve_chain_list_free(&chains, nullptr, nullptr);
    outline_free_points(&o);
  }
  trace_options_free(options);
}

TEST(CornerFinding, ApplicationOptionsCutOpenOutlines) {
  struct Case {
    uint32_t n;
    std::vector<uint32_t> corners;
    std::vector<std::vector<int>> curves;
  };
  const Case cases[] = {
      {6, {0, 1, 3, 5}, {{0, 1}, {1, 2, 3}, {3, 4, 5}, {5}}},
      {7, {0, 1, 3, 5}, {{0, 1}, {1, 2, 3}, {3, 4, 5}, {5, 6}}},
      {4, {0, 1, 3}, {{0, 1}, {1, 2, 3}, {3}}},
  };
  TraceOptions* options = trace_options_new();
  for (const Case& c : cases) {
    TracedOutline o = numbered(c.n, true);
    CornerMessages messages;
    TraceStatus status = trace_status_new(CornerMessages::callback, &messages);
    CornerIndexList corners = detect_corners(o, options, &status);
    EXPECT_EQ(to_vector(corners), c.corners) << "n = " << c.n;
    EXPECT_TRUE(messages.list.empty()) << "index 0 twice is sorted: no exchange";
    corner_list_free(&corners);
    CurveChainList chains = cut_outlines_at_corners(&o, 1, options, &status);
    EXPECT_EQ(curve_indices(chains.data[0]), c.curves) << "n = " << c.n;
    EXPECT_EQ(chains.data[0].open, 1);
    curve_chain_list_free(&chains, nullptr, nullptr);
    outline_free_points(&o);
  }
  trace_options_free(options);
}

TEST(CornerFinding, ShortOutlinesForAWindow) {
  TraceOptions* options = trace_options_new();
  options->corner_window = 5;
  struct Case {
    uint32_t n;
    bool open;
    bool has_corners;
  };
  // A 6-point closed outline gets a window of 1, below 2: no corners. An open outline with
  // count - 1 <= 2 x window has none either.
  for (const Case& c : {Case{6, false, false}, Case{11, true, false}, Case{3, false, false}}) {
    TracedOutline o = numbered(c.n, c.open);
    TraceStatus status = trace_status_new(nullptr, nullptr);
    CurveChainList chains = cut_outlines_at_corners(&o, 1, options, &status);
    ASSERT_EQ(chains.data[0].count, 1u);
    EXPECT_EQ(chains.data[0].curves[0]->count, c.n);
    EXPECT_EQ(chains.data[0].curves[0]->cyclic, c.open ? 0 : 1);
    curve_chain_list_free(&chains, nullptr, nullptr);
    outline_free_points(&o);
  }
  EXPECT_EQ(options->corner_window, 5u) << "the shortened window is for one call only";
  trace_options_free(options);
}

// The border of a 10 x 10 square, counter-clockwise from its top-left corner, one point per
// pixel corner.
TracedOutline square_border() {
  TracedOutline o = outline_new();
  for (int y = 10; y > 0; --y) outline_append_point(&o, GridPoint{0, uint16_t(y)});
  for (int x = 0; x < 10; ++x) outline_append_point(&o, GridPoint{uint16_t(x), 0});
  for (int y = 0; y < 10; ++y) outline_append_point(&o, GridPoint{10, uint16_t(y)});
  for (int x = 10; x > 0; --x) outline_append_point(&o, GridPoint{uint16_t(x), 10});
  return o;
}

TEST(CornerFinding, WindowFindsTheCornersOfASquare) {
  TraceOptions* options = trace_options_new();
  TracedOutline o = square_border();
  for (uint32_t window : {2u, 4u}) {
    options->corner_window = window;
    TraceStatus status = trace_status_new(nullptr, nullptr);
    CornerIndexList corners = detect_corners(o, options, &status);
    std::set<std::pair<int, int>> at;
    for (uint32_t i = 0; i < corners.count; ++i) at.insert({o.data[corners.data[i]].x, o.data[corners.data[i]].y});
    EXPECT_EQ(at, (std::set<std::pair<int, int>>{{0, 10}, {0, 0}, {10, 0}, {10, 10}})) << window;
    corner_list_free(&corners);
  }
  outline_free_points(&o);
  trace_options_free(options);
}

TEST(CornerFinding, CornerVectorsWrapAroundTheOutline) {
  TracedOutline o = outline_new();
  for (GridPoint p : {GridPoint{0, 0}, GridPoint{2, 0}, GridPoint{2, 2}, GridPoint{0, 2}}) outline_append_point(&o, p);
  Vector3f in, out;
  corner_vectors(0, o, &in, &out, 2);
  // Before 0: points 3 and 2; after: points 1 and 2.
  EXPECT_EQ(in.x, 2.0f);
  EXPECT_EQ(in.y, 4.0f);
  EXPECT_EQ(out.x, 4.0f);
  EXPECT_EQ(out.y, 2.0f);
  corner_vectors(1, o, &in, &out, 0);
  EXPECT_EQ(in.x + in.y + out.x + out.y, 0.0f);
  outline_free_points(&o);
}

TEST(CornerFinding, DroppingAdjacentCorners) {
  struct Case {
    std::vector<uint32_t> list;
    uint32_t last;
    bool merge;
    std::vector<uint32_t> kept;
    size_t exchanges;
  };
  const Case cases[] = {
      {{3, 1, 2}, 100, false, {1, 2}, 2},  // the last corner touches the one before it
      {{5, 2, 9}, 100, false, {2, 5, 9}, 1},
      {{2, 5, 9}, 100, false, {2, 5, 9}, 0},
      {{3, 4, 7}, 7, false, {3, 4, 7}, 0},
      {{3, 4, 7}, 7, true, {3, 7}, 0},
      {{0, 4, 9}, 9, true, {0, 4}, 0},   // corner 9 touches corner 0 across the seam
      {{0, 4, 9}, 9, false, {0, 4}, 0},  // that rule holds without merging too
      {{1, 4, 9}, 9, true, {1, 4, 9}, 0},
      {{0, 1, 2, 3}, 3, true, {0, 2}, 0},
      {{6}, 9, true, {6}, 0},
  };
  for (const Case& c : cases) {
    CornerIndexList list = corner_list_new();
    for (uint32_t v : c.list) corner_list_append(&list, v);
    CornerMessages messages;
    TraceStatus status = trace_status_new(CornerMessages::callback, &messages);
    drop_adjacent_corners(&list, c.last, c.merge ? 1 : 0, &status);
    EXPECT_EQ(to_vector(list), c.kept) << c.list[0] << " merge " << c.merge;
    EXPECT_EQ(messages.count("needed exchange"), c.exchanges) << c.list[0];
    EXPECT_FALSE(trace_status_has_fatal(&status));
    corner_list_free(&list);
  }
}

TEST(CornerFinding, ChainsLinkTheirCurvesIntoARing) {
  TraceOptions* options = trace_options_new();
  TracedOutline outlines[2] = {numbered(8, false), numbered(2, false)};
  outlines[0].clockwise = 1;
  TraceStatus status = trace_status_new(nullptr, nullptr);
  CurveChainList chains = cut_outlines_at_corners(outlines, 2, options, &status);
  ASSERT_EQ(chains.count, 2u);
  const CurveChain& ring = chains.data[0];
  EXPECT_EQ(ring.clockwise, 1);
  ASSERT_EQ(ring.count, 4u);
  for (uint32_t i = 0; i < ring.count; ++i) {
    EXPECT_EQ(ring.curves[i]->next, ring.curves[(i + 1) % 4]);
    EXPECT_EQ(ring.curves[i]->previous, ring.curves[(i + 3) % 4]);
  }
  const CurveChain& single = chains.data[1];
  ASSERT_EQ(single.count, 1u);
  EXPECT_EQ(single.curves[0]->next, single.curves[0]);
  EXPECT_EQ(single.curves[0]->previous, single.curves[0]);

  std::vector<float> values;
  curve_chain_list_free(&chains, [](float f, void* d) { static_cast<std::vector<float>*>(d)->push_back(f); },
                        &values);
  EXPECT_EQ(values, (std::vector<float>{float(0.0 + 0.666f), float(1.0 / 6.0 + 0.666f)}));
  EXPECT_EQ(chains.count, 0u);
  EXPECT_EQ(chains.data, nullptr);
  outline_free_points(&outlines[0]);
  outline_free_points(&outlines[1]);
  trace_options_free(options);
}

TEST(CornerFinding, CurveRecords) {
  OutlineCurve* curve = curve_new();
  for (int i = 0; i < 100; ++i) curve_append_point(curve, Vector3f{float(i), 1, 2});
  curve_append_grid_point(curve, GridPoint{7, 8});
  ASSERT_EQ(curve->count, 101u);
  EXPECT_EQ(curve->points[99].x, 99.0f);
  EXPECT_EQ(curve->points[100].y, 8.0f);
  EXPECT_EQ(curve->points[100].z, 0.0f);
  curve->cyclic = 1;
  curve->next = curve;
  OutlineCurve* like = curve_new_like(curve);
  EXPECT_EQ(like->count, 0u);
  EXPECT_EQ(like->cyclic, 1);
  EXPECT_EQ(like->next, curve);
  curve_free_data(curve);
  EXPECT_EQ(curve->count, 0u);
  curve_free_data(like);
  std::free(curve);
  std::free(like);
}

}  // namespace
