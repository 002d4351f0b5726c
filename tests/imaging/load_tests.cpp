// Files that are not pictures, or not whole ones, are refused with a reason; nothing is written
// on the standard error stream, and the decoders' messages reach the warning sink.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "fixtures.h"
#include "imaging/image.h"
#include "imaging/messages.h"

namespace imaging_test {
namespace {

using imaging::Color;

// Everything written on file descriptor 2 while it lives.
class StderrCapture {
 public:
  // Flushes stderr before redirecting, so text the stream still buffers from earlier goes to the
  // real descriptor 2 and not into the capture. It then keeps a duplicate of descriptor 2 and
  // points descriptor 2 at an anonymous temporary file.
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* sink = std::tmpfile();
    file_ = sink;
    dup2(fileno(sink), 2);
  }
  // Flushes again so everything written during the capture reaches the temporary file, then
  // restores descriptor 2 and returns the file's whole contents. It closes both the saved
  // descriptor and the file, so it is meant to be called once per capture.
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fclose(file_);
    return text;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// CRC-32 as PNG chunks use it: the reflected polynomial 0xEDB88320, a start value of all ones and
// a final inversion. `0u - (crc & 1)` is all ones when the bit shifted out is 1 and zero
// otherwise, so the polynomial is XORed in only for a set bit, without a branch.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores integers: 40000 (0x00009C40) becomes 00 00 9C 40.
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// `chunk` holds the four type letters followed by the data. The length field counts only the data,
// hence size minus 4, and the CRC covers type and data but not the length. The IEND chunk, for
// example, gets length 0.
void PutChunk(std::vector<uint8_t>& png, std::vector<uint8_t> chunk) {
  PutBe32(png, static_cast<uint32_t>(chunk.size() - 4));
  png.insert(png.end(), chunk.begin(), chunk.end());
  PutBe32(png, Crc32(chunk.data(), chunk.size()));
}

// A PNG whose valid header declares the size, followed by a token of pixel data.
std::vector<uint8_t> PngDeclaring(uint32_t width, uint32_t height) {
  // The eight-byte PNG signature.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header = {'I', 'H', 'D', 'R'};
  PutBe32(header, width);
  PutBe32(header, height);
  // Colour type 2 with compression, filter and interlace methods all 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  PutChunk(png, header);
  // Only four bytes of pixel data follow, far fewer than any declared size needs.
  PutChunk(png, {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00});
  PutChunk(png, {'I', 'E', 'N', 'D'});
  return png;
}

// A GIF89a logical screen of the given size (little-endian) with no global colour table. It is
// followed by one image descriptor (0x2C) at 0,0 of the same size and an LZW minimum code size of
// 2, with no image data after it.
std::vector<uint8_t> GifScreenOnly(uint16_t width, uint16_t height) {
  return {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 0, 0,
          0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 2};
}

// Saved without compression, the pixel data fills most of the file, so halving it in the test cuts
// into the pixels. The bytes are read before `dir` goes out of scope.
std::vector<uint8_t> ValidPng() {
  TempDir dir;
  SaveAndFree(MakeBitmap(40, 30, 24,
                         [](unsigned x, unsigned y) {
                           return Color{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8),
                                        static_cast<uint8_t>(x ^ y), 255};
                         }),
              FIF_PNG, dir.file("a.png"), PNG_Z_NO_COMPRESSION);
  return ReadBytes(dir.file("a.png"));
}

struct BadFile {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
  const char* reason;  // a part of the message, or null
};

TEST(Load, RefusesWhatIsNotAWholePictureAndFlattensNothing) {
  std::vector<uint8_t> truncated_png = ValidPng();
  truncated_png.resize(truncated_png.size() / 2);
  std::vector<uint8_t> png_garbage = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 300; ++i) png_garbage.push_back(static_cast<uint8_t>(i * 37));
  // A 54-byte BMP header: pixel offset 54, a 40-byte info header, width and height 0x9C40 (40000)
  // little-endian, 1 plane and 24 bits. The resize pads the remaining fields with zeros and adds
  // no pixels.
  std::vector<uint8_t> bmp_huge = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                   0x40, 0x9C, 0, 0, 0x40, 0x9C, 0, 0, 1, 0, 24, 0};
  bmp_huge.resize(54, 0);

  const std::vector<BadFile> cases = {
      {"empty file", "empty.png", {}, nullptr},
      {"text named as a picture", "notes.png", {'h', 'e', 'l', 'l', 'o', '\n'}, nullptr},
      {"png signature then noise", "noise.png", png_garbage, nullptr},
      {"png cut in half", "half.png", truncated_png, nullptr},
      {"png declaring 40000 x 40000 pixels", "huge.png", PngDeclaring(40000, 40000), "larger than"},
      {"png declaring a zero width", "zero.png", PngDeclaring(0, 10), nullptr},
      {"gif declaring 65535 x 65535 pixels", "huge.gif", GifScreenOnly(65535, 65535), "larger than"},
      {"gif header alone", "short.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, nullptr},
      {"bmp declaring 40000 x 40000 pixels", "huge.bmp", bmp_huge, "larger than"},
      {"a format left out (Photoshop)", "layers.psd", {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0}, nullptr},
  };

  // One capture spans every case and is checked once after the loop.
  StderrCapture stderr_capture;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.file(c.file), output = dir.file("flat1.bmp");
    WriteBytes(input, c.bytes);
    imaging::Image image;
    const imaging::Status status = image.Load(input);
    EXPECT_FALSE(status);
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0u);
    // Every refusal must name the file it was given.
    EXPECT_NE(status.message.find(input), std::string::npos) << status.message;
    if (c.reason) {
      EXPECT_NE(status.message.find(c.reason), std::string::npos) << status.message;
    }

    // A file the user had at the output path stays as it was.
    WriteBytes(output, {'k', 'e', 'e', 'p'});
    // Flattening the same bad input must fail too. The next two checks require that the existing
    // output keeps its bytes and that the folder holds only the input and the output.
    EXPECT_FALSE(imaging::FlattenOntoWhite(input, output));
    EXPECT_EQ(ReadBytes(output), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(dir.listing().size(), 2u);
  }
  EXPECT_EQ(stderr_capture.Finish(), "");
}

// Each path is tried on an image that already holds a good picture, so a failed load must clear
// it. `dir.file("")` is the folder's own path.
TEST(Load, RefusesMissingFilesAndFoldersAndEmptiesTheImage) {
  TempDir dir;
  SaveAndFree(MakeBitmap(4, 3, 24, [](unsigned, unsigned) { return Color{9, 9, 9, 255}; }), FIF_PNG,
              dir.file("ok.png"));
  for (const std::string& path : {dir.file("missing.png"), dir.file("")}) {
    SCOPED_TRACE(path);
    imaging::Image image;
    ASSERT_TRUE(image.Load(dir.file("ok.png")));
    const imaging::Status status = image.Load(path);
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.message.empty());
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetHeight(), 0u);
  }
}

// The file is a PNG under a BMP name.
TEST(Load, FindsTheFormatFromTheContentsWhateverTheName) {
  TempDir dir;
  const std::string path = dir.file("really_a_png.bmp");
  SaveAndFree(MakeBitmap(5, 3, 24, [](unsigned, unsigned) { return Color{10, 20, 30, 255}; }),
              FIF_PNG, path);
  imaging::Image image;
  ASSERT_TRUE(image.Load(path));
  EXPECT_EQ(image.GetWidth(), 5u);
  EXPECT_EQ(image.GetPixelColor(4, 2), (Color{10, 20, 30, 255}));
}

// Damaged copies of good files (cut short, bytes changed) load or are refused, never crash, and
// whatever loads flattens into a file the tracer reads.
TEST(Load, DamagedFilesNeverCrash) {
  TempDir dir;
  const Pattern paint = [](unsigned x, unsigned y) {
    return Color{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 7), static_cast<uint8_t>(x * y), 255};
  };
  SaveAndFree(MakeBitmap(24, 20, 24, paint), FIF_PNG, dir.file("a.png"));
  SaveAndFree(MakeBitmap(24, 20, 24, paint), FIF_JPEG, dir.file("a.jpg"));
  SaveAndFree(MakeBitmap(24, 20, 24, paint), FIF_TIFF, dir.file("a.tif"));
  SaveAndFree(MakeBitmap(24, 20, 24, paint), FIF_BMP, dir.file("a.bmp"));
  FIBITMAP* colour = MakeBitmap(24, 20, 24, paint);
  // GIF holds only palette pictures, so the RGB bitmap is quantized first. The quantized copy is
  // freed by SaveAndFree and the original is unloaded separately.
  SaveAndFree(FreeImage_ColorQuantize(colour, FIQ_WUQUANT), FIF_GIF, dir.file("a.gif"));
  FreeImage_Unload(colour);

  StderrCapture stderr_capture;
  // A fixed seed makes the damaged variants the same on every run.
  uint32_t seed = 12345;
  for (const char* name : {"a.png", "a.jpg", "a.tif", "a.bmp", "a.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> good = ReadBytes(dir.file(name));
    ASSERT_FALSE(good.empty());
    std::vector<std::vector<uint8_t>> variants;
    // About forty prefixes, starting with the empty file. For a 1000-byte file the step is 26,
    // giving cuts 0, 26, …, 988: 39 variants.
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 40)
      variants.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    for (int i = 0; i < 30; ++i) {
      std::vector<uint8_t> changed = good;
      for (int k = 0; k < 4; ++k) {
        // A linear congruential step. Each variant changes four bytes within the first 200, where
        // the headers lie. The `| 1` makes the XOR value odd, so the chosen byte always changes.
        seed = seed * 1103515245 + 12345;
        changed[(seed >> 8) % std::min<size_t>(changed.size(), 200)] ^= static_cast<uint8_t>(seed >> 24 | 1);
      }
      variants.push_back(changed);
    }
    for (const auto& bytes : variants) {
      // One input name per format, overwritten by each variant.
      const std::string input = dir.file(std::string("damaged_") + name);
      WriteBytes(input, bytes);
      imaging::Image image;
      // A changed size field can make a picture too wide for the tracer, or big and slow to
      // write; such ones are only loaded.
      if (image.Load(input) && image.GetWidth() <= 4096 && image.GetHeight() <= 4096) {
        const std::string output = dir.file("flat.bmp");
        ASSERT_TRUE(imaging::FlattenOntoWhite(input, output));
        const ReadBack back = ReadWithTracer(output);
        EXPECT_TRUE(back.ok);
        EXPECT_EQ(back.width, image.GetWidth());
      }
    }
  }
  EXPECT_EQ(stderr_capture.Finish(), "");
}

// A hand-made TIFF with a tag libtiff does not know, which makes libtiff warn.
std::vector<uint8_t> TiffWithUnknownTag() {
  // A little-endian TIFF header ("II", 42) whose first directory starts at offset 8.
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Tag, type (3 SHORT, 4 LONG), count, value: a 2 x 2 uncompressed 8-bit grey picture in one
  // strip of 4 bytes, plus tag 65000, which has no standard meaning.
  const Entry entries[] = {{256, 3, 1, 2},   {257, 3, 1, 2},   {258, 3, 1, 8},  {259, 3, 1, 1},
                           {262, 3, 1, 1},   {273, 4, 1, 0},   {277, 3, 1, 1},  {278, 3, 1, 2},
                           {279, 4, 1, 4},   {65000, 3, 1, 7}};
  const uint32_t count = sizeof entries / sizeof entries[0];
  // Pixels follow the directory: 8 header bytes + 2 for the count + 12 per entry + 4 for the next
  // offset, so 134 with ten entries.
  const uint32_t pixels_at = 8 + 2 + count * 12 + 4;
  // Little-endian. A SHORT value written by put32 lands in the first two bytes of its field, where
  // TIFF expects a value that fits.
  auto put16 = [&](uint32_t v) { t.push_back(static_cast<uint8_t>(v)); t.push_back(static_cast<uint8_t>(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  put16(count);
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    put32(e.tag == 273 ? pixels_at : e.value);
  }
  // A next-directory offset of 0 ends the directory chain.
  put32(0);
  // Levels 0, 80, 160 and 255 in row order, so pixel (1,1) is 255, the white checked below.
  t.insert(t.end(), {0, 80, 160, 255});
  return t;
}

TEST(Load, DecoderMessagesGoToTheWarningSinkNotStderr) {
  TempDir dir;
  const std::string path = dir.file("odd.tif");
  WriteBytes(path, TiffWithUnknownTag());
  std::vector<std::string> warnings;
  // The sink stores into a local vector, so it is reset to null before the test returns.
  imaging::SetWarningSink([&](std::string_view text) { warnings.emplace_back(text); });

  StderrCapture stderr_capture;
  imaging::Image image;
  const imaging::Status status = image.Load(path);
  // Finished before any ASSERT, which would otherwise return early and leave descriptor 2
  // redirected.
  const std::string written = stderr_capture.Finish();
  imaging::SetWarningSink(nullptr);

  ASSERT_TRUE(status) << status.message;
  EXPECT_EQ(image.GetWidth(), 2u);
  EXPECT_EQ(image.GetPixelColor(1, 1), (Color{255, 255, 255, 255}));
  EXPECT_EQ(written, "");
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.front().find("TIFF"), std::string::npos) << warnings.front();
}

TEST(CheckImageSize, RefusesEmptyAndOversizedPicturesWithoutOverflow) {
  struct Case {
    uint64_t width, height;
    bool accepted;
  };
  // `kMaxPixels` bounds width times height. With 2^32 on both sides the 64-bit product wraps to 0,
  // so a check on the product alone would pass it.
  const Case cases[] = {
      {1, 1, true},
      {20000, 12000, true},  // a strip-conversion picture
      {30000, 7000, true},
      {imaging::kMaxPixels, 1, true},
      {1, imaging::kMaxPixels, true},
      {imaging::kMaxPixels + 1, 1, false},
      {40000, 40000, false},
      {65535, 65535, false},
      {UINT32_MAX, UINT32_MAX, false},
      {uint64_t{1} << 32, uint64_t{1} << 32, false},  // the product would wrap to 0
      {0, 100, false},
      {100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const imaging::Status status = imaging::CheckImageSize(c.width, c.height);
    EXPECT_EQ(status.ok, c.accepted);
    // A message is given exactly when the size is refused.
    EXPECT_EQ(status.message.empty(), c.accepted);
  }
}

}  // namespace
}  // namespace imaging_test
