// Icons: a directory of pictures, each a bitmap without its file header or a PNG. A directory or
// an entry that does not fit its file, a header declaring far more pixels than the icon holds, and
// icons cut short anywhere are refused, with the damage or size reasons of the other formats,
// before the decoder reads anything; whole icons load, pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/image.h"

namespace imaging_test {
namespace {

using imaging::Color;

Color Tile(unsigned x, unsigned y) {
  return Color{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>((x * y) % 256), 255};
}

void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

std::vector<uint8_t> Saved(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format) {
  TempDir dir;
  SaveAndFree(bitmap, format, dir.file("picture"), 0);
  return ReadBytes(dir.file("picture"));
}

FIBITMAP* Converted(FIBITMAP* bitmap, FIBITMAP* (*convert)(FIBITMAP*)) {
  FIBITMAP* converted = convert(bitmap);
  FreeImage_Unload(bitmap);
  return converted;
}
FIBITMAP* To24(FIBITMAP* b) { return FreeImage_ConvertTo24Bits(b); }
FIBITMAP* To8(FIBITMAP* b) { return FreeImage_ColorQuantize(b, FIQ_WUQUANT); }
FIBITMAP* To1(FIBITMAP* b) { return FreeImage_Threshold(b, 128); }

// An icon file of the given pictures (each the bytes an entry points at), as an icon writer
// lays it out: the directory, then the pictures in its order.
std::vector<uint8_t> IconOf(const std::vector<std::vector<uint8_t>>& pictures) {
  std::vector<uint8_t> file(6 + 16 * pictures.size(), 0);
  Put16(file, 2, 1);
  Put16(file, 4, static_cast<unsigned>(pictures.size()));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    file[entry] = file[entry + 1] = 64;
    Put16(file, entry + 4, 1);
    Put16(file, entry + 6, 32);
    Put32(file, entry + 8, static_cast<uint32_t>(pictures[i].size()));
    Put32(file, entry + 12, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), pictures[i].begin(), pictures[i].end());
  }
  return file;
}

// The picture the first entry of an icon file points at.
std::vector<uint8_t> FirstPicture(const std::vector<uint8_t>& icon) {
  const uint32_t bytes = Le32(icon, 14), offset = Le32(icon, 18);
  return {icon.begin() + offset, icon.begin() + offset + bytes};
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t size) { return {bytes.begin(), bytes.begin() + static_cast<long>(size)}; }

TEST(Icons, DamagedOrOverstatedIconsAreRefusedBeforeTheirDecode) {
  const std::vector<uint8_t> icon32 = Saved(MakeBitmap(64, 64, 32, Tile), FIF_ICO);
  const std::vector<uint8_t> icon8 = Saved(Converted(MakeBitmap(64, 64, 24, Tile), To8), FIF_ICO);
  const std::vector<uint8_t> png = Saved(MakeBitmap(64, 64, 32, Tile), FIF_PNG);
  const std::vector<uint8_t> png_icon = IconOf({png});
  ASSERT_EQ(Le32(icon32, 14), 40u + 64 * 64 * 4 + 64 * 8);  // one bitmap entry: header, colours, mask

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  std::vector<Case> cases;
  // Cut inside the directory, inside the bitmap's header, its colour rows and its mask.
  for (size_t at : {size_t{8}, size_t{15}, size_t{60}, size_t{557}, size_t{10592}, icon32.size() - 1})
    cases.push_back({"32-bit icon cut at " + std::to_string(at), Cut(icon32, at), at < 22 ? "directory is cut short" : "runs past the end"});
  for (size_t at : {size_t{100}, size_t{1000}, icon8.size() - 200})
    cases.push_back({"8-bit icon cut at " + std::to_string(at), Cut(icon8, at), "runs past the end"});
  for (size_t at : {size_t{30}, png_icon.size() / 2})
    cases.push_back({"png icon cut at " + std::to_string(at), Cut(png_icon, at), "runs past the end"});

  // A header declaring 30000 x 60000 (twice 30000 rows), 32 bits, over 4000 bytes of zeros:
  // the entry's size is the file's.
  std::vector<uint8_t> huge = Cut(icon32, 22 + 40);
  Put32(huge, 22 + 4, 30000);
  Put32(huge, 22 + 8, 60000);
  huge.resize(4062, 0);
  Put32(huge, 14, 4062 - 22);
  cases.push_back({"4062-byte icon declaring 30000 x 30000", huge, "an icon of 30000 x 30000 pixels needs"});
  // The same with a PNG inside.
  std::vector<uint8_t> huge_png = png;
  for (size_t at : {size_t{16}, size_t{20}}) huge_png[at] = 0, huge_png[at + 1] = 0, huge_png[at + 2] = 0x75, huge_png[at + 3] = 0x30;
  cases.push_back({"png icon declaring 30000 x 30000", IconOf({huge_png}), "pixels need more than"});

  // Bad directories.
  std::vector<uint8_t> many = icon32;
  Put16(many, 4, 65535);
  cases.push_back({"directory claiming 65535 icons", many, "directory is cut short"});
  std::vector<uint8_t> outside = icon32;
  Put32(outside, 18, static_cast<uint32_t>(icon32.size() + 10));
  cases.push_back({"entry pointing past the file", outside, "lies outside the file"});
  std::vector<uint8_t> into_directory = icon32;
  Put32(into_directory, 18, 2);
  cases.push_back({"entry pointing into the directory", into_directory, "lies outside the file"});
  std::vector<uint8_t> oversized = icon32;
  Put32(oversized, 14, 0xFFFFFFF0u);
  cases.push_back({"entry of 4 GB", oversized, "runs past the end"});
  // The second entry of two points outside the file; the first is sound.
  std::vector<uint8_t> second_outside = IconOf({FirstPicture(icon32), FirstPicture(icon8)});
  Put32(second_outside, 6 + 16 + 12, 0x7FFFFFFF);
  cases.push_back({"second entry pointing outside the file", second_outside, "lies outside the file"});
  // 100 bytes of data for a 64 x 64 picture, the entry saying so.
  std::vector<uint8_t> short_data = Cut(icon32, 22 + 100);
  Put32(short_data, 14, 100);
  cases.push_back({"100 bytes for 64 x 64", short_data, "an icon of 64 x 64 pixels needs 16936 bytes and holds 100"});

  // Entries that do not say what the pictures are: a directory size not the header's, a bitmap
  // entry holding rows beyond those its header gives, a PNG longer than its entry.
  std::vector<uint8_t> other_size = icon32;
  other_size[6] = 32;
  cases.push_back({"directory listing 32 x 64 for a 64 x 64 bitmap", other_size, "directory and header disagree on its size"});
  std::vector<uint8_t> more_rows = icon32;
  more_rows.resize(icon32.size() + 16 * (64 * 4 + 8), 0);
  Put32(more_rows, 14, Le32(icon32, 14) + 16 * (64 * 4 + 8));
  cases.push_back({"bitmap entry holding 16 rows more", more_rows, "entry holds more than its header gives"});
  std::vector<uint8_t> png_longer = png_icon;
  Put32(png_longer, 14, 100);
  cases.push_back({"png icon whose entry says 100 bytes", png_longer, "longer than its directory entry says"});

  // Bad headers.
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
    bool wide;
  } header_changes[] = {{"odd height", 8, 127, true},        {"no width", 4, 0, true},    {"negative width", 4, 0xFFFFFFC0u, true},
                        {"7 bits per pixel", 14, 7, false},  {"run-length coded", 16, 1, true},
                        {"256 colours counted for 32-bit pixels", 32, 256, true},
                        {"header of 12 bytes", 0, 12, true}};
  for (const auto& change : header_changes) {
    std::vector<uint8_t> bad = icon32;
    if (change.wide) Put32(bad, 22 + change.at, change.value);
    else Put16(bad, 22 + change.at, change.value);
    cases.push_back({std::string("header with ") + change.name, bad, "header is not valid"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedAsDamaged(c.bytes, c.says);
  }
}

// A bitmap whose header's height counts its colour rows alone (64 for a 64 x 64 icon, where the
// format counts the mask's rows too) loads as the picture it is, with its mask when the entry
// holds it and opaque when it does not; read by the format's count, half its colour rows would
// pass for the picture and the rest for its mask.
TEST(Icons, IconsWhoseHeaderCountsOnlyTheirColourRowsLoadAsThePictureTheyAre) {
  for (const bool eight_bits : {false, true}) {
    SCOPED_TRACE(eight_bits ? "8-bit icon" : "32-bit icon");
    std::vector<uint8_t> clean = eight_bits ? Saved(Converted(MakeBitmap(64, 64, 24, Tile), To8), FIF_ICO)
                                            : Saved(MakeBitmap(64, 64, 32, Tile), FIF_ICO);
    const uint32_t mask_bytes = 64 * 8, mask_at = 22 + Le32(clean, 14) - mask_bytes;
    clean[mask_at] = 0xF0;  // the bottom row's first four pixels transparent
    std::vector<uint8_t> colour_rows_only = clean;
    Put32(colour_rows_only, 22 + 8, 64);
    std::vector<uint8_t> without_mask = Cut(colour_rows_only, colour_rows_only.size() - mask_bytes);
    Put32(without_mask, 14, Le32(without_mask, 14) - mask_bytes);
    TempDir dir;
    const auto load = [&dir](const std::vector<uint8_t>& bytes, imaging::Image& image) {
      WriteBytes(dir.file("icon.ico"), bytes);
      AddToSeedCorpus(bytes);
      const imaging::Status status = image.Load(dir.file("icon.ico"));
      ASSERT_TRUE(status) << status.message;
      ASSERT_EQ(image.GetWidth(), 64u);
      ASSERT_EQ(image.GetHeight(), 64u);
    };
    imaging::Image expected, with_mask, opaque;
    load(clean, expected);
    load(colour_rows_only, with_mask);
    load(without_mask, opaque);
    for (unsigned y = 0; y < 64; ++y)
      for (unsigned x = 0; x < 64; ++x) {
        const Color want = *expected.GetPixelColor(x, y);
        ASSERT_EQ(*with_mask.GetPixelColor(x, y), want) << x << "," << y;
        // Without the mask, what it hides is opaque too.
        if (want.alpha == 255) ASSERT_EQ(*opaque.GetPixelColor(x, y), want) << x << "," << y;
        else ASSERT_EQ(opaque.GetPixelColor(x, y)->alpha, 255) << x << "," << y;
      }
    // The mask makes a palette icon transparent; a 32-bit one keeps its own opacity.
    EXPECT_EQ(expected.GetPixelColor(0, 63)->alpha, eight_bits ? 0 : 255);
  }
}

TEST(Icons, IconsBeyondTheSizesHeldAreRefusedWithTheSizeReason) {
  const std::vector<uint8_t> icon32 = Saved(MakeBitmap(64, 64, 32, Tile), FIF_ICO);
  std::vector<uint8_t> huge = icon32;
  Put32(huge, 22 + 4, 65536);
  Put32(huge, 22 + 8, 2 * 65536);
  TempDir dir;
  WriteBytes(dir.file("huge.ico"), huge);
  AddToSeedCorpus(huge);
  imaging::Image image;
  const imaging::Status status = image.Load(dir.file("huge.ico"));
  EXPECT_FALSE(status);
  EXPECT_NE(status.message.find("a picture of 65536 x 65536 pixels is larger than"), std::string::npos) << status.message;
}

TEST(Icons, WholeIconsLoadPixelForPixel) {
  FIBITMAP* painted = MakeBitmap(64, 64, 32, Tile);
  FIBITMAP* reference = FreeImage_Clone(painted);
  const std::vector<uint8_t> png = Saved(FreeImage_Clone(painted), FIF_PNG);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool exact;  // the colours are those painted (not a palette's)
  } wholes[] = {
      {"32-bit icon", Saved(FreeImage_Clone(painted), FIF_ICO), true},
      {"24-bit icon", Saved(Converted(FreeImage_Clone(painted), To24), FIF_ICO), true},
      {"8-bit icon", Saved(Converted(Converted(FreeImage_Clone(painted), To24), To8), FIF_ICO), false},
      {"1-bit icon", Saved(Converted(Converted(FreeImage_Clone(painted), To24), To1), FIF_ICO), false},
      {"png icon", IconOf({png}), true},
      {"two icons, the first read", IconOf({png, FirstPicture(Saved(FreeImage_Clone(painted), FIF_ICO))}), true},
  };
  FreeImage_Unload(painted);
  imaging::Image expected;
  {
    TempDir dir;
    SaveAndFree(reference, FIF_PNG, dir.file("expected.png"));
    ASSERT_TRUE(expected.Load(dir.file("expected.png")));
  }
  for (const auto& w : wholes) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    WriteBytes(dir.file("icon.ico"), w.bytes);
    AddToSeedCorpus(w.bytes);
    imaging::Image image;
    const imaging::Status status = image.Load(dir.file("icon.ico"));
    ASSERT_TRUE(status) << status.message;
    ASSERT_EQ(image.GetWidth(), 64u);
    ASSERT_EQ(image.GetHeight(), 64u);
    if (!w.exact) continue;
    for (unsigned y = 0; y < 64; ++y)
      for (unsigned x = 0; x < 64; ++x) {
        const auto got = image.GetPixelColor(x, y), want = expected.GetPixelColor(x, y);
        ASSERT_TRUE(got && want);
        ASSERT_EQ((Color{got->red, got->green, got->blue, 255}), (Color{want->red, want->green, want->blue, 255})) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace imaging_test
