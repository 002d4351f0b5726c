// BMP files of the newer info headers (52, 56, 108 and 124 bytes), of the OS/2 one and of bit-field pixel layouts
// load pixel for pixel like the same picture in the plain layout, which FreeImage reads, and are
// flattened into the same bitmap for the tracer. The files are made here byte by byte; a few
// come from ImageMagick, which writes the 124-byte header by default, when it is installed.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/data_checks.h"
#include "imaging/image.h"

namespace imaging_test {
namespace {

using imaging::Color;

constexpr unsigned kWidth = 13, kHeight = 7;  // rows of odd lengths, so that padding counts

struct Layout {
  uint32_t info_size = 40;
  uint16_t bits = 24;
  uint32_t compression = 0;  // 0 BI_RGB, 3 BI_BITFIELDS, 6 BI_ALPHABITFIELDS
  std::array<uint32_t, 4> masks{};
  bool top_down = false;
};

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP of the layout; `pixel` gives each pixel's stored value (a palette index, or the bits of
// a 16-, 24- or 32-bit pixel), x and y from the top left.
template <typename Pixel>
std::vector<uint8_t> MakeBmp(const Layout& l, const std::vector<std::array<uint8_t, 3>>& palette, Pixel pixel) {
  const bool masks_after = l.info_size == 40 && (l.compression == 3 || l.compression == 6);
  const uint32_t mask_bytes = masks_after ? (l.compression == 6 ? 16 : 12) : 0;
  const uint32_t offset = 14 + l.info_size + mask_bytes + 4 * static_cast<uint32_t>(palette.size());
  const uint32_t stride = (kWidth * l.bits + 31) / 32 * 4;
  std::vector<uint8_t> b(offset + stride * kHeight, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put(b, 2, static_cast<uint32_t>(b.size()), 4);
  Put(b, 10, offset, 4);
  Put(b, 14, l.info_size, 4);
  Put(b, 18, kWidth, 4);
  Put(b, 22, l.top_down ? static_cast<uint32_t>(-static_cast<int32_t>(kHeight)) : kHeight, 4);
  Put(b, 26, 1, 2);
  Put(b, 28, l.bits, 2);
  Put(b, 30, l.compression, 4);
  Put(b, 34, stride * kHeight, 4);
  Put(b, 46, static_cast<uint32_t>(palette.size()), 4);
  // The masks lie at offset 54 both inside a newer header and right after a 40-byte one.
  for (uint32_t i = 0; i < 4; ++i)
    if (54 + 4 * i + 4 <= 14 + l.info_size + mask_bytes) Put(b, 54 + 4 * i, l.masks[i], 4);
  if (l.info_size >= 108) Put(b, 70, 0x73524742, 4);  // colour space "sRGB"
  for (size_t i = 0; i < palette.size(); ++i) {
    const size_t at = 14 + l.info_size + mask_bytes + 4 * i;
    b[at] = palette[i][2];
    b[at + 1] = palette[i][1];
    b[at + 2] = palette[i][0];
  }
  for (unsigned y = 0; y < kHeight; ++y) {
    const unsigned stored = l.top_down ? y : kHeight - 1 - y;
    uint8_t* row = b.data() + offset + static_cast<size_t>(stored) * stride;
    for (unsigned x = 0; x < kWidth; ++x) {
      const uint32_t v = pixel(x, y);
      if (l.bits < 8) {
        const unsigned per_byte = 8 / l.bits;
        row[x / per_byte] |= static_cast<uint8_t>(v << (8 - l.bits * (x % per_byte + 1)));
      } else {
        for (unsigned k = 0; k < l.bits / 8u; ++k) row[x * (l.bits / 8u) + k] = static_cast<uint8_t>(v >> (8 * k));
      }
    }
  }
  return b;
}

// A value of `bits` bits for the pixel's channel c, covering the whole range across the picture.
uint32_t Level(unsigned x, unsigned y, int c, unsigned bits) {
  const uint32_t most = (1u << bits) - 1;
  return ((x * 7 + y * 3 + static_cast<unsigned>(c) * 5) * 37) % (most + 1);
}

uint32_t Pack(unsigned x, unsigned y, const std::array<uint32_t, 4>& masks) {
  uint32_t v = 0;
  for (int c = 0; c < 4; ++c) {
    if (masks[c] == 0) continue;
    unsigned shift = 0, bits = 0;
    while (((masks[c] >> shift) & 1) == 0) ++shift;
    while (shift + bits < 32 && ((masks[c] >> (shift + bits)) & 1)) ++bits;
    v |= Level(x, y, c, bits) << shift;
  }
  return v;
}

struct Loaded {
  std::vector<Color> pixels;
  std::vector<uint8_t> flattened;
};

Loaded LoadBytes(const std::vector<uint8_t>& bytes) {
  TempDir dir;
  WriteBytes(dir.file("picture.bmp"), bytes);
  AddToSeedCorpus(bytes);
  Loaded out;
  imaging::Image image;
  const imaging::Status status = image.Load(dir.file("picture.bmp"));
  EXPECT_TRUE(status) << status.message;
  if (!status) return out;
  EXPECT_EQ(image.GetWidth(), kWidth);
  EXPECT_EQ(image.GetHeight(), kHeight);
  for (unsigned y = 0; y < image.GetHeight(); ++y)
    for (unsigned x = 0; x < image.GetWidth(); ++x) out.pixels.push_back(*image.GetPixelColor(x, y));
  EXPECT_TRUE(imaging::FlattenOntoWhite(image, dir.file("flat.bmp")));
  out.flattened = ReadBytes(dir.file("flat.bmp"));
  return out;
}

void ExpectSamePicture(const std::vector<uint8_t>& newer, const std::vector<uint8_t>& plain) {
  const Loaded a = LoadBytes(newer), b = LoadBytes(plain);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  for (size_t i = 0; i < a.pixels.size(); ++i)
    ASSERT_EQ(a.pixels[i], b.pixels[i]) << "pixel " << i % kWidth << "," << i / kWidth;
  EXPECT_EQ(a.flattened, b.flattened);
}

const std::array<uint32_t, 4> k555{0x7C00, 0x03E0, 0x001F, 0};
const std::array<uint32_t, 4> kBgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

TEST(DamagedPicturesBmpLayouts, NewerHeadersReadLikeThePlainLayout) {
  const std::vector<std::array<uint8_t, 3>> palette16 = [] {
    std::vector<std::array<uint8_t, 3>> p;
    for (unsigned i = 0; i < 16; ++i) p.push_back({static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 9), static_cast<uint8_t>(i * 5)});
    return p;
  }();
  for (uint32_t info : {52u, 56u, 108u, 124u}) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(std::to_string(info) + (top_down ? " top-down" : ""));
      // 24 bits: blue, green, red bytes.
      auto rgb = [](unsigned x, unsigned y) { return Level(x, y, 0, 8) | Level(x, y, 1, 8) << 8 | Level(x, y, 2, 8) << 16; };
      ExpectSamePicture(MakeBmp({info, 24, 0, {}, top_down}, {}, rgb), MakeBmp({40, 24, 0, {}, false}, {}, rgb));
      // 16 bits without masks: five bits a channel, as in the plain layout.
      auto five = [](unsigned x, unsigned y) { return Pack(x, y, k555); };
      ExpectSamePicture(MakeBmp({info, 16, 0, {}, top_down}, {}, five), MakeBmp({40, 16, 0, {}, false}, {}, five));
      // Palettes of 1, 4 and 8 bits.
      for (uint16_t bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        const std::vector<std::array<uint8_t, 3>> palette(palette16.begin(), palette16.begin() + (bits == 1 ? 2 : 16));
        auto index = [bits](unsigned x, unsigned y) { return (x + 2 * y) % (bits == 1 ? 2 : 16); };
        ExpectSamePicture(MakeBmp({info, bits, 0, {}, top_down}, palette, index), MakeBmp({40, bits, 0, {}, false}, palette, index));
      }
    }
  }
}

// The same picture behind the 12-byte OS/2 header: 16-bit sizes, 3-byte palette entries, the
// palette the pixel size allows in full.
std::vector<uint8_t> Os2Of(const std::vector<uint8_t>& plain) {
  const unsigned bits = Le16(plain, 28);
  const uint32_t entries = bits <= 8 ? 1u << bits : 0, old_offset = Le32(plain, 10);
  std::vector<uint8_t> b(14 + 12 + 3 * entries, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put(b, 10, static_cast<uint32_t>(b.size()), 4);
  Put(b, 14, 12, 4);
  Put(b, 18, Le32(plain, 18), 2);
  Put(b, 20, Le32(plain, 22), 2);
  Put(b, 22, 1, 2);
  Put(b, 24, bits, 2);
  for (uint32_t i = 0; i < entries && 54 + 4 * i < old_offset; ++i)
    for (int c = 0; c < 3; ++c) b[26 + 3 * i + c] = plain[54 + 4 * i + c];
  b.insert(b.end(), plain.begin() + old_offset, plain.end());
  Put(b, 2, static_cast<uint32_t>(b.size()), 4);
  return b;
}

TEST(DamagedPicturesBmpLayouts, Os2HeadersReadLikeThePlainLayout) {
  std::vector<std::array<uint8_t, 3>> palette;
  for (unsigned i = 0; i < 256; ++i) palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  auto rgb = [](unsigned x, unsigned y) { return Level(x, y, 0, 8) | Level(x, y, 1, 8) << 8 | Level(x, y, 2, 8) << 16; };
  const std::vector<uint8_t> plain24 = MakeBmp({40, 24, 0, {}}, {}, rgb);
  ExpectSamePicture(Os2Of(plain24), plain24);
  for (uint16_t bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    const std::vector<std::array<uint8_t, 3>> used(palette.begin(), palette.begin() + (1u << bits));
    const std::vector<uint8_t> plain = MakeBmp({40, bits, 0, {}}, used, [bits](unsigned x, unsigned y) { return (x * 3 + y) % (1u << bits); });
    ExpectSamePicture(Os2Of(plain), plain);
  }
}

TEST(DamagedPicturesBmpLayouts, BitFieldMasksReadLikeThePlainLayout) {
  // Five bits a channel through masks, behind each header: like the plain 16-bit layout.
  auto five = [](unsigned x, unsigned y) { return Pack(x, y, k555); };
  for (uint32_t info : {40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(info);
    ExpectSamePicture(MakeBmp({info, 16, 3, k555}, {}, five), MakeBmp({40, 16, 0, {}}, {}, five));
    if (info == 52) continue;  // a header without the opacity mask
    // 32 bits with opacity, the plain byte order, and the same channels in another order.
    auto bgra = [](unsigned x, unsigned y) { return Pack(x, y, kBgra); };
    const std::vector<uint8_t> plain32 = MakeBmp({40, 32, 0, {}}, {}, bgra);
    ExpectSamePicture(MakeBmp({info, 32, info >= 56 ? 3u : 6u, kBgra}, {}, bgra), plain32);
    const std::array<uint32_t, 4> rgba{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    ExpectSamePicture(MakeBmp({info, 32, info >= 56 ? 3u : 6u, rgba}, {},
                              [&](unsigned x, unsigned y) {
                                const uint32_t v = bgra(x, y);
                                return (v & 0xFF00FF00) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
                              }),
                      plain32);
  }
  // Six bits of green (565), four bits a channel with opacity (4444) and one bit of opacity
  // (1555): channels at their extremes are exact in any depth.
  auto extreme = [](unsigned x, unsigned y, int c) { return (x * 3 + y * 5 + static_cast<unsigned>(c) * 7) % 3 == 0; };
  auto plain = [&](unsigned x, unsigned y, bool opacity) {
    const uint32_t a = opacity && !extreme(x, y, 3) ? 0 : 255;
    return (extreme(x, y, 0) ? 255u << 16 : 0) | (extreme(x, y, 1) ? 255u << 8 : 0) | (extreme(x, y, 2) ? 255u : 0) | a << 24;
  };
  const struct {
    const char* name;
    std::array<uint32_t, 4> masks;
  } layouts[] = {{"565", {0xF800, 0x07E0, 0x001F, 0}},
                 {"4444", {0x0F00, 0x00F0, 0x000F, 0xF000}},
                 {"1555", {0x7C00, 0x03E0, 0x001F, 0x8000}}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const bool opacity = layout.masks[3] != 0;
    auto bits = [&](unsigned x, unsigned y) {
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c)
        if (c < 3 ? extreme(x, y, c) : (!opacity || extreme(x, y, 3))) v |= layout.masks[c];
      return v;
    };
    ExpectSamePicture(MakeBmp({124, 16, 3, layout.masks}, {}, bits),
                      MakeBmp({40, 32, 0, {}}, {}, [&](unsigned x, unsigned y) { return plain(x, y, opacity); }));
  }
}

// ImageMagick's own BMP files of its default 124-byte header against the picture they were made
// from (an 8-bit PNG), read by FreeImage.
TEST(DamagedPicturesBmpLayouts, ImageMagicksNewerBmpsReadLikeTheirPictures) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  const std::string source = dir.file("source.png");
  const std::string make_source = "convert -size 31x17 gradient:red-blue -fill black -draw 'rectangle 3,3 12,10' -depth 8 ";
  const struct {
    const char* name;
    std::string source_options, options;
  } kinds[] = {{"24 bits", "", ""},
               {"32 bits with opacity", "-alpha on -channel A -fx 'i/w' +channel", ""},
               {"8-bit palette", "-colors 16", "-type palette"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_EQ(std::system((make_source + kind.source_options + " " + source).c_str()), 0);
    ASSERT_EQ(std::system(("convert " + source + " " + kind.options + " " + dir.file("v5.bmp")).c_str()), 0);
    const std::vector<uint8_t> v5 = ReadBytes(dir.file("v5.bmp"));
    ASSERT_EQ(Le32(v5, 14), 124u);
    imaging::Image newer, plain;
    ASSERT_TRUE(newer.Load(dir.file("v5.bmp")));
    ASSERT_TRUE(plain.Load(source));
    ASSERT_EQ(newer.GetWidth(), plain.GetWidth());
    ASSERT_EQ(newer.GetHeight(), plain.GetHeight());
    for (unsigned y = 0; y < plain.GetHeight(); ++y)
      for (unsigned x = 0; x < plain.GetWidth(); ++x) ASSERT_EQ(newer.GetPixelColor(x, y), plain.GetPixelColor(x, y)) << x << "," << y;
  }
}

TEST(DamagedPicturesBmpLayouts, NewerLayoutsCutShortOrDeclaringTooMuchAreRefused) {
  auto five = [](unsigned x, unsigned y) { return Pack(x, y, k555); };
  const std::vector<uint8_t> whole = MakeBmp({124, 16, 3, k555}, {}, five);
  std::vector<uint8_t> huge = whole;
  Put(huge, 18, 30000, 4);
  Put(huge, 22, 30000, 4);
  std::vector<uint8_t> no_masks(whole.begin(), whole.begin() + 60);  // inside the masks
  std::vector<uint8_t> bad_depth = MakeBmp({124, 24, 3, k555}, {}, five);  // bit fields of 24 bits
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"cut in its rows", {whole.begin(), whole.end() - 30}},
               {"declaring 30000 x 30000", huge},
               {"cut in its masks", no_masks},
               {"24-bit bit fields", bad_depth}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAsDamaged(c.bytes);
  }
}

}  // namespace
}  // namespace imaging_test
