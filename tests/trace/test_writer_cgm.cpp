// The CGM writer: its elements read back by a parser that checks every length, the coordinates
// against the set, large pictures scaled instead of wrapped, and LibreOffice's rendering.
#include "cgm_parser.h"
#include "writer_fixtures.h"

namespace {

using namespace writertest;
using cgmtest::Element;

std::vector<Element> elements_of(const std::string& bytes) {
  std::string error;
  std::vector<Element> elements = cgmtest::parse(bytes, &error);
  EXPECT_EQ(error, "");
  return elements;
}

std::string words(const std::string& bytes) {
  std::string out;
  char w[8];
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::snprintf(w, sizeof w, "%04X ", unsigned(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]));
    out += w;
  }
  return out;
}

TEST(WriteCgm, EmptySetStringsAndFixedElements) {
  SplineSet set = make_set({}, 640, 480);
  std::string bytes = write_string(write_cgm, set, "");
  // BEGIN METAFILE "", VERSION 2, DESCRIPTION "created by Limnor version " (26 characters),
  // ELEMENT LIST, BEGIN PICTURE "pic1", COLOUR SELECTION MODE 1, VDC EXTENT, BACKGROUND COLOUR
  // white, line widths in absolute units, BEGIN PICTURE BODY, LINE WIDTH 1, END PICTURE,
  // END METAFILE.
  std::string expected = "0021 0000 1022 0002 105B 1A63 7265 6174 6564 2062 7920 4C69 6D6E 6F72 2076 6572 7369 6F6E 2000 ";
  expected += "1166 0001 FFFF 0001 0065 0470 6963 3100 2042 0001 20C8 0000 01E0 0280 0000 20E3 FFFF FF00 2062 0000 0080 5062 0001 00A0 0040 ";
  EXPECT_EQ(words(bytes), expected);
  std::string name(40, 'n');
  std::vector<Element> e = elements_of(write_string(write_cgm, set, name.c_str()));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(uint8_t(write_string(write_cgm, set, name.c_str())[1]), 0x3F);  // long form
  EXPECT_EQ(e[0].parameters.size(), 41u);
  // 300 characters: the length byte 255 and a length word instead of a wrapped byte.
  std::string long_name(300, 'x');
  e = elements_of(write_string(write_cgm, set, long_name.c_str()));
  ASSERT_FALSE(e.empty());
  ASSERT_EQ(e[0].parameters.size(), 303u);
  EXPECT_EQ(e[0].parameters[0], 255);
  EXPECT_EQ(e[0].word(0) & 0xFF, 1);  // 300 = 0x012C: high byte in the second parameter byte
  free_set(set);
}

TEST(WriteCgm, SegmentsColoursAndHoles) {
  const Rgb white{255, 255, 255};
  SplineSet set = make_set({{{line(10.7f, 20.2f, 30, 40)}, {255, 0, 0}},
                            {{curve(1, 2, 3, 4, 5, 6, 7, 8)}, {0, 0, 255}, true}},
                           100, 100, false, &white);
  std::vector<Element> e = elements_of(write_string(write_cgm, set));
  ASSERT_EQ(e.size(), 11u + 2 * 4 + 2 + 2);
  // FILL COLOUR, INTERIOR STYLE, BEGIN FIGURE, POLYLINE, END FIGURE, then the hole.
  EXPECT_EQ(e[11].element_class, 5u);
  EXPECT_EQ(e[11].id, 23u);
  EXPECT_EQ(e[11].parameters, (std::vector<uint8_t>{255, 0, 0}));  // and a pad byte
  EXPECT_EQ(e[14].element_class, 4u);
  EXPECT_EQ(e[14].id, 1u);
  EXPECT_EQ((std::vector<int>{e[14].word(0), e[14].word(1), e[14].word(2), e[14].word(3)}), (std::vector<int>{10, 80, 30, 60}));
  EXPECT_EQ(e[16].parameters, (std::vector<uint8_t>{255, 255, 255}));  // the background
  EXPECT_EQ(e[19].id, 26u);
  EXPECT_EQ(e[19].word(0), 2);
  EXPECT_EQ(e[19].word(1), 1);
  EXPECT_EQ(e[19].word(2), 98);
  set.centerline = 1;
  e = elements_of(write_string(write_cgm, set));
  EXPECT_EQ(e[11].id, 4u);     // LINE COLOUR
  EXPECT_EQ(e[12].id, 30u);    // EDGE VISIBILITY
  EXPECT_EQ(e[13].id, 15u);   // BEGIN COMPOUND LINE
  EXPECT_EQ(e[15].id, 16u);   // END COMPOUND LINE
  free_set(set);
}

// Every POLYLINE and POLYBEZIER read back holds the set's points, x truncated and y counted down
// from the top, times the scale the file was written at.
void expect_points_match(const std::vector<Element>& e, const SplineSet& set, double scale) {
  size_t k = 0;
  auto next_segment = [&]() -> const Element& {
    while (k < e.size() && !(e[k].element_class == 4 && (e[k].id == 1 || e[k].id == 26))) ++k;
    EXPECT_LT(k, e.size());
    return e[k++];
  };
  auto value = [scale](double v) { return int(std::trunc(v * scale)); };
  for (uint32_t i = 0; i < set.count; ++i)
    for (uint32_t j = 0; j < set.data[i].count; ++j) {
      const SplineSegment& s = set.data[i].data[j];
      const Element& el = next_segment();
      std::vector<Vector3f> points = s.degree == 1 ? std::vector<Vector3f>{s.start, s.end}
                                                   : std::vector<Vector3f>{s.start, s.control1, s.control2, s.end};
      size_t first = s.degree == 1 ? 0 : 1;
      ASSERT_EQ(el.parameters.size(), 2 * (first + 2 * points.size()));
      for (size_t p = 0; p < points.size(); ++p) {
        EXPECT_EQ(el.word(first + 2 * p), value(std::trunc(points[p].x)));
        EXPECT_EQ(el.word(first + 2 * p + 1), value(set.height - std::trunc(points[p].y)));
      }
    }
}

TEST(WriteCgm, TracedCoordinatesReadBack) {
  for (bool centerline : {false, true}) {
    SplineSet* set = trace_picture(centerline ? stroke_picture() : colour_picture(), centerline);
    expect_points_match(elements_of(write_string(write_cgm, *set)), *set, 1.0);
    splines_free(set);
  }
}

TEST(WriteCgm, PicturesPast32767AreScaledNotWrapped) {
  SplineSet set = make_set({{{line(0, 0, 60000, 0), line(60000, 0, 60000, 40000), line(60000, 40000, 0, 0)}, {0, 0, 0}}},
                           60000, 40000);
  std::vector<Element> e = elements_of(write_string(write_cgm, set));
  ASSERT_GT(e.size(), 6u);
  EXPECT_EQ((std::vector<int>{e[6].word(0), e[6].word(1), e[6].word(2), e[6].word(3)}), (std::vector<int>{0, 21844, 32767, 0}));
  expect_points_match(e, set, 32767.0 / 60000);
  free_set(set);
}

TEST(WriteCgm, LibreOfficeDrawsTheTracedPictures) {
  if (run("command -v soffice") != 0) GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
  TempDir dir;
  // LibreOffice puts a metafile on a 16:9 slide, as wide as the slide: pictures as wide keep all of
  // the picture on it. The penguin, wider than that canvas and taller than the slide allows, is
  // left out.
  std::vector<TracedCase> cases;
  for (const TracedCase& c : traced_cases())
    if (c.picture.width <= 160) cases.push_back(c);
  for (TracedCase& c : cases) c.picture = widened(c.picture, 160);
  std::vector<std::string> files;
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    files.push_back(dir.file(std::string(c.name) + ".cgm"));
    ASSERT_EQ(write_file(write_cgm, files.back(), *set), 0);
    splines_free(set);
  }
  std::string log;
  ASSERT_TRUE(libreoffice_convert(files, dir.file("png"), dir.file("profile"), &log)) << log;
  for (const TracedCase& c : cases) {
    Picture big = load_image(dir.file("png/" + std::string(c.name) + ".png"));
    ASSERT_GT(big.width, c.picture.width) << log;
    Picture rendered = resample(big, c.picture.width, c.picture.height);
    expect_agreement(c, rendered, Agreement{2, 0.9, 0.9, 0.9});
  }
}

}  // namespace
