// Redrawing the largest drawing the program makes into a 1280 x 1024 image canvas: a picture of
// about 210 million pixels (14,500 x 14,500) traced into 80,000 polylines of 1,000,000 vertices in
// all, on a layer per colour, as a strip conversion leaves it. Timed: a full redraw at zoom
// extents, and zoomed in 10 times about the centre, where most of the drawing lies outside the
// view and is not drawn. Goal: 50 ms for a full redraw. Also timed, with the viewer's own navigation
// maths: a pan drag of 20 steps (the last picture moved and the strips that come into view drawn)
// and wheel zooms about a point, each step redrawn as the view does;
// "per_redraw" is the time of one step's redraw.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "kit/database.h"
#include "kit/gs/device.h"
#include "kit/gs/image_canvas.h"
#include "device_at_extents.h"
#include "line_drawing.h"
#include "viewer/navigation.h"

namespace {

constexpr int kPolylines = 80000;
constexpr int kVertices = 1000000;
constexpr double kSide = 14500;

std::unique_ptr<kit::Database> make_drawing() {
  auto db = std::make_unique<kit::Database>();
  kit::Handle layers[8];
  for (int i = 0; i < 8; ++i)
    layers[i] = db->add_layer("Layer" + std::to_string(i + 1), kit::Color::from_index(i == 0 ? 7 : i));
  bench::Lcg rng{42};
  int left = kVertices;
  for (int p = 0; p < kPolylines; ++p) {
    // 12 or 13 vertices each, a wandering stroke of 2 to 40 units a step.
    const int n = left / (kPolylines - p);
    left -= n;
    auto pl = std::make_unique<kit::Polyline>();
    pl->layer = layers[p % 8];
    pl->vertices.reserve(n);
    double x = rng.uniform(0, kSide), y = rng.uniform(0, kSide);
    double heading = rng.uniform(0, 2 * kit::kPi);
    for (int v = 0; v < n; ++v) {
      pl->vertices.push_back({x, y});
      heading += rng.uniform(-0.6, 0.6);
      const double step = rng.uniform(2, 40);
      x += step * std::cos(heading);
      y += step * std::sin(heading);
    }
    db->add_entity(std::move(pl));
  }
  return db;
}

const kit::Database& drawing() {
  static const std::unique_ptr<kit::Database> db = make_drawing();
  return *db;
}

void BM_RedrawAtExtents(benchmark::State& state) { bench::TimeRedraw(state, drawing(), 1); }
void BM_RedrawZoomedIn10x(benchmark::State& state) { bench::TimeRedraw(state, drawing(), 10); }

// One drag of 20 mouse moves of (12, -7) pixels with the pan tool or the middle button, then back.
void BM_PanDrag20Steps(benchmark::State& state) {
  bench::DeviceAtExtents view(drawing());
  int direction = 1;
  for (auto _ : state) {
    for (int step = 0; step < 20; ++step) {
      navigation::pan_by_pixels(view.device.view(0), 12 * direction, -7 * direction);
      view.device.update_reusing(view.canvas);
    }
    direction = -direction;
  }
  state.counters["per_redraw"] =
      benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Wheel notches about a point off the centre: ten forward, then ten back, each redrawn.
void BM_WheelZoom20Steps(benchmark::State& state) {
  bench::DeviceAtExtents view(drawing());
  navigation::WheelAccumulator wheel;
  for (auto _ : state) {
    for (int step = 0; step < 20; ++step) {
      navigation::zoom_at_point(view.device.view(0), wheel, 400, 300, step < 10 ? 120 : -120);
      view.device.update(view.canvas);
    }
  }
  state.counters["per_redraw"] =
      benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Blocks twelve levels deep below a unit square, each placing the next ten times in a row,
// `step` apart and `scale` times as large; model space places the top one once.
void AddTwelveLevels(kit::Database& db, double step, double scale) {
  kit::Handle next = db.add_block("Level12");
  auto square = std::make_unique<kit::Polyline>();
  square->vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  square->set_closed(true);
  db.add_entity(std::move(square), next);
  for (int level = 11; level >= 0; --level) {
    const kit::Handle block = db.add_block("Level" + std::to_string(level));
    for (int i = 0; i < 10; ++i) {
      auto r = std::make_unique<kit::BlockReference>();
      r->block = next;
      r->position = {i * step, 0, 0};
      r->scale = {scale, scale, 1};
      db.add_entity(std::move(r), block);
    }
    next = block;
  }
  auto top = std::make_unique<kit::BlockReference>();
  top->block = next;
  db.add_entity(std::move(top));
}

// A small drawing of blocks twelve levels deep, each placing the next ten times side by side at a
// tenth of its size (10^12 squares in all), redrawn at zoom extents: the pieces smaller than a
// pixel are dots, so the redraw costs what the screen shows. "primitives" is what the canvas got.
void BM_RedrawTwelveLevelsOfBlocks(benchmark::State& state) {
  kit::Database db;
  AddTwelveLevels(db, 0.1, 0.1);
  bench::DeviceAtExtents view(db);
  for (auto _ : state) view.device.update(view.canvas);
  const kit::gs::UpdateStats& s = view.device.last_stats();
  state.counters["primitives"] = static_cast<double>(s.entities_drawn + s.references_as_dots);
}

// The same blocks placing their copies one unit apart at full size instead: 10^12 squares that
// overlap along a row, none smaller than a pixel, so the redraw goes on until the device's work
// limit and draws the references left as their boxes. The worst case of a redraw.
void BM_RedrawCopiesOfCopiesToTheWorkLimit(benchmark::State& state) {
  kit::Database db;
  AddTwelveLevels(db, 1, 1);
  bench::DeviceAtExtents view(db);
  for (auto _ : state) view.device.update(view.canvas);
  const kit::gs::UpdateStats& s = view.device.last_stats();
  state.counters["drawn"] = static_cast<double>(s.entities_drawn);
  state.counters["outlined"] = static_cast<double>(s.references_outlined);
}

BENCHMARK(BM_RedrawAtExtents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawCopiesOfCopiesToTheWorkLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawTwelveLevelsOfBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanDrag20Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelZoom20Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawZoomedIn10x)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
