// Pictures cut short, pictures declaring far more pixels than their files hold, pictures without
// pixel data and files that are no pictures at all: each is refused with its reason before any
// pixel memory of the declared size is asked for. Whole pictures, including the most compressible
// ones, still load; run-length coded BMPs load through the layer's own reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "fixtures.h"
#include "imaging/data_checks.h"
#include "imaging/image.h"
#include "grey_tiff.h"

namespace imaging_test {
namespace {

using imaging::Color;

Color Photo(unsigned x, unsigned y) {
  return Color{static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(y * 6), static_cast<uint8_t>((x * y) % 251), 255};
}

std::vector<uint8_t> Saved(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags = 0) {
  TempDir dir;
  SaveAndFree(bitmap, format, dir.file("picture"), flags);
  return ReadBytes(dir.file("picture"));
}

FIBITMAP* Quantized(FIBITMAP* colour) {
  FIBITMAP* indexed = FreeImage_ColorQuantize(colour, FIQ_WUQUANT);
  FreeImage_Unload(colour);
  return indexed;
}

FIBITMAP* Threshold(FIBITMAP* colour) {
  FIBITMAP* one = FreeImage_Threshold(colour, 128);
  FreeImage_Unload(colour);
  return one;
}

void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void PutBe16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// A run-length coded 8-bit BMP as ImageMagick writes one: every row, the last included, ends with
// "end of line", and "end of bitmap" follows. Rows are runs of `run` equal pixels; `rle4` packs
// two pixels a byte with 16 colours.
std::vector<uint8_t> RunLengthBmp(unsigned width, unsigned height, bool rle4, unsigned run = 5) {
  std::vector<uint8_t> data;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width;) {
      const unsigned n = std::min(run, width - x);
      const unsigned index = (x / run + y) % (rle4 ? 16 : 200);
      data.push_back(static_cast<uint8_t>(n));
      data.push_back(static_cast<uint8_t>(rle4 ? (index << 4 | index) : index));
      x += n;
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  const unsigned colours = rle4 ? 16 : 256;
  const uint32_t offset = 14 + 40 + 4 * colours;
  std::vector<uint8_t> bmp(offset, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 2, static_cast<uint32_t>(offset + data.size()));
  Put32(bmp, 10, offset);
  Put32(bmp, 14, 40);
  Put32(bmp, 18, width);
  Put32(bmp, 22, height);
  Put16(bmp, 26, 1);
  Put16(bmp, 28, rle4 ? 4 : 8);
  Put32(bmp, 30, rle4 ? 2 : 1);
  Put32(bmp, 34, static_cast<uint32_t>(data.size()));
  Put32(bmp, 46, colours);
  for (unsigned i = 0; i < colours; ++i) {
    bmp[54 + 4 * i] = static_cast<uint8_t>(i);           // blue
    bmp[54 + 4 * i + 1] = static_cast<uint8_t>(255 - i);  // green
    bmp[54 + 4 * i + 2] = static_cast<uint8_t>(i * 3);    // red
  }
  bmp.insert(bmp.end(), data.begin(), data.end());
  return bmp;
}

// The offset of the first SOFn marker's segment in a JPEG.
size_t JpegFrame(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i;
  return 0;
}

std::vector<uint8_t> JpegDeclaring(std::vector<uint8_t> jpeg, unsigned width, unsigned height) {
  const size_t sof = JpegFrame(jpeg);
  PutBe16(jpeg, sof + 5, height);
  PutBe16(jpeg, sof + 7, width);
  return jpeg;
}

// Sets width and height in a little-endian TIFF's first page.
std::vector<uint8_t> TiffDeclaring(std::vector<uint8_t> tiff, uint32_t width, uint32_t height) {
  const uint32_t ifd = Le32(tiff, 4);
  const unsigned entries = Le16(tiff, ifd);
  for (unsigned i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const unsigned tag = Le16(tiff, e);
    if (tag != 256 && tag != 257) continue;
    Put16(tiff, e + 2, 4);  // LONG
    Put32(tiff, e + 8, tag == 256 ? width : height);
  }
  return tiff;
}

std::vector<uint8_t> GifDeclaring(std::vector<uint8_t> gif, unsigned width, unsigned height) {
  Put16(gif, 6, width);
  Put16(gif, 8, height);
  size_t at = 13 + ((gif[10] & 0x80) ? 3u * (2u << (gif[10] & 7)) : 0);
  while (gif[at] == 0x21) {
    at += 2;
    while (gif[at] != 0) at += 1 + gif[at];
    at += 1;
  }
  Put16(gif, at + 5, width);
  Put16(gif, at + 7, height);
  return gif;
}

// The GIF with its first frame's data blocks removed: the descriptor, the code size, the end.
std::vector<uint8_t> GifFrameWithoutData(std::vector<uint8_t> gif) {
  size_t at = 13 + ((gif[10] & 0x80) ? 3u * (2u << (gif[10] & 7)) : 0);
  while (gif[at] == 0x21) {
    at += 2;
    while (gif[at] != 0) at += 1 + gif[at];
    at += 1;
  }
  at += 10 + ((gif[at + 9] & 0x80) ? 3u * (2u << (gif[at + 9] & 7)) : 0);
  gif.resize(at + 1);  // the LZW code size stays
  gif.insert(gif.end(), {0, 0x3B});
  return gif;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, double fraction) {
  return {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * fraction)};
}

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(std::max(bytes.size(), size), 0);
  return bytes;
}

struct Case {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string says;
};

TEST(DamagedPictures, AreRefusedAsDamagedBeforeTheirDeclaredSizeIsAllocated) {
  const std::vector<uint8_t> png = Saved(MakeBitmap(60, 40, 24, Photo), FIF_PNG);
  const std::vector<uint8_t> jpeg = Saved(MakeBitmap(60, 40, 24, Photo), FIF_JPEG, JPEG_QUALITYGOOD);
  const std::vector<uint8_t> progressive = Saved(MakeBitmap(60, 40, 24, Photo), FIF_JPEG, JPEG_PROGRESSIVE);
  const std::vector<uint8_t> tiff = Saved(MakeBitmap(60, 40, 24, Photo), FIF_TIFF, TIFF_NONE);
  const std::vector<uint8_t> tiff_lzw = Saved(MakeBitmap(60, 40, 24, Photo), FIF_TIFF, TIFF_LZW);
  const std::vector<uint8_t> gif = Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_GIF);
  const std::vector<uint8_t> bmp24 = Saved(MakeBitmap(60, 40, 24, Photo), FIF_BMP);
  const std::vector<uint8_t> bmp8 = Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_BMP);
  const std::vector<uint8_t> bmp1 = Saved(Threshold(MakeBitmap(60, 40, 24, Photo)), FIF_BMP);
  const std::vector<uint8_t> rle8 = RunLengthBmp(60, 40, false);
  const std::vector<uint8_t> rle4 = RunLengthBmp(60, 40, true);

  std::vector<Case> cases;
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } wholes[] = {{"png", &png},   {"jpeg", &jpeg}, {"progressive jpeg", &progressive}, {"tiff", &tiff},
                {"lzw tiff", &tiff_lzw}, {"gif", &gif}, {"24-bit bmp", &bmp24}, {"8-bit bmp", &bmp8},
                {"1-bit bmp", &bmp1}, {"rle8 bmp", &rle8}, {"rle4 bmp", &rle4}};
  for (const auto& w : wholes)
    for (double at : {0.3, 0.6, 0.9})
      cases.push_back({std::string(w.name) + " cut at " + std::to_string(static_cast<int>(at * 100)) + "%",
                       Cut(*w.bytes, at), imaging::kDamagedPicture});

  // Declared sizes far beyond the data (each within the sizes the program holds).
  std::vector<uint8_t> bmp_huge = bmp24;
  Put32(bmp_huge, 18, 30000);
  Put32(bmp_huge, 22, 30000);
  cases.push_back({"100 KB bmp declaring 30000 x 30000", Padded(bmp_huge, 100000), imaging::kDamagedPicture});
  cases.push_back({"jpeg declaring 30000 x 30000", JpegDeclaring(jpeg, 30000, 30000), imaging::kDamagedPicture});
  cases.push_back({"progressive jpeg declaring 30000 x 30000", JpegDeclaring(progressive, 30000, 30000),
                   imaging::kDamagedPicture});
  cases.push_back({"tiff declaring 30000 x 30000", TiffDeclaring(tiff, 30000, 30000), imaging::kDamagedPicture});
  cases.push_back({"lzw tiff declaring 30000 x 30000", TiffDeclaring(tiff_lzw, 30000, 30000), imaging::kDamagedPicture});
  cases.push_back({"gif declaring 30000 x 30000", GifDeclaring(gif, 30000, 30000), imaging::kDamagedPicture});
  std::vector<uint8_t> rle_huge = rle8;
  Put32(rle_huge, 18, 30000);
  Put32(rle_huge, 22, 30000);
  cases.push_back({"rle8 bmp declaring 30000 x 30000", rle_huge, imaging::kDamagedPicture});

  // No pixel data at all.
  cases.push_back({"bmp of headers only", Cut(bmp24, 54.0 / static_cast<double>(bmp24.size())), imaging::kDamagedPicture});
  cases.push_back({"gif frame without data", GifFrameWithoutData(gif), imaging::kDamagedPicture});
  std::vector<uint8_t> rle_no_end = rle8;
  rle_no_end.resize(rle8.size() - 4);  // the last row's end and the end of the bitmap
  cases.push_back({"rle8 bmp without its last codes", rle_no_end, imaging::kDamagedPicture});

  // No pictures.
  cases.push_back({"empty file", {}, "not a picture"});
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a picture"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.file("picture.img");
    WriteBytes(input, c.bytes);
    AddToSeedCorpus(c.bytes);
    imaging::Image image;
    const imaging::Status status = image.Load(input);
    EXPECT_FALSE(status);
    EXPECT_FALSE(image.IsValid());
    EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
    // The path is named once.
    const size_t first = status.message.find(input);
    EXPECT_NE(first, std::string::npos) << status.message;
    EXPECT_EQ(status.message.find(input, first + 1), std::string::npos) << status.message;
  }
}

// BMP headers and run-length codes that lie about the pixels, each made from a clean picture that
// loads: the decoders would read header bytes as pixels, a compression as another, or codes
// past the picture's edge as more of it. Each is refused with what is wrong.
FIBITMAP* To16Bits(FIBITMAP* colour) {
  FIBITMAP* sixteen = FreeImage_ConvertTo16Bits555(colour);
  FreeImage_Unload(colour);
  return sixteen;
}

TEST(DamagedPictures, BmpHeadersAndCodesThatLieAboutThePixelsAreRefused) {
  const std::vector<uint8_t> bmp24 = Saved(MakeBitmap(60, 40, 24, Photo), FIF_BMP);
  const std::vector<uint8_t> bmp8 = Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_BMP);
  const std::vector<uint8_t> bmp16 = Saved(To16Bits(MakeBitmap(60, 40, 24, Photo)), FIF_BMP);
  const std::vector<uint8_t> rle8 = RunLengthBmp(180, 92, false);
  const std::vector<uint8_t> rle4 = RunLengthBmp(60, 40, true);
  ASSERT_EQ(Le16(bmp16, 28), 16u);
  ASSERT_EQ(Le32(bmp16, 30), 3u);  // bit fields
  const uint32_t rle8_data = Le32(rle8, 10), rle4_data = Le32(rle4, 10);

  const auto with32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) { return Put32(b, at, v), b; };
  const auto with16 = [](std::vector<uint8_t> b, size_t at, unsigned v) { return Put16(b, at, v), b; };
  std::vector<uint8_t> zeroed = rle8;  // 16 zero bytes: eight "end of line" codes in the data
  std::fill(zeroed.begin() + rle8_data + 2000, zeroed.begin() + rle8_data + 2016, 0);
  std::vector<uint8_t> past_top = rle8;  // a row more than the picture holds, before the end
  past_top.insert(past_top.end() - 2, {5, 1, 0, 0});
  std::vector<uint8_t> long_row = rle4;  // the first run covers 255 pixels of a 60-pixel row
  long_row[rle4_data] = 255;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string says;
  } cases[] = {
      {"rle8 bmp with 16 zero bytes in its codes", zeroed, "its run-length data goes on past the top row"},
      {"rle8 bmp with a row above its top row", past_top, "its run-length data goes on past the top row"},
      {"rle4 bmp with a run of 255 pixels", long_row, "a row of its run-length data is longer than the picture is wide"},
      {"24-bit bmp whose pixel data offset is 14", with32(bmp24, 10, 14), "its pixel data would start at byte 14, inside its headers"},
      {"8-bit bmp whose pixel data offset is that of no palette", with32(bmp8, 10, 54), "inside its headers"},
      {"24-bit bmp counting a colour table of 1000 entries", with32(bmp24, 46, 1000), "inside its headers"},
      {"16-bit bit-field bmp said to be rle8", with32(bmp16, 30, 1), "its compression (1) does not suit its 16 bits per pixel"},
      {"24-bit bmp said to be rle4", with32(bmp24, 30, 2), "its compression (2) does not suit its 24 bits per pixel"},
      {"8-bit bmp said to be of bit fields", with32(bmp8, 30, 3), "its compression (3) does not suit its 8 bits per pixel"},
      {"8-bit bmp of 300 colours", with32(bmp8, 46, 300), "its palette of 300 colours is larger than 8 bits per pixel allow"},
      {"8-bit bmp counting fewer colours than its pixels use", with32(bmp8, 46, 2), "its pixels use colours its palette does not hold"},
      {"24-bit bmp of 2 planes", with16(bmp24, 26, 2), "its header gives 2 colour planes, not 1"},
      {"24-bit bmp whose header counts 100 bytes more than the file", with32(bmp24, 2, static_cast<uint32_t>(bmp24.size() + 100)),
       "the file holds " + std::to_string(bmp24.size()) + " bytes where its header counts " + std::to_string(bmp24.size() + 100)},
      {"16-bit bit-field bmp whose red mask takes green's bits", with32(bmp16, 54, 0xFFFF), "its bit-field masks overlap or have gaps"},
      {"16-bit bit-field bmp whose green mask is empty", with32(bmp16, 58, 0), "its bit-field masks leave a colour out"},
      // Every row ends with "end of line": a header of a row more leaves its last row without codes.
      {"rle8 bmp declaring a row more than its codes", with32(rle8, 22, 93), "its run-length data ends before the end of the bitmap"},
      {"rle4 bmp declaring a row more than its codes", with32(rle4, 22, 41), "its run-length data ends before the end of the bitmap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAsDamaged(c.bytes, c.says);
  }
  // The clean pictures they came from load, and so does one with bytes after its end.
  const std::vector<uint8_t> trailing = [&bmp24] {
    std::vector<uint8_t> b = bmp24;
    b.insert(b.end(), {1, 2, 3, 4, 5, 6, 7});
    return b;
  }();
  // Codes whose last row ends with "end of bitmap" itself, without "end of line" before it.
  const std::vector<uint8_t> last_row_ended_by_end = [&rle8] {
    std::vector<uint8_t> b = rle8;
    b.erase(b.end() - 4, b.end() - 2);
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 34, Le32(b, 34) - 2);
    return b;
  }();
  for (const auto* clean : {&bmp24, &bmp8, &bmp16, &rle8, &rle4, &trailing, &last_row_ended_by_end}) {
    TempDir dir;
    WriteBytes(dir.file("picture"), *clean);
    imaging::Image image;
    EXPECT_TRUE(image.Load(dir.file("picture")));
  }
}

TEST(DamagedPictures, WholePicturesLoadHoweverWellTheyCompress) {
  const Pattern white = [](unsigned, unsigned) { return Color{255, 255, 255, 255}; };
  struct Whole {
    const char* name;
    std::vector<uint8_t> bytes;
    unsigned width, height;
  };
  const std::vector<Whole> wholes = {
      {"white png", Saved(MakeBitmap(3000, 3000, 24, white), FIF_PNG, PNG_Z_BEST_COMPRESSION), 3000, 3000},
      {"white jpeg", Saved(MakeBitmap(3000, 3000, 24, white), FIF_JPEG, JPEG_QUALITYBAD), 3000, 3000},
      {"white progressive jpeg", Saved(MakeBitmap(3000, 3000, 24, white), FIF_JPEG, JPEG_PROGRESSIVE | JPEG_QUALITYBAD),
       3000, 3000},
      {"white lzw tiff", Saved(MakeBitmap(3000, 3000, 24, white), FIF_TIFF, TIFF_LZW), 3000, 3000},
      {"white deflate tiff", Saved(MakeBitmap(3000, 3000, 24, white), FIF_TIFF, TIFF_ADOBE_DEFLATE), 3000, 3000},
      {"white packbits tiff", Saved(MakeBitmap(3000, 3000, 24, white), FIF_TIFF, TIFF_PACKBITS), 3000, 3000},
      {"white gif", Saved(Quantized(MakeBitmap(3000, 3000, 24, white)), FIF_GIF), 3000, 3000},
      {"photo jpeg", Saved(MakeBitmap(60, 40, 24, Photo), FIF_JPEG), 60, 40},
      {"rle8 bmp ending rows with end of line", RunLengthBmp(60, 40, false), 60, 40},
      {"rle4 bmp", RunLengthBmp(61, 41, true, 3), 61, 41},
  };
  for (const Whole& w : wholes) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    WriteBytes(dir.file("picture"), w.bytes);
    AddToSeedCorpus(w.bytes);
    imaging::Image image;
    const imaging::Status status = image.Load(dir.file("picture"));
    ASSERT_TRUE(status) << status.message;
    EXPECT_EQ(image.GetWidth(), w.width);
    EXPECT_EQ(image.GetHeight(), w.height);
  }
}

TEST(DamagedPictures, RunLengthBmpsReadPixelForPixel) {
  for (bool rle4 : {false, true}) {
    SCOPED_TRACE(rle4 ? "rle4" : "rle8");
    TempDir dir;
    WriteBytes(dir.file("runs.bmp"), RunLengthBmp(37, 9, rle4, 4));
    imaging::Image image;
    ASSERT_TRUE(image.Load(dir.file("runs.bmp")));
    for (unsigned y = 0; y < 9; ++y)
      for (unsigned x = 0; x < 37; ++x) {
        // Rows are stored from the bottom: the file's row r is the picture's row 8 - r.
        const unsigned index = (x / 4 + (8 - y)) % (rle4 ? 16 : 200);
        const Color expected{static_cast<uint8_t>(index * 3), static_cast<uint8_t>(255 - index), static_cast<uint8_t>(index), 255};
        ASSERT_EQ(image.GetPixelColor(x, y), expected) << x << "," << y;
      }
    // The flattened copy is what the tracer reads.
    ASSERT_TRUE(imaging::FlattenOntoWhite(dir.file("runs.bmp"), dir.file("flat.bmp")));
    const ReadBack back = ReadWithTracer(dir.file("flat.bmp"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.at(0, 8), (Color{0, 255, 0, 255}));
  }
}

}  // namespace
}  // namespace imaging_test

namespace imaging_test {
namespace {

// Where a GIF's first frame's LZW data starts: after the code size and the first block's length.
size_t GifCodesAt(const std::vector<uint8_t>& gif) {
  size_t at = 13 + ((gif[10] & 0x80) ? 3u * (2u << (gif[10] & 7)) : 0);
  while (gif[at] == 0x21) {
    at += 2;
    while (gif[at] != 0) at += 1 + gif[at];
    at += 1;
  }
  return at + 10 + ((gif[at + 9] & 0x80) ? 3u * (2u << (gif[at + 9] & 7)) : 0) + 2;
}

// The value of a tag of a little-endian TIFF's first page, and where it is stored.
size_t TiffEntry(const std::vector<uint8_t>& tiff, unsigned tag) {
  const uint32_t ifd = Le32(tiff, 4);
  for (unsigned i = 0; i < Le16(tiff, ifd); ++i)
    if (Le16(tiff, ifd + 2 + 12 * i) == tag) return ifd + 2 + 12 * i;
  return 0;
}
uint32_t TiffValue(const std::vector<uint8_t>& tiff, unsigned tag) {
  const size_t e = TiffEntry(tiff, tag);
  return Le16(tiff, e + 2) == 3 ? Le16(tiff, e + 8) : Le32(tiff, e + 8);
}
void SetTiffValue(std::vector<uint8_t>& tiff, unsigned tag, uint32_t value) {
  const size_t e = TiffEntry(tiff, tag);
  Put16(tiff, e + 2, 4);  // LONG
  Put32(tiff, e + 4, 1);
  Put32(tiff, e + 8, value);
}

Color Drawing(unsigned x, unsigned y) {
  const bool ink = (x > 20 && x < 200 && y > 20 && y < 150) || ((x - 250) * (x - 250) + (y - 100) * (y - 100) < 900);
  return ink ? Color{0, 0, 0, 255} : Color{255, 255, 255, 255};
}

std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// Each damaged case is refused with its words, and each whole picture it came from loads.
void ExpectRefusedWhileTheWholeOnesLoad(const std::vector<Case>& cases, std::initializer_list<const std::vector<uint8_t>*> wholes) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAsDamaged(c.bytes, c.says);
  }
  for (const auto* whole : wholes) {
    TempDir dir;
    WriteBytes(dir.file("picture"), *whole);
    imaging::Image image;
    EXPECT_TRUE(image.Load(dir.file("picture")));
  }
}

// One byte of LZW data set to all ones makes the second or third code, while the table holds only
// the roots, name an entry that does not exist yet: FreeImage's GIF decoder stops there without a
// word and libtiff's LZW decoder says "Using code not yet in table"; both used to pass for whole
// pictures. A fax-coded strip cut short, with a byte count to match, used to decode into blank
// rows, and a page declaring 30000 x 30000 pixels over 100 bytes cost minutes and gigabytes.
TEST(DamagedPictures, ChangedCodesAndShortFaxStripsAreRefused) {
  const std::vector<uint8_t> gif = Saved(Quantized(MakeBitmap(120, 90, 24, Photo)), FIF_GIF);
  const std::vector<uint8_t> tiff = Saved(MakeBitmap(300, 200, 24, Photo), FIF_TIFF, TIFF_LZW);
  const std::vector<uint8_t> fax = Saved(Threshold(MakeBitmap(300, 200, 24, Drawing)), FIF_TIFF, TIFF_CCITTFAX4);
  ASSERT_EQ(TiffValue(fax, 259), 4u);  // Group 4, one strip
  ASSERT_EQ(TiffValue(fax, 279) > 0 && TiffValue(fax, 278) >= 200, true);

  std::vector<Case> cases;
  cases.push_back({"gif with a byte of its codes changed", Changed(gif, GifCodesAt(gif) + 3, 0xFF), "LZW"});
  std::vector<uint8_t> early_end = gif;
  early_end.resize(GifCodesAt(gif) + 40);  // the codes of a few hundred pixels, then a proper end
  early_end[GifCodesAt(gif) - 1] = 40;
  early_end.insert(early_end.end(), {0, 0x3B});
  cases.push_back({"gif whose codes end early", early_end, "LZW"});
  cases.push_back({"lzw tiff with a byte of its codes changed", Changed(tiff, TiffValue(tiff, 273) + 3, 0xFF),
                   imaging::kDamagedPicture});
  for (double part : {0.1, 0.5, 0.9}) {
    std::vector<uint8_t> cut = fax;
    SetTiffValue(cut, 279, static_cast<uint32_t>(TiffValue(fax, 279) * part));
    cases.push_back({"g4 tiff whose strip is cut to " + std::to_string(part) + " with its byte count", cut,
                     imaging::kDamagedPicture});
  }
  std::vector<uint8_t> huge = fax;
  SetTiffValue(huge, 256, 30000);
  SetTiffValue(huge, 257, 30000);
  SetTiffValue(huge, 278, 30000);
  SetTiffValue(huge, 279, 100);
  std::fill(huge.begin() + TiffValue(fax, 273), huge.begin() + TiffValue(fax, 273) + 100, 0);
  cases.push_back({"g4 tiff of 30000 x 30000 over 100 zero bytes", huge, "fax-coded rows"});

  ExpectRefusedWhileTheWholeOnesLoad(cases, {&gif, &tiff, &fax});
}

// Damage to the fields of a TIFF that the decoder leaves out of the picture, with a warning, to
// decode one that is not the picture: a colour map cut short (the default map replaces it), a
// strip table shorter than the rows need (the decoder reads its pixels from elsewhere), strip
// offsets zeroed (the header is read as pixels).
TEST(DamagedPictures, TiffFieldsThatCannotBeUsedAreRefused) {
  const std::vector<uint8_t> palette = Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_TIFF, TIFF_NONE);
  const std::vector<uint8_t> one_strip = Saved(MakeBitmap(60, 40, 24, Photo), FIF_TIFF, TIFF_NONE);
  const std::vector<uint8_t> strips = Saved(MakeBitmap(240, 184, 24, Photo), FIF_TIFF, TIFF_NONE);
  ASSERT_EQ(Le16(palette, TiffEntry(palette, 320) + 2), 3u);  // a colour map of SHORTs
  ASSERT_EQ(Le32(one_strip, TiffEntry(one_strip, 273) + 4), 1u);
  const size_t strip_table = TiffEntry(strips, 273);
  const uint32_t strip_count = Le32(strips, strip_table + 4);
  ASSERT_GT(strip_count, 4u);

  std::vector<Case> cases;
  const uint32_t colour_map = TiffValue(palette, 320);
  for (uint32_t into : {2u, 768u, 1534u})
    cases.push_back({"palette tiff cut " + std::to_string(into) + " bytes into its colour map",
                     {palette.begin(), palette.begin() + colour_map + into}, "lies past the end of the file"});
  std::vector<uint8_t> rows_per_strip = one_strip;
  SetTiffValue(rows_per_strip, 278, 1);
  cases.push_back({"one-strip tiff whose RowsPerStrip is 1", rows_per_strip, "its strip table lists 1 strips, its rows need 40"});
  std::vector<uint8_t> half_height = strips;
  SetTiffValue(half_height, 257, 92);
  cases.push_back({"tiff of strips declaring half its rows", half_height,
                   "its strip table lists " + std::to_string(strip_count) + " strips, its rows need " +
                       std::to_string((92 + TiffValue(strips, 278) - 1) / TiffValue(strips, 278))});
  std::vector<uint8_t> zeroed = strips;
  const size_t offsets = Le32(strips, strip_table + 8), width = Le16(strips, strip_table + 2) == 3 ? 2 : 4;
  std::fill(zeroed.begin() + static_cast<long>(offsets), zeroed.begin() + static_cast<long>(offsets + width * strip_count), 0);
  cases.push_back({"tiff whose strip offsets are zeroed", zeroed, "its strip table points into the file's header"});
  // Fields of the colours, the layout and the compression edited.
  const std::vector<uint8_t> lzw = Saved(MakeBitmap(60, 40, 24, Photo), FIF_TIFF, TIFF_LZW);
  const std::vector<uint8_t> jpeg = Saved(MakeBitmap(64, 40, 24, Photo), FIF_TIFF, TIFF_JPEG);
  const auto with = [](std::vector<uint8_t> tiff, unsigned tag, uint32_t value) {
    SetTiffValue(tiff, tag, value);
    return tiff;
  };
  const auto field_count = [](std::vector<uint8_t> tiff, unsigned tag, uint32_t count) {
    Put32(tiff, TiffEntry(tiff, tag) + 4, count);
    return tiff;
  };
  const auto without = [](std::vector<uint8_t> tiff, unsigned tag) {
    Put16(tiff, TiffEntry(tiff, tag), 0xFFFE);  // an unknown private field, past all others
    return tiff;
  };
  cases.push_back({"rgb tiff of an unknown photometric interpretation", with(one_strip, 262, 65280), "is none of a picture"});
  cases.push_back({"rgb tiff of one sample a pixel", with(one_strip, 277, 1), "its samples a pixel (1) do not fit its photometric interpretation 2"});
  cases.push_back({"palette tiff without its colour map", without(palette, 320), "its palette pixels have no colour map"});
  cases.push_back({"palette tiff whose colour map has half its entries", field_count(palette, 320, 384), "\"ColorMap\""});
  cases.push_back({"8-bit tiff without its photometric interpretation", without(palette, 262), "no photometric interpretation"});
  cases.push_back({"lzw tiff whose compression field is gone", without(lzw, 259), "its predictor does not go with"});
  cases.push_back({"uncompressed tiff one pixel wider", with(one_strip, 256, 61), "the bytes of its strip 0 (7200) are fewer than its rows need (7320)"});
  cases.push_back({"jpeg tiff one pixel wider", with(jpeg, 256, 65), "Improper JPEG strip/tile size"});
  // Fields of a type they do not take, tables that do not pair, the layout of the rows changed
  // under uncompressed data, and the end of the directory damaged.
  const auto typed = [](std::vector<uint8_t> tiff, unsigned tag, unsigned type) {
    Put16(tiff, TiffEntry(tiff, tag) + 2, type);
    return tiff;
  };
  cases.push_back({"tiff whose strip offsets are of BYTE values", typed(one_strip, 273, 1),
                   "its field 273 has values of type 1, not of the type it takes"});
  cases.push_back({"palette tiff whose colour map is of BYTE values", typed(palette, 320, 1),
                   "its field 320 has values of type 1, not of the type it takes"});
  cases.push_back({"one-strip tiff listing 2 strip offsets and 1 byte count", field_count(one_strip, 273, 2),
                   "its strip table lists 2 offsets and 1 byte counts"});
  std::vector<uint8_t> four_bits = palette;
  Put16(four_bits, TiffEntry(palette, 258) + 8, 4);
  cases.push_back({"8-bit palette tiff said to be of 4 bits", four_bits, "(2400) are more than its rows hold (1200)"});
  const auto level = [](unsigned x, unsigned y) { return static_cast<uint8_t>(x * 3 + y); };
  const std::vector<uint8_t> grey = test_tiff::GreyTiff(60, 40, 40, 0, true, level);
  const size_t link = grey.size() - 4;  // the directory is the file's last part
  ASSERT_EQ(Le32(grey, 4) + 2 + 12 * Le16(grey, Le32(grey, 4)), link);
  cases.push_back({"grey tiff cut inside its link to a next page", {grey.begin(), grey.end() - 2}, "its first page is cut short"});
  std::vector<uint8_t> far_link = grey;
  Put32(far_link, link, static_cast<uint32_t>(grey.size() + 100));
  cases.push_back({"grey tiff linking to a page past its end", far_link, "its next page lies outside the file"});
  ExpectRefusedWhileTheWholeOnesLoad(cases, {&palette, &one_strip, &strips, &lzw, &jpeg, &grey});
}

// PNG chunks whose CRC is made right again after the change, so that only the data can tell: a
// byte of stored (uncompressed) image data, which inflates still and fails only zlib's check,
// a header declaring fewer rows than the data holds, or a grey colour type over palette
// indices. libpng only warns of these, and FreeImage's codec keeps no warning. A GIF frame
// declaring fewer pixels than its LZW data codes is shown in part.
TEST(DamagedPictures, PngAndGifDataThatIsNotThePictureIsRefused) {
  const auto chunk = [](const std::vector<uint8_t>& png, const char* type) {
    for (size_t at = 8; at + 12 <= png.size();) {
      const size_t length = static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
      if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
      at += 12 + length;
    }
    return size_t{0};
  };
  const auto crc_fixed = [](std::vector<uint8_t> png, size_t at) {
    const size_t length = static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    const uLong crc = crc32(0, &png[at + 4], static_cast<uInt>(4 + length));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return png;
  };
  const std::vector<uint8_t> stored = Saved(MakeBitmap(60, 40, 24, Photo), FIF_PNG, PNG_Z_NO_COMPRESSION);
  const std::vector<uint8_t> indexed = Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_PNG);
  const std::vector<uint8_t> gif = Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_GIF);
  const size_t data = chunk(stored, "IDAT"), header = chunk(stored, "IHDR");
  ASSERT_GT(data, 0u);
  std::vector<Case> cases;
  cases.push_back({"stored png with a byte of its data changed", crc_fixed(Changed(stored, data + 8 + 3000, 0x5A), data),
                   "its compressed pixel data is not valid"});
  std::vector<uint8_t> fewer_rows = stored;
  PutBe16(fewer_rows, header + 8 + 6, 20);  // the height's low half
  cases.push_back({"png declaring 20 of its 40 rows", crc_fixed(fewer_rows, header), "holds more rows than its header declares"});
  cases.push_back({"palette png said to be grey", crc_fixed(Changed(indexed, chunk(indexed, "IHDR") + 8 + 9, 0), chunk(indexed, "IHDR")),
                   "its grey pixels come with a palette"});
  std::vector<uint8_t> narrow = gif;
  size_t frame = 13 + ((gif[10] & 0x80) ? 3u * (2u << (gif[10] & 7)) : 0);
  while (gif[frame] == 0x21) {  // extensions before the frame
    frame += 2;
    while (gif[frame] != 0) frame += 1 + gif[frame];
    frame += 1;
  }
  ASSERT_EQ(narrow[frame], 0x2C);
  Put16(narrow, frame + 5, 1);
  cases.push_back({"gif whose frame is declared one pixel wide", narrow, "its LZW data codes more pixels than its first frame holds"});
  ExpectRefusedWhileTheWholeOnesLoad(cases, {&stored, &indexed, &gif});
}

// A page of one sample a pixel may say its samples lie in separate planes: there is one plane,
// and the picture loads as it does in one (the decoder used to end the process on planes of
// one bit). Separate planes of several samples under 8 bits are refused.
TEST(DamagedPictures, SeparatePlanesOfOneSampleLoadAsOne) {
  const std::vector<uint8_t> fax = Saved(Threshold(MakeBitmap(300, 200, 24, Drawing)), FIF_TIFF, TIFF_CCITTFAX4);
  const std::vector<uint8_t> grey = test_tiff::GreyTiff(90, 60, 16, 0, true, [](unsigned x, unsigned y) {
    return static_cast<uint8_t>(x * 2 + y);
  });
  for (const auto* tiff : {&fax, &grey}) {
    std::vector<uint8_t> planes = *tiff;
    SetTiffValue(planes, 284, 2);
    ExpectLoadedAsTheTwin(planes, *tiff);
  }
  std::vector<uint8_t> fax_planes = fax;
  SetTiffValue(fax_planes, 284, 2);
  SetTiffValue(fax_planes, 277, 2);
  TempDir dir;
  WriteBytes(dir.file("planes.tif"), fax_planes);
  imaging::Image image;
  const imaging::Status status = image.Load(dir.file("planes.tif"));
  EXPECT_FALSE(status);
  EXPECT_NE(status.message.find("its pixel format cannot be converted"), std::string::npos) << status.message;
}

// SamplesPerPixel may be left out of a TIFF (its default is 1), as some writers of grey pictures
// do: the picture loads, striped or tiled, pixel for pixel as the one that gives the field.
TEST(DamagedPictures, TiffsWithoutSamplesPerPixelLoadAsTheirTwins) {
  const auto level = [](unsigned x, unsigned y) { return static_cast<uint8_t>(Drawing(x, y).red / 2 + (x * 7 + y * 3) % 100); };
  const std::vector<uint8_t> twin = test_tiff::GreyTiff(300, 190, 190, 0, true, level);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"tiled", test_tiff::GreyTiff(300, 190, 0, 64, false, level)},
      {"tiled, with the field", test_tiff::GreyTiff(300, 190, 0, 64, true, level)},
      {"one strip", test_tiff::GreyTiff(300, 190, 190, 0, false, level)},
      {"strips of 16 rows", test_tiff::GreyTiff(300, 190, 16, 0, false, level)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLoadedAsTheTwin(c.bytes, twin);
  }
  // The twin is the picture: its levels are those written.
  TempDir dir;
  WriteBytes(dir.file("twin.tif"), twin);
  imaging::Image image;
  ASSERT_TRUE(image.Load(dir.file("twin.tif")));
  for (unsigned y = 0; y < 190; ++y)
    for (unsigned x = 0; x < 300; ++x) ASSERT_EQ(image.GetPixelColor(x, y)->red, level(x, y)) << x << "," << y;
}

// Pictures lacking only what follows their pixel data (PNG's IEND chunk, GIF's trailer byte, a
// JPEG's end marker) load with every pixel of the whole file; cut anywhere in their pixel data
// they stay refused.
// A second frame header with fewer components, then a scan of a component only the first one had,
// and no end marker: nothing is added, and the look reads only the components the last header has.
TEST(DamagedPictures, AScanOfAComponentAnEarlierFrameHadIsNoWholePicture) {
  const std::vector<uint8_t> bytes = {
      0xFF, 0xD8,                                                                          // start
      0xFF, 0xC0, 0x00, 0x11, 8, 0, 1, 0, 1, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0,        // three components
      0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,                                // one component
      0xFF, 0xDA, 0x00, 0x08, 1, 3, 0x00, 0, 63, 0,                                        // a scan of the third
      0x12, 0x34, 0x56};
  TempDir dir;
  WriteBytes(dir.file("frames.jpg"), bytes);
  EXPECT_TRUE(imaging::detail::MissingTrailer(imaging::detail::PictureFormat::Jpeg, dir.file("frames.jpg")).empty());
}

TEST(DamagedPictures, PicturesLackingOnlyTheirEndLoadWhole) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t end_bytes;
  } wholes[] = {{"png", Saved(MakeBitmap(60, 40, 24, Photo), FIF_PNG), 12},
                {"gif", Saved(Quantized(MakeBitmap(60, 40, 24, Photo)), FIF_GIF), 1},
                {"jpeg", Saved(MakeBitmap(60, 40, 24, Photo), FIF_JPEG, JPEG_QUALITYGOOD), 2},
                {"progressive jpeg", Saved(MakeBitmap(60, 40, 24, Photo), FIF_JPEG, JPEG_PROGRESSIVE), 2}};
  for (const auto& w : wholes) {
    SCOPED_TRACE(w.name);
    ExpectLoadedAsTheTwin({w.bytes.begin(), w.bytes.end() - static_cast<long>(w.end_bytes)}, w.bytes);
    // Without its end and a few bytes more, some pixels are missing.
    const std::vector<uint8_t> short_of_pixels(w.bytes.begin(), w.bytes.end() - static_cast<long>(w.end_bytes) - 20);
    ExpectRefusedAsDamaged(short_of_pixels);
  }
}

// Writers that leave out the last row's padding still count it in the file's size: the picture
// is whole all the same.
TEST(DamagedPictures, ABmpLackingOnlyItsLastRowsPaddingLoadsWhole) {
  const std::vector<uint8_t> bytes = Saved(MakeBitmap(61, 9, 24, Photo), FIF_BMP);  // rows of 183 + 1 bytes
  TempDir dir;
  WriteBytes(dir.file("whole.bmp"), bytes);
  const std::vector<uint8_t> lacking(bytes.begin(), bytes.end() - 1);
  WriteBytes(dir.file("lacking.bmp"), lacking);
  imaging::Image whole, image;
  ASSERT_TRUE(whole.Load(dir.file("whole.bmp")));
  const imaging::Status status = image.Load(dir.file("lacking.bmp"));
  ASSERT_TRUE(status) << status.message;
  for (unsigned y = 0; y < 9; ++y)
    for (unsigned x = 0; x < 61; ++x) ASSERT_EQ(image.GetPixelColor(x, y), whole.GetPixelColor(x, y)) << x << "," << y;
  // A byte of pixels more is missing.
  ExpectRefusedAsDamaged(std::vector<uint8_t>(bytes.begin(), bytes.end() - 2));
}

}  // namespace
}  // namespace imaging_test
