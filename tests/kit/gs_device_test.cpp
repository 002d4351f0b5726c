// The graphics device drawing small drawings into an image canvas: every entity kind, bulges and
// widths, nested blocks, layers off and frozen, colours by entity, layer and block, true colours,
// and both palettes; zoom to extents; what lies outside the view is not drawn.
//
// Each case uses a 100 x 100 output showing the square (0, 0)-(100, 100) at one pixel per unit, so
// the drawing point (x, y) lands in pixel (x, 100 - y). The images are written to the build folder
// (gs-<case>.png) for a look by eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/error.h"
#include "kit/gs/device.h"
#include "kit/gs/image_canvas.h"

namespace {

using kit::Color;
using kit::Database;
using kit::Handle;

constexpr std::uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

Handle AddLine(Database& db, double x0, double y0, double x1, double y1, Color c, Handle block = 0, Handle layer = 0) {
  auto l = std::make_unique<kit::Line>();
  l->start = {x0, y0, 0};
  l->end = {x1, y1, 0};
  l->color = c;
  l->layer = layer;
  return db.add_entity(std::move(l), block);
}

Handle AddPolyline(Database& db, std::vector<kit::Polyline::Vertex> v, Color c, double width = 0, bool closed = false) {
  auto p = std::make_unique<kit::Polyline>();
  p->vertices = std::move(v);
  p->color = c;
  p->set_constant_width(width);
  p->set_closed(closed);
  return db.add_entity(std::move(p));
}

Handle Insert(Database& db, Handle block, double x, double y, Color c, double rotation = 0, double scale = 1,
              Handle into = 0, Handle layer = 0) {
  auto r = std::make_unique<kit::BlockReference>();
  r->block = block;
  r->position = {x, y, 0};
  r->rotation = rotation;
  r->scale = {scale, scale, 1};
  r->color = c;
  r->layer = layer;
  return db.add_entity(std::move(r), into);
}

kit::Hatch::Edge LineEdge(double x0, double y0, double x1, double y1) {
  kit::Hatch::Edge e;
  e.start = {x0, y0};
  e.end = {x1, y1};
  return e;
}

kit::Hatch::Loop Square(double x0, double y0, double x1, double y1) {
  kit::Hatch::Loop l;
  l.edges = {LineEdge(x0, y0, x1, y0), LineEdge(x1, y0, x1, y1), LineEdge(x1, y1, x0, y1), LineEdge(x0, y1, x0, y0)};
  return l;
}

// A pixel and the colour it must have; with `near`, some pixel within one of it must have it
// (curves are cut into chords that may move a point by less than a pixel).
struct Probe {
  int x, y;
  std::uint32_t rgb;
  bool near = false;
};

struct DrawingCase {
  const char* name;
  std::uint32_t background;
  std::function<void(Database&)> build;
  std::vector<Probe> probes;
};

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", v);
  return buf;
}

const std::vector<DrawingCase>& Cases() {
  static const std::vector<DrawingCase> cases = {
      {"line", kBlack,
       [](Database& db) { AddLine(db, 10.5, 50.5, 90.5, 50.5, Color::from_index(1)); },
       {{50, 49, kRed}, {10, 49, kRed}, {90, 49, kRed}, {50, 48, kBlack}, {50, 50, kBlack}, {5, 49, kBlack}, {95, 49, kBlack}}},
      {"arc counter-clockwise from 0 to 90 degrees", kBlack,
       [](Database& db) {
         auto a = std::make_unique<kit::Arc>();
         a->center = {50.5, 50.5, 0};
         a->radius = 30;
         a->start_angle = 0;
         a->end_angle = kit::kPi / 2;
         a->color = Color::from_index(3);
         db.add_entity(std::move(a));
       },
       // 45 degrees is on it; 225 degrees and 135 degrees are not.
       {{71, 28, kGreen, true}, {80, 49, kGreen, true}, {50, 19, kGreen, true}, {29, 70, kBlack}, {29, 28, kBlack}, {50, 49, kBlack}}},
      {"polyline with a bulge of 1 (a half circle below the chord)", kBlack,
       [](Database& db) { AddPolyline(db, {{20.5, 50.5, 1.0}, {80.5, 50.5}}, Color::from_index(1)); },
       {{50, 79, kRed, true}, {20, 49, kRed}, {80, 49, kRed, true}, {29, 70, kRed, true}, {50, 20, kBlack}, {50, 49, kBlack}}},
      {"polyline with a bulge of -0.5 (above the chord)", kBlack,
       [](Database& db) { AddPolyline(db, {{20.5, 50.5, -0.5}, {80.5, 50.5}}, Color::from_index(3)); },
       // Sagitta 0.5 x 30 = 15 units above the midpoint.
       {{50, 34, kGreen, true}, {50, 64, kBlack}, {50, 49, kBlack}}},
      {"closed polyline", kBlack,
       [](Database& db) { AddPolyline(db, {{20.5, 20.5}, {80.5, 20.5}, {80.5, 80.5}}, Color::from_index(5), 0, true); },
       {{50, 79, kBlue}, {80, 50, kBlue}, {50, 49, kBlue, true}, {30, 30, kBlack}}},
      {"polyline of constant width 10", kBlack,
       [](Database& db) { AddPolyline(db, {{20, 50}, {80, 50}}, Color::from_index(2), 10); },
       {{50, 46, kYellow}, {50, 53, kYellow}, {50, 50, kYellow}, {50, 43, kBlack}, {50, 57, kBlack}}},
      {"closed polyline of width 6: the closing side and full corners", kBlack,
       [](Database& db) { AddPolyline(db, {{20, 20}, {80, 20}, {80, 80}, {20, 80}}, Color::from_index(2), 6, true); },
       // The corners' outer points lie at 17 and 83 units.
       {{18, 81, kYellow}, {81, 18, kYellow}, {18, 18, kYellow}, {81, 81, kYellow}, {20, 50, kYellow},
        {50, 20, kYellow}, {50, 50, kBlack}, {15, 84, kBlack}, {84, 15, kBlack}}},
      {"polyline widening from 0 to 20", kBlack,
       [](Database& db) {
         kit::Polyline::Vertex a{20, 50};
         a.start_width = 0;
         a.end_width = 20;
         AddPolyline(db, {a, {80, 50}}, Color::from_index(2));
       },
       // At x = 75 the band is 18.3 wide, at x = 25 only 1.7.
       {{75, 42, kYellow}, {75, 58, kYellow}, {25, 42, kBlack}, {25, 58, kBlack}, {25, 50, kYellow, true}}},
      {"solid hatch with a hole", kBlack,
       [](Database& db) {
         auto h = std::make_unique<kit::Hatch>();
         h->loops = {Square(20, 20, 80, 80), Square(40, 40, 60, 60)};
         h->color = Color::from_index(1);
         db.add_entity(std::move(h));
       },
       {{30, 70, kRed}, {70, 30, kRed}, {50, 50, kBlack}, {10, 10, kBlack}, {90, 50, kBlack}}},
      {"solid hatch bounded by a half circle and its diameter", kBlack,
       [](Database& db) {
         auto h = std::make_unique<kit::Hatch>();
         kit::Hatch::Loop loop;
         kit::Hatch::Edge arc;
         arc.kind = kit::Hatch::Edge::Kind::Arc;
         arc.center = {50, 50};
         arc.radius = 30;
         arc.start_angle = 0;
         arc.end_angle = kit::kPi;
         loop.edges = {arc, LineEdge(20, 50, 80, 50)};
         h->loops = {loop};
         h->color = Color::from_index(3);
         db.add_entity(std::move(h));
       },
       // The upper half (drawing y above 50) is filled.
       {{50, 30, kGreen}, {30, 45, kGreen}, {50, 60, kBlack}, {22, 25, kBlack}}},
      {"circle", kBlack,
       [](Database& db) {
         auto c = std::make_unique<kit::Arc>();
         c->center = {50, 50, 0};
         c->radius = 30;
         c->set_circle(true);
         c->color = Color::from_index(5);
         db.add_entity(std::move(c));
       },
       {{80, 50, kBlue, true}, {50, 20, kBlue, true}, {20, 50, kBlue, true}, {50, 80, kBlue, true}, {50, 50, kBlack}}},
      {"solid hatches bounded by polylines with bulges, counter-clockwise and clockwise", kBlack,
       [](Database& db) {
         for (double bulge : {1.0, -1.0}) {
           auto h = std::make_unique<kit::Hatch>();
           kit::Hatch::Loop loop;
           loop.flags = 3;
           loop.vertices = {{{20, 50}, bulge}, {{80, 50}, 0}};
           h->loops = {loop};
           h->color = Color::from_index(bulge > 0 ? 3 : 1);
           db.add_entity(std::move(h));
         }
       },
       // The counter-clockwise half runs below its chord (drawing y under 50), the clockwise one above.
       {{50, 70, kGreen}, {30, 55, kGreen}, {50, 30, kRed}, {30, 45, kRed}, {22, 78, kBlack}, {22, 22, kBlack}}},
      {"nested blocks: rotated and scaled, by-block colour handed down two levels", kBlack,
       [](Database& db) {
         // Inner block: a line from (0, 0) to (10, 0), by block, on layer 0.
         const Handle inner = db.add_block("Inner");
         AddLine(db, 0, 0, 10, 0, Color::by_block(), inner);
         // Outer block: the inner one turned by 90 degrees at (5, 0), and a red line of its own.
         const Handle outer = db.add_block("Outer");
         Insert(db, inner, 5, 0, Color::by_block(), kit::kPi / 2, 1, outer);
         AddLine(db, 0, -5, 0, -10, Color::from_index(1), outer);
         // In model space: the outer block at (50, 50), twice as large, blue.
         Insert(db, outer, 50.25, 50.25, Color::from_index(5), 0, 2);
       },
       // The inner line runs from (60, 50) up to (60, 70); the red line from (50, 40) down to (50, 30).
       {{60, 40, kBlue}, {60, 31, kBlue}, {60, 55, kBlack}, {50, 60, kRed}, {50, 69, kRed}, {50, 55, kBlack},
        {50, 75, kBlack}}},
      {"block with a base point", kBlack,
       [](Database& db) {
         const Handle b = db.add_block("Based", {10, 10, 0});
         AddLine(db, 10, 10, 30, 10, Color::from_index(3), b);
         Insert(db, b, 40.5, 60.5, Color::by_layer());
       },
       {{40, 39, kGreen}, {59, 39, kGreen}, {70, 39, kBlack}, {20, 89, kBlack}}},
      {"colour by layer, by block at the top level, true colour", kBlack,
       [](Database& db) {
         const Handle yellow = db.add_layer("Yellow", Color::from_index(2));
         const Handle truelayer = db.add_layer("Teal", Color::from_rgb(0x12, 0x80, 0x80));
         AddLine(db, 10.5, 80.5, 90.5, 80.5, Color::by_layer(), 0, yellow);
         AddLine(db, 10.5, 60.5, 90.5, 60.5, Color::by_block());
         AddLine(db, 10.5, 40.5, 90.5, 40.5, Color::from_rgb(0x12, 0x34, 0x56));
         AddLine(db, 10.5, 20.5, 90.5, 20.5, Color::by_layer(), 0, truelayer);
       },
       {{50, 19, kYellow}, {50, 39, kWhite}, {50, 59, 0x123456}, {50, 79, 0x128080}}},
      {"layers off and frozen; a block on an off layer keeps what lies on other layers", kBlack,
       [](Database& db) {
         const Handle off = db.add_layer("Off", Color::from_index(1));
         db.at<kit::LayerRecord>(off).off = true;
         const Handle frozen = db.add_layer("Frozen", Color::from_index(1));
         db.at<kit::LayerRecord>(frozen).flags |= 1;
         const Handle shown = db.add_layer("Shown", Color::from_index(3));
         AddLine(db, 10.5, 90.5, 90.5, 90.5, Color::from_index(2), 0, off);
         AddLine(db, 10.5, 80.5, 90.5, 80.5, Color::from_index(2), 0, frozen);
         const Handle b = db.add_block("Mixed");
         AddLine(db, 0, 0, 80, 0, Color::by_layer(), b, db.standard().layer0);  // takes the off layer
         AddLine(db, 0, -20, 80, -20, Color::by_layer(), b, shown);
         Insert(db, b, 10.5, 60.5, Color::by_layer(), 0, 1, 0, off);
         // The same block on the frozen layer shows nothing at all.
         Insert(db, b, 10.5, 30.5, Color::by_layer(), 0, 1, 0, frozen);
       },
       {{50, 9, kBlack}, {50, 19, kBlack}, {50, 39, kBlack}, {50, 59, kGreen}, {50, 69, kBlack}, {50, 89, kBlack}}},
      {"index 7 on a dark background is white", kBlack,
       [](Database& db) { AddLine(db, 10.5, 50.5, 90.5, 50.5, Color::from_index(7)); },
       {{50, 49, kWhite}, {50, 40, kBlack}}},
      {"index 7 on a light background is black", 0xF0F0F0,
       [](Database& db) { AddLine(db, 10.5, 50.5, 90.5, 50.5, Color::from_index(7)); },
       {{50, 49, kBlack}, {50, 40, 0xF0F0F0}}},
      {"by block at the top level on a light background is black", 0x808080,
       [](Database& db) { AddLine(db, 10.5, 50.5, 90.5, 50.5, Color::by_block()); },
       {{50, 49, kBlack}, {50, 40, 0x808080}}},
  };
  return cases;
}

bool HasNear(const kit::gs::ImageCanvas& img, const Probe& p) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (img.pixel(p.x + dx, p.y + dy) == p.rgb) return true;
  return false;
}

std::string FileName(const char* name) {
  std::string s = "gs-";
  for (const char* c = name; *c && s.size() < 40; ++c) s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  return s + ".png";
}

void Render(Database& db, std::uint32_t background, kit::gs::ImageCanvas& img) {
  kit::gs::Device device(db);
  device.set_output_size(img.width(), img.height());
  device.set_background(background);
  device.set_palette(kit::gs::palette_for_background(background));
  device.view(0).set_field({50, 50}, 100, 100);
  device.update(img);
}

TEST(GraphicsDevice, DrawsEachCaseWithTheExpectedPixels) {
  for (const DrawingCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Database db;
    c.build(db);
    kit::gs::ImageCanvas img(100, 100);
    Render(db, c.background, img);
    bool all_found = true;
    for (const Probe& p : c.probes) {
      const bool found = p.near ? HasNear(img, p) : img.pixel(p.x, p.y) == p.rgb;
      all_found = all_found && found;
      if (p.near)
        EXPECT_TRUE(found) << "near (" << p.x << ", " << p.y << ") no pixel of " << Hex(p.rgb);
      else
        EXPECT_EQ(Hex(img.pixel(p.x, p.y)), Hex(p.rgb)) << "at (" << p.x << ", " << p.y << ")";
    }
    // The picture of a failing case, to look at; passing cases leave nothing behind.
    if (!all_found) {
      const std::string path = ::testing::TempDir() + FileName(c.name);
      img.write_png(path);
      std::fprintf(stderr, "the picture of \"%s\": %s\n", c.name, path.c_str());
    }
  }
}

TEST(GraphicsDevice, PalettesFollowTheBackground) {
  struct Row {
    std::uint32_t background;
    bool light;
  };
  for (Row r : {Row{0x000000, false}, Row{0x000001, false}, Row{0x7F7F7F, false}, Row{0x800000, true},
                Row{0x008000, true}, Row{0x000080, true}, Row{0xFFFFFF, true}}) {
    EXPECT_EQ(kit::gs::is_light_background(r.background), r.light) << Hex(r.background);
    const auto& p = kit::gs::palette_for_background(r.background);
    EXPECT_EQ(p[7], r.light ? kBlack : kWhite) << Hex(r.background);
    EXPECT_EQ(p[0], r.light ? kWhite : kBlack) << Hex(r.background);
    EXPECT_EQ(p[1], kRed);
    EXPECT_EQ(p[250], kit::color_palette()[250]);
  }
}

TEST(GraphicsDevice, ZoomExtentsFitsTheDrawingWithTheMargin) {
  Database db;
  AddLine(db, 0, 0, 100, 50, Color::from_index(1));
  kit::gs::Device device(db);
  device.set_output_size(204, 204);
  ASSERT_TRUE(device.zoom_extents());
  const kit::gs::View& v = device.view(0);
  EXPECT_DOUBLE_EQ(v.field_width(), 102);
  EXPECT_DOUBLE_EQ(v.field_height(), 51);
  EXPECT_DOUBLE_EQ(v.scale(), 2);
  const kit::gs::DevicePoint lo = v.to_device(0, 0), hi = v.to_device(100, 50);
  EXPECT_DOUBLE_EQ(lo.x, 2);
  EXPECT_DOUBLE_EQ(hi.x, 202);
  EXPECT_DOUBLE_EQ(lo.y, 102 + 50);
  EXPECT_DOUBLE_EQ(hi.y, 102 - 50);
  // Back and forth between drawing and device coordinates.
  const kit::Point2 w = v.to_world({37.25, 11.5});
  const kit::gs::DevicePoint d = v.to_device(w.x, w.y);
  EXPECT_NEAR(d.x, 37.25, 1e-9);
  EXPECT_NEAR(d.y, 11.5, 1e-9);

  // Zoom before the output size is known still fits once it is (the field is kept).
  kit::gs::Device late(db);
  ASSERT_TRUE(late.zoom_extents());
  late.set_output_size(408, 100);
  EXPECT_DOUBLE_EQ(late.view(0).scale(), 100 / 51.0);
}

TEST(GraphicsDevice, ExtentsTakeBulgesBlocksAndLeaveFrozenLayersOut) {
  Database db;
  AddPolyline(db, {{0, 0, 1.0}, {10, 0}}, Color::from_index(1));  // half circle down to y = -5
  const Handle b = db.add_block("B");
  AddLine(db, 0, 0, 10, 0, Color::from_index(1), b);
  Insert(db, b, 100, 100, Color::by_layer(), kit::kPi / 2, 2);  // (100, 100) to (100, 120)
  const Handle frozen = db.add_layer("Frozen", Color::from_index(1));
  db.at<kit::LayerRecord>(frozen).flags |= 1;
  AddLine(db, -500, -500, -400, -400, Color::from_index(1), 0, frozen);
  kit::gs::Device device(db);
  const kit::Extents e = device.extents();
  EXPECT_NEAR(e.min.x, 0, 1e-9);
  EXPECT_NEAR(e.min.y, -5, 1e-9);
  EXPECT_NEAR(e.max.x, 100, 1e-9);
  EXPECT_NEAR(e.max.y, 120, 1e-9);
}

TEST(GraphicsDevice, AnEmptyDrawingZoomsToItsLimits) {
  Database db;
  kit::gs::Device device(db);
  device.set_output_size(120, 90);
  ASSERT_TRUE(device.zoom_extents(0, 1.0));
  EXPECT_DOUBLE_EQ(device.view(0).center().x, 6);
  EXPECT_DOUBLE_EQ(device.view(0).center().y, 4.5);
  EXPECT_DOUBLE_EQ(device.view(0).scale(), 10);
}

TEST(GraphicsDevice, WhatLiesOutsideTheViewIsNotDrawn) {
  Database db;
  for (int i = 0; i < 10; ++i) AddLine(db, i * 100.0 + 20, 0, i * 100.0 + 70, 50, Color::from_index(1));
  kit::gs::Device device(db);
  device.set_output_size(100, 100);
  device.view(0).set_field({50, 50}, 100, 100);
  kit::gs::ImageCanvas img(100, 100);
  device.update(img);
  EXPECT_EQ(device.last_stats().entities_drawn, 1u);
  EXPECT_EQ(device.last_stats().entities_culled, 9u);
  // A line crossing the view with both ends far outside is still drawn, clipped.
  Database far;
  AddLine(far, -1e9, 50.5, 1e9, 50.5, Color::from_index(1));
  kit::gs::Device d2(far);
  d2.set_output_size(100, 100);
  d2.view(0).set_field({50, 50}, 100, 100);
  d2.update(img);
  EXPECT_EQ(img.pixel(0, 49), kRed);
  EXPECT_EQ(img.pixel(99, 49), kRed);
  EXPECT_EQ(img.count(kRed), 100);
}

TEST(GraphicsDevice, ABlockThatInsertsItselfEnds) {
  Database db;
  const Handle b = db.add_block("Loop");
  AddLine(db, 0, 0, 10, 0, Color::from_index(1), b);
  Insert(db, b, 1, 1, Color::by_layer(), 0, 1, b);
  Insert(db, b, 50, 50, Color::by_layer());
  kit::gs::Device device(db);
  device.set_output_size(100, 100);
  device.view(0).set_field({50, 50}, 100, 100);
  kit::gs::ImageCanvas img(100, 100);
  device.update(img);
  EXPECT_EQ(img.pixel(55, 50), kRed);
  EXPECT_NO_THROW(device.extents());
}

// Counts what the device hands a canvas, and passes it on to an image.
struct CountingCanvas : kit::gs::Canvas {
  explicit CountingCanvas(kit::gs::ImageCanvas& image) : image(image) {}
  void clear(std::uint32_t rgb) override { image.clear(rgb); }
  void polyline(const kit::gs::DevicePoint* p, std::size_t n, std::uint32_t rgb) override {
    ++primitives;
    image.polyline(p, n, rgb);
  }
  void fill(const kit::gs::DevicePoint* p, const std::size_t* sizes, std::size_t loops, std::uint32_t rgb) override {
    ++primitives;
    image.fill(p, sizes, loops, rgb);
  }
  kit::gs::ImageCanvas& image;
  std::size_t primitives = 0;
};

// Blocks 0 to 12: block 12 is a unit square, each other block places the next one ten times in a
// row, `step` apart and `scale` times as large; returns block 0.
Handle AddTwelveLevels(Database& db, double step, double scale) {
  Handle next = db.add_block("Level12");
  auto square = std::make_unique<kit::Polyline>();
  square->vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  square->set_closed(true);
  square->color = Color::by_block();
  db.add_entity(std::move(square), next);
  for (int level = 11; level >= 0; --level) {
    const Handle block = db.add_block("Level" + std::to_string(level));
    for (int i = 0; i < 10; ++i) Insert(db, next, i * step, 0, Color::by_block(), 0, scale, block);
    next = block;
  }
  return next;
}

TEST(GraphicsDevice, BlocksNestedTwelveLevelsDeepDrawWithBoundedWork) {
  // Each block places the next side by side at a tenth of its size, so block 0 holds 10^12
  // squares in a row one unit long; model space places it at (0, 50), 100 times as large, in red.
  Database db;
  Insert(db, AddTwelveLevels(db, 0.1, 0.1), 0, 50, Color::from_index(1), 0, 100);
  struct View {
    const char* name;
    kit::Point2 centre;
    double size;
  };
  // The whole row at one pixel a unit, and a view 100,000 times closer somewhere inside it.
  for (const View& v : {View{"whole", {50, 50}, 100}, View{"close", {37.0123, 50}, 0.001}}) {
    SCOPED_TRACE(v.name);
    kit::gs::Device device(db);
    device.set_output_size(100, 100);
    device.view(0).set_field(v.centre, v.size, v.size);
    kit::gs::ImageCanvas img(100, 100);
    CountingCanvas counting(img);
    device.update(counting);
    // Pieces smaller than a pixel are dots: a few thousand things drawn at most, not 10^12.
    EXPECT_GT(device.last_stats().references_as_dots, 0u);
    EXPECT_LT(counting.primitives, 3000u);
    // The row is there from edge to edge (its top edge at drawing y = 50, pixel row 49 or 50).
    for (int x = v.size > 1 ? 1 : 0; x < (v.size > 1 ? 99 : 100); ++x)
      EXPECT_TRUE(img.pixel(x, 49) == kRed || img.pixel(x, 50) == kRed) << "column " << x;
    EXPECT_EQ(img.pixel(50, 40), kBlack);
  }
  // Its extents, worked out a block at a time.
  kit::gs::Device device(db);
  const kit::Extents e = device.extents();
  EXPECT_NEAR(e.min.x, 0, 1e-9);
  EXPECT_NEAR(e.max.x, 100, 1e-9);
  EXPECT_NEAR(e.min.y, 50, 1e-9);
  EXPECT_NEAR(e.max.y, 50, 1e-6);
}

TEST(GraphicsDevice, CopiesOfCopiesAtAReadableSizeStopAtTheWorkLimit) {
  // Each block places the next ten times one unit apart at full size, so that 10^12 squares
  // overlap along a row 109 units long.
  Database db;
  Insert(db, AddTwelveLevels(db, 1, 1), 0.25, 50.25, Color::from_index(1), 0, 1);
  kit::gs::Device device(db);
  device.set_output_size(120, 100);
  device.view(0).set_field({60, 50}, 120, 100);
  constexpr std::size_t kLimit = 20000;
  device.set_work_limit(kLimit);
  kit::gs::ImageCanvas img(120, 100);
  CountingCanvas counting(img);
  device.update(counting);
  // The limit's worth of squares, then each reference still open on the way down as its box.
  EXPECT_GT(device.last_stats().references_outlined, 0u);
  EXPECT_LT(counting.primitives, kLimit + 12 * 10);
  // The row is there from end to end: the square's top and bottom edges, rows 48 and 49.
  for (int x = 1; x < 109; ++x) {
    EXPECT_EQ(img.pixel(x, 49), kRed) << "column " << x;
    EXPECT_EQ(img.pixel(x, 48), kRed) << "column " << x;
  }
  EXPECT_EQ(img.pixel(50, 40), kBlack);
  EXPECT_EQ(img.pixel(115, 49), kBlack);
}

TEST(GraphicsDevice, NestedBlocksAtAReadableSizeDrawEveryEntity) {
  // A leaf of two lines, four times in a row in "Row", four rows in "Grid", four grids in model
  // space: 4 x 4 x 4 leaves, 128 lines.
  Database db;
  const Handle leaf = db.add_block("Leaf");
  AddLine(db, 0, 0, 4, 0, Color::by_block(), leaf);
  AddLine(db, 0, 0, 0, 4, Color::by_block(), leaf);
  const Handle row = db.add_block("Row");
  for (int i = 0; i < 4; ++i) Insert(db, leaf, i * 5.0, 0, Color::by_block(), 0, 1, row);
  const Handle grid = db.add_block("Grid");
  for (int j = 0; j < 4; ++j) Insert(db, row, 0, j * 5.0, Color::by_block(), 0, 1, grid);
  for (kit::Point2 at : {kit::Point2{0, 0}, kit::Point2{40, 0}, kit::Point2{0, 40}, kit::Point2{40, 40}})
    Insert(db, grid, at.x, at.y, Color::from_index(3));
  kit::gs::Device device(db);
  const kit::Extents e = device.extents();
  EXPECT_NEAR(e.min.x, 0, 1e-9);
  EXPECT_NEAR(e.min.y, 0, 1e-9);
  EXPECT_NEAR(e.max.x, 59, 1e-9);
  EXPECT_NEAR(e.max.y, 59, 1e-9);
  struct View {
    const char* name;
    kit::Point2 centre;
    double size;
    std::size_t drawn, culled;
  };
  // All of it; then the grid at the origin alone, the three others left out whole.
  for (const View& v : {View{"all", {29.5, 29.5}, 62, 128, 0}, View{"one grid", {9.5, 9.5}, 22, 32, 3}}) {
    SCOPED_TRACE(v.name);
    device.set_output_size(100, 100);
    device.view(0).set_field(v.centre, v.size, v.size);
    kit::gs::ImageCanvas img(100, 100);
    CountingCanvas counting(img);
    device.update(counting);
    EXPECT_EQ(device.last_stats().entities_drawn, v.drawn);
    EXPECT_EQ(counting.primitives, v.drawn);
    EXPECT_EQ(device.last_stats().entities_culled, v.culled);
    EXPECT_EQ(device.last_stats().references_as_dots, 0u);
  }
}

TEST(GraphicsDevice, APaperLayoutShowsItsOwnSpace) {
  Database db;
  AddLine(db, 10.5, 50.5, 90.5, 50.5, Color::from_index(1));                       // model space
  AddLine(db, 50.5, 10.5, 50.5, 90.5, Color::from_index(3), db.paper_space());  // Layout1
  db.set_current_layout("Layout1");
  kit::gs::Device device(db);
  EXPECT_TRUE(device.paper());
  kit::gs::ImageCanvas img(100, 100);
  device.set_output_size(100, 100);
  device.view(0).set_field({50, 50}, 100, 100);
  device.update(img);
  EXPECT_EQ(img.pixel(50, 30), kGreen);
  EXPECT_EQ(img.pixel(30, 49), kBlack);
}

TEST(ImageCanvas, RefusesSizesItCannotMake) {
  EXPECT_THROW(kit::gs::ImageCanvas(0, 10), kit::Error);
  EXPECT_THROW(kit::gs::ImageCanvas(10, -1), kit::Error);
  EXPECT_THROW(kit::gs::ImageCanvas(40000, 10), kit::Error);
}

TEST(ImageCanvas, FillsFarOutsideTheImageStillCoverIt) {
  kit::gs::ImageCanvas img(50, 40);
  const kit::gs::DevicePoint huge[4] = {{-1e12, -1e12}, {1e12, -1e12}, {1e12, 1e12}, {-1e12, 1e12}};
  const std::size_t four = 4;
  img.fill(huge, &four, 1, 0x336699);
  EXPECT_EQ(img.count(0x336699), 50 * 40);
}

}  // namespace
