// The EPD writer against a golden file, and its coordinates read back from a traced picture.
#include "writer_fixtures.h"

namespace {

using namespace writertest;

// Two runs in outline mode (red, then a green open path), a cubic among the lines. A closed run's
// path is closed before it is painted; the open one is not.
TEST(WriteEpd, GoldenFile) {
  SplineSet set = make_set({{{line(10, 20, 30.5f, 20), curve(30.5f, 20, 35, 25, 40, 30.1f, 10, 20)}, {255, 0, 0}},
                            {{line(1, 2, 3, 4)}, {255, 0, 0}},
                            {{line(0.05f, -0.1f, 12.4f, 12.5f)}, {0, 128, 0}, false, true}},
                           64, 48);
  std::vector<std::string> lines = lines_of(write_string(write_epd, set, "golden"));
  const std::vector<std::string> golden = {
      "%EPD-1.0",
      "% Created by Limnor version ",
      "% Title: golden",
      "% CreationDate: (the time)",
      "%BBox(0,0,64,48)",
      "1.000 0.000 0.000 rg",
      "10 20 m",
      "30.500 20 l",
      "35 25  40 30.167  10 20  c ",
      "1 2 m",
      "3 4 l",
      "h",
      "f",
      "0.000 0.502 0.000 RG",
      "0 -0.167 m",
      "12.333 12.500 l",
      "S",
  };
  ASSERT_EQ(lines.size(), golden.size());
  EXPECT_EQ(lines[3].rfind("% CreationDate: ", 0), 0u);
  EXPECT_EQ(lines[3].size(), 16u + 24u);
  lines[3] = golden[3];
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(lines[i], golden[i]) << "line " << i + 1;
  free_set(set);
}

TEST(WriteEpd, EmptySetWritesTheHeaderOnlyAndCenterlinesStroke) {
  SplineSet empty = make_set({}, 10, 10);
  EXPECT_EQ(lines_of(write_string(write_epd, empty)).size(), 5u);
  free_set(empty);
  SplineSet set = make_set({{{line(0, 0, 1, 1)}, {0, 0, 0}}, {{line(1, 1, 2, 2)}, {255, 0, 0}}}, 10, 10, true);
  std::string text = write_string(write_epd, set);
  EXPECT_NE(text.find("0.000 0.000 0.000 RG\n0 0 m\n1 1 l\nh\nS\n1.000 0.000 0.000 RG\n1 1 m\n2 2 l\nh\nS\n"),
            std::string::npos);
  free_set(set);
}

// Reads the numbers before each m, l and c operator back and compares them with the set's points
// rounded to sixths.
TEST(WriteEpd, CoordinatesReadBack) {
  for (bool centerline : {false, true}) {
    SplineSet* set = trace_picture(centerline ? stroke_picture() : colour_picture(), centerline);
    std::vector<float> expected;
    for (uint32_t i = 0; i < set->count; ++i) {
      const SplinePath& p = set->data[i];
      expected.push_back(p.data[0].start.x);
      expected.push_back(p.data[0].start.y);
      for (uint32_t j = 0; j < p.count; ++j) {
        const SplineSegment& s = p.data[j];
        if (s.degree != 1) {
          for (const Vector3f& v : {s.control1, s.control2}) {
            expected.push_back(v.x);
            expected.push_back(v.y);
          }
        }
        expected.push_back(s.end.x);
        expected.push_back(s.end.y);
      }
    }
    std::vector<std::string> lines = lines_of(write_string(write_epd, *set));
    std::vector<float> read;
    for (size_t i = 5; i < lines.size(); ++i) {
      std::stringstream words(lines[i]);
      std::string word;
      std::vector<float> numbers;
      while (words >> word) {
        if (word == "m" || word == "l" || word == "c") {
          read.insert(read.end(), numbers.begin(), numbers.end());
          numbers.clear();
        } else if (word == "rg" || word == "RG" || word == "f" || word == "S" || word == "h") {
          numbers.clear();
        } else {
          numbers.push_back(std::stof(word));
        }
      }
    }
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], expected[i], 1.0 / 12 + 1e-3) << i;
    splines_free(set);
  }
}

}  // namespace
