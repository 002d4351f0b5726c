// The view's canvas on a wx device context: wide polylines (constant width, widths per segment, a
// segment of no length, two points, closed, along an arc) and a solid hatch drawn through it into a
// bitmap, with every wx assertion counted as a failure, and the pixels read back.
//
// The output is 100 x 100 pixels showing the square (0, 0)-(100, 100) at one pixel per unit, so
// the drawing point (x, y) lands in pixel (x, 100 - y). The pictures are written to the working
// folder (dc-<case>.png) for a look by eye.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "kit/database.h"
#include "kit/gs/device.h"
#include "viewer/dc_canvas.h"

namespace {

// While it lives, a wx assertion fails the running test instead of being printed.
class AssertionsFail {
 public:
  AssertionsFail() : previous_(wxSetAssertHandler(&Fail)) {}
  ~AssertionsFail() { wxSetAssertHandler(previous_); }
  AssertionsFail(const AssertionsFail&) = delete;
  AssertionsFail& operator=(const AssertionsFail&) = delete;

 private:
  static void Fail(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE() << "wx assertion in " << func << " (" << file << ":" << line << "): " << cond << " " << msg;
  }
  wxAssertHandler_t previous_;
};

// Red pixels, allowing for the context's smoothing of the edges of lines.
bool Red(const wxImage& img, int x, int y) {
  return img.GetRed(x, y) > 150 && img.GetGreen(x, y) < 80 && img.GetBlue(x, y) < 80;
}
bool Dark(const wxImage& img, int x, int y) {
  return img.GetRed(x, y) < 60 && img.GetGreen(x, y) < 60 && img.GetBlue(x, y) < 60;
}

wxImage Draw(const kit::Database& db) {
  wxBitmap bitmap(100, 100, 24);
  {
    wxMemoryDC dc(bitmap);
    DcCanvas canvas(dc, 100, 100);
    kit::gs::Device device(db);
    device.set_output_size(100, 100);
    device.view(0).set_field({50, 50}, 100, 100);
    device.update(canvas);
  }
  return bitmap.ConvertToImage();
}

void AddPolyline(kit::Database& db, std::vector<kit::Polyline::Vertex> v, double width, bool closed = false) {
  auto p = std::make_unique<kit::Polyline>();
  p->vertices = std::move(v);
  p->color = kit::Color::from_index(1);
  p->set_constant_width(width);
  p->set_closed(closed);
  db.add_entity(std::move(p));
}

// Where a case must be red and where it must stay dark, by drawing point.
struct Case {
  const char* name;
  std::function<void(kit::Database&)> build;
  std::function<bool(double x, double y)> inside;
  std::function<bool(double x, double y)> outside;
};

bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"two points, constant width 10", [](kit::Database& db) { AddPolyline(db, {{20, 50}, {80, 50}}, 10); },
       [](double x, double y) { return Within(x, 21, 79) && Within(y, 46, 54); },
       [](double x, double y) { return !Within(x, 18, 82) || !Within(y, 44, 56); }},
      {"a segment of no length between two others", [](kit::Database& db) {
         AddPolyline(db, {{20, 50}, {50, 50}, {50, 50}, {80, 50}}, 10);
       },
       [](double x, double y) { return Within(x, 21, 79) && Within(y, 46, 54); },
       [](double x, double y) { return !Within(x, 18, 82) || !Within(y, 44, 56); }},
      {"widths per segment: widening from 0 to 20, then narrowing to 4", [](kit::Database& db) {
         kit::Polyline::Vertex a{10, 50}, b{50, 50};
         a.start_width = 0;
         a.end_width = 20;
         b.start_width = 20;
         b.end_width = 4;
         AddPolyline(db, {a, b, {90, 50}}, 0);
       },
       // Half the width at x: (x - 10) / 4 on the first segment, 10 - (x - 50) / 5 on the second.
       [](double x, double y) {
         const double h = x <= 50 ? (x - 10) / 4 : 10 - (x - 50) / 5;
         return Within(x, 20, 88) && std::fabs(y - 50) <= h - 1.5;
       },
       [](double x, double y) {
         const double h = x <= 50 ? (x - 10) / 4 : 10 - (x - 50) / 5;
         return !Within(x, 8, 92) || std::fabs(y - 50) >= h + 1.5;
       }},
      {"closed square of width 6: the closing side and full corners", [](kit::Database& db) {
         AddPolyline(db, {{20, 20}, {80, 20}, {80, 80}, {20, 80}}, 6, true);
       },
       [](double x, double y) {
         const bool ring = Within(x, 18, 82) && Within(y, 18, 82) && !(Within(x, 22, 78) && Within(y, 22, 78));
         return ring;
       },
       [](double x, double y) {
         return !Within(x, 16, 84) || !Within(y, 16, 84) || (Within(x, 24, 76) && Within(y, 24, 76));
       }},
      {"a half circle of width 12 (bulge 1)", [](kit::Database& db) { AddPolyline(db, {{20, 50, 1.0}, {80, 50}}, 12); },
       [](double x, double y) { return y < 49 && Within(std::hypot(x - 50, y - 50), 25.5, 34.5); },
       [](double x, double y) {
         const double r = std::hypot(x - 50, y - 50);
         return y > 58 || r < 22 || r > 38;
       }},
      {"every segment of no length: a dot", [](kit::Database& db) { AddPolyline(db, {{50, 50}, {50, 50}}, 8); },
       [](double x, double y) { return std::fabs(x - 50.5) < 0.5 && std::fabs(y - 49.5) < 0.5; },
       [](double x, double y) { return std::hypot(x - 50, y - 50) > 6; }},
      {"solid hatch of one loop, then a thin line of its colour", [](kit::Database& db) {
         auto h = std::make_unique<kit::Hatch>();
         kit::Hatch::Loop loop;
         const kit::Point2 c[4] = {{30, 30}, {70, 30}, {70, 70}, {30, 70}};
         for (int i = 0; i < 4; ++i) {
           kit::Hatch::Edge e;
           e.start = c[i];
           e.end = c[(i + 1) % 4];
           loop.edges.push_back(e);
         }
         h->loops = {loop};
         h->color = kit::Color::from_index(1);
         db.add_entity(std::move(h));
         auto line = std::make_unique<kit::Line>();
         line->start = {10.5, 85.5, 0};
         line->end = {90.5, 85.5, 0};
         line->color = kit::Color::from_index(1);
         db.add_entity(std::move(line));
       },
       [](double x, double y) {
         return (Within(x, 31, 69) && Within(y, 31, 69)) || (Within(x, 12, 89) && Within(y, 85.1, 85.9));
       },
       [](double x, double y) {
         return (!Within(x, 28, 72) || !Within(y, 28, 72)) && !Within(y, 83, 88);
       }},
  };
  return cases;
}

std::string FileName(const char* name) {
  std::string s = "dc-";
  for (const char* c = name; *c && s.size() < 40; ++c) s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  return s + ".png";
}

TEST(DcCanvas, WidePolylinesAndSingleAreasDrawFilledWithoutAssertions) {
  AssertionsFail guard;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    kit::Database db;
    c.build(db);
    const wxImage img = Draw(db);
    ASSERT_TRUE(img.IsOk());
    img.SaveFile(FileName(c.name), wxBITMAP_TYPE_PNG);
    int inside = 0, wrong_inside = 0, wrong_outside = 0;
    for (int py = 0; py < 100; ++py)
      for (int px = 0; px < 100; ++px) {
        // The pixel's centre as a drawing point.
        const double x = px + 0.5, y = 100 - (py + 0.5);
        if (c.inside(x, y)) {
          ++inside;
          if (!Red(img, px, py) && ++wrong_inside <= 5) ADD_FAILURE() << "not drawn at pixel (" << px << ", " << py << ")";
        } else if (c.outside(x, y)) {
          if (!Dark(img, px, py) && ++wrong_outside <= 5) ADD_FAILURE() << "drawn at pixel (" << px << ", " << py << ")";
        }
      }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(wrong_inside, 0);
    EXPECT_EQ(wrong_outside, 0);
  }
}

// A batch of lines and dots of one colour through the canvas draws the pixels its lines draw one
// call at a time: lines apart from one another, dots, a line reaching far out, a point that is
// not a number.
TEST(DcCanvas, ABatchDrawsWhatItsLinesDrawOneByOne) {
  AssertionsFail guard;
  const double nan = std::nan("");
  const std::vector<kit::gs::DevicePoint> points = {{5, 5},   {40, 12}, {20, 30}, {70.5, 20.5}, {80, 80},  {95, 60},
                                                    {-500, 50}, {900, 52}, {10, 90}, {nan, 3},   {30, 70}, {60.2, 88.7}};
  const std::vector<std::size_t> sizes = {3, 1, 2, 2, 3, 1};
  auto draw = [&](bool batch) {
    wxBitmap bitmap(100, 100, 24);
    {
      wxMemoryDC dc(bitmap);
      DcCanvas canvas(dc, 100, 100);
      canvas.clear(0x000000);
      if (batch) {
        canvas.polylines(points.data(), sizes.data(), sizes.size(), 0xFF0000);
      } else {
        std::size_t at = 0;
        for (std::size_t n : sizes) {
          canvas.polyline(points.data() + at, n, 0xFF0000);
          at += n;
        }
      }
    }
    return bitmap.ConvertToImage();
  };
  const wxImage one = draw(false), batch = draw(true);
  long red = 0, differ = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      red += Red(one, x, y);
      differ += one.GetRed(x, y) != batch.GetRed(x, y) || one.GetGreen(x, y) != batch.GetGreen(x, y) ||
                one.GetBlue(x, y) != batch.GetBlue(x, y);
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(differ, 0);
}

// A picture in a bitmap moved by the device through the canvas (its pixels moved, the strips
// that come into view drawn with the canvas's clip) is the picture drawn whole at the same view:
// lines reaching out of the view, wide polylines (fills) and a hatch, after pans by one pixel, by
// a drag step and several in a row.
TEST(DcCanvas, APictureMovedByWholePixelsIsThePictureDrawnWhole) {
  AssertionsFail guard;
  kit::Database db;
  std::uint64_t seed = 5;
  auto unit = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 200; ++i) {
    auto p = std::make_unique<kit::Polyline>();
    const double x = unit() * 160 - 30, y = unit() * 120 - 30;
    p->vertices = {{x, y}, {x + unit() * 80 - 40, y + unit() * 80 - 40}, {x + unit() * 20, y - unit() * 20}};
    if (i % 8 == 0) p->set_constant_width(1 + unit() * 6);
    p->color = kit::Color::from_index(1 + i % 6);
    db.add_entity(std::move(p));
  }
  auto h = std::make_unique<kit::Hatch>();
  kit::Hatch::Loop loop;
  for (const auto& [x, y] : {std::pair{-20.0, 10.0}, {70.0, -15.0}, {120.0, 90.0}}) {
    kit::Hatch::Edge e;
    e.start = {x, y};
    loop.edges.push_back(e);
  }
  h->loops = {loop};
  h->color = kit::Color::from_index(4);
  db.add_entity(std::move(h));
  struct Counting : DcCanvas {
    using DcCanvas::DcCanvas;
    bool scroll(int dx, int dy) override {
      const bool moved = DcCanvas::scroll(dx, dy);
      moves += moved;
      return moved;
    }
    int moves = 0;
  };
  constexpr int kW = 160, kH = 120;
  kit::gs::Device moving(db), whole(db);
  moving.set_output_size(kW, kH);
  whole.set_output_size(kW, kH);
  moving.view(0).set_field({50, 45}, 120, 90);
  wxBitmap picture(kW, kH, 24);
  {
    wxMemoryDC dc(picture);
    DcCanvas canvas(dc, kW, kH);
    moving.update(canvas);
  }
  int moves = 0;
  for (const auto& [dx, dy] : {std::pair{1, 0}, {0, -1}, {12, -7}, {-12, 7}, {5, 3}, {-9, 13}}) {
    SCOPED_TRACE(testing::Message() << dx << ", " << dy);
    moving.view(0).pan_pixels(dx, dy);
    {
      wxMemoryDC dc(picture);
      Counting canvas(dc, kW, kH);
      moving.update_reusing(canvas);
      moves += canvas.moves;
    }
    whole.view(0) = moving.view(0);
    wxBitmap drawn(kW, kH, 24);
    {
      wxMemoryDC dc(drawn);
      DcCanvas canvas(dc, kW, kH);
      whole.update(canvas);
    }
    const wxImage a = picture.ConvertToImage(), b = drawn.ConvertToImage();
    long differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        differ += a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) || a.GetBlue(x, y) != b.GetBlue(x, y);
    EXPECT_EQ(differ, 0);
  }
  // Where the context draws into an image, every step moved the picture.
  EXPECT_EQ(moves, 6);
}

}  // namespace
