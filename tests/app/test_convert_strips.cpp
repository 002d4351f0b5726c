// The strip conversion of very large pictures, with its threshold lowered so that small pictures
// take it: eight strips placed at their offsets, the threshold's edge, and strips that cannot be
// read leaving nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert.h"
#include "readers/readers.h"
#include "test_convert_fixtures.h"
#include "trace/bitmap.h"

namespace {

using namespace convert_test;

constexpr unsigned kWidth = 64, kHeight = 83;  // strips of 10 rows, the last of 13
constexpr unsigned kStripRows = kHeight / 8;

unsigned StripTop(int i) { return static_cast<unsigned>(i) * kStripRows; }
unsigned StripRows(int i) { return i == 7 ? kHeight - StripTop(7) : kStripRows; }

// One 4 x 4 square per strip, in a column of its own; the last strip's lies in its extra rows.
Box Marker(int i) {
  const unsigned x0 = 4 + 7 * static_cast<unsigned>(i);
  const unsigned y0 = StripTop(i) + (i == 7 ? 8 : 3);
  return {x0, y0, x0 + 3, y0 + 3};
}

Paint Markers(bool white_background) {
  return [=](unsigned x, unsigned y) -> Rgba {
    for (int i = 0; i < 8; ++i)
      if (Marker(i).contains(x, y)) return white_background ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
    return white_background ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
  };
}

// Lowers the strip threshold for one test.
class Threshold {
 public:
  explicit Threshold(uint64_t pixels) { SetStripPixelThresholdForTesting(pixels); }
  ~Threshold() {
    SetStripPixelThresholdForTesting(0);
    SetTracedFileHookForTesting(nullptr);
  }
};

class StripTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDrawingKit(); }
};

TEST_F(StripTest, TheThresholdIsTheDocumentedConstant) {
  EXPECT_EQ(kStripPixelThreshold, 200'000'000u);
  EXPECT_EQ(StripPixelThreshold(), kStripPixelThreshold);
}

TEST(StripGeometry, PixelCountsNeverWrapAndTheLastStripTakesTheRest) {
  struct Size {
    uint32_t width, height;
    bool strips;
  };
  const Size sizes[] = {
      {20000, 10000, false},        // exactly the threshold
      {20000, 10001, true},         // one row more
      {30000, 7000, true},          // 210,000,000
      {65536, 65536, true},         // 2^32: zero in 32 bits
      {4294967295u, 2, true},       // wraps to a small count in 32 bits
      {1, 200000000, false},
  };
  for (const Size& s : sizes) EXPECT_EQ(NeedsStrips(s.width, s.height), s.strips) << s.width << " x " << s.height;

  struct Span {
    uint32_t height;
    int index;
    uint32_t top, rows;
  };
  const Span spans[] = {
      {7000, 0, 0, 875},    {7000, 1, 875, 875},     {7000, 7, 6125, 875},
      {10007, 6, 7500, 1250}, {10007, 7, 8750, 1257}, {83, 7, 70, 13},
  };
  for (const Span& s : spans) {
    const StripSpan got = StripSpanOf(s.height, s.index);
    EXPECT_EQ(got.top, s.top) << s.height << " strip " << s.index;
    EXPECT_EQ(got.rows, s.rows) << s.height << " strip " << s.index;
  }
}

TEST_F(StripTest, StripsLieAtTheirOffsetsAndExactlyTheThresholdStaysInOnePiece) {
  const uint64_t pixels = uint64_t{kWidth} * kHeight;
  struct Row {
    const char* name;
    uint64_t threshold;
    bool strips;
    int white, ignore, file_type;
  };
  const Row rows[] = {
      {"exactly the threshold", pixels, false, 1, 0, 1},
      {"one pixel above, DXF", pixels - 1, true, 1, 0, 1},
      {"black background, copy asked for", pixels - 1, true, 0, 1, 1},
      {"one pixel above, DWG", pixels - 1, true, 1, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Threshold threshold(r.threshold);
    Folder folder;
    const std::string input = folder.file("big.png");
    const std::string output = folder.file(r.file_type ? "big.dxf" : "big.dwg");
    ASSERT_TRUE(WritePicture(input, Format::Png, kWidth, kHeight, Markers(r.white)));
    ConversionOptions options;
    options.m_bCenterline = 0;
    options.m_bWhiteBackground = r.white;
    options.m_bIgnoreColor = r.ignore;
    options.m_nFileTypeSelection = r.file_type;
    options.m_nVersionSelection = 4;
    ConversionResult result = ConvertImage(input, output, options, nullptr);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"big.png", std::filesystem::path(output).filename().string()}));

    const std::vector<const kit::Polyline*> lines = Polylines(*result.database);
    ASSERT_EQ(lines.size(), 8u);
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      const Box m = Marker(i);
      // Outlines run along pixel corners, y upward from the bottom of the picture or strip.
      double low, high;
      if (r.strips) {
        const double top = StripTop(i), rows_in = StripRows(i);
        low = rows_in - (m.y1 + 1 - top) - top;
        high = rows_in - (m.y0 - top) - top;
      } else {
        low = double(kHeight) - (m.y1 + 1);
        high = double(kHeight) - m.y0;
      }
      bool found = false;
      for (const kit::Polyline* p : lines) {
        const kit::Extents e = PolylineExtents(*p);
        if (std::abs(e.min.x - m.x0) < 0.01 && std::abs(e.max.x - (m.x1 + 1)) < 0.01) {
          found = true;
          EXPECT_NEAR(e.min.y, low, 0.01);
          EXPECT_NEAR(e.max.y, high, 0.01);
        }
      }
      EXPECT_TRUE(found) << "no outline of strip " << i << "'s square";
    }

    const readers::Reader reader = r.file_type ? readers::Reader::Ezdxf : readers::Reader::Libredwg;
    readers::Result read = readers::read(reader, output);
    ASSERT_TRUE(read.ran) << read.raw;
    EXPECT_EQ(read.count("LWPOLYLINE"), 8) << read.raw;
  }
}

TEST_F(StripTest, ABitmapThatCannotBeReadLeavesNothingBehind) {
  struct Damage {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* says;
  };
  const std::vector<Damage> damages = {
      {"rows stored top-down, which the reader does not decode",
       [](const std::string& path) {
         std::string bytes = Slurp(path);
         ASSERT_GT(bytes.size(), 26u);
         int32_t height;
         std::memcpy(&height, bytes.data() + 22, 4);
         height = -height;
         std::memcpy(bytes.data() + 22, &height, 4);
         WriteText(path, bytes);
       },
       "cannot decode"},
      {"file gone", [](const std::string& path) { std::remove(path.c_str()); }, "bmp: cannot open input file"},
      {"not a bitmap", [](const std::string& path) { WriteText(path, "not a bitmap"); }, "bmp: invalid input file"},
  };
  // Strip 6 of the strip path, and the one-piece path's black-and-white copy (-1).
  for (int target : {5, -1}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(d.name) + (target < 0 ? ", in one piece" : ", strip 6"));
      Threshold threshold(target < 0 ? 0 : 1000);
      SetTracedFileHookForTesting([&d, target](const std::string& path, int strip) {
        if (strip == target) d.spoil(path);
      });
      Folder folder;
      const std::string input = folder.file("big.bmp");
      ASSERT_TRUE(WritePicture(input, Format::Bmp, kWidth, kHeight, Markers(true)));
      ConversionOptions options;
      options.m_bCenterline = 0;
      options.m_bIgnoreColor = target < 0;
      options.m_nFileTypeSelection = 1;
      ConversionResult result = ConvertImage(input, folder.file("big.dxf"), options, nullptr);
      EXPECT_FALSE(result.ok);
      EXPECT_FALSE(result.has_drawing);
      EXPECT_NE(result.message.find(d.says), std::string::npos) << result.message;
      if (target >= 0) {
        EXPECT_NE(result.message.find("Strip 6"), std::string::npos) << result.message;
      }
      EXPECT_EQ(folder.listing(), (std::set<std::string>{"big.bmp"}));
      EXPECT_EQ(bmp_read_ok, 1);

      // The next conversion reads its bitmaps normally.
      SetTracedFileHookForTesting(nullptr);
      ConversionResult again = ConvertImage(input, folder.file("big.dxf"), options, nullptr);
      ASSERT_TRUE(again.ok) << again.message;
      EXPECT_EQ(Polylines(*again.database).size(), 8u);
    }
  }
}

TEST_F(StripTest, AMissingOrDamagedTemporaryBitmapIsRefused) {
  Folder folder;
  ConversionOptions options;
  ConversionResult result;
  EXPECT_EQ(ConvertLargeImage(folder.file("gone1.bmp"), folder.file("out.dxf"), kWidth, kHeight, options, &result), -2);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.message.empty());

  WriteText(folder.file("bad1.bmp"), "BM but nothing else");
  EXPECT_EQ(ConvertLargeImage(folder.file("bad1.bmp"), folder.file("out.dxf"), kWidth, kHeight, options, &result), -1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"bad1.bmp"}));
}

}  // namespace
