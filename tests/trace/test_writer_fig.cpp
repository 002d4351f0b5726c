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

TEST(WriteFig, TooManyColoursIsReportedAndWritingGoesOn) {
  std::vector<PathSpec> specs;
  for (int i = 0; i < 520; ++i) specs.push_back(PathSpec{{line(0, 0, 1, 0)}, {uint8_t(i % 256), uint8_t(i / 256 + 1), 3}});
  SplineSet set = make_set(specs, 10, 10);
  Messages messages;
  FILE* f = std::fopen("/dev/null", "w");
  WriterOptions options{72};
  EXPECT_EQ(write_fig(f, "", 0, 0, 10, 10, &options, set, Messages::callback, &messages), 0);
  std::fclose(f);
  ASSERT_FALSE(messages.list.empty());
  EXPECT_EQ(messages.list[0].first, "Output-Fig: too many colours");
  EXPECT_EQ(messages.list[0].second, TRACE_MSG_FATAL);
  free_set(set);
}

TEST(WriteFig, Fig2devDrawsTheTracedPictures) {
  TempDir dir;
  const std::vector<TracedCase> cases = traced_cases();
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    std::string fig = dir.file(std::string(c.name) + ".fig"), eps = dir.file("out.eps");
    ASSERT_EQ(write_file(write_fig, fig, *set), 0);
    std::string log;
    ASSERT_EQ(run("fig2dev -L eps " + fig + " " + eps, &log), 0) << log;
    // fig2dev crops to the drawing: "tx ty tr" then "1 -1 sc" and 0.06 points per FIG unit put
    // FIG's (300, 300), the picture's top-left corner, at (tx + 18, ty - 18) in the page.
    std::string text = read_text(eps);
    size_t tr = text.find(" tr\n1 -1 sc");
    ASSERT_NE(tr, std::string::npos);
    size_t line_start = text.rfind('\n', tr) + 1;
    double tx = 0, ty = 0;
    std::stringstream(text.substr(line_start, tr - line_start)) >> tx >> ty;
    size_t bbox = text.find("%%BoundingBox:");
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    std::stringstream(text.substr(bbox + 14)) >> bx0 >> by0 >> bx1 >> by1;
    // 320 dpi makes one picture pixel (0.9 points) four device pixels.
    ASSERT_EQ(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r320 -dEPSCrop -sOutputFile=" +
                      dir.file("out.ppm") + " " + eps, &log), 0) << log;
    Picture big = load_image(dir.file("out.ppm"));
    ASSERT_GT(big.width, 0u) << log;
    const double scale = 320.0 / 72.0;
    const int ox = int(std::lround((tx + 18 - bx0) * scale)), oy = int(std::lround((by1 - (ty - 18)) * scale));
    Picture aligned = blank(c.picture.width * 4, c.picture.height * 4);
    for (unsigned row = 0; row < aligned.height; ++row)
      for (unsigned x = 0; x < aligned.width; ++x) {
        int sx = int(x) + ox, sy = int(row) + oy;
        if (sx >= 0 && sy >= 0 && unsigned(sx) < big.width && unsigned(sy) < big.height)
          aligned.set(x, row, big.at(unsigned(sx), unsigned(sy)));
      }
    Picture rendered = shrink(aligned, 4);
    expect_agreement(c, rendered);
    splines_free(set);
  }
}

}  // namespace
