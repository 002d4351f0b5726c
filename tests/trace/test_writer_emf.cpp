// The EMF writer: its records read back with every size checked against the header's totals,
// curves in 32-bit records that hold large pictures, and LibreOffice's rendering.
#include <algorithm>
#include <array>

#include "writer_fixtures.h"

namespace {

using namespace writertest;

struct Record {
  uint32_t type;
  std::string data;  // after type and size
  int32_t i32(size_t i) const {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | uint8_t(data[4 * i + size_t(b)]);
    return int32_t(v);
  }
};

std::vector<Record> records_of(const std::string& file) {
  std::vector<Record> records;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    Record r{0, ""};
    uint32_t size = 0;
    for (int b = 3; b >= 0; --b) r.type = r.type << 8 | uint8_t(file[at + size_t(b)]);
    for (int b = 3; b >= 0; --b) size = size << 8 | uint8_t(file[at + 4 + size_t(b)]);
    EXPECT_GE(size, 8u);
    EXPECT_EQ(size % 4, 0u);
    EXPECT_LE(at + size, file.size());
    if (size < 8 || at + size > file.size()) break;
    r.data = file.substr(at + 8, size - 8);
    records.push_back(r);
    at += size;
  }
  EXPECT_EQ(at, file.size());
  EXPECT_FALSE(records.empty());
  if (!records.empty()) {
    EXPECT_EQ(records[0].type, 1u);
    EXPECT_EQ(uint32_t(records[0].i32(10)), file.size());     // total bytes
    EXPECT_EQ(uint32_t(records[0].i32(11)), records.size());  // number of records
    EXPECT_EQ(records.back().type, 14u);
  }
  return records;
}

std::vector<uint32_t> types_of(const std::vector<Record>& records) {
  std::vector<uint32_t> types;
  for (const Record& r : records) types.push_back(r.type);
  return types;
}

TEST(WriteEmf, EmptySetAndDescription) {
  SplineSet set = make_set({}, 640, 480);
  std::string file = write_string(write_emf, set, "");
  std::vector<Record> r = records_of(file);
  EXPECT_EQ(types_of(r), (std::vector<uint32_t>{1, 19, 14}));
  EXPECT_EQ(r[0].data.size() + 8, 100u + 2 * 18 + 0);  // "Limnor version " and three zeros: 2L = 36
  EXPECT_EQ((std::vector<int32_t>{r[0].i32(0), r[0].i32(1), r[0].i32(2), r[0].i32(3)}), (std::vector<int32_t>{0, 0, 640, 480}));
  EXPECT_EQ((std::vector<int32_t>{r[0].i32(6), r[0].i32(7)}), (std::vector<int32_t>{16000, 12000}));  // 0.25 mm a pixel both ways
  EXPECT_EQ(r[0].i32(12) & 0xFFFF, 1);  // handles
  EXPECT_EQ(file.substr(100, 4), std::string("L\0i\0", 4));
  EXPECT_EQ(file.substr(100 + 30, 6), std::string("\0\0\0\0\0\0", 6));
  free_set(set);
}

TEST(WriteEmf, RecordsOfOneClosedPathAndColourHandles) {
  SplineSet set = make_set({{{line(0, 0, 4, 0), line(4, 0, 4, 4), line(4, 4, 0, 4), line(0, 4, 0, 0)}, {255, 0, 0}}}, 10, 10);
  std::vector<Record> r = records_of(write_string(write_emf, set));
  EXPECT_EQ(types_of(r), (std::vector<uint32_t>{1, 38, 39, 19, 59, 37, 37, 27, 54, 54, 54, 54, 60, 62, 14}));
  EXPECT_EQ(r[1].i32(4), 0x0000FF);
  EXPECT_EQ(uint32_t(r[5].i32(0)), 0x80000008u);
  EXPECT_EQ(r[6].i32(0), 2);
  EXPECT_EQ((std::vector<int32_t>{r[7].i32(0), r[7].i32(1)}), (std::vector<int32_t>{0, 10}));
  free_set(set);
  SplineSet two = make_set({{{line(0, 0, 1, 1)}, {255, 0, 0}}, {{line(1, 1, 2, 2)}, {0, 255, 0}}}, 10, 10, true);
  r = records_of(write_string(write_emf, two));
  EXPECT_EQ(r[1].i32(0), 1);
  EXPECT_EQ(r[1].i32(4), 0x00FF00);  // green, used last, stands first
  EXPECT_EQ(r[3].i32(4), 0x0000FF);
  EXPECT_EQ(r[7].i32(0), 3);  // the red pen selected in centerline mode
  EXPECT_EQ(r.rbegin()[1].type, 64u);  // stroke path
  free_set(two);
}

TEST(WriteEmf, CurvesGoIntoOne32BitRecordAndLargePicturesDoNotWrap) {
  SplineSet set = make_set({{{curve(0, 0, 1, 1, 2, 2, 3, 3), curve(3, 3, 40000, 4, 5, 50000, 6, 6), curve(6, 6, 7, 7, 8, 8, 0, 0)},
                             {0, 0, 0}}},
                           60000, 60000);
  std::vector<Record> r = records_of(write_string(write_emf, set));
  ASSERT_EQ(r[8].type, 5u);
  EXPECT_EQ(r[8].data.size() + 8, 28u + 8 * 9);
  EXPECT_EQ(r[8].i32(4), 9);
  EXPECT_EQ(r[8].i32(5 + 6), 40000);
  EXPECT_EQ(r[8].i32(5 + 6 + 1), 60000 - 4);
  EXPECT_EQ(r[8].i32(5 + 8 + 1), 60000 - 50000);
  free_set(set);
}

TEST(WriteEmf, StandardOutputIsRefused) {
  SplineSet set = make_set({}, 10, 10);
  WriterOptions options{72};
  EXPECT_EQ(write_emf(stdout, "x", 0, 0, 10, 10, &options, set, nullptr, nullptr), -1);
  free_set(set);
}

// The smallest box (x0, y0, x1, y1), ends excluded, holding every inked pixel.
std::array<unsigned, 4> inked_box(const Picture& p) {
  std::array<unsigned, 4> b{p.width, p.height, 0, 0};
  for (unsigned row = 0; row < p.height; ++row)
    for (unsigned x = 0; x < p.width; ++x)
      if (inked(p.at(x, row))) b = {std::min(b[0], x), std::min(b[1], row), std::max(b[2], x + 1), std::max(b[3], row + 1)};
  return b;
}

TEST(WriteEmf, LibreOfficeDrawsTheTracedPictures) {
  if (run("command -v soffice") != 0) GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
  TempDir dir;
  const std::vector<TracedCase> cases = traced_cases();
  std::vector<std::string> files;
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    files.push_back(dir.file(std::string(c.name) + ".emf"));
    ASSERT_EQ(write_file(write_emf, files.back(), *set), 0);
    splines_free(set);
  }
  std::string log;
  // Draw puts the metafile at the size of its frame in the middle of an A4 page (210 by 297 mm),
  // here rendered at 15 pixels per millimetre, into PNG files of the least compression (packing
  // pages of 14 million pixels tightly took a third of the office's time).
  ASSERT_TRUE(libreoffice_convert(files, dir.file("png"), dir.file("profile"), &log,
                                  "png:draw_png_Export:{\"PixelWidth\":{\"type\":\"long\",\"value\":\"3150\"},"
                                  "\"PixelHeight\":{\"type\":\"long\",\"value\":\"4455\"},"
                                  "\"Compression\":{\"type\":\"long\",\"value\":\"1\"}}"))
      << log;
  for (const TracedCase& c : cases) {
    Picture page = load_image(dir.file("png/" + std::string(c.name) + ".png"));
    ASSERT_EQ(page.width, 3150u) << log;
    // The picture is drawn with its own aspect: the inked box's sides keep their ratio.
    auto [px0, py0, px1, py1] = inked_box(c.picture);
    auto [rx0, ry0, rx1, ry1] = inked_box(page);
    const double want = double(px1 - px0) / (py1 - py0), got = double(rx1 - rx0) / (ry1 - ry0);
    // (Strokes are left out: their ink is a hairline around lines shorter than the strokes.)
    if (!c.centerline) {
      EXPECT_NEAR(got / want, 1.0, 0.005) << c.name;
    }
    // The frame in 1/100 mm: 0.25 mm a pixel, width and height x 32000 / 1280.
    const double w = c.picture.width * 25.0 / 100 * 15, h = c.picture.height * 25.0 / 100 * 15;
    Picture drawn = crop(page, unsigned(std::lround((page.width - w) / 2)), unsigned(std::lround((page.height - h) / 2)),
                         unsigned(std::lround(w)), unsigned(std::lround(h)));
    // The centerlines' pen is the one-pixel cosmetic pen: it is kept by taking the darkest pixels.
    Picture rendered = c.centerline ? resample_darkest(drawn, c.picture.width, c.picture.height)
                                    : resample(drawn, c.picture.width, c.picture.height);
    // A hairline: the thinned ends lie further in.
    expect_agreement(c, rendered, Agreement{3, 0.9, 0.9, 0.9});
  }
}

}  // namespace
