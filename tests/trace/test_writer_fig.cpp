// The XFIG writer: colour numbers, depths and object lines, and fig2dev's drawing of traced
// pictures.
#include "writer_fixtures.h"

namespace {

using namespace writertest;

std::vector<std::string> body_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  EXPECT_GE(lines.size(), 9u);
  return std::vector<std::string>(lines.begin() + 9, lines.end());
}

TEST(WriteFig, HeaderUserColoursAndHoles) {
  const Rgb grey{200, 200, 200};
  SplineSet set = make_set({{{line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 0)}, {255, 128, 0}},
                            {{line(2, 1, 8, 1), line(8, 1, 8, 7), line(8, 7, 2, 1)}, {255, 128, 0}, true},
                            {{line(20, 0, 21, 0), line(21, 0, 20, 0)}, {0, 0, 255}}},
                           40, 20, false, &grey);
  std::string text = write_string(write_fig, set);
  EXPECT_EQ(text.rfind("#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n", 0), 0u);
  std::vector<std::string> body = body_lines(text);
  ASSERT_EQ(body.size(), 8u) << text;
  EXPECT_EQ(body[0], "0 32 #ff8000");
  EXPECT_EQ(body[1], "0 33 #c8c8c8");  // the background, for the hole, though the hole is drawn white
  // x * 15 + 300 and (20 - y) * 15 + 300; the polygon closes on its first point.
  EXPECT_EQ(body[2], "2 3 0 0 32 32 23 0 20 0.00 0 0 0 0 0 4");
  EXPECT_EQ(body[3], "\t300 600 450 600 450 450 300 600 ");
  EXPECT_EQ(body[4], "2 3 0 0 7 7 22 0 20 0.00 0 0 0 0 0 4");  // overlaps: one depth lower
  EXPECT_EQ(body[6], "2 1 0 1 1 1 22 0 -1 0.000 0 0 -1 0 0 2");  // far away: same depth
  EXPECT_EQ(body[7], "\t600 600 615 600");
  free_set(set);
}

TEST(WriteFig, CurvesAndCenterlines) {
  SplineSet set = make_set({{{curve(0, 0, 0, 10, 10, 10, 10, 0)}, {0, 0, 0}},
                            {{line(30, 5, 31, 5), line(31, 5, 32, 6), line(32, 6, 33, 9)}, {0, 0, 0}, false, true},
                            {{line(50, 5, 50, 5)}, {0, 0, 0}}},
                           60, 10, true);
  std::vector<std::string> body = body_lines(write_string(write_fig, set));
  ASSERT_EQ(body.size(), 7u);
  EXPECT_EQ(body[0], "3 4 0 1 0 0 23 0 -1 0.00 0 0 0 6");
  // Bezier at t = 0.2: x = 3 * 0.04 * 0.8 * 10 + 0.008 * 10 = 1.04, y = 3 * 0.2 * 0.64 * 10 + 3 * 0.04 * 0.8 * 10 = 4.8
  EXPECT_EQ(body[1].substr(0, 20), "\t300 450 315 378 352");
  EXPECT_EQ(body[2], "\t0.000000 -1.000000 -1.000000 -1.000000 -1.000000 0.000000 ");
  EXPECT_EQ(body[3], "2 1 0 1 0 0 23 0 -1 0.00 0 0 0 0 0 4");
  EXPECT_EQ(body[5], "2 1 0 1 0 0 23 0 -1 0.000 0 0 -1 0 0 1");
  EXPECT_EQ(body[6], "\t1050 375");
  free_set(set);
}

TEST(WriteFig, DepthStartsAtPathsPlusTwentyCappedAndColoursRestartPerFile) {
  for (uint32_t paths : {100u, 2000u}) {
    std::vector<PathSpec> specs(paths, PathSpec{{line(0, 0, 1, 0)}, {10, 20, 30}});
    SplineSet set = make_set(specs, 10, 10);
    std::vector<std::string> body = body_lines(write_string(write_fig, set));
    EXPECT_EQ(body[0], "0 32 #0a141e");
    EXPECT_EQ(body[1], "2 1 0 1 32 32 " + std::to_string(paths == 100 ? 120 : 999) + " 0 -1 0.000 0 0 -1 0 0 2");
    free_set(set);
  }
}

TEST(WriteFig, ColoursPastTheTableTakeTheNearestOneWithOneWarning) {
  std::vector<PathSpec> specs;
  for (int i = 0; i < 520; ++i) specs.push_back(PathSpec{{line(0, 0, 1, 0)}, {uint8_t(i % 256), uint8_t(i / 256 + 1), 3}});
  SplineSet set = make_set(specs, 10, 10);
  Messages messages;
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  WriterOptions options{72};
  EXPECT_EQ(write_fig(f, "", 0, 0, 10, 10, &options, set, Messages::callback, &messages), 0);
  std::fclose(f);
  std::vector<std::string> body = body_lines(std::string(buffer, size));
  std::free(buffer);
  ASSERT_EQ(messages.list.size(), 1u);
  EXPECT_EQ(messages.list[0].second, TRACE_MSG_WARNING);
  // Numbers 32 to 542 for the first 511 colours, the last of them included; then two lines per
  // path. Path 511, (255, 2, 3), is drawn in path 255's (255, 1, 3).
  ASSERT_EQ(body.size(), 511u + 2 * 520);
  EXPECT_EQ(body[510], "0 542 #fe0203");
  EXPECT_EQ(body[511 + 2 * 510].substr(0, 16), "2 1 0 1 542 542 ");
  EXPECT_EQ(body[511 + 2 * 511].substr(0, 16), "2 1 0 1 287 287 ");
  EXPECT_EQ(body[511 + 2 * 519].substr(0, 16), "2 1 0 1 295 295 ");
  free_set(set);
}

// The file drawn by fig2dev (as EPS) and Ghostscript, aligned with the picture and brought to its
// size; an empty picture when a step fails, the tools' messages in `log`.
Picture fig2dev_render(const TempDir& dir, const std::string& fig, const Picture& picture, bool centerline,
                       std::string* log) {
  const std::string eps = dir.file("out.eps");
  if (run("fig2dev -L eps " + fig + " " + eps, log) != 0) return Picture{};
  // fig2dev crops to the drawing: "tx ty tr" then "1 -1 sc" and 0.06 points per FIG unit put
  // FIG's (300, 300), the picture's top-left corner, at (tx + 18, ty - 18) in the page.
  std::string text = read_text(eps);
  size_t tr = text.find(" tr\n1 -1 sc");
  size_t bbox = text.find("%%BoundingBox:");
  if (tr == std::string::npos || bbox == std::string::npos) return Picture{};
  size_t line_start = text.rfind('\n', tr) + 1;
  double tx = 0, ty = 0;
  std::stringstream(text.substr(line_start, tr - line_start)) >> tx >> ty;
  int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  std::stringstream(text.substr(bbox + 14)) >> bx0 >> by0 >> bx1 >> by1;
  // 320 dpi makes one picture pixel (0.9 points) four device pixels. Filled pictures by coverage:
  // holes are painted white over their region and take no more of an edge pixel than they cover.
  // Hairline strokes are kept whole without it.
  if (run(std::string("gs -q -dSAFER -dBATCH -dNOPAUSE") + (centerline ? "" : " -dGraphicsAlphaBits=4") +
              " -sDEVICE=ppmraw -r320 -dEPSCrop -sOutputFile=" + dir.file("out.ppm") + " " + eps,
          log) != 0)
    return Picture{};
  Picture big = load_image(dir.file("out.ppm"));
  if (big.width == 0) return Picture{};
  const double scale = 320.0 / 72.0;
  const int ox = int(std::lround((tx + 18 - bx0) * scale)), oy = int(std::lround((by1 - (ty - 18)) * scale));
  Picture aligned = blank(picture.width * 4, picture.height * 4);
  for (unsigned row = 0; row < aligned.height; ++row)
    for (unsigned x = 0; x < aligned.width; ++x) {
      int sx = int(x) + ox, sy = int(row) + oy;
      if (sx >= 0 && sy >= 0 && unsigned(sx) < big.width && unsigned(sy) < big.height)
        aligned.set(x, row, big.at(unsigned(sx), unsigned(sy)));
    }
  return shrink(aligned, 4);
}

TEST(WriteFig, Fig2devDrawsTheTracedPictures) {
  TempDir dir;
  const std::vector<TracedCase> cases = traced_cases();
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    std::string fig = dir.file(std::string(c.name) + ".fig");
    ASSERT_EQ(write_file(write_fig, fig, *set), 0);
    std::string log;
    Picture rendered = fig2dev_render(dir, fig, c.picture, c.centerline, &log);
    ASSERT_EQ(rendered.width, c.picture.width) << c.name << "\n" << log;
    expect_agreement(c, rendered);
    splines_free(set);
  }
}

// More colours than the table holds: those past it are drawn in the nearest colour the table has,
// said once as a warning, and no square that is not black comes out black.
TEST(WriteFig, Fig2devDrawsAThousandColours) {
  const Picture picture = many_colours_picture(1000);
  SplineSet* set = trace_picture(picture, false);
  TempDir dir;
  std::string fig = dir.file("colours.fig");
  Messages messages;
  ASSERT_EQ(write_file(write_fig, fig, *set, "colours", 72, &messages), 0);
  ASSERT_EQ(messages.list.size(), 1u);
  EXPECT_EQ(messages.list[0].second, TRACE_MSG_WARNING);
  EXPECT_EQ(messages.list[0].first,
            "Output-Fig: too many colours; those the colour table cannot hold are drawn in the nearest colour it holds");
  std::string log;
  Picture rendered = fig2dev_render(dir, fig, picture, false, &log);
  ASSERT_EQ(rendered.width, picture.width) << log;
  auto distance = [](Rgb a, Rgb b) {
    return std::hypot(double(a.red) - b.red, double(a.green) - b.green, double(a.blue) - b.blue);
  };
  unsigned exact = 0;
  for (unsigned i = 0; i < 1000; ++i) {
    const Rgb want = many_colours_cell(i), got = rendered.at(8 * (i % 40) + 4, 8 * (i / 40) + 4);
    // The nearest colour of the table is never further than black is.
    EXPECT_LT(distance(got, want), distance(kBlack, want)) << "square " << i;
    exact += distance(got, want) < 3 ? 1 : 0;
  }
  // The table holds 511 colours besides FIG's eight.
  EXPECT_GE(exact, 511u);
  splines_free(set);
}

}  // namespace
