// Damage that only the decoders see: bytes of the coded pixels changed or zeroed, in JPEGs of
// each kind and in TIFFs of the codecs that only warn about it. The decoders decode garbage from
// there on (or blank rows) and say so in a warning; each such picture is refused with what the
// decoder said. Harmless extras beside them (zero padding before a JPEG's end marker, an
// application segment of another program, bytes after the end marker) still load, pixel for
// pixel as the clean picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/image.h"
#include "libjpeg_writer.h"

namespace imaging_test {
namespace {

using imaging::Color;

// Smooth colour gradients with some texture: every block codes many coefficients.
Color Scene(unsigned x, unsigned y) {
  const double wave = std::sin(x * 0.11) * std::cos(y * 0.07);
  return Color{static_cast<uint8_t>(128 + 100 * wave), static_cast<uint8_t>((x * 3 + y * 2) % 256),
               static_cast<uint8_t>((x * y / 7 + y) % 256), 255};
}

std::vector<uint8_t> Saved(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags) {
  TempDir dir;
  SaveAndFree(bitmap, format, dir.file("picture"), flags);
  return ReadBytes(dir.file("picture"));
}

FIBITMAP* Grey(FIBITMAP* colour) {
  FIBITMAP* grey = FreeImage_ConvertToGreyscale(colour);
  FreeImage_Unload(colour);
  return grey;
}

FIBITMAP* OneBit(FIBITMAP* colour) {
  FIBITMAP* one = FreeImage_Threshold(colour, 128);
  FreeImage_Unload(colour);
  return one;
}

// A CMYK JPEG (with the Adobe segment that marks its inks): FreeImage writes none.
std::vector<uint8_t> CmykJpeg(unsigned width, unsigned height) {
  return test_jpeg::Encode(width, height, 4, [](unsigned x, unsigned y, uint8_t* ink) {
    const Color c = Scene(x, y);
    ink[0] = static_cast<uint8_t>(255 - c.red);
    ink[1] = static_cast<uint8_t>(255 - c.green);
    ink[2] = static_cast<uint8_t>(255 - c.blue);
    ink[3] = static_cast<uint8_t>((x + y) % 64);
  });
}

std::vector<uint8_t> ArithmeticJpeg(unsigned width, unsigned height, bool progressive) {
  return test_jpeg::Encode(
      width, height, 3,
      [](unsigned x, unsigned y, uint8_t* rgb) {
        const Color c = Scene(x, y);
        rgb[0] = c.red;
        rgb[1] = c.green;
        rgb[2] = c.blue;
      },
      {85, true, progressive});
}

// Where the coded data of a JPEG's first scan starts, and where the end marker stands.
size_t FirstScanData(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 2; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  return 0;
}
size_t EndMarker(const std::vector<uint8_t>& jpeg) { return jpeg.size() - 2; }

// Where a little-endian TIFF's first page stores its pixels: from its first strip's offset, for
// the strips' byte counts together (FreeImage writes them one after the other).
size_t TiffStrips(const std::vector<uint8_t>& tiff, size_t* length) {
  const uint32_t ifd = Le32(tiff, 4);
  size_t at = 0;
  *length = 0;
  for (unsigned i = 0; i < Le16(tiff, ifd); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const unsigned tag = Le16(tiff, e), type = Le16(tiff, e + 2);
    const uint32_t count = Le32(tiff, e + 4);
    if (tag != 273 && tag != 279) continue;
    const unsigned size = type == 3 ? 2 : 4;
    const size_t values = count * size <= 4 ? e + 8 : Le32(tiff, e + 8);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t value = size == 2 ? Le16(tiff, values + 2 * k) : Le32(tiff, values + 4 * k);
      if (tag == 273 && k == 0) at = value;
      if (tag == 279) *length += value;
    }
  }
  return at;
}

// `count` bytes set to `value` from `from` on.
std::vector<uint8_t> Overwritten(std::vector<uint8_t> bytes, size_t from, size_t count, uint8_t value) {
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] = value;
  return bytes;
}
std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t at) {
  bytes[at] ^= 0xFF;
  return bytes;
}
std::vector<uint8_t> Inserted(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& extra) {
  bytes.insert(bytes.begin() + static_cast<long>(at), extra.begin(), extra.end());
  return bytes;
}

struct Kind {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Kind> Jpegs() {
  return {{"baseline jpeg", Saved(MakeBitmap(240, 184, 24, Scene), FIF_JPEG, 90)},
          {"progressive jpeg", Saved(MakeBitmap(240, 184, 24, Scene), FIF_JPEG, 90 | JPEG_PROGRESSIVE)},
          {"grey jpeg", Saved(Grey(MakeBitmap(240, 184, 24, Scene)), FIF_JPEG, 90)},
          {"cmyk jpeg", CmykJpeg(240, 184)}};
}

TEST(DecoderDamage, DamagedCodedDataIsRefusedWithTheDecodersWords) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  std::vector<Case> cases;
  for (const Kind& k : Jpegs()) {
    const size_t from = FirstScanData(k.bytes), to = EndMarker(k.bytes);
    ASSERT_GT(to, from + 2000) << k.name;
    // 512 zero bytes over the coded data at a fifth, about a third and half of it. (Not every
    // damage is seen: zeros over a progressive picture's last refinement scans, or coded data
    // that happens to decode in step, leave libjpeg without a word.)
    for (double at : {0.2, 0.35, 0.5}) {
      const size_t where = from + static_cast<size_t>((to - from) * at);
      cases.push_back({std::string(k.name) + ", 512 zeros at " + std::to_string(static_cast<int>(at * 100)) + "%",
                       Overwritten(k.bytes, where, 512, 0), "Corrupt JPEG data"});
    }
    // Zeros over the end of the data, up to the end marker: the decoder decodes blocks out of
    // some of them, and what is left over looks like padding.
    cases.push_back({std::string(k.name) + ", zeros over the last 300 bytes of its data",
                     Overwritten(k.bytes, to - 300, 300, 0), "Corrupt JPEG data"});
  }

  const std::vector<uint8_t> packbits = Saved(MakeBitmap(240, 184, 24, Scene), FIF_TIFF, TIFF_PACKBITS);
  const std::vector<uint8_t> fax3 = Saved(OneBit(MakeBitmap(300, 200, 24, Scene)), FIF_TIFF, TIFF_CCITTFAX3);
  const std::vector<uint8_t> jpeg_tiff = Saved(MakeBitmap(240, 184, 24, Scene), FIF_TIFF, TIFF_JPEG);
  size_t packbits_length = 0, fax3_length = 0, jpeg_tiff_length = 0;
  const size_t packbits_at = TiffStrips(packbits, &packbits_length);
  const size_t fax3_at = TiffStrips(fax3, &fax3_length);
  const size_t jpeg_tiff_at = TiffStrips(jpeg_tiff, &jpeg_tiff_length);
  for (double at : {0.2, 0.5, 0.8}) {
    const std::string where = " at " + std::to_string(static_cast<int>(at * 100)) + "%";
    cases.push_back({"packbits tiff, 512 zeros" + where,
                     Overwritten(packbits, packbits_at + static_cast<size_t>(packbits_length * at), 512, 0),
                     "to avoid buffer overrun"});
    cases.push_back({"fax g3 tiff, a byte flipped" + where, Flipped(fax3, fax3_at + static_cast<size_t>(fax3_length * at)),
                     "Fax3Decode"});
    cases.push_back({"jpeg tiff, 512 zeros" + where,
                     Overwritten(jpeg_tiff, jpeg_tiff_at + static_cast<size_t>(jpeg_tiff_length * at), 512, 0), "JPEG"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAsDamaged(c.bytes, c.says);
  }
  // The clean ones load.
  for (const auto* clean : {&packbits, &fax3, &jpeg_tiff}) {
    TempDir dir;
    WriteBytes(dir.file("picture"), *clean);
    imaging::Image image;
    EXPECT_TRUE(image.Load(dir.file("picture")));
  }
}

// Arithmetic coding has no code that cannot be, and its decoder takes a marker met inside the
// data for the end of data the coder left out, without a word: the only sign of a cut is the
// file ending before a marker, which the decoder reports. So such a picture cut anywhere in its
// coded data is refused, and one that lacks only its end marker too (whether its data is whole
// cannot be told); the whole one loads.
TEST(DecoderDamage, ArithmeticCodedJpegsCutShortAreRefused) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const std::vector<uint8_t> whole = ArithmeticJpeg(140, 92, progressive);
    TempDir dir;
    WriteBytes(dir.file("whole.jpg"), whole);
    imaging::Image image;
    const imaging::Status loaded = image.Load(dir.file("whole.jpg"));
    ASSERT_TRUE(loaded) << loaded.message;
    EXPECT_EQ(image.GetWidth(), 140u);
    const size_t from = FirstScanData(whole), to = EndMarker(whole);
    ASSERT_GT(to, from + 500);
    for (int step = 0; step <= 36; ++step) {
      const size_t at = from + (to - from) * static_cast<size_t>(step) / 36;
      SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(whole.size()));
      ExpectRefusedAsDamaged({whole.begin(), whole.begin() + static_cast<long>(at)}, "(JPEG: ");
    }
  }
}

// The reason is what the decoder said, in the words of the library that found the damage:
// libtiff's module named once (none when it names none), never FreeImage's TIFF codec's own
// sentence about a strip it could not decode.
TEST(DecoderDamage, TheReasonIsTheDecodersOwnSentence) {
  const std::vector<uint8_t> lzw = Saved(MakeBitmap(240, 184, 24, Scene), FIF_TIFF, TIFF_LZW);
  const std::vector<uint8_t> deflate = Saved(MakeBitmap(240, 184, 24, Scene), FIF_TIFF, TIFF_ADOBE_DEFLATE);
  size_t lzw_length = 0, deflate_length = 0;
  const size_t lzw_at = TiffStrips(lzw, &lzw_length), deflate_at = TiffStrips(deflate, &deflate_length);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"lzw codes changed", Overwritten(lzw, lzw_at + 3, 1, 0xFF), "(TIFF: Using code not yet in table)"},
      {"deflate stream zeroed at its start", Overwritten(deflate, deflate_at, 64, 0), "(TIFF: ZIPDecode: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir.file("picture"), c.bytes);
    imaging::Image image;
    const imaging::Status status = image.Load(dir.file("picture"));
    ASSERT_FALSE(status);
    EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find(": :"), std::string::npos) << status.message;
    EXPECT_EQ(status.message.find("parsing error"), std::string::npos) << status.message;
  }
}

TEST(DecoderDamage, HarmlessExtrasLoadAsTheCleanPicture) {
  // An application segment as another program writes one: its name, then its own data.
  const std::vector<uint8_t> segment = {0xFF, 0xEB, 0x00, 0x10, 'O', 't', 'h', 'e', 'r', 'T', 'o', 'o', 'l', 0, 1, 2, 3, 4};
  for (const Kind& k : Jpegs()) {
    const struct {
      const char* name;
      std::vector<uint8_t> bytes;
    } extras[] = {
        {"100 zero bytes before the end marker", Inserted(k.bytes, EndMarker(k.bytes), std::vector<uint8_t>(100, 0))},
        {"3 zero bytes before the end marker", Inserted(k.bytes, EndMarker(k.bytes), std::vector<uint8_t>(3, 0))},
        {"fill bytes before the end marker", Inserted(k.bytes, EndMarker(k.bytes), std::vector<uint8_t>(20, 0xFF))},
        {"another program's segment", Inserted(k.bytes, 2, segment)},
        {"bytes after the end marker", Inserted(k.bytes, k.bytes.size(), {'t', 'r', 'a', 'i', 'l', 0, 0, 0xFF, 0xD9})},
    };
    for (const auto& e : extras) {
      SCOPED_TRACE(std::string(k.name) + ", " + e.name);
      ExpectLoadedAsTheTwin(e.bytes, k.bytes);
    }
  }
}

}  // namespace
}  // namespace imaging_test
