// The strip conversion of very large pictures, with its threshold lowered so that small pictures
// take it: eight strips placed at their offsets, the threshold's edge, strips that cannot be read
// leaving nothing behind, the dialog's settings and "Stop" honoured in every strip, and the strips
// tracing what the picture in one piece traces. One conversion takes a picture past the real
// threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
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
    SetStageHookForTesting(nullptr);
    SetAvailableMemoryHookForTesting(nullptr);
  }
};

// A progress display whose "Stop" the test presses.
class Progress : public ConversionProgress {
 public:
  Progress() { stop_.m_pThread = &flag_; }
  void StartProgress() override { ++starts; }
  void StopProgress() override { ++stops; }
  const StopObject* GetStopObject() const override { return &stop_; }
  void PressStop() { flag_.m_bStop.store(1); }
  int starts = 0, stops = 0;

 private:
  StopFlagHolder flag_;
  StopObject stop_;
};

// The markers, and a band of grey noise over strips 3 to 5 (rows 22 to 47) with dark specks in it.
Paint MarkersInNoise() {
  return [](unsigned x, unsigned y) -> Rgba {
    const Rgba marker = Markers(true)(x, y);
    if (marker.r == 0 || y < 22 || y > 47) return marker;
    uint32_t h = (x * 2654435761u) ^ (y * 40503u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const uint8_t level = static_cast<uint8_t>(h % 7 == 0 ? 10 + h % 40 : 150 + h % 100);
    return {level, level, level, 255};
  };
}

std::set<kit::Handle> LayersUsed(const kit::Database& db) {
  std::set<kit::Handle> layers;
  for (const kit::Entity* e : db.entities(db.model_space())) layers.insert(e->layer);
  return layers;
}

// A DXF conversion in the tracing mode given, with or without "Ignore differences in color", the
// other settings as the dialog starts.
ConversionResult ConvertAsDxf(const std::string& input, const std::string& output, int centerline,
                              int ignore_color = 1) {
  ConversionOptions options;
  options.m_bCenterline = centerline;
  options.m_bIgnoreColor = ignore_color;
  options.m_nFileTypeSelection = 1;
  return ConvertImage(input, output, options, nullptr);
}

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

TEST_F(StripTest, IgnoringColoursTracesEveryStripFromTheBlackAndWhiteCopy) {
  Threshold threshold(uint64_t{kWidth} * kHeight - 1);
  Folder folder;
  const std::string input = folder.file("noisy.png");
  ASSERT_TRUE(WritePicture(input, Format::Png, kWidth, kHeight, MarkersInNoise()));
  for (int centerline : {0, 1}) {
    SCOPED_TRACE(centerline ? "centerline" : "outline");
    ConversionResult copy = ConvertAsDxf(input, folder.file("copy.dxf"), centerline);
    ASSERT_TRUE(copy.ok) << copy.message;
    // Black and white only: one layer, the one of colour index 7 that black and white share.
    const std::set<kit::Handle> layers = LayersUsed(*copy.database);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(copy.database->at<kit::LayerRecord>(*layers.begin()).color, kit::Color::from_index(7));
    EXPECT_GE(Polylines(*copy.database).size(), 8u);

    // In colour, the grey levels of the noise become layers of their own.
    ConversionResult colour = ConvertAsDxf(input, folder.file("colour.dxf"), centerline, 0);
    ASSERT_TRUE(colour.ok) << colour.message;
    EXPECT_GT(LayersUsed(*colour.database).size(), 20u);
  }
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"noisy.png", "copy.dxf", "colour.dxf"}));
}

TEST_F(StripTest, StopDuringTheThirdStripSavesNothingAndKeepsAnExistingDrawing) {
  Threshold threshold(uint64_t{kWidth} * kHeight - 1);
  for (const bool existing : {false, true}) {
    for (const char* when : {"cut", "trace", "write"}) {
      SCOPED_TRACE(std::string(existing ? "over an existing drawing, " : "no drawing yet, ") + "before the " + when);
      Folder folder;
      const std::string input = folder.file("big.bmp");
      const std::string output = folder.file("big.dxf");
      ASSERT_TRUE(WritePicture(input, Format::Bmp, kWidth, kHeight, Markers(true)));
      const std::string old_bytes = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
      if (existing) WriteText(output, old_bytes);
      Progress progress;
      int seen = 0;  // the stage's runs so far: the third is the third strip's
      SetStageHookForTesting([&](const char* stage) {
        if (std::strcmp(stage, when) == 0 && ++seen == 3) progress.PressStop();
      });
      std::vector<int> strips;
      SetTracedFileHookForTesting([&](const std::string&, int strip) { strips.push_back(strip); });
      ConversionOptions options;
      options.m_nFileTypeSelection = 1;
      ConversionResult result = ConvertImage(input, output, options, &progress);
      SetStageHookForTesting(nullptr);
      EXPECT_FALSE(result.ok);
      EXPECT_TRUE(result.stopped);
      EXPECT_TRUE(result.message.empty()) << result.message;
      EXPECT_EQ(result.database, nullptr);
      EXPECT_EQ(progress.starts, 1);
      EXPECT_EQ(progress.stops, 1);
      // No strip after the third is cut.
      EXPECT_LE(strips.size(), 3u);
      if (existing) {
        EXPECT_EQ(folder.listing(), (std::set<std::string>{"big.bmp", "big.dxf"}));
        EXPECT_EQ(Slurp(output), old_bytes);
      } else {
        EXPECT_EQ(folder.listing(), (std::set<std::string>{"big.bmp"}));
      }
    }
  }
}

TEST_F(StripTest, AStripThatCannotBeWrittenOrRunsOutOfMemoryFailsTheConversion) {
  struct Fault {
    const char* name;
    bool memory;  // else the third strip's paths cannot be written
    const char* says;
  };
  for (const Fault& f : {Fault{"the paths cannot be written", false, "no room for these paths"},
                         Fault{"memory runs short", true, "not enough memory"}}) {
    SCOPED_TRACE(f.name);
    Threshold threshold(uint64_t{kWidth} * kHeight - 1);
    Folder folder;
    const std::string input = folder.file("big.bmp");
    const std::string output = folder.file("big.dwg");
    ASSERT_TRUE(WritePicture(input, Format::Bmp, kWidth, kHeight, Markers(true)));
    WriteText(output, "an older drawing");
    int writes = 0;
    bool short_of_memory = false;
    SetStageHookForTesting([&](const char* stage) {
      if (std::strcmp(stage, "write") != 0 || ++writes != 3) return;
      if (!f.memory) throw std::runtime_error("no room for these paths");
      short_of_memory = true;
    });
    SetAvailableMemoryHookForTesting([&]() -> int64_t { return short_of_memory ? 0 : -1; });
    Progress progress;
    ConversionResult result = ConvertImage(input, output, ConversionOptions{}, &progress);
    SetStageHookForTesting(nullptr);
    SetAvailableMemoryHookForTesting(nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.stopped);
    EXPECT_FALSE(result.has_drawing);
    EXPECT_NE(result.message.find(f.says), std::string::npos) << result.message;
    if (!f.memory) {
      EXPECT_NE(result.message.find("Strip 3"), std::string::npos) << result.message;
    }
    EXPECT_EQ(progress.stops, 1);
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"big.bmp", "big.dwg"}));
    EXPECT_EQ(Slurp(output), "an older drawing");
  }
}

TEST_F(StripTest, MemoryRunningShortInOnePieceGivesTheMemoryMessage) {
  Folder folder;
  const std::string input = folder.file("small.bmp");
  ASSERT_TRUE(WritePicture(input, Format::Bmp, kWidth, kHeight, Markers(true)));
  SetAvailableMemoryHookForTesting([] { return int64_t{1} << 20; });
  ConversionResult result = ConvertImage(input, folder.file("small.dxf"), ConversionOptions{}, nullptr);
  SetAvailableMemoryHookForTesting(nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("not enough memory"), std::string::npos) << result.message;
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"small.bmp"}));
}

// A drawing of curves and corners, black on white: in every strip of 25 rows a ring and a slanted
// stroke that lie inside it, and a bar down the whole picture across the joins.
Paint Curves() {
  return [](unsigned x, unsigned y) -> Rgba {
    const unsigned strip = std::min(y / 25, 7u), top = 25 * strip;
    const bool ring = std::abs(std::hypot(x - (15.0 + 22 * strip), y - (top + 12.0)) - 7) < 1.5;
    const bool stroke = x >= 200 && x <= 260 && std::abs(double(y) - top - 4 - (x - 200) * 0.2) < 1.5;
    const bool bar = x >= 280 && x <= 284;
    return ring || stroke || bar ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  };
}

TEST_F(StripTest, StripsTraceWhatThePictureInOnePieceTracesAwayFromTheJoins) {
  constexpr unsigned width = 300, height = 203;  // strips of 25 rows, the last of 28
  Folder folder;
  const std::string input = folder.file("curves.png");
  ASSERT_TRUE(WritePicture(input, Format::Png, width, height, Curves()));
  for (int centerline : {0, 1}) {
    SCOPED_TRACE(centerline ? "centerline" : "outline");
    ConversionResult whole = ConvertAsDxf(input, folder.file("whole.dxf"), centerline);
    ASSERT_TRUE(whole.ok) << whole.message;
    ConversionResult cut;
    {
      Threshold threshold(uint64_t{width} * height - 1);
      cut = ConvertAsDxf(input, folder.file("cut.dxf"), centerline);
    }
    ASSERT_TRUE(cut.ok) << cut.message;

    // Every polyline of the whole picture that lies 3 pixels or more inside one strip is in the
    // strips' drawing, moved as its strip is (strip i lies at y -top .. -top + rows).
    size_t compared = 0;
    for (const kit::Polyline* p : Polylines(*whole.database)) {
      const kit::Extents e = PolylineExtents(*p);
      const double top_row = height - e.max.y, bottom_row = height - e.min.y;  // from the top
      int strip = -1;
      for (int i = 0; i < 8; ++i) {
        const StripSpan span = StripSpanOf(height, i);
        if (top_row >= span.top + 3.0 && bottom_row <= double(span.top) + span.rows - 3.0) strip = i;
      }
      if (strip < 0) continue;
      const StripSpan span = StripSpanOf(height, strip);
      const double shift = double(height) - span.rows;  // whole y = strip y + shift
      bool found = false;
      for (const kit::Polyline* q : Polylines(*cut.database)) {
        if (q->vertices.size() != p->vertices.size()) continue;
        bool same = true;
        for (size_t k = 0; k < p->vertices.size() && same; ++k)
          same = std::abs(q->vertices[k].x - p->vertices[k].x) < 1e-3 &&
                 std::abs(q->vertices[k].y + shift - p->vertices[k].y) < 1e-3;
        found = found || same;
      }
      EXPECT_TRUE(found) << "a polyline of " << p->vertices.size() << " vertices in strip " << strip + 1;
      ++compared;
    }
    EXPECT_GE(compared, 16u);
  }
}

// The one conversion past the real threshold: a 1-bit plan of 20,000 x 10,001 pixels, blank but
// for one square in each strip, with the dialog's default settings but outline.
TEST_F(StripTest, APicturePastTheRealThresholdIsTracedInEightStrips) {
  constexpr unsigned width = 20000, height = 10001;
  ASSERT_TRUE(NeedsStrips(width, height));
  Folder folder;
  const std::string input = folder.file("plan.bmp");
  {
    FIBITMAP* plan = FreeImage_Allocate(int(width), int(height), 1);
    ASSERT_NE(plan, nullptr);
    RGBQUAD* palette = FreeImage_GetPalette(plan);
    palette[0] = RGBQUAD{0, 0, 0, 0};
    palette[1] = RGBQUAD{255, 255, 255, 0};
    for (unsigned y = 0; y < height; ++y) {
      BYTE* row = FreeImage_GetScanLine(plan, int(height - 1 - y));
      std::memset(row, 0xFF, (width + 7) / 8);
      for (int i = 0; i < 8; ++i) {
        const unsigned top = StripSpanOf(height, i).top + 500;
        if (y >= top && y < top + 64)
          for (unsigned x = 1000 + 2000 * unsigned(i); x < 1064 + 2000 * unsigned(i); ++x) row[x / 8] &= BYTE(~(0x80 >> (x % 8)));
      }
    }
    const bool saved = FreeImage_Save(FIF_BMP, plan, input.c_str(), 0);
    FreeImage_Unload(plan);
    ASSERT_TRUE(saved);
  }
  std::vector<int> strips;
  SetTracedFileHookForTesting([&](const std::string&, int strip) { strips.push_back(strip); });
  ConversionOptions options;
  options.m_bCenterline = 0;
  ConversionResult result = ConvertImage(input, folder.file("plan.dwg"), options, nullptr);
  SetTracedFileHookForTesting(nullptr);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(strips, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  const std::vector<const kit::Polyline*> lines = Polylines(*result.database);
  ASSERT_EQ(lines.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const kit::Extents e = PolylineExtents(*lines[size_t(i)]);
    const StripSpan span = StripSpanOf(height, i);
    EXPECT_NEAR(e.min.x, 1000 + 2000 * i, 0.01);
    EXPECT_NEAR(e.max.x, 1064 + 2000 * i, 0.01);
    // 500 rows below the strip's top, which lies at y = rows - top.
    EXPECT_NEAR(e.max.y, double(span.rows) - span.top - 500, 0.01);
  }
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.bmp", "plan.dwg"}));
}

}  // namespace
