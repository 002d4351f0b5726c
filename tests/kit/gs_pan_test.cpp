// Moving the last picture instead of drawing it again: after pans by whole pixels, a device that
// moves its canvas's pixels and draws only the strips that come into view gives, pixel for pixel,
// the picture a whole update gives at the same view. A table of drawings (lines, plain and wide
// polylines with bulges, arcs and circles, hatches, block references, a colour conversion's many
// small polylines, entities reaching far out of the view) times pans (by one pixel, by (12, -7),
// by more than the output, after a zoom, several in a row); and the cases where the picture must
// be drawn whole. Below, the image canvas's lines cut to a clip set the pixels of the whole line
// inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/gs/device.h"
#include "kit/gs/image_canvas.h"
#include "kit/gs/pixel_lines.h"
#include "tests/kit/bresenham.h"

namespace {

using kit::Color;
using kit::Database;
using kit::Handle;
using kit::gs::DevicePoint;

struct Lcg {
  std::uint64_t state;
  double unit() {
    // Advances the 64-bit state, which wraps modulo 2^64 as unsigned arithmetic does, then keeps
    // its top 53 bits and divides by 2^53. The result lies in [0, 1), and a double holds it
    // exactly. The fixed seeds passed below make every drawing and every failure the same on each
    // run.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  // Maps unit() onto [lo, hi). For example, in(-40, 240) with unit() at 0.5 gives 100.
  double in(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// An image canvas that counts the moves of its pixels the device asked for.
class CountingCanvas : public kit::gs::ImageCanvas {
 public:
  using ImageCanvas::ImageCanvas;
  // Counts each call before the base class runs, so a scroll the base refuses still counts. The
  // tests compare the count before and after an update to learn whether the device asked to move
  // the picture.
  bool scroll(int dx, int dy) override {
    ++scrolls;
    return ImageCanvas::scroll(dx, dy);
  }
  int scrolls = 0;
};

// Builds a line in the z = 0 plane and hands it to the database. The block-reference case passes a
// block handle so the line goes into that block's definition; other callers use the default.
void AddLine(Database& db, double x0, double y0, double x1, double y1, Color c, Handle block = 0) {
  auto l = std::make_unique<kit::Line>();
  l->start = {x0, y0, 0};
  l->end = {x1, y1, 0};
  l->color = c;
  db.add_entity(std::move(l), block);
}

// The layer is set only when nonzero, so passing 0 leaves the layer a new Polyline starts with.
void AddPolyline(Database& db, std::vector<kit::Polyline::Vertex> v, Color c, double width = 0, bool closed = false,
                 Handle layer = 0) {
  auto p = std::make_unique<kit::Polyline>();
  p->vertices = std::move(v);
  p->color = c;
  p->set_constant_width(width);
  p->set_closed(closed);
  if (layer) p->layer = layer;
  db.add_entity(std::move(p));
}

// unit() times 250 truncates to 0..249, and adding 1 gives indexed colours 1..250. For example,
// unit() at 0.999 gives index 250.
Color Some(Lcg& rng) { return Color::from_index(1 + static_cast<int>(rng.unit() * 250)); }

// Drawings over about (0, 0)-(200, 150), most reaching beyond the view of the cases below.
struct DrawingCase {
  const char* name;
  // Fills an empty database once per drawing, and every pan case of that drawing shares the
  // result.
  std::function<void(Database&)> build;
  bool movable = true;  // whether pans can move the picture, rather than draw it whole
};

const std::vector<DrawingCase>& Drawings() {
  // A function-local static, built on the first call and reused by later ones.
  static const std::vector<DrawingCase> cases = {
      {"lines of every length and direction, some far out of the view",
       [](Database& db) {
         Lcg rng{1};
         for (int i = 0; i < 400; ++i) {
           const double x = rng.in(-40, 240), y = rng.in(-40, 190);
           // The tests run in order, so i = 9 takes the 3000 reach before the divide-by-3 test is
           // reached. For example, i = 0 reaches 3000, i = 3 reaches 80 and i = 4 reaches 6.
           const double reach = i % 9 == 0 ? 3000 : i % 3 == 0 ? 80 : 6;
           AddLine(db, x, y, x + rng.in(-reach, reach), y + rng.in(-reach, reach), Some(rng));
         }
         // Along pixel borders, straight across and on the diagonal.
         AddLine(db, -500, 50, 700, 50, Color::from_index(2));
         AddLine(db, 75, -500, 75, 600, Color::from_index(3));
         // A 45-degree line through the whole view, crossing pixel corners, so rounding at the
         // pixel corners decides which pixels it sets.
         AddLine(db, -300, -300, 500, 500, Color::from_index(4));
       }},
      {"plain polylines, open and closed",
       [](Database& db) {
         Lcg rng{2};
         for (int i = 0; i < 150; ++i) {
           std::vector<kit::Polyline::Vertex> v;
           double x = rng.in(-30, 230), y = rng.in(-30, 180);
           // From 2 to 13 vertices, since unit() * 12 truncates to 0..11.
           const int n = 2 + static_cast<int>(rng.unit() * 12);
           for (int k = 0; k < n; ++k) {
             v.push_back({x, y});
             x += rng.in(-25, 25);
             y += rng.in(-25, 25);
           }
           // Even-numbered polylines are closed and odd-numbered ones open.
           AddPolyline(db, v, Some(rng), 0, i % 2 == 0);
         }
       }},
      {"polylines with widths and bulges",
       [](Database& db) {
         Lcg rng{3};
         for (int i = 0; i < 60; ++i) {
           std::vector<kit::Polyline::Vertex> v;
           double x = rng.in(-20, 220), y = rng.in(-20, 170);
           const int n = 2 + static_cast<int>(rng.unit() * 5);
           for (int k = 0; k < n; ++k) {
             // Every third polyline gets a bulge in [-1, 1) at each vertex.
             kit::Polyline::Vertex p{x, y, i % 3 == 0 ? rng.in(-1, 1) : 0.0};
             // Only i % 4 == 1 gets per-vertex widths, and only i % 4 == 0 gets a constant width
             // below. No polyline has both.
             if (i % 4 == 1) p.start_width = rng.in(0, 9), p.end_width = rng.in(0, 9);
             v.push_back(p);
             x += rng.in(-40, 40);
             y += rng.in(-40, 40);
           }
           // The constant width runs from 1 to 12 for every fourth polyline, and every fifth
           // polyline is closed.
           AddPolyline(db, v, Some(rng), i % 4 == 0 ? rng.in(1, 12) : 0, i % 5 == 0);
         }
       }},
      {"arcs and circles",
       [](Database& db) {
         Lcg rng{4};
         for (int i = 0; i < 80; ++i) {
           auto a = std::make_unique<kit::Arc>();
           a->center = {rng.in(-50, 250), rng.in(-50, 200), 0};
           // Every seventh arc has a radius of 100 to 400 and reaches far past the view. The
           // smallest, at 0.2 units, is about 0.21 pixel at the first view's 1.0733 pixels a unit.
           a->radius = i % 7 == 0 ? rng.in(100, 400) : rng.in(0.2, 40);
           // Odd-numbered arcs run from 0 to just under 2π, nearly full circles. Even-numbered
           // arcs take random angles in [0, 6), so the end may come before the start.
           a->start_angle = i % 2 ? 0 : rng.in(0, 6);
           a->end_angle = i % 2 ? 2 * kit::kPi - 1e-9 : rng.in(0, 6);
           a->color = Some(rng);
           db.add_entity(std::move(a));
         }
       }},
      {"hatches, with holes, arc edges, reaching out of the view",
       [](Database& db) {
         Lcg rng{5};
         // Sets only the two end points and leaves the edge's kind at its default.
         auto edge = [](double x0, double y0, double x1, double y1) {
           kit::Hatch::Edge e;
           e.start = {x0, y0};
           e.end = {x1, y1};
           return e;
         };
         // Four edges around a rectangle, in order. The callers pass heights from 0.3 to 1.5 times
         // the width, so the shape is not always square.
         auto square = [&](double x0, double y0, double x1, double y1) {
           kit::Hatch::Loop l;
           l.edges = {edge(x0, y0, x1, y0), edge(x1, y0, x1, y1), edge(x1, y1, x0, y1), edge(x0, y1, x0, y0)};
           return l;
         };
         for (int i = 0; i < 40; ++i) {
           auto h = std::make_unique<kit::Hatch>();
           // Every fifth hatch can be up to 400 units wide, several times the view.
           const double x = rng.in(-60, 220), y = rng.in(-60, 170), w = rng.in(2, i % 5 == 0 ? 400 : 60);
           h->loops = {square(x, y, x + w, y + w * rng.in(0.3, 1.5))};
           // Every third hatch gets a smaller second loop, from a quarter to half of its width
           // across.
           if (i % 3 == 0) h->loops.push_back(square(x + w / 4, y + w / 8, x + w / 2, y + w / 3));
           // Every fourth hatch has all its loops replaced by a half disc: an arc from 0 to π
           // about (x, y), closed by an edge along its diameter. When i is a multiple of 12, the
           // hole added just above is dropped.
           if (i % 4 == 0) {
             kit::Hatch::Loop loop;
             kit::Hatch::Edge arc;
             arc.kind = kit::Hatch::Edge::Kind::Arc;
             arc.center = {x, y};
             arc.radius = w / 3;
             arc.start_angle = 0;
             arc.end_angle = kit::kPi;
             loop.edges = {arc, edge(x - w / 3, y, x + w / 3, y)};
             h->loops = {loop};
           }
           h->color = Some(rng);
           db.add_entity(std::move(h));
         }
         // Drawn after the hatches and across them, so the pixels where it crosses a fill depend
         // on drawing order.
         AddLine(db, -100, 20, 300, 140, Color::from_index(7));  // over the fills
       }},
      {"block references nested, turned and scaled",
       [](Database& db) {
         Lcg rng{6};
         // One line with a by-block colour and one with a fixed index. This way, references of
         // different colours show in the picture.
         const Handle inner = db.add_block("Inner");
         AddLine(db, 0, 0, 10, 0, Color::by_block(), inner);
         AddLine(db, 0, 0, 3, 7, Color::from_index(3), inner);
         // Five turned references to Inner, so each top-level reference below nests two levels
         // deep.
         const Handle outer = db.add_block("Outer");
         for (int i = 0; i < 5; ++i) {
           auto r = std::make_unique<kit::BlockReference>();
           r->block = inner;
           r->position = {i * 4.0, i * 2.5, 0};
           r->rotation = i * 0.7;
           r->color = Color::from_index(1 + i);
           db.add_entity(std::move(r), outer);
         }
         for (int i = 0; i < 60; ++i) {
           auto r = std::make_unique<kit::BlockReference>();
           r->block = outer;
           r->position = {rng.in(-40, 240), rng.in(-40, 190), 0};
           r->rotation = rng.in(0, 6);
           // Every tenth reference is scaled to 0.02. At the first view's scale, Inner's 10-unit
           // line then spans about 0.2 pixel.
           const double s = i % 10 == 0 ? 0.02 : rng.in(0.3, 3);
           r->scale = {s, s, 1};
           r->color = Some(rng);
           db.add_entity(std::move(r));
         }
       }},
      {"a colour conversion's small polylines, each on a layer of its colour",
       [](Database& db) {
         Lcg rng{7};
         std::vector<Handle> layers;
         // The channel products are cast to uint8_t, which wraps them modulo 256. For example, i =
         // 7 gives (259, 637, 91) → (3, 125, 91).
         for (int i = 0; i < 300; ++i)
           layers.push_back(db.add_layer("Layer" + std::to_string(i + 1),
                                         Color::from_rgb(static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91),
                                                         static_cast<std::uint8_t>(i * 13))));
         for (int i = 0; i < 6000; ++i) {
           // The product of two uniforms leans toward 0, so radii gather near 0.2 and stay below
           // 2.7 units.
           const double cx = rng.in(-10, 210), cy = rng.in(-10, 160), r = 0.2 + 2.5 * rng.unit() * rng.unit();
           std::vector<kit::Polyline::Vertex> v;
           for (int k = 0; k < 5; ++k) {
             // Five angles, each pushed forward by up to 0.3 of a fifth turn. The pentagons are
             // irregular but keep their vertex order.
             const double a = 2 * kit::kPi * (k + 0.3 * rng.unit()) / 5;
             v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
           }
           // unit() * 300 truncates to an index 0..299. With a by-layer colour, each polyline's
           // colour comes from its layer.
           AddPolyline(db, v, Color::by_layer(), 0, true, layers[static_cast<std::size_t>(rng.unit() * layers.size())]);
         }
       }},
      {"lines from pixel corner to pixel corner of the first view, where rounding decides the pixel",
       [](Database& db) {
         // The first view of the cases below: centre (100.3, 74.9), 1.0733 pixels a unit.
         const double s = std::min(161 / 150.0, 119 / 110.0);
         // Inverts the first view's mapping. Pixel x 80.5, half of 161, is the centre at world x
         // 100.3. For example, px 0 gives 100.3 − 80.5/1.0733 ≈ 25.3.
         auto wx = [&](double px) { return 100.3 + (px - 80.5) / s; };
         // Subtracts, so world y falls as the pixel row grows. Pixel y 59.5 is half of 119. For
         // example, py 0 gives 74.9 + 59.5/1.0733 ≈ 130.3.
         auto wy = [&](double py) { return 74.9 - (py - 59.5) / s; };
         Lcg rng{8};
         for (int i = 0; i < 3000; ++i) {
           // The cast truncates toward zero, so start pixels run from −19 to 179 across and from
           // −19 to 139 down.
           const int x0 = static_cast<int>(rng.in(-20, 180)), y0 = static_cast<int>(rng.in(-20, 140));
           const int x1 = x0 + static_cast<int>(rng.in(-30, 30)), y1 = y0 + static_cast<int>(rng.in(-30, 30));
           AddLine(db, wx(x0), wy(y0), wx(x1), wy(y1), Some(rng));
         }
       }},
      {"a line reaching further than lines are counted exactly: drawn whole",
       [](Database& db) {
         AddLine(db, 20, 30, 180, 120, Color::from_index(1));
         // The far end is trillions of units out, beyond the reach this case's name gives for
         // exact counting. This case is marked not movable.
         AddLine(db, 50, 60, 4e12, 9e11, Color::from_index(2));
       },
       false},
      {"a fill reaching further than fills are handed on: drawn whole",
       [](Database& db) {
         auto h = std::make_unique<kit::Hatch>();
         kit::Hatch::Loop l;
         kit::Hatch::Edge a, b, c;
         a.start = {10, 10};
         // One corner of the triangle lies 3e6 units out. The case expects every pan of it to be
         // drawn whole.
         b.start = {3e6, 20};
         c.start = {40, 140};
         l.edges = {a, b, c};
         h->loops = {l};
         h->color = Color::from_index(5);
         db.add_entity(std::move(h));
       },
       false},
  };
  return cases;
}

// A step of navigation: a pan by whole pixels, or a zoom by `factor` about the centre.
struct Step {
  // A factor above zero marks a zoom, and dx and dy are then ignored. A factor of 0, the default,
  // marks a pan.
  int dx = 0, dy = 0;
  double factor = 0;
};

struct PanCase {
  const char* name;
  std::vector<Step> steps;
};

constexpr int kW = 161, kH = 119;  // odd, so the output's centre lies between pixels

const std::vector<PanCase>& Pans() {
  static const std::vector<PanCase> cases = {
      {"one pixel each way", {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}, {-1, 1}}},
      {"a drag step of (12, -7) and back", {{12, -7}, {-12, 7}}},
      {"several steps in a row", {{5, 3}, {-2, 9}, {7, -4}, {30, 0}, {0, -25}, {-17, -11}}},
      {"larger than the output", {{kW + 5, 0}, {0, -kH}, {-kW, kH + 3}, {3, 2}}},
      {"after zooms", {{0, 0, 2.7}, {6, -4}, {-9, 13}, {0, 0, 0.31}, {4, 4}, {-15, 2}}},
  };
  return cases;
}

// Compares over a's size, and each caller passes two canvases of the same size. A result of 0
// means the two pictures are pixel for pixel the same.
std::size_t Differ(const kit::gs::ImageCanvas& a, const kit::gs::ImageCanvas& b) {
  std::size_t n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

TEST(GraphicsDevicePan, MovedPicturesAreThePicturesDrawnWhole) {
  // Each drawing gets a fresh database. Each pan case then gets new devices and canvases, so pans
  // do not carry over between cases.
  for (const DrawingCase& drawing : Drawings()) {
    Database db;
    drawing.build(db);
    for (const PanCase& pan : Pans()) {
      SCOPED_TRACE(std::string(drawing.name) + " / " + pan.name);
      kit::gs::Device moving(db), whole(db);
      CountingCanvas moved(kW, kH);
      kit::gs::ImageCanvas drawn(kW, kH);
      moving.set_output_size(kW, kH);
      whole.set_output_size(kW, kH);
      // Only the moving device is given a field. The reference device copies the moving view at
      // each step before it draws.
      moving.view(0).set_field({100.3, 74.9}, 150, 110);
      // A whole draw first, so the canvas holds the picture that update_reusing can then move.
      moving.update(moved);
      int steps_moved = 0;
      for (std::size_t i = 0; i < pan.steps.size(); ++i) {
        const Step& s = pan.steps[i];
        if (s.factor > 0)
          moving.view(0).zoom(s.factor);
        else
          moving.view(0).pan_pixels(s.dx, s.dy);
        const int before = moved.scrolls;
        moving.update_reusing(moved);
        // The comparisons are strict. For example, dy = −119 fails |dy| < kH, so that pan is
        // expected to be drawn whole, and zoom steps never count as small.
        const bool small = std::abs(s.dx) < kW && std::abs(s.dy) < kH && s.factor == 0;
        steps_moved += moved.scrolls > before;
        // Pans within the output move the picture where it can be moved; the others draw it whole.
        EXPECT_EQ(moved.scrolls > before, small && drawing.movable) << "step " << i;
        // Copying the view makes the reference draw the same view from scratch on a plain canvas.
        whole.view(0) = moving.view(0);
        whole.update(drawn);
        // ASSERT ends the case at the first mismatch, since every later step builds on this
        // canvas.
        ASSERT_EQ(Differ(moved, drawn), 0u) << "step " << i;
      }
      // Keeps a movable drawing from passing only by drawing every step whole. Each pan case has
      // at least one small pan.
      EXPECT_TRUE(steps_moved > 0 || !drawing.movable);
    }
  }
}

TEST(GraphicsDevicePan, WhatChangedOtherThanThePlaceIsDrawnWhole) {
  Database db;
  const Handle red = db.add_layer("Red", Color::from_index(1));
  Lcg rng{9};
  for (int i = 0; i < 300; ++i) {
    const double x = rng.in(0, 200), y = rng.in(0, 150);
    // Odd-numbered polylines are on Red and use its colour through by_layer. The rest pass layer 0
    // to AddPolyline, which leaves the layer unset.
    AddPolyline(db, {{x, y}, {x + rng.in(-30, 30), y + rng.in(-30, 30)}}, Color::by_layer(), 0, false, i % 2 ? red : 0);
  }
  kit::gs::Device device(db), whole(db);
  CountingCanvas moved(kW, kH);
  kit::gs::ImageCanvas drawn(kW, kH);
  device.set_output_size(kW, kH);
  whole.set_output_size(kW, kH);
  device.zoom_extents();
  device.update(moved);
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  // Each change alters the picture, or the drawing's state, without being a whole-pixel pan.
  const std::vector<Change> changes = {
      {"a layer switched off", [&] { db.at<kit::LayerRecord>(red).off = true; }},
      {"a layer's colour", [&] { db.at<kit::LayerRecord>(red).color = Color::from_index(3); }},
      {"an entity added", [&] { AddLine(db, 10, 10, 150, 140, Color::from_index(2)); }},
      {"the background and its palette",
       [&] {
         // Both devices get the same background and palette, so the reference matches, and only
         // `device` has to notice the change.
         device.set_background(0xF0F0F0);
         device.set_palette(kit::gs::palette_for_background(0xF0F0F0));
         whole.set_background(0xF0F0F0);
         whole.set_palette(kit::gs::palette_for_background(0xF0F0F0));
       }},
      {"the view's centre moved by less than a pixel", [&] { device.view(0).pan(0.01, 0); }},
  };
  // Changes build on each other. Red is off from the first change on, so the later colour change
  // has no visible pixel, yet it must still force a whole draw.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // A pan alone moves the picture; with the change it is drawn whole.
    device.view(0).pan_pixels(3, -2);
    int before = moved.scrolls;
    device.update_reusing(moved);
    // Exactly one move for a small pan after a current picture.
    EXPECT_EQ(moved.scrolls, before + 1);
    c.make();
    device.view(0).pan_pixels(-4, 1);
    before = moved.scrolls;
    device.update_reusing(moved);
    // No move at all once something besides the place has changed.
    EXPECT_EQ(moved.scrolls, before);
    whole.view(0) = device.view(0);
    whole.update(drawn);
    ASSERT_EQ(Differ(moved, drawn), 0u);
  }
}

// An image canvas whose line drawing fails while `failing` is set, as a draw that runs out of
// memory half way does.
class FailingCanvas : public CountingCanvas {
 public:
  using CountingCanvas::CountingCanvas;
  // Throws before drawing, so the failing call adds nothing, though earlier calls in the same
  // update may already have set pixels.
  void polyline(const DevicePoint* points, std::size_t n, std::uint32_t rgb) override {
    fail();
    CountingCanvas::polyline(points, n, rgb);
  }
  void polylines(const DevicePoint* points, const std::size_t* sizes, std::size_t count, std::uint32_t rgb) override {
    fail();
    CountingCanvas::polylines(points, sizes, count, rgb);
  }
  void coloured_polylines(const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                          std::size_t count) override {
    fail();
    CountingCanvas::coloured_polylines(points, sizes, rgbs, count);
  }
  // Starts false, so the first whole draw in the test succeeds.
  bool failing = false;

 private:
  void fail() const {
    if (failing) throw std::runtime_error("the canvas failed");
  }
};

TEST(GraphicsDevicePan, APictureLeftHalfDrawnIsDrawnWholeAtTheNextPan) {
  Database db;
  Lcg rng{5};
  for (int i = 0; i < 200; ++i) {
    const double x = rng.in(0, 200), y = rng.in(0, 150);
    AddLine(db, x, y, x + rng.in(-40, 40), y + rng.in(-40, 40), Color::from_index(1 + i % 6));
  }
  // Lines across the whole drawing, so that every strip that comes into view has some.
  for (int i = 0; i <= 20; ++i) {
    AddLine(db, i * 10.0, -40, i * 10.0, 190, Color::from_index(7));
    AddLine(db, -40, i * 7.5, 240, i * 7.5, Color::from_index(7));
  }
  // The first round fails while drawing the strips after a move, and the second fails during a
  // whole draw.
  for (const bool moving_draw_fails : {true, false}) {
    SCOPED_TRACE(moving_draw_fails ? "a moved picture's strips fail" : "a whole picture fails");
    kit::gs::Device device(db), whole(db);
    FailingCanvas canvas(kW, kH);
    kit::gs::ImageCanvas drawn(kW, kH);
    device.set_output_size(kW, kH);
    whole.set_output_size(kW, kH);
    device.zoom_extents();
    device.view(0).zoom(2);  // the strips a pan brings into view hold lines
    device.update(canvas);
    device.view(0).pan_pixels(9, -5);
    // Set only after the first draw and the pan, so the throw comes from the next update.
    canvas.failing = true;
    if (moving_draw_fails)
      EXPECT_THROW(device.update_reusing(canvas), std::runtime_error);
    else
      EXPECT_THROW(device.update(canvas), std::runtime_error);
    // Cleared so the following update can finish and be compared.
    canvas.failing = false;
    // What the canvas shows is not the picture the device drew last: the next pan draws it whole.
    device.view(0).pan_pixels(4, 3);
    const int before = canvas.scrolls;
    device.update_reusing(canvas);
    // The canvas no longer matches the device's last picture, so no move is expected.
    EXPECT_EQ(canvas.scrolls, before);
    whole.view(0) = device.view(0);
    whole.update(drawn);
    ASSERT_EQ(Differ(canvas, drawn), 0u);
  }
}

TEST(GraphicsDevicePan, APanByWholePixelsMovesEveryPointByExactlyThatMany) {
  // Drawing points near and far, views of odd and even sizes at awkward scales: after any pans,
  // each point's position differs from where it was by the pans exactly, not to within rounding.
  Lcg rng{21};
  for (int v = 0; v < 20; ++v) {
    kit::gs::View view;
    // Outputs from 100 to 1599 pixels wide and 100 to 1199 high, odd and even alike.
    view.set_output_size(100 + static_cast<int>(rng.unit() * 1500), 100 + static_cast<int>(rng.unit() * 1100));
    // Field sizes from 0.01 to 3e4 units give pixel scales that vary over a range of more than a
    // million to one.
    view.set_field({rng.in(-1e4, 1e4), rng.in(-1e4, 1e4)}, rng.in(0.01, 3e4), rng.in(0.01, 3e4));
    std::vector<kit::Point2> points;
    for (int i = 0; i < 500; ++i) {
      // Every third point lies up to 1000 field widths from the centre. The rest lie within one
      // field width.
      const double reach = (i % 3 == 0 ? 1e3 : 1.0) * view.field_width();
      points.push_back({view.center().x + rng.in(-reach, reach), view.center().y + rng.in(-reach, reach)});
    }
    std::vector<DevicePoint> first;
    for (const kit::Point2& p : points) first.push_back(view.to_device(p.x, p.y));
    // Thirty pans of at most 300 each keep the sums within ±9000.
    long long sx = 0, sy = 0;
    for (int k = 0; k < 30; ++k) {
      const int dx = static_cast<int>(rng.in(-300, 300)), dy = static_cast<int>(rng.in(-300, 300));
      view.pan_pixels(dx, dy);
      sx += dx;
      sy += dy;
      for (std::size_t i = 0; i < points.size(); ++i) {
        const DevicePoint now = view.to_device(points[i].x, points[i].y);
        // ASSERT_EQ on doubles compares with ==, so the pan must be exact, not merely close.
        ASSERT_EQ(now.x - first[i].x, static_cast<double>(sx)) << "view " << v << ", point " << i;
        ASSERT_EQ(now.y - first[i].y, static_cast<double>(sy)) << "view " << v << ", point " << i;
      }
    }
  }
}

TEST(GraphicsDevicePan, ANewOutputSizeKeepsTheCentreAfterPans) {
  kit::gs::View view;
  view.set_output_size(400, 300);
  view.set_field({10, 20}, 100, 75);
  view.pan_pixels(37, -12);
  const kit::Point2 c = view.center();
  // Widening the output after a pan must keep the world centre the pan gave, not the centre
  // set_field gave.
  view.set_output_size(800, 300);
  EXPECT_NEAR(view.center().x, c.x, 1e-9);
  EXPECT_NEAR(view.center().y, c.y, 1e-9);
  const DevicePoint middle = view.to_device(c.x, c.y);
  // The centre lands at the middle of the new 800 × 300 output: 800/2 = 400 and 300/2 = 150.
  EXPECT_NEAR(middle.x, 400, 1e-4);
  EXPECT_NEAR(middle.y, 150, 1e-4);
}

TEST(PixelLines, LinesCutToAClipSetThePixelsOfTheWholeLineInsideIt) {
  // Segments with points anywhere from far outside to inside a clip inside a small image, in
  // every direction and of every slope: the pixels set are exactly those of Bresenham's line
  // between the points' pixels that lie inside the clip, and nothing outside it changes.
  Lcg rng{13};
  constexpr int kIw = 90, kIh = 70;
  std::vector<std::uint32_t> pixels(kIw * kIh);
  for (int i = 0; i < 3000; ++i) {
    // Every fourth clip is the whole image. The others are random sub-rectangles.
    const kit::gs::PixelRect clip = i % 4 == 0 ? kit::gs::PixelRect{0, 0, kIw, kIh}
                                               : kit::gs::PixelRect{static_cast<int>(rng.in(0, 40)), static_cast<int>(rng.in(0, 30)),
                                                                    static_cast<int>(rng.in(45, kIw + 1)), static_cast<int>(rng.in(35, kIh + 1))};
    // Reaches cycle through 4000, 150 and 20 units beyond the image on each side.
    const double reach = i % 3 == 0 ? 4000 : i % 3 == 1 ? 150 : 20;
    const DevicePoint a{rng.in(-reach, kIw + reach), rng.in(-reach, kIh + reach)};
    // Every fifth segment is nearly vertical, with b.x within 3 of a.x.
    const DevicePoint b = i % 5 == 0 ? DevicePoint{a.x + rng.in(-3, 3), rng.in(-reach, kIh + reach)}
                                     : DevicePoint{rng.in(-reach, kIw + reach), rng.in(-reach, kIh + reach)};
    std::fill(pixels.begin(), pixels.end(), 0u);
    // The rows are packed, with a stride equal to the width. The clip set next limits where pixels
    // may be drawn.
    kit::gs::PixelRows px = kit::gs::PixelRows::whole(pixels.data(), kIw, kIh, kIw);
    px.clip = clip;
    const DevicePoint line[2] = {a, b};
    // Two points make one segment, and 1 is the value written. The expected image marks its pixels
    // with the same value.
    kit::gs::draw_pixel_line(px, line, 2, 1);
    std::vector<std::uint32_t> expected(kIw * kIh, 0u);
    // floor gives the pixel holding each end, so −0.5 maps to −1 where truncation would give 0.
    // long long holds ends thousands of pixels outside the image.
    for (const auto& [x, y] : test_support::Bresenham(static_cast<long long>(std::floor(a.x)), static_cast<long long>(std::floor(a.y)),
                                        static_cast<long long>(std::floor(b.x)), static_cast<long long>(std::floor(b.y))))
      if (x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1) expected[static_cast<std::size_t>(y * kIw + x)] = 1;
    for (int y = 0; y < kIh; ++y)
      for (int x = 0; x < kIw; ++x)
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * kIw + x)], expected[static_cast<std::size_t>(y * kIw + x)])
            << "segment " << i << " (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ") at " << x << ", " << y;
  }
}

TEST(PixelLines, ScrollingMovesEveryPixelThatStaysAndLeavesTheRest) {
  // The stride of 29 exceeds the width of 23, so each row ends in 6 pixels that a scroll must
  // leave alone.
  constexpr int kIw = 23, kIh = 17, kStride = 29;
  // (−22, 16) moves all but one pixel out of the image: only (22, 0) lands in the image, at (0,
  // 16).
  for (const auto& [dx, dy] : {std::pair{0, 1}, {1, 0}, {-1, 0}, {0, -1}, {5, -3}, {-7, 4}, {-22, 16}}) {
    SCOPED_TRACE(testing::Message() << dx << ", " << dy);
    std::vector<std::uint32_t> pixels(kStride * kIh);
    // Every pixel gets a distinct value, so any pixel moved to the wrong place shows up.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i + 1);
    const std::vector<std::uint32_t> before = pixels;
    kit::gs::scroll_pixels(kit::gs::PixelRows::whole(pixels.data(), kIw, kIh, kStride), dx, dy);
    for (int y = 0; y < kIh; ++y)
      for (int x = 0; x < kStride; ++x) {
        // After the scroll, pixel (x, y) should hold what was at (x − dx, y − dy). For example, dx
        // = 5 and dy = −3 bring (5, 7) to (10, 4).
        const int fx = x - dx, fy = y - dy;
        // Padding pixels, and pixels whose source lies outside the image, keep the value they had.
        const bool moved = x < kIw && fx >= 0 && fx < kIw && fy >= 0 && fy < kIh;
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * kStride + x)],
                  moved ? before[static_cast<std::size_t>(fy * kStride + fx)] : before[static_cast<std::size_t>(y * kStride + x)])
            << x << ", " << y;
      }
  }
}

}  // namespace
