// The MIF and Elastic Reality writers against golden files, and their coordinates read back from
// traced pictures.
#include <regex>

#include "vector_drawers.h"
#include "writer_fixtures.h"

namespace {

using namespace writertest;

void expect_lines(const std::vector<std::string>& lines, const std::vector<std::string>& golden) {
  ASSERT_EQ(lines.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(lines[i], golden[i]) << "line " << i + 1;
}

TEST(WriteMif, GoldenFile) {
  const Rgb white{255, 255, 255};
  SplineSet set = make_set({{{line(10, 20, 30, 20), line(30, 20, 20, 40), line(20, 40, 10, 20)}, {255, 0, 0}},
                            {{line(12, 22, 14, 22), line(14, 22, 12, 22)}, {255, 0, 0}, true},
                            {{line(0, 0, 1, 1)}, {12, 34, 56}, false, true}},
                           100, 50, false, &white);
  expect_lines(lines_of(write_string(write_mif, set, "", 0, 0, 100, 50, 144)),
               {"<MIFFile 4.00> #Limnor version ",
                "<Units Upt>",
                "<ColorCatalog",
                " <Color <ColorTag Red><ColorCyan 0><ColorMagenta 100><ColorYellow 100><ColorBlack 0>>",
                " <Color <ColorTag White><ColorCyan 0><ColorMagenta 0><ColorYellow 0><ColorBlack 0>>",
                " <Color <ColorTag R012G034B056><ColorCyan 17><ColorMagenta 9><ColorYellow 0><ColorBlack 78>>",
                ">",
                "<Frame",
                " <Pen 15>",
                " <Fill 15>",
                " <PenWidth  0.2 pt>",
                " <Separation 0>",
                " <BRect  0.0 pt 0.0 pt 50.0 pt 25.0 pt>",
                " <Polygon <Fill 0><Pen 15>",
                "  <ObColor `Red'>",
                "  <Point 5.00 15.00>",
                "  <Point 15.00 15.00>",
                "  <Point 10.00 5.00>",
                "  <Point 5.00 15.00>",
                "  <Smoothed No>",
                " >",
                " <Polygon <Fill 0><Pen 15>",
                "  <ObColor `White'>",
                "  <Point 6.00 14.00>",
                "  <Point 7.00 14.00>",
                "  <Point 6.00 14.00>",
                "  <Smoothed No>",
                " >",
                " <PolyLine <Fill 15><Pen 0>",
                "  <ObColor `R012G034B056'>",
                "  <Point 0.00 25.00>",
                "  <Point 0.50 24.50>",
                "  <Smoothed No>",
                " >",
                ">"});
  free_set(set);
}

TEST(WriteMif, ManyColoursAndZeroResolution) {
  std::vector<PathSpec> specs;
  for (int i = 0; i < 300; ++i) specs.push_back(PathSpec{{line(0, 0, 1, 0)}, {uint8_t(i % 256), uint8_t(i / 256 + 1), 9}});
  SplineSet set = make_set(specs, 10, 10);
  std::string text = write_string(write_mif, set);
  size_t colours = 0;
  for (size_t at = text.find("<ColorTag "); at != std::string::npos; at = text.find("<ColorTag ", at + 1)) ++colours;
  EXPECT_EQ(colours, 300u);
  EXPECT_NE(text.find("  <ObColor `R043G002B009'>\n"), std::string::npos);  // path 299
  Messages messages;
  FILE* f = std::fopen("/dev/null", "w");
  WriterOptions zero{0};
  EXPECT_LT(write_mif(f, "", 0, 0, 10, 10, &zero, set, Messages::callback, &messages), 0);
  std::fclose(f);
  ASSERT_EQ(messages.list.size(), 1u);
  EXPECT_EQ(messages.list[0].first, "Output-MIF: the resolution is 0 dots per inch");
  free_set(set);
}

// Every point line read back and turned into set units lies where the writer puts it: the path's
// start, each line's end, and seven points on each curve ending at its end.
TEST(WriteMif, CoordinatesReadBack) {
  for (bool centerline : {false, true}) {
    SplineSet* set = trace_picture(centerline ? stroke_picture() : colour_picture(), centerline);
    const double dpi = 96;
    std::vector<std::pair<double, double>> expected;
    for (uint32_t i = 0; i < set->count; ++i) {
      const SplinePath& p = set->data[i];
      expected.emplace_back(p.data[0].start.x, p.data[0].start.y);
      for (uint32_t j = 0; j < p.count; ++j) {
        const SplineSegment& s = p.data[j];
        if (s.degree == 1) {
          expected.emplace_back(s.end.x, s.end.y);
          continue;
        }
        for (int k = 1; k <= 7; ++k) {
          Vector3f v = evaluate_spline_segment(s, float(k) / 7);
          expected.emplace_back(v.x, v.y);
        }
      }
    }
    std::string text = write_string(write_mif, *set, "", 0, 0, set->width, set->height, unsigned(dpi));
    std::regex point(R"(  <Point (-?[0-9]+\.[0-9][0-9]) (-?[0-9]+\.[0-9][0-9])>)");
    size_t k = 0;
    for (const std::string& l : lines_of(text)) {
      std::smatch m;
      if (!std::regex_match(l, m, point)) continue;
      ASSERT_LT(k, expected.size());
      const double x = std::stod(m[1]) * dpi / 72, y = set->height - std::stod(m[2]) * dpi / 72;
      EXPECT_NEAR(x, expected[k].first, 0.01) << k;
      EXPECT_NEAR(y, expected[k].second, 0.01) << k;
      ++k;
    }
    EXPECT_EQ(k, expected.size());
    splines_free(set);
  }
}

// Drawn by a reader of the frame's objects, scaled from its rectangle to the picture's size: the
// drawing lies where the picture does, and its colours come back from the rounded percentages.
TEST(WriteMif, ReaderDrawsTheTracedPicturesInPlace) {
  for (unsigned dpi : {72u, 96u}) {
    draw_cases_with_reader(write_mif, "mif", traced_cases(), dpi,
                           [dpi](const TracedCase& c, const std::string& file, const Picture& rendered) {
                             char rect[100];
                             std::snprintf(rect, sizeof rect, " <BRect  0.0 pt 0.0 pt %.1f pt %.1f pt>\n",
                                           c.picture.width * 72.0 / dpi, c.picture.height * 72.0 / dpi);
                             EXPECT_NE(read_text(file).find(rect), std::string::npos) << rect;
                             expect_agreement(c, rendered);
                           });
  }
}

TEST(WriteEr, GoldenFile) {
  SplineSet set = make_set({{{line(10, 20, 30, 20), curve(30, 20, 30, 40, 10, 40, 10, 20)}, {255, 0, 0}},
                            {{line(0, 0, 50, 25)}, {0, 0, 0}, false, true}},
                           100, 50);
  std::vector<std::string> lines = lines_of(write_string(write_er, set));
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[2].size(), 7u + 24u);
  lines[2] = "#Date: (the time)";
  auto shape = [](int number, const char* closed, std::vector<std::string> points, const char* corr) {
    std::vector<std::string> s = {"Shape = {",
                                  "\t#Shape Number " + std::to_string(number),
                                  "\tGroup = Default",
                                  "\tType = Source",
                                  "\tRoll = A",
                                  "\tOpaque = True",
                                  "\tLocked = False",
                                  "\tWarp = True",
                                  "\tCookieCut = True",
                                  "\tColorCorrect = True",
                                  "\tPrecision = 10",
                                  std::string("\tClosed = ") + closed,
                                  "\tTween = Linear",
                                  "\tBPoints = 2",
                                  "\tCPoints = 4",
                                  "\tFormKey = {",
                                  "\t\tFrame = 1",
                                  "\t\tPointList = {"};
    for (auto& p : points) s.push_back("\t\t\t" + p);
    for (const char* l : {"\t\t}", "", "\t}", "", "\tCorrKey = {", "\t\tFrame = 1", "\t\tPointList = {"}) s.push_back(l);
    s.push_back(std::string("\t\t\t") + corr);
    for (const char* l : {"\t\t}", "", "\t}", "", "}", ""}) s.push_back(l);
    return s;
  };
  std::vector<std::string> golden = {"#Elastic Reality Shape File", "", "#Date: (the time)", "",
                                     "ImageSize = {", "\tWidth = 100", "\tHeight = 50", "}", ""};
  for (auto& l : shape(1, "True",
                       {"(0.100000, 0.800000), (0.100000, 0.400000), (0.100000, 0.400000),",
                        "(0.300000, 0.400000), (0.300000, 0.400000), (0.300000, 0.800000),"},
                       "0, 0, 0, 0"))
    golden.push_back(l);
  for (auto& l : shape(2, "False",
                       {"(0.000000, 0.000000), (0.000000, 0.000000), (0.000000, 0.000000),",
                        "(0.500000, 0.500000), (0.500000, 0.500000), (0.500000, 0.500000),"},
                       "0, 0.333333, 0.666667, 1"))
    golden.push_back(l);
  expect_lines(lines, golden);
  free_set(set);
}

TEST(WriteEr, CorrespondenceValuesWeightsAndZeroBox) {
  std::vector<SplineSegment> four = {line(0, 0, 1, 0), line(1, 0, 1, 1), line(1, 1, 0, 1), line(0, 1, 0, 0)};
  for (SplineSegment& s : four) s.start.z = s.control1.z = s.control2.z = s.end.z = 12;
  SplineSet set = make_set({{four, {0, 0, 0}}, {four, {0, 0, 0}, false, true}}, 10, 10);
  std::string text = write_string(write_er, set);
  EXPECT_NE(text.find("\tBPoints = 4\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t0, 0.5, 1, 1.5\n"), std::string::npos);
  EXPECT_NE(text.find("\tBPoints = 5\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t0, 1.33333, 2.66667, 4\n"), std::string::npos);
  EXPECT_EQ(text.find("WeightKey"), std::string::npos);
  set.centerline = 1;
  EXPECT_EQ(write_string(write_er, set).find("WeightKey"), std::string::npos);
  set.keep_stroke_width = 1;
  text = write_string(write_er, set);
  EXPECT_NE(text.find("\tWeightKey = {\n\t\tFrame = 1\n\t\tPointList = {\n\t\t\t2, 2, 2,\n"), std::string::npos) << text;
  Messages messages;
  FILE* f = std::fopen("/dev/null", "w");
  WriterOptions options{72};
  EXPECT_LT(write_er(f, "", 0, 0, 10, 0, &options, set, Messages::callback, &messages), 0);
  std::fclose(f);
  ASSERT_EQ(messages.list.size(), 1u);
  EXPECT_EQ(messages.list[0].first, "Output-ER: the box has no width or no height");
  free_set(set);
}

// Every point triple read back and multiplied by the box size gives the segment points the
// handles come from.
TEST(WriteEr, CoordinatesReadBack) {
  SplineSet* set = trace_picture(colour_picture(), false);
  std::string text = write_string(write_er, *set);
  std::regex triple(R"(\t\t\t\((-?[0-9.]+), (-?[0-9.]+)\), \((-?[0-9.]+), (-?[0-9.]+)\), \((-?[0-9.]+), (-?[0-9.]+)\),)");
  std::vector<std::vector<double>> read;
  for (const std::string& l : lines_of(text)) {
    std::smatch m;
    if (std::regex_match(l, m, triple)) {
      std::vector<double> v;
      for (int i = 1; i <= 6; ++i) v.push_back(std::stod(m[i]) * (i % 2 ? set->width : set->height));
      read.push_back(v);
    }
  }
  size_t k = 0;
  for (uint32_t i = 0; i < set->count; ++i) {
    const SplinePath& p = set->data[i];
    ASSERT_EQ(p.open, 0);
    for (uint32_t j = 0; j < p.count; ++j, ++k) {
      ASSERT_LT(k, read.size());
      const SplineSegment& s = p.data[j];
      const SplineSegment& before = p.data[j == 0 ? p.count - 1 : j - 1];
      Vector3f in = before.degree == 3 ? before.control2 : s.start;
      Vector3f out = s.degree == 3 ? s.control1 : s.start;
      const double want[6] = {in.x, in.y, s.start.x, s.start.y, out.x, out.y};
      for (int c = 0; c < 6; ++c) EXPECT_NEAR(read[k][c], want[c], 1e-4 * 120) << k << " " << c;
    }
  }
  EXPECT_EQ(k, read.size());
  splines_free(set);
}

}  // namespace
