// The graphics device on drawings of many small entities: the index of the space's boxes answers
// what a brute-force look at every box answers, in drawing order; entities smaller than a pixel
// are dots; lines of one colour reach the canvas together, in drawing order; the index follows
// entities added, removed and moved in the drawing order; a large space with entities that draw
// nothing among the others draws and measures as the others alone; the image canvas draws a batch
// as it draws its lines one by one, and lines inside the image as Bresenham's lines between the
// pixels of their points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/database.h"
#include "kit/gs/device.h"
#include "kit/gs/image_canvas.h"
#include "kit/gs/space_index.h"

namespace {

using kit::Color;
using kit::Database;
using kit::Handle;
using kit::gs::BoxF;
using kit::gs::DevicePoint;

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0x000000;

struct Lcg {
  std::uint64_t state;
  double unit() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

TEST(SpaceIndex, AnswersWhatEveryBoxAnswersInDrawingOrder) {
  // Small boxes over 1000 x 1000, some long thin ones reaching far out of their cells, and some
  // of unknown extent, which every rectangle meets.
  Lcg rng{3};
  std::vector<BoxF> boxes;
  for (int i = 0; i < 5000; ++i) {
    if (i % 500 == 7) {
      boxes.push_back(BoxF::everywhere());
      continue;
    }
    const double x = rng.unit() * 1000, y = rng.unit() * 1000;
    const double w = i % 97 == 0 ? 900 : rng.unit() * 4, h = i % 89 == 0 ? 700 : rng.unit() * 4;
    boxes.push_back(BoxF::around(x, y, x + w, y + h));
  }
  kit::gs::SpaceIndex index;
  index.build(boxes);
  ASSERT_EQ(index.size(), boxes.size());
  struct Rect {
    double x0, y0, x1, y1;
  };
  // A corner, a sliver, the middle, most of it, all of it and beyond, and outside.
  for (const Rect& r : {Rect{0, 0, 50, 50}, Rect{400, 0, 401, 1000}, Rect{480, 480, 520, 530}, Rect{100, 100, 900, 900},
                        Rect{-10, -10, 2000, 2000}, Rect{3000, 3000, 3100, 3100}}) {
    SCOPED_TRACE(testing::Message() << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1);
    std::vector<std::size_t> expected, got;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].meets(r.x0, r.y0, r.x1, r.y1)) expected.push_back(i);
    const std::size_t met = index.query(r.x0, r.y0, r.x1, r.y1, [&](std::size_t i) { got.push_back(i); });
    EXPECT_EQ(got, expected);
    EXPECT_EQ(met, expected.size());
  }
  // An index of nothing, and one of boxes of unknown extent only.
  kit::gs::SpaceIndex empty;
  empty.build({});
  EXPECT_EQ(empty.query(0, 0, 1, 1, [](std::size_t) {}), 0u);
  kit::gs::SpaceIndex loose;
  loose.build({BoxF::everywhere(), BoxF::everywhere()});
  EXPECT_EQ(loose.query(5, 5, 6, 6, [](std::size_t) {}), 2u);
}

TEST(SpaceIndex, BoxesRoundOutwardsAndUnknownExtentsMeetEverything) {
  const BoxF b = BoxF::around(0.1, -0.1, 1e9 + 1, 2.0 / 3);
  EXPECT_LE(b.x0, 0.1);
  EXPECT_GE(-0.1, b.y0);
  EXPECT_GE(static_cast<double>(b.x1), 1e9 + 1);
  EXPECT_GE(static_cast<double>(b.y1), 2.0 / 3);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const BoxF& odd : {BoxF::around(nan, 0, 1, 1), BoxF::around(0, 0, inf, 1), BoxF::around(2, 0, 1, 1)})
    EXPECT_TRUE(odd.meets(1e30, 1e30, 1e30, 1e30));
}

// Records what the device hands the canvas, and passes it on to an image.
struct RecordingCanvas : kit::gs::Canvas {
  explicit RecordingCanvas(kit::gs::ImageCanvas& image) : image(image) {}
  void clear(std::uint32_t rgb) override { image.clear(rgb); }
  void polyline(const DevicePoint* p, std::size_t n, std::uint32_t rgb) override {
    calls.push_back({rgb, 1});
    image.polyline(p, n, rgb);
  }
  void polylines(const DevicePoint* p, const std::size_t* sizes, std::size_t count, std::uint32_t rgb) override {
    calls.push_back({rgb, count});
    image.polylines(p, sizes, count, rgb);
  }
  void fill(const DevicePoint* p, const std::size_t* sizes, std::size_t loops, std::uint32_t rgb) override {
    calls.push_back({rgb, 0});
    image.fill(p, sizes, loops, rgb);
  }
  struct Call {
    std::uint32_t rgb;
    std::size_t lines;  // 0 for a fill
    bool operator==(const Call&) const = default;
  };
  kit::gs::ImageCanvas& image;
  std::vector<Call> calls;
};

Handle AddSquare(Database& db, double x, double y, double side, Handle layer) {
  auto p = std::make_unique<kit::Polyline>();
  p->vertices = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
  p->closed = true;
  p->layer = layer;
  return db.add_entity(std::move(p));
}

kit::gs::Device ViewOf(const Database& db) {
  kit::gs::Device device(db);
  device.set_output_size(100, 100);
  device.view(0).set_field({50, 50}, 100, 100);
  return device;
}

TEST(GraphicsDeviceBatches, LinesOfOneColourComeTogetherAndColoursKeepTheirOrder) {
  Database db;
  const Handle red = db.add_layer("Red", Color::from_index(1));
  const Handle blue = db.add_layer("Blue", Color::from_index(5));
  // Three red squares, two blue ones, then a red one over the first blue one.
  AddSquare(db, 10, 10, 10, red);
  AddSquare(db, 30, 10, 10, red);
  AddSquare(db, 50, 10, 10, red);
  AddSquare(db, 10, 50, 20, blue);
  AddSquare(db, 50, 50, 10, blue);
  AddSquare(db, 10, 50, 20, red);
  kit::gs::Device device = ViewOf(db);
  kit::gs::ImageCanvas img(100, 100);
  RecordingCanvas rec(img);
  device.update(rec);
  const std::vector<RecordingCanvas::Call> expected = {{kRed, 3}, {kBlue, 2}, {kRed, 1}};
  EXPECT_EQ(rec.calls, expected);
  EXPECT_EQ(device.last_stats().entities_drawn, 6u);
  // The red square drawn last lies on the blue one.
  EXPECT_EQ(img.pixel(10, 50), kRed);
  EXPECT_EQ(img.pixel(50, 40), kBlue);  // the corner (50, 60) of the other blue square
}

TEST(GraphicsDeviceBatches, EntitiesSmallerThanAPixelAreDotsAtTheCentreOfTheirBoxes) {
  Database db;
  const Handle red = db.add_layer("Red", Color::from_index(1));
  const Handle hidden = db.add_layer("Hidden", Color::from_index(5));
  db.at<kit::LayerRecord>(hidden).off = true;
  // A square of 0.8 units across two pixel borders, a tiny line, and a tiny square on a layer
  // that is off; one pixel a unit.
  AddSquare(db, 19.6, 79.6, 0.8, red);
  auto line = std::make_unique<kit::Line>();
  line->start = {60.1, 40.1, 0};
  line->end = {60.7, 40.9, 0};
  line->layer = red;
  db.add_entity(std::move(line));
  AddSquare(db, 40.2, 40.2, 0.5, hidden);
  kit::gs::Device device = ViewOf(db);
  kit::gs::ImageCanvas img(100, 100);
  device.update(img);
  EXPECT_EQ(img.count(kRed), 2);
  EXPECT_EQ(img.pixel(20, 20), kRed);  // centre (20, 80)
  EXPECT_EQ(img.pixel(60, 59), kRed);  // centre (60.4, 40.5)
  EXPECT_EQ(img.count(kBlue), 0);
  EXPECT_EQ(device.last_stats().entities_as_dots, 2u);
  EXPECT_EQ(device.last_stats().entities_hidden, 1u);
  // Ten times closer the square is a square again, and the line a line.
  device.view(0).set_field({20, 80}, 10, 10);
  device.update(img);
  EXPECT_EQ(device.last_stats().entities_as_dots, 0u);
  EXPECT_GT(img.count(kRed), 20);
}

TEST(GraphicsDeviceBatches, TheIndexFollowsEntitiesAddedAndErasedAndLayerChanges) {
  Database db;
  const Handle red = db.add_layer("Red", Color::from_index(1));
  const Handle blue = db.add_layer("Blue", Color::from_index(5));
  for (int i = 0; i < 40; ++i) AddSquare(db, 200 + i * 5, 200, 3, red);  // outside the view
  const Handle first = AddSquare(db, 10, 10, 20, red);
  kit::gs::Device device = ViewOf(db);
  kit::gs::ImageCanvas img(100, 100);
  device.update(img);
  EXPECT_EQ(device.last_stats().entities_drawn, 1u);
  EXPECT_EQ(device.last_stats().entities_culled, 40u);
  EXPECT_EQ(img.pixel(10, 89), kRed);
  // Added after the device first drew: shown at the next update; erased: gone.
  AddSquare(db, 60, 60, 20, red);
  db.erase_entity(first);
  device.update(img);
  EXPECT_EQ(device.last_stats().entities_drawn, 1u);
  EXPECT_EQ(img.pixel(10, 89), kBlack);
  EXPECT_EQ(img.pixel(60, 39), kRed);
  // The square moved onto another layer in place: invalidate tells the device.
  db.at<kit::Polyline>(db.at<kit::BlockRecord>(db.model_space()).entities.back()).layer = blue;
  device.invalidate();
  device.update(img);
  EXPECT_EQ(img.pixel(60, 39), kBlue);
  // A layer switched off shows at the next update without anything else.
  db.at<kit::LayerRecord>(blue).off = true;
  device.update(img);
  EXPECT_EQ(img.pixel(60, 39), kBlack);
  EXPECT_EQ(device.last_stats().entities_hidden, 1u);
}

TEST(GraphicsDeviceBatches, TheIndexFollowsEntitiesThatChangePlacesInTheDrawingOrder) {
  // Squares on one spot, red and blue in turn, the last drawn on top; then two of them change
  // places, neighbours or four apart, with nothing else changed.
  Database db;
  const Handle red = db.add_layer("Red", Color::from_index(1));
  const Handle blue = db.add_layer("Blue", Color::from_index(5));
  for (int i = 0; i < 9; ++i) AddSquare(db, 10, 10, 20, i % 2 ? blue : red);
  AddSquare(db, 60, 60, 20, blue);  // the last one, elsewhere
  kit::gs::Device device = ViewOf(db);
  kit::gs::ImageCanvas img(100, 100);
  device.update(img);
  ASSERT_EQ(img.pixel(10, 89), kRed);  // square 8
  std::vector<Handle>& order = db.at<kit::BlockRecord>(db.model_space()).entities;
  for (std::size_t other : {std::size_t{7}, std::size_t{5}, std::size_t{4}}) {
    SCOPED_TRACE(other);
    std::swap(order[8], order[other]);
    device.update(img);
    const std::uint32_t top = other % 2 ? kBlue : kRed;
    EXPECT_EQ(img.pixel(10, 89), top);
    std::swap(order[8], order[other]);
    device.update(img);
    EXPECT_EQ(img.pixel(10, 89), kRed);
  }
}

TEST(GraphicsDeviceBatches, ALargeSpaceWithEntitiesThatDrawNothingDrawsAsItsOtherEntitiesAlone) {
  // Tens of thousands of entities, more than the device looks at in one piece: squares, lines,
  // arcs and bulged polylines of many sizes on many layers, some far out. The same drawing again
  // with invisible entities and block markers (which draw nothing) among them, many far away, must
  // draw and measure the same at every view.
  Database alone, mixed;
  std::vector<Handle> layers_alone, layers_mixed;
  for (int i = 0; i < 40; ++i) {
    const Color c = Color::from_rgb(static_cast<std::uint8_t>(i * 6), static_cast<std::uint8_t>(255 - i * 5), 128);
    layers_alone.push_back(alone.add_layer("L" + std::to_string(i), c));
    layers_mixed.push_back(mixed.add_layer("L" + std::to_string(i), c));
  }
  Lcg rng{11};
  auto add = [&](Database& db, const std::vector<Handle>& layers, int i, double x, double y, double size, bool invisible) {
    const Handle layer = layers[static_cast<std::size_t>(i) % layers.size()];
    std::unique_ptr<kit::Entity> e;
    switch (i % 4) {
      case 0: {
        auto p = std::make_unique<kit::Polyline>();
        p->vertices = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
        p->closed = true;
        e = std::move(p);
        break;
      }
      case 1: {
        auto l = std::make_unique<kit::Line>();
        l->start = {x, y, 0};
        l->end = {x + size, y + size / 2, 0};
        e = std::move(l);
        break;
      }
      case 2: {
        auto a = std::make_unique<kit::Arc>();
        a->center = {x, y, 0};
        a->radius = size / 2;
        a->start_angle = 0.3;
        a->end_angle = 2.5;
        e = std::move(a);
        break;
      }
      default: {
        auto p = std::make_unique<kit::Polyline>();
        p->vertices = {{x, y}, {x + size, y}};
        p->vertices.set_bulge(0, 0.5);
        e = std::move(p);
        break;
      }
    }
    e->layer = layer;
    e->invisible = invisible;
    db.add_entity(std::move(e));
  };
  for (int i = 0; i < 45000; ++i) {
    const double x = rng.unit() * 1000, y = rng.unit() * 700;
    const double size = i % 53 == 0 ? 40 * rng.unit() : 2.5 * rng.unit() * rng.unit();
    add(alone, layers_alone, i, x, y, size, false);
    add(mixed, layers_mixed, i, x, y, size, false);
    // Whole runs of entities that draw nothing, so that pieces of the space are left short.
    if ((i / 3000) % 3 == 1 || i % 7 == 0) add(mixed, layers_mixed, i, x * 30, -y * 30, size, true);
    if (i % 11 == 0) mixed.add_entity(std::make_unique<kit::BlockBegin>());
  }
  kit::gs::Device a(alone), m(mixed);
  const kit::Extents ea = a.extents(), em = m.extents();
  EXPECT_EQ(ea.min.x, em.min.x);
  EXPECT_EQ(ea.min.y, em.min.y);
  EXPECT_EQ(ea.max.x, em.max.x);
  EXPECT_EQ(ea.max.y, em.max.y);
  kit::gs::ImageCanvas img_a(200, 150), img_m(200, 150);
  struct Field {
    double x, y, w, h;
  };
  for (const Field& f : {Field{500, 350, 1040, 740}, Field{300, 200, 60, 45}, Field{990, 20, 30, 20}}) {
    SCOPED_TRACE(testing::Message() << f.x << " " << f.y << " " << f.w);
    for (kit::gs::Device* d : {&a, &m}) {
      d->set_output_size(200, 150);
      d->view(0).set_field({f.x, f.y}, f.w, f.h);
    }
    a.update(img_a);
    m.update(img_m);
    EXPECT_GT(a.last_stats().entities_drawn, 20u);
    EXPECT_EQ(a.last_stats().entities_drawn, m.last_stats().entities_drawn);
    EXPECT_EQ(a.last_stats().entities_as_dots, m.last_stats().entities_as_dots);
    std::size_t differ = 0, background = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) {
        differ += img_a.pixel(x, y) != img_m.pixel(x, y);
        background += img_a.pixel(x, y) == kBlack;
      }
    EXPECT_EQ(differ, 0u);
    EXPECT_LT(background, 200u * 150u);
  }
}

TEST(ImageCanvas, ABatchDrawsWhatItsLinesDrawOneByOne) {
  // Lines crossing, a dot, a line reaching out of the image, and one with a point that is not a
  // number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<DevicePoint> points = {{2, 2},   {40, 30}, {5, 35},  {20.5, 20.5}, {30, 5},    {60, 45},
                                           {-20, 5}, {45, 10}, {10, 10}, {nan, 3},     {25.2, 38}};
  const std::vector<std::size_t> sizes = {3, 1, 2, 2, 3};
  kit::gs::ImageCanvas one(50, 40), batch(50, 40);
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    one.polyline(points.data() + at, n, kRed);
    at += n;
  }
  batch.polylines(points.data(), sizes.data(), sizes.size(), kRed);
  EXPECT_GT(one.count(kRed), 50);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(batch.pixel(x, y), one.pixel(x, y)) << x << ", " << y;
}

// The pixels of a line through points inside the image, as the canvas's lines are described:
// each point in the pixel it falls in, a point in the pixel the line has reached left out but for
// the last, and between two pixels those of Bresenham's line from the first to the second.
std::vector<std::pair<int, int>> PixelsOfLine(const std::vector<DevicePoint>& points) {
  std::vector<std::pair<int, int>> kept, out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::pair<int, int> p{static_cast<int>(std::floor(points[i].x)), static_cast<int>(std::floor(points[i].y))};
    if (kept.empty() || kept.back() != p || i + 1 == points.size()) kept.push_back(p);
  }
  out.push_back(kept[0]);
  for (std::size_t i = 1; i < kept.size(); ++i) {
    auto [x, y] = kept[i - 1];
    const auto [x1, y1] = kept[i];
    const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y), sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    for (int err = dx + dy; x != x1 || y != y1;) {
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
      out.push_back({x, y});
    }
  }
  return out;
}

TEST(ImageCanvas, LinesInsideTheImageSetThePixelsOfBresenhamsLinesBetweenTheirPoints) {
  // Lines of steps within a pixel, to a neighbour, and longer, in every direction, with points
  // on pixel borders and at the image's edges; and dots. Drawn one after another in their own
  // colours, so a pixel set wrongly or not at all shows.
  Lcg rng{11};
  constexpr int kW = 97, kH = 61;
  kit::gs::ImageCanvas img(kW, kH);
  std::vector<std::uint32_t> expected(kW * kH, kBlack);
  for (int i = 0; i < 400; ++i) {
    const std::size_t n = i % 7 == 0 ? 1 : 2 + static_cast<std::size_t>(rng.unit() * 8);
    const double step = i % 3 == 0 ? 0.7 : i % 3 == 1 ? 2.5 : 30;
    std::vector<DevicePoint> points;
    double x = rng.unit() * kW, y = rng.unit() * kH;
    for (std::size_t k = 0; k < n; ++k) {
      if (k % 4 == 3) x = std::floor(x), y = std::floor(y);  // on a pixel's corner
      points.push_back({std::clamp(x, 0.0, kW - 0.01), std::clamp(y, 0.0, kH - 0.01)});
      x += (rng.unit() - 0.5) * 2 * step;
      y += (rng.unit() - 0.5) * 2 * step;
    }
    const std::uint32_t rgb = static_cast<std::uint32_t>(i + 1) * 0x010203u & 0xFFFFFF;
    img.polyline(points.data(), points.size(), rgb);
    for (const auto& [px, py] : PixelsOfLine(points)) expected[static_cast<std::size_t>(py) * kW + px] = rgb;
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(img.pixel(x, y), expected[static_cast<std::size_t>(y) * kW + x]) << x << ", " << y;
}

TEST(ImageCanvas, LinesOfManyColoursInOneCallDrawWhatTheyDrawOneByOne) {
  // Many lines: long and short ones, dots, lines reaching far out of the image in every
  // direction, points that are not numbers, lines crossing one another in other colours.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Lcg rng{5};
  std::vector<DevicePoint> points;
  std::vector<std::size_t> sizes;
  std::vector<std::uint32_t> rgbs;
  for (int i = 0; i < 6000; ++i) {
    const std::size_t n = i % 13 == 0 ? 1 : 2 + static_cast<std::size_t>(rng.unit() * 6);
    const double reach = i % 17 == 0 ? 600 : i % 3 == 0 ? 40 : 3;
    double x = rng.unit() * 360 - 30, y = rng.unit() * 260 - 30;
    for (std::size_t k = 0; k < n; ++k) {
      points.push_back(i % 101 == 0 && k == 1 ? DevicePoint{nan, y} : DevicePoint{x, y});
      x += (rng.unit() - 0.5) * reach;
      y += (rng.unit() - 0.5) * reach;
    }
    sizes.push_back(n);
    rgbs.push_back(static_cast<std::uint32_t>(rng.unit() * 0xFFFFFF) | 0x010101);
  }
  kit::gs::ImageCanvas one(301, 203), batch(301, 203);
  std::size_t at = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    one.polyline(points.data() + at, sizes[i], rgbs[i]);
    at += sizes[i];
  }
  batch.coloured_polylines(points.data(), sizes.data(), rgbs.data(), sizes.size());
  EXPECT_LT(one.count(kBlack), 301 * 203 / 2);
  for (int y = 0; y < 203; ++y)
    for (int x = 0; x < 301; ++x) ASSERT_EQ(batch.pixel(x, y), one.pixel(x, y)) << x << ", " << y;
}

}  // namespace
