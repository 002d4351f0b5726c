// The BMP reader: every bit depth, run-length coding, both header layouts, the refusals, and
// truncated or hostile files.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "trace/bitmap.h"

using namespace bmptest;

namespace {

// Colours with channels that are multiples of 8, so that 5-bit channels hold them exactly.
const uint32_t kColors[] = {0x000000, 0xF80000, 0x00F800, 0x0000F8, 0xF8F800, 0x808080, 0xFFFFFF & 0xF8F8F8, 0x102030};

// A small picture of palette indices, top row first: width 5 exercises row padding at every depth.
const int kW = 5, kH = 3;
const uint8_t kIndex[kH][kW] = {{0, 1, 2, 3, 4}, {5, 6, 7, 0, 1}, {1, 0, 1, 1, 0}};

// Stored rows, bottom row first, padded to 32 bits.
std::vector<uint8_t> encode(unsigned bits, const std::function<uint32_t(int, int)>& value) {
  std::vector<uint8_t> out;
  size_t row_size = ((bits * kW - 1) / 32) * 4 + 4;
  for (int r = kH - 1; r >= 0; --r) {
    std::vector<uint8_t> row;
    if (bits <= 8) {
      unsigned acc = 0, n = 0;
      for (int c = 0; c < kW; ++c) {
        acc = (acc << bits) | value(r, c);
        n += bits;
        if (n == 8) {
          row.push_back(static_cast<uint8_t>(acc));
          acc = n = 0;
        }
      }
      if (n > 0) row.push_back(static_cast<uint8_t>(acc << (8 - n)));
    } else {
      for (int c = 0; c < kW; ++c) {
        uint32_t rgb = value(r, c);
        uint8_t red = rgb >> 16, green = rgb >> 8, blue = rgb;
        if (bits == 16) {
          put16(row, ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
        } else {
          row.push_back(blue);
          row.push_back(green);
          row.push_back(red);
          if (bits == 32) row.push_back(0x7F);
        }
      }
    }
    row.resize(row_size, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct Read {
  TraceBitmap bitmap{};
  Messages messages;
};

// When LINNET_BMP_CORPUS names a folder, every file the tests read is also left there: the
// fuzzer's seed corpus.
void add_to_seed_corpus(const std::vector<uint8_t>& bytes) {
  static int serial = 0;
  const char* dir = std::getenv("LINNET_BMP_CORPUS");
  if (dir == nullptr || *dir == '\0') return;
  write_file(std::string(dir) + "/seed-" + std::to_string(serial++) + ".bmp", bytes);
}

Read read_bytes(const std::vector<uint8_t>& bytes, const std::string& name) {
  add_to_seed_corpus(bytes);
  std::string path = temp_path(name + ".bmp");
  write_file(path, bytes);
  Read result;
  result.bitmap = read_bmp(path.c_str(), nullptr, Messages::callback, &result.messages);
  std::remove(path.c_str());
  return result;
}

std::vector<uint8_t> rgb_of(const TraceBitmap& b) {
  std::vector<uint8_t> out;
  for (unsigned r = 0; r < b.height; ++r)
    for (unsigned c = 0; c < b.width; ++c) {
      Rgb p = pixel_color(b, r, c);
      out.insert(out.end(), {p.red, p.green, p.blue});
    }
  return out;
}

std::vector<uint8_t> expected_rgb(const std::function<uint32_t(int, int)>& color) {
  std::vector<uint8_t> out;
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      uint32_t v = color(r, c);
      out.insert(out.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
  return out;
}

}  // namespace

TEST(ReadBmp, EveryBitDepthReadsTopRowFirst) {
  std::vector<uint32_t> grey(256);
  for (unsigned i = 0; i < 256; ++i) grey[i] = i * 0x010101u;
  auto direct = [](int r, int c) { return kColors[kIndex[r][c]]; };
  auto one_bit = [](int r, int c) -> uint32_t { return kIndex[r][c] & 1; };
  struct Case {
    const char* name;
    unsigned bits;
    std::vector<uint32_t> palette;
    std::function<uint32_t(int, int)> stored;
    std::function<uint32_t(int, int)> color;
    unsigned planes;
  } cases[] = {
      {"32", 32, {}, direct, direct, 3},
      {"24", 24, {}, direct, direct, 3},
      {"16", 16, {}, direct, direct, 3},
      {"8-colour", 8, std::vector<uint32_t>(std::begin(kColors), std::end(kColors)),
       [](int r, int c) -> uint32_t { return kIndex[r][c]; }, direct, 3},
      {"8-grey", 8, grey, [](int r, int c) -> uint32_t { return kIndex[r][c] * 30; },
       [](int r, int c) -> uint32_t { return kIndex[r][c] * 30 * 0x010101u; }, 1},
      {"4-colour", 4, std::vector<uint32_t>(std::begin(kColors), std::end(kColors)),
       [](int r, int c) -> uint32_t { return kIndex[r][c]; }, direct, 3},
      // A black-and-white palette is not grey: one-bit images come out in colour.
      {"1", 1, {0x000000, 0xFFFFFF}, one_bit,
       [&](int r, int c) -> uint32_t { return one_bit(r, c) ? 0xFFFFFF : 0; }, 3},
  };
  for (const Case& c : cases) {
    BmpSpec spec;
    spec.width = kW;
    spec.height = kH;
    spec.bits = c.bits;
    spec.palette = c.palette;
    spec.data = encode(c.bits, c.stored);
    Read got = read_bytes(build(spec), c.name);
    ASSERT_NE(got.bitmap.pixels, nullptr) << c.name;
    EXPECT_EQ(got.bitmap.width, kW) << c.name;
    EXPECT_EQ(got.bitmap.height, kH) << c.name;
    EXPECT_EQ(got.bitmap.planes, c.planes) << c.name;
    EXPECT_EQ(rgb_of(got.bitmap), expected_rgb(c.color)) << c.name;
    EXPECT_TRUE(got.messages.list.empty()) << c.name;
    EXPECT_EQ(bmp_read_ok, 1);
    bitmap_free_pixels(got.bitmap);
  }
}

TEST(ReadBmp, Os2HeaderHasSigned16BitSizesAndThreeBytePalette) {
  BmpSpec spec;
  spec.info_size = 12;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 8;
  spec.palette.assign(std::begin(kColors), std::end(kColors));
  spec.data = encode(8, [](int r, int c) -> uint32_t { return kIndex[r][c]; });
  Read got = read_bytes(build(spec), "os2");
  ASSERT_NE(got.bitmap.pixels, nullptr);
  EXPECT_EQ(rgb_of(got.bitmap), expected_rgb([](int r, int c) { return kColors[kIndex[r][c]]; }));
  bitmap_free_pixels(got.bitmap);

  // 0xFFFF as a signed 16-bit width is -1: no bitmap.
  spec.width = 0xFFFF;
  got = read_bytes(build(spec), "os2-neg");
  EXPECT_EQ(got.bitmap.pixels, nullptr);
  EXPECT_TRUE(got.messages.has("Error reading BMP file header", TRACE_MSG_FATAL));
}

namespace {
// Indices of an RLE-decoded one-plane-per-index picture, through a palette where entry i is
// the grey i * 16 (more than two entries, all grey: one plane).
std::vector<uint32_t> index_palette() {
  std::vector<uint32_t> p(16);
  for (unsigned i = 0; i < 16; ++i) p[i] = i * 16 * 0x010101u;
  return p;
}
// An RLE8 (8 bits) or RLE4 (4 bits) file of the given codes through that palette, read.
Read read_run_length(unsigned bits, int width, int height, const std::vector<uint8_t>& data) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bits = bits;
  spec.compression = bits == 8 ? 1 : 2;
  spec.palette = index_palette();
  spec.data = data;
  return read_bytes(build(spec), "rle");
}
std::vector<std::vector<int>> indices_of(const TraceBitmap& b) {
  std::vector<std::vector<int>> out(b.height, std::vector<int>(b.width));
  for (unsigned r = 0; r < b.height; ++r)
    for (unsigned c = 0; c < b.width; ++c) out[r][c] = b.pixels[r * b.width + c] / 16;
  return out;
}
}  // namespace

TEST(ReadBmp, RunLengthCoding) {
  struct Case {
    const char* name;
    unsigned bits;
    int width, height;
    std::vector<uint8_t> data;
    std::vector<std::vector<int>> expected;  // top row first
  } cases[] = {
      {"rle8 runs, odd absolute run with pad, delta up a row", 8, 6, 3,
       {2, 1, 0, 3, 2, 3, 1, 0, 0, 0,    // bottom: two 1s, absolute 2 3 1 + pad, end of line
        3, 3, 0, 2, 1, 1,                // middle: three 3s, delta right 1 and up 1
        2, 1, 0, 1},                     // top from column 4: two 1s, end of bitmap
       {{0, 0, 0, 0, 1, 1}, {3, 3, 3, 0, 0, 0}, {1, 1, 2, 3, 1, 0}}},
      {"rle8 row coding its padding to four bytes, whose pixels are dropped", 8, 3, 2,
       {4, 5, 0, 0, 1, 7, 0, 1},
       {{7, 0, 0}, {5, 5, 5}}},
      {"rle8 absolute run into the row's padding still consumes its bytes", 8, 2, 2,
       {0, 3, 4, 5, 6, 0, 0, 0, 1, 2, 0, 1},
       {{2, 0}, {4, 5}}},
      {"rle4 absolute runs of 3 (no pad) and 5 (pad)", 4, 8, 2,
       {0, 3, 0x12, 0x30, 0, 5, 0x45, 0x67, 0x80, 0, 0, 0, 4, 0x9A, 0, 1},
       {{9, 10, 9, 10, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"the last row ended, then the end of bitmap", 8, 2, 1, {2, 3, 0, 0, 0, 1}, {{3, 3}}},
      {"the last row ended at the end of the file", 8, 2, 1, {2, 3, 0, 0}, {{3, 3}}},
  };
  for (const Case& c : cases) {
    Read got = read_run_length(c.bits, c.width, c.height, c.data);
    ASSERT_NE(got.bitmap.pixels, nullptr) << c.name;
    EXPECT_EQ(got.bitmap.planes, 1u) << c.name;
    EXPECT_EQ(indices_of(got.bitmap), c.expected) << c.name;
    EXPECT_EQ(bmp_read_ok, 1) << c.name;
    bitmap_free_pixels(got.bitmap);
  }
}

// Codes that cannot be those of the picture, as damage writes them: the picture is left
// undecoded (the flag cleared, a warning) instead of being read as far as it makes sense.
TEST(ReadBmp, RunLengthCodesThatDoNotFitThePictureLeaveItUndecoded) {
  const struct {
    const char* name;
    unsigned bits;
    int width, height;
    std::vector<uint8_t> data;
  } cases[] = {
      {"a run past the row's stored length", 8, 4, 2, {9, 5, 0, 0, 1, 7, 0, 1}},
      {"an absolute run past the row's stored length", 4, 8, 1, {0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 1}},
      {"rows going on past the top row", 8, 2, 2, {2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0, 0, 1}},
      {"a delta past the top", 8, 2, 2, {1, 3, 0, 2, 0, 5, 1, 4}},
      {"a delta past the row", 8, 3, 1, {1, 3, 0, 2, 9, 0, 1, 4}},
      {"the end of bitmap below the top row", 8, 2, 3, {2, 1, 0, 0, 0, 1}},
      {"the end of the file in the middle of a pair", 8, 3, 1, {2, 6, 1}},
      {"the end of the file inside an absolute run", 8, 3, 1, {0, 5, 1, 2}},
  };
  for (const auto& c : cases) {
    Read got = read_run_length(c.bits, c.width, c.height, c.data);
    EXPECT_EQ(got.bitmap.pixels, nullptr) << c.name;
    EXPECT_EQ(bmp_read_ok, 0) << c.name;
    EXPECT_TRUE(got.messages.has("bmp: cannot decode the pixel data", TRACE_MSG_WARNING)) << c.name;
    bmp_read_ok = 1;
  }
}

TEST(ReadBmp, PaletteIndicesBeyondTheEntriesReadAreBlack) {
  BmpSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.bits = 8;
  spec.palette = {0xFF0000, 0x00FF00};
  spec.data = {1, 200, 0, 0};
  Read got = read_bytes(build(spec), "beyond");
  ASSERT_NE(got.bitmap.pixels, nullptr);
  EXPECT_EQ(rgb_of(got.bitmap), (std::vector<uint8_t>{0, 255, 0, 0, 0, 0}));
  bitmap_free_pixels(got.bitmap);
}

TEST(ReadBmp, HeadersThatDescribeNoBitmapAreRefused) {
  struct Case {
    const char* name;
    std::function<void(BmpSpec&)> change;
  } cases[] = {
      {"width 0", [](BmpSpec& s) { s.width = 0; }},
      {"height 0", [](BmpSpec& s) { s.height = 0; }},
      {"width 65536", [](BmpSpec& s) { s.width = 65536; }},
      {"height 65536", [](BmpSpec& s) { s.height = 65536; }},
      {"negative width", [](BmpSpec& s) { s.width = -4; }},
      {"two planes", [](BmpSpec& s) { s.planes = 2; }},
      {"info header of 108 bytes", [](BmpSpec& s) { s.info_size = 108; }},
      {"pixel data offset inside the headers", [](BmpSpec& s) { s.data_offset = 20; }},
      {"more than 256 palette entries", [](BmpSpec& s) { s.data_offset = 14 + 40 + 4 * 257; }},
      {"more than 256 colours used", [](BmpSpec& s) { s.colors_used = 257; }},
      {"pixel data offset inside the palette it counts",
       [](BmpSpec& s) { s.bits = 8; s.palette.assign(16, 0x123456); s.colors_used = 16; s.data_offset = 14 + 40 + 4 * 8; }},
      {"16 bits run-length coded", [](BmpSpec& s) { s.bits = 16; s.compression = 1; }},
      {"24 bits with bit fields", [](BmpSpec& s) { s.compression = 3; }},
      {"rle4 on 8 bits", [](BmpSpec& s) { s.bits = 8; s.palette.assign(4, 0); s.compression = 2; }},
      {"absurd size", [](BmpSpec& s) { s.width = 65535; s.height = 65535; }},
  };
  for (const Case& c : cases) {
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.data.assign(16, 0);
    c.change(spec);
    bmp_read_ok = 7;  // header failures leave the flag alone
    Read got = read_bytes(build(spec), "header");
    EXPECT_EQ(got.bitmap.pixels, nullptr) << c.name;
    EXPECT_EQ(got.bitmap.width, 0) << c.name;
    EXPECT_TRUE(got.messages.has("Error reading BMP file header", TRACE_MSG_FATAL)) << c.name;
    EXPECT_EQ(bmp_read_ok, 7) << c.name;
  }
  bmp_read_ok = 1;
}

TEST(ReadBmp, FilesThatAreNotBitmapsGiveTheirMessages) {
  Messages missing;
  TraceBitmap b = read_bmp("/nonexistent/x.bmp", nullptr, Messages::callback, &missing);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_TRUE(missing.has("bmp: cannot open input file", TRACE_MSG_FATAL));

  EXPECT_TRUE(read_bytes({'B', 'M', 1, 2, 3}, "short").messages.has("bmp: invalid input file", TRACE_MSG_FATAL));
  BmpSpec spec;
  std::vector<uint8_t> bytes = build(spec);
  bytes[1] = 'A';
  EXPECT_TRUE(read_bytes(bytes, "sig").messages.has("bmp: invalid input file", TRACE_MSG_FATAL));

  spec.bits = 8;
  spec.palette.assign(16, 0x123456);
  bytes = build(spec);
  bytes.resize(14 + 40 + 4 * 10 + 2);  // cut inside the eleventh palette entry
  Read cut = read_bytes(bytes, "colormap");
  EXPECT_EQ(cut.bitmap.pixels, nullptr);
  EXPECT_TRUE(cut.messages.has("Bad colormap", TRACE_MSG_FATAL));
}

TEST(ReadBmp, UndecodablePixelsClearTheFlagAndWarn) {
  struct Case {
    const char* name;
    std::function<void(BmpSpec&)> change;
  } cases[] = {
      {"rows stored top-down", [](BmpSpec& s) { s.height = -2; }},
      {"two bits per pixel", [](BmpSpec& s) { s.bits = 2; }},
      {"no bits per pixel", [](BmpSpec& s) { s.bits = 0; }},
  };
  for (const Case& c : cases) {
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.data.assign(16, 0);
    c.change(spec);
    Read got = read_bytes(build(spec), "undecodable");
    EXPECT_EQ(got.bitmap.pixels, nullptr) << c.name;
    EXPECT_EQ(bmp_read_ok, 0) << c.name;
    ASSERT_EQ(got.messages.list.size(), 1u) << c.name;
    EXPECT_EQ(got.messages.list[0].second, TRACE_MSG_WARNING) << c.name;
    bmp_read_ok = 1;
  }
}

TEST(ReadBmp, TruncatedFilesDecodeTheRowsThatArePresent) {
  BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 24;
  spec.data = encode(24, [](int r, int c) { return kColors[kIndex[r][c]]; });
  const std::vector<uint8_t> full = build(spec);
  const size_t header = 14 + 40, row = 16;
  for (size_t length = 0; length < full.size(); ++length) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + length);
    Read got = read_bytes(bytes, "truncated");
    if (length < header) {
      EXPECT_EQ(got.bitmap.pixels, nullptr) << length;
      EXPECT_EQ(got.messages.list.size(), 1u) << length;
      continue;
    }
    ASSERT_NE(got.bitmap.pixels, nullptr) << length;
    // Rows come bottom-up: whole stored rows fill the bottom of the picture.
    size_t whole = (length - header) / row;
    std::vector<uint8_t> rgb = rgb_of(got.bitmap);
    std::vector<uint8_t> want = expected_rgb([](int r, int c) { return kColors[kIndex[r][c]]; });
    for (size_t r = kH - whole; r < size_t(kH); ++r) {
      EXPECT_TRUE(std::equal(rgb.begin() + r * kW * 3, rgb.begin() + (r + 1) * kW * 3, want.begin() + r * kW * 3))
          << length;
    }
    bitmap_free_pixels(got.bitmap);
  }
}

namespace {
// Writes a picture with FreeImage, the library the application saves its bitmaps with, and
// returns the path.
std::string save_with_freeimage(FIBITMAP* dib, const std::string& name) {
  std::string path = temp_path(name + ".bmp");
  EXPECT_TRUE(FreeImage_Save(FIF_BMP, dib, path.c_str(), BMP_DEFAULT));
  return path;
}
}  // namespace

TEST(ReadBmp, FilesWrittenByFreeImageReadBackPixelForPixel) {
  const unsigned w = 13, h = 7;
  auto color = [](unsigned x, unsigned y) -> uint32_t {  // y counted from the top
    return ((x * 19) & 0xFF) << 16 | ((y * 37) & 0xFF) << 8 | ((x * y * 11) & 0xFF);
  };
  for (unsigned bpp : {32u, 24u, 8u, 1u}) {
    FIBITMAP* dib = FreeImage_Allocate(w, h, bpp);
    ASSERT_NE(dib, nullptr);
    if (bpp == 8) {
      RGBQUAD* pal = FreeImage_GetPalette(dib);
      for (unsigned i = 0; i < 256; ++i) pal[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    } else if (bpp == 1) {
      RGBQUAD* pal = FreeImage_GetPalette(dib);
      pal[0] = RGBQUAD{0, 0, 0, 0};
      pal[1] = RGBQUAD{255, 255, 255, 0};
    }
    std::vector<uint8_t> want;
    for (unsigned y = 0; y < h; ++y) {
      for (unsigned x = 0; x < w; ++x) {
        uint32_t c = color(x, y);
        unsigned fy = h - 1 - y;  // FreeImage's scan line 0 is the bottom row
        if (bpp >= 24) {
          RGBQUAD q{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 255};
          FreeImage_SetPixelColor(dib, x, fy, &q);
          want.insert(want.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        } else if (bpp == 8) {
          BYTE v = BYTE(c >> 8);
          FreeImage_SetPixelIndex(dib, x, fy, &v);
          want.push_back(v);
        } else {
          BYTE v = (x + y) % 3 == 0;
          FreeImage_SetPixelIndex(dib, x, fy, &v);
          want.insert(want.end(), 3, v ? 255 : 0);
        }
      }
    }
    std::string path = save_with_freeimage(dib, "fi" + std::to_string(bpp));
    FreeImage_Unload(dib);
    Messages messages;
    TraceBitmap b = read_bmp(path.c_str(), nullptr, Messages::callback, &messages);
    std::remove(path.c_str());
    ASSERT_NE(b.pixels, nullptr) << bpp;
    EXPECT_EQ(b.width, w);
    EXPECT_EQ(b.height, h);
    EXPECT_EQ(b.planes, bpp == 8 ? 1u : 3u) << bpp;
    std::vector<uint8_t> got(b.pixels, b.pixels + bitmap_byte_count(b));
    EXPECT_EQ(got, want) << bpp;
    EXPECT_TRUE(messages.list.empty()) << bpp;
    bitmap_free_pixels(b);
  }
}

TEST(ReadBmpBand, DecodesTheBottomRowsOnly) {
  BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 24;
  spec.data = encode(24, [](int r, int c) { return kColors[kIndex[r][c]]; });
  std::string path = temp_path("band.bmp");
  write_file(path, build(spec));
  TraceBitmap* band = bitmap_read_band(read_bmp, path.c_str(), nullptr, nullptr, nullptr, 0, 2);
  std::remove(path.c_str());
  ASSERT_NE(band, nullptr);
  ASSERT_NE(band->pixels, nullptr);
  EXPECT_EQ(band->height, 2);
  // The band's rows are the picture's two bottom rows, top row first.
  std::vector<uint8_t> want = expected_rgb([](int r, int c) { return kColors[kIndex[r][c]]; });
  EXPECT_EQ(rgb_of(*band), std::vector<uint8_t>(want.begin() + kW * 3, want.end()));
  bitmap_free(band);
}

TEST(InputTable, PicksReadersBySuffixIgnoringCase) {
  struct Case {
    const char* name;
    ImageReaderFn reader;
  } cases[] = {
      {"scan.bmp", read_bmp},      {"SCAN.BMP", read_bmp}, {"scan.bMp", read_bmp},
      {"dir.x/scan.tga", read_tga}, {"a.pbm", read_pnm},    {"a.PNM", read_pnm},
      {"a.pgm", read_pnm},         {"a.ppm", read_pnm},    {"a.png", nullptr},
      {"noext", nullptr},          {"dir.bmp/noext", nullptr}, {"ends.", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(input_reader_for_name(c.name), c.reader) << c.name;
  EXPECT_EQ(input_reader_for_suffix(nullptr), nullptr);
  EXPECT_EQ(input_reader_for_suffix(""), nullptr);

  char* summary = input_format_summary();
  EXPECT_STREQ(summary, "TGA, PBM, PNM, PGM, PPM or BMP");
  std::free(summary);
  InputFormat* list = input_format_list();
  EXPECT_STREQ(list[5].suffix, "BMP");
  EXPECT_STREQ(list[5].description, "Microsoft Windows bitmap image");
  EXPECT_EQ(list[6].suffix, nullptr);
  input_format_list_free(list);
}

TEST(BitmapRead, AFailedReadStillGivesARecordWithoutPixels) {
  Messages messages;
  TraceBitmap* b = bitmap_read(read_bmp, "/nonexistent.bmp", nullptr, Messages::callback, &messages);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->planes, 1u);
  bitmap_free(b);
}

TEST(Bitmap, InitCopyAndPixelColour) {
  TraceBitmap* grey = bitmap_new(3, 2, 1);
  grey->pixels[1 * 3 + 2] = 77;
  Rgb p = pixel_color(*grey, 1, 2);
  EXPECT_EQ(p.red, 77);
  EXPECT_EQ(p.green, 77);
  EXPECT_EQ(p.blue, 77);
  TraceBitmap* copy = bitmap_copy(grey);
  EXPECT_NE(copy->pixels, grey->pixels);
  EXPECT_EQ(copy->pixels[5], 77);
  EXPECT_EQ(bitmap_planes(copy), 1);
  bitmap_free(grey);
  bitmap_free(copy);

  TraceBitmap none = bitmap_init(nullptr, 0, 5, 3);
  EXPECT_EQ(none.pixels, nullptr);
  TraceBitmap cut = bitmap_init(nullptr, 65536 + 2, 1, 1);  // sizes are cut to 16 bits
  EXPECT_EQ(cut.width, 2);
  bitmap_free_pixels(cut);
  TraceBitmap marks = marking_bitmap_new(4, 4);
  EXPECT_EQ(marks.planes, 1u);
  EXPECT_EQ(marks.pixels[15], 0);
  bitmap_free_pixels(marks);
}
