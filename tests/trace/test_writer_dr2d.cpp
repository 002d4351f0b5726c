// The IFF DR2D writer, read back by an IFF chunk parser that checks every chunk's length and the
// coordinates against the set. No Debian program reads DR2D, so the parser is the check.
#include <cstring>

#include "vector_drawers.h"
#include "writer_fixtures.h"

namespace {

using namespace writertest;

struct Chunk {
  std::string id;
  std::string data;
};

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}
unsigned be16(const std::string& s, size_t at) { return unsigned(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }
float befloat(const std::string& s, size_t at) {
  uint32_t bits = be32(s, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The chunks of a FORM DR2D; the FORM size and every chunk length must add up to the file exactly.
std::vector<Chunk> parse_iff(const std::string& file) {
  std::vector<Chunk> chunks;
  EXPECT_GE(file.size(), 12u);
  if (file.size() < 12) return chunks;
  EXPECT_EQ(file.substr(0, 4), "FORM");
  EXPECT_EQ(size_t(be32(file, 4)) + 8, file.size());
  EXPECT_EQ(file.substr(8, 4), "DR2D");
  size_t at = 12;
  while (at < file.size()) {
    EXPECT_LE(at + 8, file.size());
    if (at + 8 > file.size()) break;
    Chunk c{file.substr(at, 4), ""};
    size_t length = be32(file, at + 4);
    EXPECT_LE(at + 8 + length + (length & 1), file.size()) << c.id;
    if (at + 8 + length > file.size()) break;
    c.data = file.substr(at + 8, length);
    if (length & 1) {
      EXPECT_EQ(file[at + 8 + length], '\0');
    }
    at += 8 + length + (length & 1);
    chunks.push_back(c);
  }
  EXPECT_EQ(at, file.size());
  return chunks;
}

// The value the writer stores for v inches: a whole number of 1/1024 inch, truncated.
float stored(double scaled) { return float(std::trunc(scaled) / 1024.0); }

TEST(WriteDr2d, FixedChunksLandscapeAndPortrait) {
  SplineSet set = make_set({}, 640, 480);
  std::vector<Chunk> c = parse_iff(write_string(write_dr2d, set));
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].id, "DRHD");
  ASSERT_EQ(c[0].data.size(), 16u);
  const double s = double(float(8.2681 / 480 * 1024.0));
  EXPECT_EQ(befloat(c[0].data, 8), stored(640 * s));
  EXPECT_NEAR(befloat(c[0].data, 8), 11.0241, 0.001);
  EXPECT_EQ(c[1].id, "PPRF");
  EXPECT_EQ(c[1].data, std::string("Units=Inch\0Portrait=False\0PageType=A4\0GridSize=1.000000\0", 56));
  EXPECT_EQ(c[2].id, "LAYR");
  EXPECT_EQ(c[2].data, std::string("\0\0Default layer\0\0\0\x03\0", 20));
  EXPECT_EQ(c[3].id, "DASH");
  EXPECT_EQ(c[3].data, std::string("\0\x01\0\0", 4));
  EXPECT_EQ(c[4].id, "CMAP");
  EXPECT_EQ(c[4].data.size(), 0u);
  free_set(set);
  SplineSet tall = make_set({}, 480, 640);
  c = parse_iff(write_string(write_dr2d, tall));
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[1].data.size(), 55u);  // and a pad byte, which the parser checks
  EXPECT_NE(c[1].data.find("Portrait=True"), std::string::npos);
  free_set(tall);
}

TEST(WriteDr2d, PolygonsAttributesAndColours) {
  SplineSet set = make_set({{{line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 0)}, {255, 0, 0}},
                            {{curve(0, 0, 1, 2, 3, 4, 5, 6)}, {255, 0, 0}},
                            {{line(0, 0, 1, 1), curve(1, 1, 2, 2, 3, 3, 4, 4)}, {0, 0, 255}, false, true}},
                           640, 480);
  std::vector<Chunk> c = parse_iff(write_string(write_dr2d, set));
  ASSERT_EQ(c.size(), 5u + 9);
  EXPECT_EQ(c[4].data, std::string("\xff\0\0\0\0\xff", 6));  // two colours, first use first
  EXPECT_EQ(c[7].id, "CPLY");
  EXPECT_EQ(be16(c[7].data, 0), 4u);
  EXPECT_EQ(c[7].data.size(), 34u);
  EXPECT_EQ(c[6].id, "ATTR");
  EXPECT_EQ(c[6].data.substr(0, 10), std::string("\x01\x03\x01\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(befloat(c[6].data, 10), 14.0f / 1024);
  EXPECT_EQ(be16(c[10].data, 0), 5u);
  EXPECT_EQ(be32(c[10].data, 2), 0xFFFFFFFFu);
  EXPECT_EQ(be32(c[10].data, 6), 1u);
  EXPECT_EQ(c[13].id, "OPLY");
  EXPECT_EQ(be16(c[13].data, 0), 7u);
  EXPECT_EQ(c[12].data.substr(0, 6), std::string("\0\x03\x01\0\0\x01", 6));  // stroked, blue
  free_set(set);
}

// Every polygon entry of a traced picture holds the set's point, y flipped against the box
// height and scaled to inches.
TEST(WriteDr2d, TracedCoordinatesReadBack) {
  for (bool centerline : {false, true}) {
    SplineSet* set = trace_picture(centerline ? stroke_picture() : colour_picture(), centerline);
    std::vector<Chunk> c = parse_iff(write_string(write_dr2d, *set));
    const double s = double(float(8.2681 / set->height * 1024.0));
    size_t k = 5;
    for (uint32_t i = 0; i < set->count; ++i) {
      const SplinePath& p = set->data[i];
      ASSERT_LT(k + 2, c.size());
      const Chunk& poly = c[k + 2];
      EXPECT_EQ(poly.id, centerline || p.open ? "OPLY" : "CPLY");
      std::vector<std::pair<float, float>> want;
      std::vector<bool> indicator;
      auto add = [&](Vector3f v) {
        want.emplace_back(stored(v.x * s), stored((set->height - v.y) * s));
        indicator.push_back(false);
      };
      if (p.data[0].degree == 1) add(p.data[0].start);
      for (uint32_t j = 0; j < p.count; ++j) {
        const SplineSegment& seg = p.data[j];
        if (seg.degree == 1) {
          add(seg.end);
          continue;
        }
        want.emplace_back(0, 0);
        indicator.push_back(true);
        for (const Vector3f& v : {seg.start, seg.control1, seg.control2, seg.end}) add(v);
      }
      ASSERT_EQ(be16(poly.data, 0), want.size());
      ASSERT_EQ(poly.data.size(), 2 + 8 * want.size());
      for (size_t e = 0; e < want.size(); ++e) {
        if (indicator[e]) {
          EXPECT_EQ(be32(poly.data, 2 + 8 * e), 0xFFFFFFFFu);
          continue;
        }
        EXPECT_EQ(befloat(poly.data, 2 + 8 * e), want[e].first) << i << " " << e;
        EXPECT_EQ(befloat(poly.data, 6 + 8 * e), want[e].second) << i << " " << e;
      }
      k += 3;
    }
    EXPECT_EQ(k, c.size());
    splines_free(set);
  }
}

// The drawing fits the A4 page its preferences declare, upright for a tall picture and turned for
// a wide one, however wide; drawn from its polygons and scaled from its header's box to the
// picture's size, it lies where the picture does.
TEST(WriteDr2d, ReaderDrawsTheTracedPicturesOnTheirPage) {
  std::vector<TracedCase> cases = traced_cases();
  cases.push_back({"wide", widened(colour_picture(), 300), false});
  draw_cases_with_reader(write_dr2d, "dr2d", cases, 72, [](const TracedCase& c, const std::string&, const Picture& rendered) {
    expect_agreement(c, rendered);
  });
}

TEST(WriteDr2d, LongPathsZeroBoxAndZeroResolutionAreRefused) {
  std::vector<SplineSegment> many;
  for (int i = 0; i < 70000; ++i) many.push_back(line(float(i % 100), 0, float((i + 1) % 100), 1));
  struct Case {
    SplineSet set;
    unsigned dpi;
    const char* text;
  } cases[] = {
      {make_set({{many, {0, 0, 0}}}, 100, 100), 72, "Output-DR2D: a path has more points than a polygon chunk holds (65535)"},
      {make_set({}, 0, 100), 72, "Output-DR2D: the box has no width or no height"},
      {make_set({}, 100, 0), 72, "Output-DR2D: the box has no width or no height"},
      {make_set({}, 100, 100), 0, "Output-DR2D: the resolution is 0 dots per inch"},
  };
  for (Case& c : cases) {
    Messages messages;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    WriterOptions options{c.dpi};
    EXPECT_LT(write_dr2d(f, "", 0, 0, c.set.width, c.set.height, &options, c.set, Messages::callback, &messages), 0);
    std::fclose(f);
    EXPECT_EQ(size, 0u);  // nothing written
    std::free(buffer);
    ASSERT_EQ(messages.list.size(), 1u);
    EXPECT_EQ(messages.list[0].first, c.text);
    free_set(c.set);
  }
}

}  // namespace
