// The EPS and Illustrator writer: its operators and numbers, and Ghostscript's rendering of traced
// pictures.
#include "writer_fixtures.h"

namespace {

using namespace writertest;

TEST(WriteEps, EmptySetHasPrologAndTrailerButNoCompoundPath) {
  SplineSet set = make_set({}, 640, 480);
  std::string text = write_string(write_eps, set, "empty");
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator by Limnor version \n"
                       "%%Title: empty\n%%CreationDate: ", 0), 0u);
  EXPECT_NE(text.find("\n%%BoundingBox: 0 0 640 480\n%%DocumentData: Clean7Bit\n%%EndComments\n"
                      "%%BeginProlog\n/bd { bind def } bind def\n"),
            std::string::npos);
  EXPECT_NE(text.find("/*U { /incompound false def f} bd\n/k { setcmykcolor } bd\n/K { k } bd\n"
                      "%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Trailer\n%%EOF\n"),
            std::string::npos);
  EXPECT_EQ(text.find("*u\n"), std::string::npos);
  free_set(set);
}

TEST(WriteEps, ColourRunsAndPaintOperators) {
  struct Case {
    Rgb colour;
    bool centerline;
    const char* colour_line;
  } cases[] = {
      {{255, 0, 0}, false, "0.000 1.000 1.000 0.000 k"},
      {{255, 255, 255}, false, "0.000 0.000 0.000 0.000 k"},
      {{0, 0, 0}, false, "0.000 0.000 0.000 1.000 k"},
      {{0, 0, 0}, true, "0.000 0.000 0.000 1.000 K"},
  };
  for (const Case& c : cases) {
    SplineSet set = make_set({{{line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 0)}, c.colour},
                              {{line(20, 0, 30, 0), line(30, 0, 20, 0)}, c.colour}},
                             40, 20, c.centerline);
    std::string text = write_string(write_eps, set);
    const char* paint = c.centerline ? "S" : "f";
    std::string body = std::string(c.colour_line) + "\n*u\n0 0 m\n10 0 l\n10 10 l\n0 0 l\n" + paint +
                       "\n20 0 m\n30 0 l\n20 0 l\n" + paint + "\n*U\n%%Trailer\n";
    EXPECT_NE(text.find("%%EndSetup\n" + body), std::string::npos) << text;
    free_set(set);
  }
}

TEST(WriteEps, NewColourClosesTheCompoundPathAndCurvesKeepTheirSpacing) {
  SplineSet set = make_set({{{curve(10, 0, 12.4f, 12.5f, 0.05f, -0.1f, 3, 4)}, {255, 0, 0}},
                            {{line(1, 1, 2, 2)}, {0, 255, 0}, false, true}},
                           40, 20);
  std::string text = write_string(write_eps, set);
  EXPECT_NE(text.find("0.000 1.000 1.000 0.000 k\n*u\n10 0 m\n12.333 12.500  0 -0.167  3 4  c \nf\n"
                      "*U\n1.000 0.000 1.000 0.000 K\n*u\n1 1 m\n2 2 l\nS\n*U\n%%Trailer\n"),
            std::string::npos)
      << text;
  free_set(set);
}

TEST(WriteEps, TitleWithLineBreaksStaysOneCommentLine) {
  SplineSet set = make_set({}, 10, 10);
  std::string text = write_string(write_eps, set, "a\nb\r%%EOF\tc");
  EXPECT_NE(text.find("\n%%Title: a b %%EOF c\n%%CreationDate"), std::string::npos) << text;
  free_set(set);
}

TEST(WriteEps, GhostscriptDrawsTheTracedPictures) {
  TempDir dir;
  const std::vector<TracedCase> cases = traced_cases();
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    ASSERT_NE(set, nullptr);
    for (VectorWriterFn writer : {write_eps}) {
      std::string eps = dir.file(std::string(c.name) + ".eps");
      ASSERT_EQ(write_file(writer, eps, *set), 0);
      std::string log;
      Picture big = ghostscript_render(eps, dir.file("out.ppm"), 4, true, &log);
      ASSERT_EQ(big.width, c.picture.width * 4) << log;
      ASSERT_EQ(big.height, c.picture.height * 4) << log;
      Picture rendered = shrink(big, 4);
      expect_agreement(c, rendered);
    }
    splines_free(set);
  }
}

}  // namespace
