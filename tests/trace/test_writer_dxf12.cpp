// The DXF R12 writer: colour indices, layers, polylines and flattened curves, and ezdxf's reading
// and audit of traced pictures, whose polylines filled again must cover the picture.
#include <algorithm>

#include "writer_fixtures.h"

namespace {

using namespace writertest;

TEST(WriteDxf12, NearestColourIndex) {
  struct Case {
    int r, g, b, index;
  } cases[] = {{255, 0, 0, 1}, {0, 0, 255, 5}, {255, 255, 255, 7}, {0, 0, 0, 18}, {128, 128, 128, 251}, {255, 128, 0, 30}};
  for (const Case& c : cases) EXPECT_EQ(aci_nearest(c.r, c.g, c.b), c.index) << c.r << " " << c.g << " " << c.b;
  struct Row {
    int index, r, g, b;
  } rows[] = {{10, 255, 9, 0},   {11, 255, 128, 128}, {12, 166, 0, 0},   {13, 166, 83, 83},  {18, 38, 0, 0},
              {30, 256, 128, 0}, {31, 256, 192, 0},   {82, 42, 160, 0},  {83, 104, 160, 80}, {103, 83, 166, 118},
              {250, 84, 84, 84}, {255, 255, 255, 255}};
  for (const Row& r : rows) {
    const int* row = aci_colour_row(r.index);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], r.r) << r.index;
    EXPECT_EQ(row[1], r.g) << r.index;
    EXPECT_EQ(row[2], r.b) << r.index;
  }
}

std::string entities_of(const std::string& text) {
  size_t a = text.find("ENTITIES\n"), b = text.find("  0\nENDSEC\n", a);
  return text.substr(a + 9, b - a - 9);
}

TEST(WriteDxf12, EmptySetHasLayerZeroAndNoSequenceEnd) {
  SplineSet set = make_set({}, 640, 480);
  EXPECT_EQ(write_string(write_dxf12, set),
            "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$EXTMIN\n  10\n 0.000000\n  20\n 0.000000\n"
            "  30\n 0.000000\n  9\n$EXTMAX\n  10\n 640.000000\n  20\n 480.000000\n  30\n 0.000000\n  0\nENDSEC\n"
            "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n  70\n     2048\n"
            "  0\nLAYER\n  2\n0\n  70\n    0\n  62\n     7\n  6\nCONTINUOUS\n  0\nENDTAB\n  0\nENDSEC\n"
            "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
  free_set(set);
}

TEST(WriteDxf12, PathsContinueOrStartPolylines) {
  SplineSet same = make_set({{{line(0, 0, 1, 0)}, {255, 0, 0}}, {{line(1, 0, 1, 1)}, {255, 0, 0}}}, 10, 10);
  EXPECT_EQ(entities_of(write_string(write_dxf12, same)),
            "  0\nPOLYLINE\n  8\nC1\n  66\n1\n  10\n0.000000\n  20\n0.000000\n"
            "  0\nVERTEX\n  8\nC1\n  10\n0.000000\n  20\n0.000000\n"
            "  0\nVERTEX\n  8\nC1\n  10\n1.000000\n  20\n0.000000\n"
            "  0\nVERTEX\n  8\nC1\n  10\n1.000000\n  20\n1.000000\n"
            "  0\nSEQEND\n  8\n0\n");
  free_set(same);
  SplineSet two = make_set({{{line(0, 0, 1, 0)}, {255, 0, 0}}, {{line(1, 0, 1, 1)}, {0, 0, 0}}}, 10, 10);
  std::string text = write_string(write_dxf12, two);
  EXPECT_NE(text.find("  0\nLAYER\n   2\nC1\n  70\n     64\n  62\n1\n  6\nCONTINUOUS\n"
                      "  0\nLAYER\n   2\nC18\n  70\n     64\n  62\n18\n  6\nCONTINUOUS\n"),
            std::string::npos);
  EXPECT_NE(entities_of(text).find("  10\n1.000000\n  20\n0.000000\n  0\nSEQEND\n  8\nC18\n  0\nPOLYLINE\n  8\nC18\n"),
            std::string::npos);
  free_set(two);
}

TEST(WriteDxf12, CurvesFlattenOneVertexPerUnit) {
  // Control polygon 3.2 units long: vertices at t = 1/3, 2/3 and the end.
  SplineSet set = make_set({{{curve(0, 0, 1, 0, 2.2f, 0, 3.2f, 0)}, {255, 0, 0}}}, 10, 10);
  std::string e = entities_of(write_string(write_dxf12, set));
  size_t vertices = 0;
  for (size_t at = e.find("VERTEX"); at != std::string::npos; at = e.find("VERTEX", at + 1)) ++vertices;
  EXPECT_EQ(vertices, 4u);  // the start and three more
  SplineSegment s = curve(0, 0, 1, 0, 2.2f, 0, 3.2f, 0);
  Vector3f third = evaluate_spline_segment(s, 1.0f / 3);
  char expected[64];
  std::snprintf(expected, sizeof expected, "  10\n%f\n", std::round(third.x * 10000) / 10000);
  EXPECT_NE(e.find(expected), std::string::npos) << e;
  free_set(set);
  // Shorter than half a unit: its end alone, which starts a new polyline.
  SplineSet tiny = make_set({{{line(0, 0, 5, 0), curve(5, 0, 5.1f, 0, 5.2f, 0, 5.3f, 0)}, {255, 0, 0}}}, 10, 10);
  e = entities_of(write_string(write_dxf12, tiny));
  EXPECT_NE(e.find("  0\nSEQEND\n  8\nC1\n  0\nPOLYLINE\n  8\nC1\n  66\n1\n  10\n5.300000\n"), std::string::npos) << e;
  free_set(tiny);
}

TEST(WriteDxf12, LargeCoordinatesDoNotOverflow) {
  SplineSet set = make_set({{{line(10000, 0, 65535, 30000), curve(65535, 30000, 65535, 40000, 10000, 40000, 10000, 0)},
                             {0, 0, 0}}},
                           65535, 65535);
  std::string e = entities_of(write_string(write_dxf12, set));
  EXPECT_NE(e.find("  10\n65535.000000\n  20\n30000.000000\n"), std::string::npos);
  EXPECT_NE(e.rfind("  10\n10000.000000\n  20\n0.000000\n  0\nSEQEND"), std::string::npos);
  EXPECT_EQ(e.find('-'), std::string::npos);  // no wrapped negative coordinate
  EXPECT_EQ(e.find("POLYLINE", 10), std::string::npos);  // the curve continues the polyline
  free_set(set);
}

const char* kEzdxfScript = R"PY(
import sys
import ezdxf
for path in sys.argv[1:]:
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    print('version', doc.dxfversion, 'errors', len(auditor.errors), 'fixes', len(auditor.fixes))
    for e in doc.modelspace():
        if e.dxftype() != 'POLYLINE':
            print('other', e.dxftype())
            continue
        points = [v.dxf.location for v in e.vertices]
        print('polyline', e.dxf.layer, ' '.join('%r %r' % (p[0], p[1]) for p in points))
)PY";

// Fills each polyline by the even-odd rule in its layer's colour, in file order, at `factor`
// samples per unit, y flipped to rows from the top.
Picture fill_polylines(const std::vector<std::pair<int, std::vector<std::pair<double, double>>>>& lines,
                       unsigned width, unsigned height, unsigned factor) {
  Picture p = blank(width * factor, height * factor);
  for (const auto& [index, points] : lines) {
    const int* rgb = aci_colour_row(index);
    Rgb colour{uint8_t(std::min(rgb[0], 255)), uint8_t(std::min(rgb[1], 255)), uint8_t(std::min(rgb[2], 255))};
    for (unsigned row = 0; row < p.height; ++row) {
      const double y = height - (row + 0.5) / factor;
      std::vector<double> xs;
      for (size_t i = 0; i < points.size(); ++i) {
        auto a = points[i], b = points[(i + 1) % points.size()];
        if ((a.second <= y) != (b.second <= y)) xs.push_back(a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        for (unsigned x = 0; x < p.width; ++x) {
          const double cx = (x + 0.5) / factor;
          if (cx >= xs[i] && cx < xs[i + 1]) p.set(x, row, colour);
        }
    }
  }
  return p;
}

TEST(WriteDxf12, EzdxfReadsAuditsAndThePolylinesCoverThePicture) {
  TempDir dir;
  std::ofstream(dir.file("read.py")) << kEzdxfScript;
  struct Case {
    const char* name;
    Picture picture;
    bool centerline;
  } cases[] = {
      {"one", one_colour_picture(), false},
      {"colours", colour_picture(), false},
      {"strokes", stroke_picture(), true},
      {"empty", blank(20, 10), false},
  };
  // One run of the reader for all files: starting Python and ezdxf is the slow part.
  std::vector<SplineSet*> sets;
  std::string files;
  for (const Case& c : cases) {
    sets.push_back(trace_picture(c.picture, c.centerline));
    std::string dxf = dir.file(std::string(c.name) + ".dxf");
    ASSERT_EQ(write_file(write_dxf12, dxf, *sets.back()), 0);
    files += " " + dxf;
  }
  std::string out;
  ASSERT_EQ(run("/usr/bin/python3 " + dir.file("read.py") + files, &out), 0) << out;
  std::vector<std::string> all = lines_of(out);
  size_t next = 0;
  for (const Case& c : cases) {
    ASSERT_LT(next, all.size());
    EXPECT_EQ(all[next], "version AC1009 errors 0 fixes 0") << c.name;
    std::vector<std::string> lines = {all[next++]};
    while (next < all.size() && all[next].rfind("version ", 0) != 0) lines.push_back(all[next++]);
    std::vector<std::pair<int, std::vector<std::pair<double, double>>>> polylines;
    size_t vertices = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      std::stringstream words(lines[i]);
      std::string kind, layer;
      words >> kind >> layer;
      ASSERT_EQ(kind, "polyline") << lines[i];
      ASSERT_EQ(layer[0], 'C');
      std::vector<std::pair<double, double>> points;
      double x, y;
      while (words >> x >> y) points.emplace_back(x, y);
      vertices += points.size();
      polylines.emplace_back(std::stoi(layer.substr(1)), points);
    }
    if (std::string(c.name) == "empty") {
      EXPECT_TRUE(polylines.empty());
    } else if (!c.centerline) {
      Picture rendered = shrink(fill_polylines(polylines, c.picture.width, c.picture.height, 4), 4);
      EXPECT_GE(colour_iou(c.picture, rendered), 0.95) << c.name;
    } else {
      // Centerlines: every vertex lies on a stroke.
      for (const auto& [index, points] : polylines)
        for (const auto& [x, y] : points) {
          unsigned col = unsigned(std::lround(x)), row = c.picture.height - 1 - unsigned(std::lround(y));
          ASSERT_LT(col, c.picture.width);
          ASSERT_LT(row, c.picture.height);
          EXPECT_TRUE(inked(c.picture.at(col, row))) << x << " " << y;
        }
      EXPECT_GT(vertices, 50u);
    }
  }
  for (SplineSet* set : sets) splines_free(set);
}

}  // namespace
