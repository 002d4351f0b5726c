// Cropping into strips, inverting, the black-and-white copy, single pixels and scaling, each
// checked on the BMP files the tracer reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "imaging/image.h"
#include "imaging/strips.h"

namespace imaging_test {
namespace {

using imaging::Color;
using imaging::Image;

// Each row its own colour, each column a little different, so that any offset shows.
Color RowPattern(unsigned x, unsigned y) {
  return Color{static_cast<uint8_t>(10 * y), static_cast<uint8_t>(3 * x), static_cast<uint8_t>(255 - 7 * y), 255};
}

Image LoadFixture(const TempDir& dir, unsigned width, unsigned height, const Pattern& paint,
                  unsigned bits = 24) {
  const std::string path = dir.file("fixture.png");
  SaveAndFree(MakeBitmap(width, height, bits, paint), FIF_PNG, path);
  Image image;
  const imaging::Status status = image.Load(path);
  if (!status) throw std::runtime_error(status.message);
  return image;
}

TEST(Crop, BottomRowIsIncludedAndRowsCountFromTheTop) {
  TempDir dir;
  const Image image = LoadFixture(dir, 5, 9, RowPattern);
  struct Case {
    int64_t left, top, right, bottom;
    unsigned first_column, first_row, width, height;
  };
  const Case cases[] = {
      {0, 0, 5, 0, 0, 0, 5, 1},      // the caller's right edge is the width: every column
      {0, 2, 5, 4, 0, 2, 5, 3},
      {1, 3, 2, 8, 1, 3, 2, 6},
      {0, 6, 5, 100, 0, 6, 5, 3},    // clipped to the last row
      {-4, -4, 1, 1, 0, 0, 2, 2},    // clipped to the first row and column
      {4, 8, 4, 8, 4, 8, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    Image part;
    ASSERT_TRUE(image.Crop(c.left, c.top, c.right, c.bottom, part));
    EXPECT_EQ(part.GetWidth(), c.width);
    EXPECT_EQ(part.GetHeight(), c.height);
    const std::string saved = dir.file("strip.bmp");
    ASSERT_TRUE(part.Save(saved));
    const ReadBack back = ReadWithTracer(saved);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    for (unsigned y = 0; y < c.height; ++y)
      for (unsigned x = 0; x < c.width; ++x)
        EXPECT_EQ(back.at(x, y), RowPattern(c.first_column + x, c.first_row + y)) << x << "," << y;
  }
}

TEST(Crop, RefusesEmptyAndOutsideRectanglesAndLeavesTheDestination) {
  TempDir dir;
  const Image image = LoadFixture(dir, 5, 9, RowPattern);
  const int64_t rectangles[][4] = {{0, 9, 5, 12}, {5, 0, 9, 3}, {3, 0, 2, 4}, {0, 5, 4, 4}, {0, -5, 4, -1}};
  for (const auto& r : rectangles) {
    SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << "," << r[2] << "," << r[3]);
    Image part;
    ASSERT_TRUE(image.Crop(0, 0, 1, 1, part));
    const imaging::Status status = image.Crop(r[0], r[1], r[2], r[3], part);
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.message.empty());
    EXPECT_EQ(part.GetWidth(), 2u);
  }
  Image empty;
  Image part;
  EXPECT_FALSE(empty.Crop(0, 0, 1, 1, part));
}

// Eight strips as the large-picture conversion cuts them (the last takes the remainder), each
// saved and read back: together they give every row once, in order.
TEST(Crop, EightStripsCoverThePictureExactly) {
  TempDir dir;
  for (unsigned height : {16u, 19u, 23u}) {
    SCOPED_TRACE(height);
    Image image = LoadFixture(dir, 3, height, RowPattern);
    const unsigned strip = height / 8;
    unsigned next_row = 0;
    for (unsigned i = 0; i < 8; ++i) {
      const unsigned top = i * strip;
      const unsigned rows = i == 7 ? height - top : strip;
      Image part;
      ASSERT_TRUE(image.Crop(0, top, image.GetWidth(), top + rows - 1, part));
      ASSERT_TRUE(part.Save(dir.file("strip_1.bmp")));
      const ReadBack back = ReadWithTracer(dir.file("strip_1.bmp"));
      ASSERT_TRUE(back.ok);
      ASSERT_EQ(back.height, rows);
      for (unsigned y = 0; y < rows; ++y) EXPECT_EQ(back.at(1, y), RowPattern(1, next_row++));
    }
    EXPECT_EQ(next_row, height);
  }
}

TEST(Crop, IntoItself) {
  TempDir dir;
  Image image = LoadFixture(dir, 5, 9, RowPattern);
  ASSERT_TRUE(image.Crop(1, 2, 3, 3, image));
  EXPECT_EQ(image.GetWidth(), 3u);
  EXPECT_EQ(image.GetHeight(), 2u);
  EXPECT_EQ(image.GetPixelColor(0, 0), RowPattern(1, 2));
}

TEST(Negative, InvertsColourKeepsOpacity) {
  TempDir dir;
  for (unsigned bits : {24u, 32u}) {
    SCOPED_TRACE(bits);
    Image image = LoadFixture(dir, 4, 3, [](unsigned x, unsigned y) {
      return Color{static_cast<uint8_t>(60 * x), static_cast<uint8_t>(100 * y), 17, static_cast<uint8_t>(200 + x)};
    }, bits);
    ASSERT_TRUE(image.Negative());
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x)
        EXPECT_EQ(image.GetPixelColor(x, y),
                  (Color{static_cast<uint8_t>(255 - 60 * x), static_cast<uint8_t>(255 - 100 * y), 238,
                         bits == 32 ? static_cast<uint8_t>(200 + x) : uint8_t{255}}));
  }
}

TEST(Negative, InvertsPalettePictures) {
  TempDir dir;
  const std::string path = dir.file("grey.bmp");
  FIBITMAP* grey = FreeImage_Allocate(3, 1, 8);
  RGBQUAD* palette = FreeImage_GetPalette(grey);
  for (int i = 0; i < 256; ++i) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
  BYTE* row = FreeImage_GetScanLine(grey, 0);
  row[0] = 0, row[1] = 40, row[2] = 255;
  SaveAndFree(grey, FIF_BMP, path);
  Image image;
  ASSERT_TRUE(image.Load(path));
  ASSERT_TRUE(image.Negative());
  ASSERT_TRUE(image.Save(path));
  const ReadBack back = ReadWithTracer(path);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.at(0, 0), (Color{255, 255, 255, 255}));
  EXPECT_EQ(back.at(1, 0), (Color{215, 215, 215, 255}));
  EXPECT_EQ(back.at(2, 0), (Color{0, 0, 0, 255}));
}

// The picture the black-and-white copy is tested on: a white margin, a black bar, a grey ramp
// and a coloured patch, some of it transparent.
Color Drawing(unsigned x, unsigned y) {
  if (y < 4) return Color{255, 255, 255, 255};
  if (y < 8) return Color{0, 0, 0, 255};
  if (y < 16) return Color{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(x * 8), static_cast<uint8_t>(x * 8), 255};
  if (y < 20) return Color{20, 200, 40, 255};
  return Color{0, 0, 0, 0};  // transparent black: white once flattened
}

TEST(BlackAndWhite, HoldsOnlyBlackAndWhiteAndKeepsPureAreas) {
  TempDir dir;
  Image image = LoadFixture(dir, 32, 24, Drawing, 32);
  ASSERT_TRUE(image.ConvertWB());
  ASSERT_TRUE(image.Dither(1));
  const std::string path = dir.file("copy_1.bmp");
  ASSERT_TRUE(image.Save(path));

  const ReadBack back = ReadWithTracer(path);
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.width, 32u);
  ASSERT_EQ(back.height, 24u);
  EXPECT_EQ(back.planes, 3u);  // a two-colour palette is not grey to the reader
  unsigned black_in_ramp = 0;
  for (unsigned y = 0; y < 24; ++y)
    for (unsigned x = 0; x < 32; ++x) {
      const Color c = back.at(x, y);
      ASSERT_TRUE(c == imaging::kBlack || c == imaging::kWhite) << x << "," << y;
      if (y < 4 || y >= 20) {
        EXPECT_EQ(c, imaging::kWhite) << x << "," << y;
      } else if (y < 8) {
        EXPECT_EQ(c, imaging::kBlack) << x << "," << y;
      }
      if (y >= 8 && y < 16) black_in_ramp += c == imaging::kBlack;
    }
  // The ramp runs from black to nearly white: about half of it dithers to black.
  EXPECT_GT(black_in_ramp, 256u * 3 / 10);
  EXPECT_LT(black_in_ramp, 256u * 7 / 10);
}

TEST(BlackAndWhite, NegatedDarkBackgroundBecomesWhite) {
  TempDir dir;
  Image image = LoadFixture(dir, 8, 8, [](unsigned x, unsigned) {
    return x == 3 ? Color{250, 250, 250, 255} : Color{0, 0, 0, 255};
  });
  ASSERT_TRUE(image.Negative());
  ASSERT_TRUE(image.ConvertWB());
  ASSERT_TRUE(image.Dither(1));
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x)
      EXPECT_EQ(image.GetPixelColor(x, y), x == 3 ? imaging::kBlack : imaging::kWhite) << x << "," << y;
}

TEST(BlackAndWhite, DitherAloneStillGivesBlackAndWhiteAndOtherMethodsAreRefused) {
  TempDir dir;
  Image image = LoadFixture(dir, 8, 4, [](unsigned x, unsigned) {
    return Color{static_cast<uint8_t>(x * 36), 90, 200, 255};
  });
  for (int method : {0, 2, -1}) {
    const imaging::Status status = image.Dither(method);
    EXPECT_FALSE(status);
    EXPECT_NE(status.message.find(std::to_string(method)), std::string::npos);
  }
  EXPECT_EQ(image.GetBitsPerPixel(), 24u);
  ASSERT_TRUE(image.Dither(1));
  EXPECT_EQ(image.GetBitsPerPixel(), 1u);
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 8; ++x) {
      const Color c = *image.GetPixelColor(x, y);
      EXPECT_TRUE(c == imaging::kBlack || c == imaging::kWhite);
    }
}

TEST(BlackAndWhite, TheThresholdComesFromThePicturesOwnGreyLevels) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint64_t>> levels;  // grey level, pixels
    int lowest_white;                              // levels from here on come out white
  };
  const Case cases[] = {
      {"black and white", {{0, 900}, {255, 100}}, 128},
      {"two greys", {{100, 10}, {200, 990}}, 151},
      {"grey paper, dark ink and noise", {{40, 50}, {45, 60}, {50, 40}, {170, 300}, {180, 500}, {190, 300}}, 111},
      {"white alone", {{255, 10}}, 0},
      {"light grey alone", {{200, 10}}, 0},
      {"black alone", {{0, 10}}, 256},
      {"dark grey alone", {{90, 10}}, 256},
  };
  for (const Case& c : cases) {
    uint64_t histogram[256] = {};
    for (const auto& [level, count] : c.levels) histogram[level] = count;
    const int threshold = Image::ThresholdOf(histogram);
    for (const auto& [level, count] : c.levels)
      EXPECT_EQ(level > threshold, level >= c.lowest_white) << c.name << ": level " << level << ", threshold " << threshold;
    if (c.levels.size() == 2) {
      // Halfway: the last level of the dark class is the middle of those between the two.
      EXPECT_EQ(threshold, (c.levels[0].first + c.levels[1].first - 1) / 2) << c.name;
    }
  }
}

TEST(BlackAndWhite, GreyEdgesBecomeSolidInkNotScatteredDots) {
  TempDir dir;
  // A bar of black with edges of grey steps on white paper: every pixel darker than the middle
  // between paper and ink is ink, every lighter one paper, so the copy holds one solid bar.
  const uint8_t levels[] = {255, 255, 230, 180, 120, 60, 0, 0, 0, 0, 60, 120, 180, 230, 255, 255};
  Image image = LoadFixture(dir, 16, 6, [&](unsigned x, unsigned) {
    return Color{levels[x], levels[x], levels[x], 255};
  });
  ASSERT_TRUE(image.Dither(1));
  EXPECT_EQ(image.GetBitsPerPixel(), 1u);
  for (unsigned y = 0; y < 6; ++y)
    for (unsigned x = 0; x < 16; ++x)
      EXPECT_EQ(image.GetPixelColor(x, y), levels[x] < 128 ? imaging::kBlack : imaging::kWhite) << x << "," << y;
}

// The threshold routine's loop: every pixel read, then set to white or black, rows from the top.
TEST(Pixels, GetAndSetCountRowsFromTheTopInEveryPixelSize) {
  TempDir dir;
  for (const char* kind : {"24-bit", "32-bit", "grey", "1-bit"}) {
    SCOPED_TRACE(kind);
    Image image = LoadFixture(dir, 9, 5, RowPattern, std::string(kind) == "32-bit" ? 32 : 24);
    const std::string k = kind;
    if (k == "grey") {
      ASSERT_TRUE(image.ConvertWB());
      ASSERT_EQ(image.GetBitsPerPixel(), 8u);
    } else if (k == "1-bit") {
      ASSERT_TRUE(image.Dither(1));
      ASSERT_EQ(image.GetBitsPerPixel(), 1u);
    } else {
      EXPECT_EQ(image.GetPixelColor(7, 1), RowPattern(7, 1));
    }
    EXPECT_FALSE(image.GetPixelColor(9, 0).has_value());
    EXPECT_FALSE(image.GetPixelColor(0, 5).has_value());
    EXPECT_FALSE(image.SetPixelColor(0, 5, imaging::kBlack));

    for (unsigned x = 0; x < 9; ++x)
      for (unsigned y = 0; y < 5; ++y)
        ASSERT_TRUE(image.SetPixelColor(x, y, (x + 2 * y) % 3 == 0 ? imaging::kBlack : imaging::kWhite));
    for (unsigned x = 0; x < 9; ++x)
      for (unsigned y = 0; y < 5; ++y)
        EXPECT_EQ(image.GetPixelColor(x, y), (x + 2 * y) % 3 == 0 ? imaging::kBlack : imaging::kWhite);

    ASSERT_TRUE(image.Save(dir.file("set.bmp")));
    const ReadBack back = ReadWithTracer(dir.file("set.bmp"));
    ASSERT_TRUE(back.ok);
    for (unsigned x = 0; x < 9; ++x)
      for (unsigned y = 0; y < 5; ++y)
        EXPECT_EQ(back.at(x, y), (x + 2 * y) % 3 == 0 ? imaging::kBlack : imaging::kWhite) << x << "," << y;
  }
}

TEST(DrawScaled, SmoothlyFillsTheTargetAndShowsTransparencyAsWhite) {
  TempDir dir;
  const Image image = LoadFixture(dir, 40, 20, [](unsigned x, unsigned y) {
    if (y >= 10) return Color{0, 0, 0, 0};
    return x < 20 ? Color{255, 0, 0, 255} : Color{0, 0, 255, 255};
  }, 32);
  imaging::ScaledPixels scaled;
  ASSERT_TRUE(image.DrawScaled(8, 4, scaled));
  ASSERT_EQ(scaled.width, 8u);
  ASSERT_EQ(scaled.height, 4u);
  ASSERT_EQ(scaled.rgb.size(), 8u * 4 * 3);
  auto at = [&](unsigned x, unsigned y) {
    const uint8_t* p = &scaled.rgb[(y * 8 + x) * 3];
    return Color{p[0], p[1], p[2], 255};
  };
  EXPECT_EQ(at(0, 0), (Color{255, 0, 0, 255}));
  EXPECT_EQ(at(7, 0), (Color{0, 0, 255, 255}));
  EXPECT_EQ(at(0, 3), (Color{255, 255, 255, 255}));
  EXPECT_EQ(at(7, 3), (Color{255, 255, 255, 255}));
  // Smooth: where the halves meet the colours mix.
  const Color middle = at(4, 0);
  const Color left = at(3, 0);
  EXPECT_TRUE(middle.blue > 0 || left.blue > 0);

  ASSERT_TRUE(image.DrawScaled(120, 60, scaled));
  EXPECT_EQ(scaled.rgb.size(), 120u * 60 * 3);
  EXPECT_FALSE(image.DrawScaled(0, 10, scaled));
  EXPECT_FALSE(Image().DrawScaled(10, 10, scaled));
}

TEST(Save, KeepsThePixelSizeAndRefusesAnEmptyImage) {
  TempDir dir;
  Image image = LoadFixture(dir, 7, 3, RowPattern);
  ASSERT_TRUE(image.Save(dir.file("a.bmp")));
  const std::vector<uint8_t> bytes = ReadBytes(dir.file("a.bmp"));
  EXPECT_EQ(Le16(bytes, 28), 24u);
  EXPECT_EQ(Le32(bytes, 14), 40u);
  EXPECT_EQ(bytes.size(), 54u + 3u * 24);  // rows of 21 bytes padded to 24
  const ReadBack back = ReadWithTracer(dir.file("a.bmp"));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.at(6, 2), RowPattern(6, 2));

  const imaging::Status status = Image().Save(dir.file("b.bmp"));
  EXPECT_FALSE(status);
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.bmp")));
}

// A picture of the strip conversion's size loads, and a strip of it is cut and read back.
TEST(LargePicture, TwentyThousandByTwelveThousandIsHandled) {
  TempDir dir;
  const unsigned width = 20000, height = 12000;
  FIBITMAP* bitmap = FreeImage_Allocate(width, height, 1);
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  palette[1].rgbRed = palette[1].rgbGreen = palette[1].rgbBlue = 255;
  // White everywhere but a black row at 1,600 from the top.
  for (unsigned y = 0; y < height; ++y)
    std::memset(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), y == height - 1 - 1600 ? 0x00 : 0xFF,
                FreeImage_GetPitch(bitmap));
  SaveAndFree(bitmap, FIF_BMP, dir.file("big.bmp"));

  Image image;
  ASSERT_TRUE(image.Load(dir.file("big.bmp")));
  EXPECT_EQ(image.GetWidth(), width);
  EXPECT_EQ(image.GetHeight(), height);
  Image strip;
  const unsigned top = height / 8;
  ASSERT_TRUE(image.Crop(0, top, width, top + height / 8 - 1, strip));
  image.Destroy();
  ASSERT_TRUE(strip.Save(dir.file("big_1.bmp")));
  const ReadBack back = ReadWithTracer(dir.file("big_1.bmp"));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.width, width);
  EXPECT_EQ(back.height, height / 8);
  EXPECT_EQ(back.at(123, 1600 - top), imaging::kBlack);
  EXPECT_EQ(back.at(123, 0), imaging::kWhite);
}

// When LINNET_BMP32_CORPUS names a folder, the files the grey load reads are also left there: the
// seed corpus of the block reader's fuzzer.
void AddToBmp32Corpus(const std::string& path) {
  static int serial = 0;
  const char* corpus = std::getenv("LINNET_BMP32_CORPUS");
  if (corpus == nullptr || *corpus == '\0') return;
  WriteBytes(std::string(corpus) + "/seed-" + std::to_string(serial++) + ".bmp", ReadBytes(path));
}

TEST(BlackAndWhiteCopy, IsByteForByteWhatTheStepsGiveOnEveryLayout) {
  TempDir dir;
  // A flattened picture (the block reader's layout); a 24-bit BMP and a 32-bit one with
  // transparent pixels take the steps one by one. Widths that are no multiple of 8 leave a part
  // of the copy's last byte in every row.
  const std::string flattened = dir.file("flat1.bmp"), rgb = dir.file("rgb.bmp"), clear = dir.file("clear.bmp");
  SaveAndFree(MakeBitmap(37, 29, 32, Drawing), FIF_PNG, dir.file("in.png"));
  ASSERT_TRUE(imaging::FlattenOntoWhite(dir.file("in.png"), flattened));
  SaveAndFree(MakeBitmap(37, 29, 24, Drawing), FIF_BMP, rgb);
  SaveAndFree(MakeBitmap(37, 29, 32, Drawing), FIF_BMP, clear);
  for (const std::string& path : {flattened, rgb, clear}) {
    AddToBmp32Corpus(path);
    for (bool negative : {false, true}) {
      Image expected;
      ASSERT_TRUE(expected.Load(path));
      if (negative) {
        ASSERT_TRUE(expected.Negative());
      }
      ASSERT_TRUE(expected.ConvertWB());
      ASSERT_TRUE(expected.Dither(1));
      ASSERT_TRUE(expected.Save(dir.file("expected_1.bmp")));
      ASSERT_TRUE(imaging::MakeBlackAndWhiteCopy(path, dir.file("copy_1.bmp"), negative)) << path;
      const std::vector<uint8_t> copy = ReadBytes(dir.file("copy_1.bmp"));
      EXPECT_EQ(copy, ReadBytes(dir.file("expected_1.bmp"))) << path << (negative ? " negated" : "");
      const ReadBack back = ReadWithTracer(dir.file("copy_1.bmp"));
      ASSERT_TRUE(back.ok);
      EXPECT_EQ(back.width, 37u);
      EXPECT_EQ(back.height, 29u);
    }
  }
}

TEST(BlackAndWhiteCopy, MadeWhileFlatteningIsTheCopyOfTheFlattenedBitmap) {
  TempDir dir;
  // Pictures of every pixel size the layer loads, with transparent parts where the size has
  // them; widths that are no multiple of 8.
  FIBITMAP* rgb = MakeBitmap(37, 29, 24, Drawing);
  FIBITMAP* grey = FreeImage_ConvertToGreyscale(rgb);
  BYTE clear[256];
  for (int i = 0; i < 256; ++i) clear[i] = static_cast<BYTE>(i < 40 ? 60 : 255);
  FreeImage_SetTransparencyTable(grey, clear, 256);
  FIBITMAP* sixteen = FreeImage_ConvertTo4Bits(rgb);
  FIBITMAP* one_bit = FreeImage_Threshold(rgb, 100);
  FIBITMAP* one_bit_clear = FreeImage_Threshold(rgb, 100);
  ASSERT_TRUE(grey && sixteen && one_bit && one_bit_clear);
  // Opacities given to a few palette entries of the loaded picture (BMP files hold none).
  BYTE half_clear[2] = {255, 90};
  BYTE few_clear[3] = {0, 255, 128};
  struct Picture {
    const char* name;
    FIBITMAP* bitmap;
    FREE_IMAGE_FORMAT format;
    unsigned bits;  // as loaded: palette pictures take their levels from the palette
    BYTE* clear = nullptr;
    int clear_count = 0;
  };
  const Picture pictures[] = {
      {"32-bit with transparent parts", MakeBitmap(37, 29, 32, Drawing), FIF_PNG, 32},
      {"24-bit", rgb, FIF_BMP, 24},
      {"8-bit grey with a transparency table", grey, FIF_PNG, 8},
      {"4-bit palette, three entries transparent in part", sixteen, FIF_BMP, 4, few_clear, 3},
      {"1-bit", one_bit, FIF_BMP, 1},
      {"1-bit, white transparent in part", one_bit_clear, FIF_BMP, 1, half_clear, 2}};
  for (const Picture& picture : pictures) {
    const std::string input = dir.file(std::string("in.") + (picture.format == FIF_PNG ? "png" : "bmp"));
    SaveAndFree(picture.bitmap, picture.format, input);
    Image image;
    ASSERT_TRUE(image.Load(input)) << picture.name;
    EXPECT_EQ(FreeImage_GetBPP(image.bitmap()), picture.bits) << picture.name;
    if (picture.clear) FreeImage_SetTransparencyTable(image.bitmap(), picture.clear, picture.clear_count);
    for (bool negative : {false, true}) {
      SCOPED_TRACE(std::string(picture.name) + (negative ? ", negated" : ""));
      imaging::FlattenedWithGreyLevels made(image, negative);
      ASSERT_TRUE(made.Flatten(dir.file("flat1.bmp")));
      ASSERT_TRUE(imaging::FlattenOntoWhite(image, dir.file("plain1.bmp")));
      EXPECT_EQ(ReadBytes(dir.file("flat1.bmp")), ReadBytes(dir.file("plain1.bmp")));
      ASSERT_TRUE(made.WriteCopy(dir.file("copy_1.bmp")));
      ASSERT_TRUE(imaging::MakeBlackAndWhiteCopy(dir.file("flat1.bmp"), dir.file("expected_1.bmp"), negative));
      EXPECT_EQ(ReadBytes(dir.file("copy_1.bmp")), ReadBytes(dir.file("expected_1.bmp")));

      // The strips of the copy, cut at the threshold counted while flattening, are those cut at
      // the threshold of the file's own histogram.
      imaging::FlattenedStrips counted, read;
      ASSERT_TRUE(counted.Open(dir.file("flat1.bmp"), true, negative, made.Threshold()));
      ASSERT_TRUE(read.Open(dir.file("flat1.bmp"), true, negative));
      ASSERT_TRUE(counted.Cut(5, 17, dir.file("strip_a.bmp")));
      ASSERT_TRUE(read.Cut(5, 17, dir.file("strip_b.bmp")));
      EXPECT_EQ(ReadBytes(dir.file("strip_a.bmp")), ReadBytes(dir.file("strip_b.bmp")));
    }
  }
  // No copy comes of a picture not flattened first.
  Image image;
  ASSERT_TRUE(image.Load(dir.file("in.bmp")));
  const imaging::FlattenedWithGreyLevels unflattened(image, false);
  EXPECT_FALSE(unflattened.WriteCopy(dir.file("none_1.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("none_1.bmp")));
}

TEST(BlackAndWhiteCopy, ATruncatedBitmapIsRefusedWithItsPathAndLeavesNoCopy) {
  TempDir dir;
  const std::string flattened = dir.file("flat1.bmp");
  SaveAndFree(MakeBitmap(16, 16, 24, Drawing), FIF_PNG, dir.file("in.png"));
  ASSERT_TRUE(imaging::FlattenOntoWhite(dir.file("in.png"), flattened));
  std::vector<uint8_t> bytes = ReadBytes(flattened);
  bytes.resize(bytes.size() - 5);
  WriteBytes(flattened, bytes);
  AddToBmp32Corpus(flattened);
  const imaging::Status status = imaging::MakeBlackAndWhiteCopy(flattened, dir.file("copy_1.bmp"), false);
  EXPECT_FALSE(status);
  EXPECT_NE(status.message.find(flattened), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("copy_1.bmp")));
}

}  // namespace
}  // namespace imaging_test
