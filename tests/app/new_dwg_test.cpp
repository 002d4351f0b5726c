// The drawing writer: vertex merging, colour layers, arc recognition, the path writers' stop
// points and offsets, and saving.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/drawing_services.h"
#include "app/new_dwg.h"
#include "readers/readers.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

class KitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterKitModules();
    InitializeDrawingKit(&services);
  }
  void TearDown() override { UninitializeDrawingKit(); }
  COpendwg services;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "app_test_files";
  fs::create_directories(d);
  return d;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Paths made in the test; the set points into these vectors.
struct SetBuilder {
  std::vector<std::vector<SplineSegment>> segs;
  std::vector<SplinePath> paths;
  void path(Rgb c, std::vector<SplineSegment> s) {
    segs.push_back(std::move(s));
    paths.push_back(SplinePath{nullptr, 0, 0, c, 0, 0});
  }
  SplineSet set() {
    for (size_t i = 0; i < paths.size(); ++i) {
      paths[i].data = segs[i].empty() ? nullptr : segs[i].data();
      paths[i].count = static_cast<uint32_t>(segs[i].size());
    }
    SplineSet s{};
    s.data = paths.empty() ? nullptr : paths.data();
    s.count = static_cast<uint32_t>(paths.size());
    return s;
  }
};

SplineSegment line(float x0, float y0, float x1, float y1) {
  return SplineSegment{{x0, y0, 0}, {x0, y0, 0}, {x1, y1, 0}, {x1, y1, 0}, 1, 0};
}
SplineSegment cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t degree = 3) {
  return SplineSegment{{x0, y0, 0}, {x1, y1, 0}, {x2, y2, 0}, {x3, y3, 0}, degree, 0};
}
// A counter-clockwise circular arc of radius r about (cx, cy) from angle a0 to a1 as a cubic.
SplineSegment arc_cubic(double cx, double cy, double r, double a0, double a1) {
  double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4) * r;
  double sx = cx + r * std::cos(a0), sy = cy + r * std::sin(a0);
  double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
  return cubic(float(sx), float(sy), float(sx - k * std::sin(a0)), float(sy + k * std::cos(a0)),
               float(ex + k * std::sin(a1)), float(ey - k * std::cos(a1)), float(ex), float(ey));
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

std::vector<const kit::Polyline*> polylines(const kit::Database& db) {
  std::vector<const kit::Polyline*> out;
  for (const kit::Entity* e : db.entities(db.model_space()))
    if (auto* p = dynamic_cast<const kit::Polyline*>(e)) out.push_back(p);
  return out;
}
std::vector<const kit::Arc*> arcs(const kit::Database& db) {
  std::vector<const kit::Arc*> out;
  for (const kit::Entity* e : db.entities(db.model_space()))
    if (auto* a = dynamic_cast<const kit::Arc*>(e)) out.push_back(a);
  return out;
}

// ---- AddVertex ----

struct VertexCase {
  const char* what;
  std::vector<KitPoint2d> in;
  std::vector<KitPoint2d> out;
};

TEST(AddVertex, MergesDropsAndKeeps) {
  const VertexCase cases[] = {
      {"a repeated point is dropped", {{1, 1}, {1, 1}, {1, 1}}, {{1, 1}}},
      {"a straight run keeps its first and latest vertex", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}}},
      {"a turn is kept", {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
      {"a reversal is never merged", {{0, 0}, {2, 0}, {1, 0}}, {{0, 0}, {2, 0}, {1, 0}}},
      {"directions either side of the x axis differ", {{0, 0}, {10, 0.001}, {20, 0}}, {{0, 0}, {10, 0.001}, {20, 0}}},
      {"a turn below 0.001 rad is merged", {{0, 0}, {1000, 0}, {2000, 0.5}}, {{0, 0}, {2000, 0.5}}},
      {"a turn of 0.0015 rad is kept", {{0, 0}, {1000, 0}, {2000, 1.5}}, {{0, 0}, {1000, 0}, {2000, 1.5}}},
      {"the merge compares with the same previous vertex", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {3, 4}}, {{0, 0}, {3, 3}, {3, 4}}},
      {"a repeat after a merge is dropped", {{0, 0}, {1, 0}, {2, 0}, {2, 0}}, {{0, 0}, {2, 0}}},
  };
  for (const VertexCase& c : cases) {
    SCOPED_TRACE(c.what);
    CNewDwg dwg;
    for (const KitPoint2d& p : c.in) dwg.AddVertex(p.x, p.y);
    ASSERT_EQ(dwg.m_vertices.size(), c.out.size());
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(dwg.m_vertices[i].x, c.out[i].x);
      EXPECT_EQ(dwg.m_vertices[i].y, c.out[i].y);
    }
  }
}

// ---- LayerForColor ----

TEST(LayerForColor, RedBlackWhiteGiveTwoLayers) {
  CNewDwg dwg;
  ASSERT_TRUE(dwg.m_pDb);
  kit::Handle red = dwg.LayerForColor(kit::Color::from_rgb(255, 0, 0));
  kit::Handle black = dwg.LayerForColor(kit::Color::from_rgb(0, 0, 0));
  kit::Handle white = dwg.LayerForColor(kit::Color::from_rgb(255, 255, 255));
  kit::Handle red_again = dwg.LayerForColor(kit::Color::from_rgb(255, 0, 0));
  EXPECT_NE(red, 0u);
  EXPECT_NE(black, red);
  EXPECT_EQ(white, black);
  EXPECT_EQ(red_again, red);
  EXPECT_EQ(dwg.m_layerIds.size(), 2u);
  auto& l1 = dwg.m_pDb->at<kit::LayerRecord>(red);
  auto& l2 = dwg.m_pDb->at<kit::LayerRecord>(black);
  EXPECT_EQ(l1.name, "Layer1");
  EXPECT_TRUE(l1.color.is_true_color());
  EXPECT_EQ(l1.color.rgb(), 0xFF0000u);
  EXPECT_EQ(l2.name, "Layer2");
  EXPECT_EQ(l2.color, kit::Color::from_index(7));
  // Layer 0 and the two made here.
  EXPECT_EQ(dwg.m_pDb->table(kit::TableKind::Layer).records.size(), 3u);
}

TEST(LayerForColor, TakesAnExistingLayerOfTheNextName) {
  CNewDwg dwg;
  kit::Handle existing = dwg.m_pDb->add_layer("Layer1", kit::Color::from_index(3));
  EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(1, 2, 3)), existing);
  EXPECT_EQ(dwg.m_layerIds.size(), 1u);
}

TEST(LayerForColor, LayersOfHandlesAbove32BitsAreKeptAndFoundAgain) {
  CNewDwg dwg;
  ASSERT_TRUE(dwg.m_pDb);
  const kit::Handle red = dwg.LayerForColor(kit::Color::from_rgb(255, 0, 0));
  dwg.m_pDb->set_handle_seed(0x123456789ull);
  const kit::Handle blue = dwg.LayerForColor(kit::Color::from_rgb(0, 0, 255));
  EXPECT_GE(blue, 0x123456789ull);
  const kit::Handle green = dwg.LayerForColor(kit::Color::from_rgb(0, 255, 0));
  EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(255, 0, 0)), red);
  EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(0, 0, 255)), blue);
  EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(0, 255, 0)), green);
  ASSERT_EQ(dwg.m_layerIds.size(), 3u);
  EXPECT_EQ(dwg.m_layerIds[0], red);
  EXPECT_EQ(dwg.m_layerIds[1], blue);
  EXPECT_EQ(dwg.m_layerIds[2], green);
  EXPECT_EQ(dwg.m_pDb->at<kit::LayerRecord>(green).name, "Layer3");
}

TEST(LayerForColor, ManyColoursEachKeepTheirLayerInOrder) {
  CNewDwg dwg;
  ASSERT_TRUE(dwg.m_pDb);
  // A near-white true colour first: its nearest colour index is 7, so black and white take its
  // layer, as the first layer of index 7.
  kit::Handle near_white = dwg.LayerForColor(kit::Color::from_rgb(254, 254, 254));
  std::vector<kit::Handle> ids;
  for (int i = 0; i < 3000; ++i)
    ids.push_back(dwg.LayerForColor(kit::Color::from_rgb(static_cast<uint8_t>(i % 200), static_cast<uint8_t>(i / 200), 77)));
  EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(0, 0, 0)), near_white);
  EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(255, 255, 255)), near_white);
  for (int i = 2999; i >= 0; i -= 7)
    EXPECT_EQ(dwg.LayerForColor(kit::Color::from_rgb(static_cast<uint8_t>(i % 200), static_cast<uint8_t>(i / 200), 77)), ids[i]);
  ASSERT_EQ(dwg.m_layerIds.size(), 3001u);
  EXPECT_EQ(dwg.m_pDb->at<kit::LayerRecord>(ids.back()).name, "Layer3001");
  // The same colour by index is another colour.
  kit::Handle by_index = dwg.LayerForColor(kit::Color::from_index(1));
  EXPECT_EQ(dwg.m_pDb->at<kit::LayerRecord>(by_index).name, "Layer3002");
}

// ---- FitArc ----

TEST(FitArc, QuarterCircles) {
  struct Case {
    const char* what;
    KitPoint2d s, p1, p2, e;
    int result;
    double start, end;  // expected arc angles when recognised
  };
  const double k = 4.0 / 3.0 * std::tan(kPi / 8) * 100;
  const double r = 100 / std::sqrt(2.0);
  const Case cases[] = {
      {"counter-clockwise quarter", {100, 0}, {100, 55.2}, {55.2, 100}, {0, 100}, 1, 2 * kPi, kPi / 2},
      {"the same quarter clockwise", {0, 100}, {55.2, 100}, {100, 55.2}, {100, 0}, 0, 0, 0},
      {"a straight cubic", {0, 0}, {10, 0}, {20, 0}, {30, 0}, 0, 0, 0},
      {"a half circle", {100, 0}, {100, 133.3}, {-100, 133.3}, {-100, 0}, 0, 0, 0},
      {"across the negative x axis",
       {-r, r}, {-r - k * std::sin(3 * kPi / 4), r + k * std::cos(3 * kPi / 4)},
       {-r + k * std::sin(5 * kPi / 4), -r - k * std::cos(5 * kPi / 4)}, {-r, -r}, 1, 3 * kPi / 4, 5 * kPi / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNewDwg dwg;
    EXPECT_EQ(dwg.FitArc(c.s, c.p1, c.p2, c.e), c.result);
    auto a = arcs(*dwg.m_pDb);
    ASSERT_EQ(a.size(), c.result ? 1u : 0u);
    EXPECT_TRUE(dwg.m_vertices.empty());
    if (!c.result) continue;
    EXPECT_NEAR(a[0]->center.x, 0, 1e-3);
    EXPECT_NEAR(a[0]->center.y, 0, 1e-3);
    EXPECT_NEAR(a[0]->radius, 100, 0.05);
    // A start a hair below 0 is stored just under 2π.
    EXPECT_NEAR(a[0]->start_angle, c.start, 1e-3);
    EXPECT_NEAR(a[0]->end_angle, c.end, 1e-3);
    EXPECT_LT(a[0]->start_angle, 2 * kPi);
  }
}

// ---- the path writer ----

TEST(WritePaths, StopTestPoints) {
  // red (2 segments), green (1), red (1): tests before the first path, at each colour change and
  // after every segment.
  SetBuilder b;
  b.path(kRed, {line(0, 0, 1, 0), line(1, 0, 1, 1)});
  b.path(kGreen, {line(5, 5, 6, 5)});
  b.path(kRed, {line(9, 9, 9, 10)});
  b.path(kRed, {line(20, 9, 20, 10)});
  {
    CNewDwg dwg;
    int tests = 0;
    WritePathsToDrawingWithTest(b.set(), &dwg, [&] { return ++tests, false; });
    // 3 colour runs + 5 segments.
    EXPECT_EQ(tests, 8);
    EXPECT_EQ(polylines(*dwg.m_pDb).size(), 4u);
  }
  struct Case {
    int stop_at;  // the test that first answers true
    size_t polylines;
  };
  // Test 1 is before the first path; 2 and 3 after its segments (the path under way is dropped);
  // 4 at the change to green; 5 after green's segment.
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_at);
    CNewDwg dwg;
    int tests = 0;
    WritePathsToDrawingWithTest(b.set(), &dwg, [&] { return ++tests >= c.stop_at; });
    EXPECT_EQ(tests, c.stop_at);
    EXPECT_EQ(polylines(*dwg.m_pDb).size(), c.polylines);
  }
}

TEST(WritePaths, StopDropsTheArcsOfThePathUnderWay) {
  SetBuilder b;
  b.path(kRed, {line(0, 0, 5, 0)});
  b.path(kGreen, {line(100, -50, 100, 0), arc_cubic(0, 0, 100, 0, kPi / 2), line(0, 100, -50, 100)});
  // Tests: 1 first path, 2 its segment, 3 colour change, 4-6 after each segment of the second.
  for (int stop_at : {5, 6}) {
    SCOPED_TRACE(stop_at);
    CNewDwg dwg;
    int tests = 0;
    WritePathsToDrawingWithTest(b.set(), &dwg, [&] { return ++tests >= stop_at; });
    EXPECT_EQ(polylines(*dwg.m_pDb).size(), 1u);
    EXPECT_TRUE(arcs(*dwg.m_pDb).empty());
  }
  CNewDwg whole;
  WritePathsToDrawingWithTest(b.set(), &whole, [] { return false; });
  EXPECT_EQ(polylines(*whole.m_pDb).size(), 3u);
  EXPECT_EQ(arcs(*whole.m_pDb).size(), 1u);
}

// The writer that frees each path once written: the drawing it makes, whole or stopped, is the one
// the keeping writer makes, and the set is left with no paths (the sanitizer build sees a leak or
// a second free). A set of many paths drops the written records on the way. The same paths handed
// to one writer in batches, as the tracer hands them while it fits, make the same drawing with the
// same stop tests.
TEST(WritePaths, ReleasingWriterWritesTheSameAndFreesEveryPath) {
  SetBuilder few;
  few.path(kRed, {line(0, 0, 1, 0), line(1, 0, 1, 1)});
  few.path(kGreen, {line(100, -50, 100, 0), arc_cubic(0, 0, 100, 0, kPi / 2), line(0, 100, -50, 100)});
  few.path(kGreen, {});
  few.path(kRed, {cubic(0, 0, 1, 1, 2, 1, 3, 0)});
  // Pixel squares in runs of three colours, an empty path now and then.
  SetBuilder many;
  for (int k = 0; k < 20000; ++k) {
    const float x = float(k % 150), y = float(k / 150);
    const Rgb c{uint8_t(k / 3 % 7), uint8_t(k / 21 % 5), 9};
    if (k % 997 == 5)
      many.path(c, {});
    else
      many.path(c, {line(x, y, x + 1, y), line(x + 1, y, x + 1, y + 1), line(x + 1, y + 1, x, y + 1), line(x, y + 1, x, y)});
  }
  // The same paths in the tracer's own heap arrays, as the tracer hands them over.
  auto traced = [](const SetBuilder& kept, size_t from = 0, size_t to = SIZE_MAX) {
    SplineSet set = spline_set_init();
    for (size_t i = from; i < kept.paths.size() && i < to; ++i) {
      SplinePath path = spline_path_init();
      path.color = kept.paths[i].color;
      for (const SplineSegment& s : kept.segs[i]) spline_path_append(&path, s);
      spline_set_append_path(&set, path);
    }
    return set;
  };
  auto entities = [](const CNewDwg& dwg) {
    std::vector<std::vector<double>> out;
    for (const kit::Entity* e : dwg.m_pDb->entities(dwg.m_pDb->model_space())) {
      std::vector<double> v{double(e->type()), double(e->layer)};
      if (auto* p = dynamic_cast<const kit::Polyline*>(e))
        for (const kit::Point2& q : p->vertices.points()) v.insert(v.end(), {q.x, q.y});
      if (auto* a = dynamic_cast<const kit::Arc*>(e)) v.insert(v.end(), {a->center.x, a->center.y, a->radius});
      out.push_back(v);
    }
    return out;
  };
  struct Case {
    SetBuilder* paths;
    int stop_at;  // the stop test that first answers true; 0 for none
  };
  // Few: 1 before the first path, 3 at the change to green, 5 inside the arc path, 8 at the last
  // colour change, 9 after the last segment. Many: stops before, at and after the first drop of
  // records, and late.
  const Case cases[] = {{&few, 0},     {&few, 1},     {&few, 2},      {&few, 3},      {&few, 5},
                        {&few, 7},     {&few, 8},     {&few, 9},      {&many, 0},     {&many, 100},
                        {&many, 23333}, {&many, 25002}, {&many, 60001}, {&many, 86666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.paths->paths.size() << " paths, stop at " << c.stop_at);
    int tests = 0;
    const auto stop = [&] { return ++tests == c.stop_at; };
    CNewDwg expected;
    WritePathsToDrawingWithTest(c.paths->set(), &expected, stop, 2.5);
    const int expected_tests = tests;
    tests = 0;
    SplineSet set = traced(*c.paths);
    CNewDwg dwg;
    WriteAndReleasePaths(set, &dwg, stop, 2.5);
    EXPECT_EQ(tests, expected_tests);
    EXPECT_EQ(entities(dwg), entities(expected));
    EXPECT_EQ(set.count, 0u);
    EXPECT_EQ(set.data, nullptr);
    spline_set_free_paths(&set);

    // Batches of 1, 3 and 2,500 paths in turn, so that colour runs and drops of records span
    // their joins; the batches after a stop are released unwritten.
    tests = 0;
    CNewDwg batched;
    PathWriter writer(&batched, stop, 2.5);
    const size_t sizes[] = {1, 3, 2500};
    const size_t total = c.paths->paths.size();
    for (size_t from = 0, k = 0; from < total; from += sizes[k++ % 3]) {
      const size_t to = std::min(total, from + sizes[k % 3]);
      SplineSet batch = traced(*c.paths, from, to);
      const bool going = writer.Write(batch, true, static_cast<uint32_t>(total - to));
      EXPECT_EQ(going, !writer.Stopped());
      EXPECT_EQ(batch.count, 0u);
      spline_set_free_paths(&batch);
    }
    EXPECT_EQ(writer.Stopped(), c.stop_at != 0 && expected_tests == c.stop_at);
    EXPECT_EQ(tests, expected_tests);
    EXPECT_EQ(entities(batched), entities(expected));
  }
}

TEST(WritePaths, StopFlagSetBeforeWritingGivesAnEmptyDrawing) {
  SetBuilder b;
  b.path(kRed, {line(0, 0, 1, 0)});
  StopFlagHolder thread;
  thread.m_bStop = 1;
  StopObject stop;
  stop.m_pThread = &thread;
  CNewDwg dwg;
  WritePathsToDrawing(b.set(), &dwg, 0, &stop);
  EXPECT_TRUE(dwg.m_pDb->entities(dwg.m_pDb->model_space()).empty());
  StopObject no_thread;
  WritePathsToDrawing(b.set(), &dwg, 0, &no_thread);
  EXPECT_EQ(polylines(*dwg.m_pDb).size(), 1u);
}

TEST(WritePaths, ShapesOfPaths) {
  SetBuilder b;
  b.path(kRed, {line(0, 0, 1, 0), line(1, 0, 2, 0), line(2, 0, 5, 0)});       // one straight line
  b.path(kRed, {line(3, 3, 3, 3), line(3, 3, 3, 3)});                          // all points coincide
  b.path(kRed, {});                                                           // no segments
  b.path(kBlack, {cubic(0, 0, 1, 1, 2, 1, 3, 0, 2)});                          // degree 2 is a cubic
  b.path(kWhite, {line(0, 0, 0, 4)});
  CNewDwg dwg;
  WritePathsToDrawing(b.set(), &dwg, 1, nullptr);
  auto pl = polylines(*dwg.m_pDb);
  ASSERT_EQ(pl.size(), 3u);
  ASSERT_EQ(pl[0]->vertices.size(), 2u);
  EXPECT_EQ(pl[0]->vertices[1].x, 5);
  EXPECT_FALSE(pl[0]->closed);
  EXPECT_EQ(pl[1]->vertices.size(), 10u);  // ten samples of a curved cubic
  EXPECT_EQ(pl[1]->layer, pl[2]->layer);   // black and white share the colour-7 layer
  EXPECT_EQ(dwg.m_layerIds.size(), 2u);
  // The vertices carry no bulge and no width of their own, so the polylines keep their points alone.
  for (const kit::Polyline* p : pl) {
    EXPECT_FALSE(p->vertices.keeps_bulges());
    EXPECT_FALSE(p->vertices.keeps_widths());
    EXPECT_EQ(p->vertices.back().start_width, -1);
  }
}

TEST(WritePaths, ArcTakesItsPathsLayerAndSplitsThePolyline) {
  SetBuilder b;
  SplineSegment quarter = arc_cubic(0, 0, 100, 0, kPi / 2);
  b.path(kGreen, {line(100, -50, 100, 0), quarter, line(0, 100, -50, 100)});
  CNewDwg dwg;
  WritePathsToDrawing(b.set(), &dwg, 0, nullptr);
  auto a = arcs(*dwg.m_pDb);
  auto pl = polylines(*dwg.m_pDb);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(pl.size(), 2u);
  EXPECT_EQ(a[0]->layer, pl[0]->layer);
  EXPECT_NE(a[0]->layer, dwg.m_pDb->standard().layer0);
  // The first polyline ends at the arc's start, the second begins at its end.
  EXPECT_NEAR(pl[0]->vertices.back().x, 100, 1e-4);
  EXPECT_NEAR(pl[0]->vertices.back().y, 0, 1e-4);
  EXPECT_NEAR(pl[1]->vertices.front().x, 0, 1e-4);
  EXPECT_NEAR(pl[1]->vertices.front().y, 100, 1e-4);
  EXPECT_EQ(pl[1]->vertices.back().x, -50);
}

TEST(WritePaths, AnOffsetLowersEveryPointAndEveryArc) {
  // A strip of a large picture is written as a picture in one piece is, lowered by its offset:
  // ten samples of a cubic, arcs recognised, every vertex and centre 7 units lower.
  SetBuilder b;
  b.path(kRed, {line(0, 10, 4, 10), cubic(4, 10, 5, 20, 8, 20, 9, 10)});
  b.path(kRed, {arc_cubic(0, 0, 100, 0, kPi / 2)});
  CNewDwg plain, lowered;
  WritePathsToDrawingWithTest(b.set(), &plain, [] { return false; });
  WritePathsToDrawingWithTest(b.set(), &lowered, [] { return false; }, -7);
  auto p = polylines(*plain.m_pDb), q = polylines(*lowered.m_pDb);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(p[0]->vertices.size(), 11u);  // 2 of the line + 9 new samples of the cubic
  ASSERT_EQ(q[0]->vertices.size(), p[0]->vertices.size());
  EXPECT_EQ(q[0]->vertices[0].y, 3);
  for (size_t k = 0; k < p[0]->vertices.size(); ++k) {
    EXPECT_EQ(q[0]->vertices[k].x, p[0]->vertices[k].x) << k;
    EXPECT_NEAR(q[0]->vertices[k].y, p[0]->vertices[k].y - 7, 1e-12) << k;
  }
  auto a = arcs(*plain.m_pDb), c = arcs(*lowered.m_pDb);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_NEAR(c[0]->center.x, a[0]->center.x, 1e-9);
  EXPECT_NEAR(c[0]->center.y, a[0]->center.y - 7, 1e-9);
  EXPECT_NEAR(c[0]->radius, a[0]->radius, 1e-9);
  EXPECT_EQ(c[0]->layer, q[0]->layer);
}

// ---- creating and saving ----

TEST(SaveAs, VersionsAndTypes) {
  struct Case {
    int index;
    const char* version;
  };
  const Case cases[] = {{0, "AC1027"}, {1, "AC1024"}, {2, "AC1021"}, {3, "AC1018"}, {4, "AC1015"}, {5, "AC1014"}, {9, "AC1021"}, {-1, "AC1021"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CNewDwg dwg;
    dwg.m_nFileType = 1;
    dwg.m_nVersionIndex = c.index;
    SetBuilder b;
    b.path(kRed, {line(0.125f, 1.0f / 3.0f, 10.5f, 2.75f), line(10.5f, 2.75f, 10.5f, 8)});
    WritePathsToDrawing(b.set(), &dwg, 0, nullptr);
    fs::path p = temp_dir() / ("v" + std::to_string(c.index) + ".dxf");
    SaveResult r = dwg.SaveAs(p.string());
    ASSERT_TRUE(r.written) << r.error;
    std::string text = slurp(p);
    EXPECT_NE(text.find(std::string("$ACADVER\n  1\n") + c.version), std::string::npos);
    // Coordinates keep their full value, not rounded to whole units.
    EXPECT_NE(text.find("\n 20\n0.3333333432674408\n"), std::string::npos);
    EXPECT_NE(text.find("\n 10\n0.125\n"), std::string::npos);
  }
}

TEST(SaveAs, DwgIsWrittenAsDwgOrRefusedWithTheTargetLeftAlone) {
  // Every version: either a DWG of that version is written, or the save is refused with the
  // kit's text and the old file stays; never a file of another format under the DWG name.
  for (int index = 0; index <= 5; ++index) {
    SCOPED_TRACE(index);
    fs::path p = temp_dir() / ("keep" + std::to_string(index) + ".dwg");
    { std::ofstream(p) << "old contents"; }
    CNewDwg dwg;
    dwg.m_nFileType = 0;
    dwg.m_nVersionIndex = index;
    SaveResult r = dwg.SaveAs(p.string());
    const std::string version = kit::version_name(VersionForIndex(index));
    std::string text = slurp(p);
    if (r.written) {
      EXPECT_TRUE(r.error.empty());
      EXPECT_EQ(text.substr(0, 6), version);
    } else {
      EXPECT_EQ(r.error, "DWG " + version + " writing is not available");
      EXPECT_EQ(text, "old contents");
    }
  }
}

TEST(SaveAs, FailuresAreReportedAndNothingIsLeftBehind) {
  CNewDwg dwg;
  dwg.m_nFileType = 1;
  SaveResult r = dwg.SaveAs((temp_dir() / "no_such_folder" / "x.dxf").string());
  EXPECT_FALSE(r.written);
  EXPECT_FALSE(r.error.empty());
  CNewDwg none;
  none.m_pDb.reset();
  EXPECT_FALSE(none.SaveAs((temp_dir() / "none.dxf").string()).written);
  EXPECT_FALSE(fs::exists(temp_dir() / "none.dxf"));
}

TEST(SaveAs, SavingTwiceReplacesTheFileAndLeavesNoTemporary) {
  fs::path dir = temp_dir() / "twice";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path p = dir / "d.dxf";
  CNewDwg dwg;
  dwg.m_nFileType = 1;
  ASSERT_TRUE(dwg.SaveAs(p.string()).written);
  SetBuilder b;
  b.path(kRed, {line(0, 0, 1234.5f, 0)});
  WritePathsToDrawing(b.set(), &dwg, 0, nullptr);
  ASSERT_TRUE(dwg.SaveAs(p.string()).written);
  EXPECT_NE(slurp(p).find("1234.5"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(ResetDatabase, SetsImageFrameToZero) {
  CNewDwg dwg;
  EXPECT_EQ(std::get<std::int16_t>(dwg.m_pDb->system_variable("IMAGEFRAME")), 1);
  EXPECT_EQ(dwg.ResetDatabase(), 0);
  ASSERT_TRUE(dwg.m_pDb);
  EXPECT_EQ(std::get<std::int16_t>(dwg.m_pDb->system_variable("IMAGEFRAME")), 0);
  // The raster variables travel in the file and the readers still accept it.
  dwg.m_nFileType = 1;
  fs::path p = temp_dir() / "reset.dxf";
  ASSERT_TRUE(dwg.SaveAs(p.string()).written);
  EXPECT_NE(slurp(p).find("RASTERVARIABLES"), std::string::npos);
  readers::Result r = readers::read(readers::Reader::Ezdxf, p.string());
  EXPECT_TRUE(r.ok) << r.raw;
}

TEST(SaveAs, TracedDrawingReadsBackWithArcsOnTheirLayers) {
  SetBuilder b;
  b.path(kRed, {line(100, -50, 100, 0), arc_cubic(0, 0, 100, 0, kPi / 2), line(0, 100, -50, 100)});
  b.path(kBlack, {line(0, 0, 10, 10), line(10, 10, 20, 0)});
  b.path(kWhite, {line(0, 50, 10, 60)});
  CNewDwg dwg;
  WritePathsToDrawing(b.set(), &dwg, 0, nullptr);
  dwg.m_nFileType = 1;
  dwg.m_nVersionIndex = 2;
  fs::path p = temp_dir() / "traced.dxf";
  ASSERT_TRUE(dwg.SaveAs(p.string()).written);
  for (readers::Reader rd : {readers::Reader::Ezdxf, readers::Reader::Libdxfrw}) {
    readers::Result r = readers::read(rd, p.string());
    SCOPED_TRACE(r.raw);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count("LWPOLYLINE"), 4);
    EXPECT_EQ(r.count("ARC"), 1);
    ASSERT_NE(r.layer("Layer1"), nullptr);
    EXPECT_EQ(r.layer("Layer1")->rgb, 0xFF0000);
    ASSERT_NE(r.layer("Layer2"), nullptr);
    EXPECT_EQ(r.layer("Layer2")->color, 7);
    EXPECT_EQ(r.layer("Layer3"), nullptr);
  }
}

TEST(DrawingServices, StartUpAndAllocation) {
  COpendwg other;
  EXPECT_THROW(other.createDatabase(), kit::Error);  // not the services the kit runs with
  EXPECT_TRUE(LoadKitModule("WinGDI.txv"));
  EXPECT_FALSE(LoadKitModule("Missing.txv"));
  EXPECT_EQ(other.addRef(), 2);
  EXPECT_EQ(other.release(), 1);
  EXPECT_EQ(other.release(), 1);  // the application's own reference stays
  void* p = KitAlloc(16);
  ASSERT_NE(p, nullptr);
  p = KitRealloc(p, 64, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(KitFree(p), 0);
}

}  // namespace
