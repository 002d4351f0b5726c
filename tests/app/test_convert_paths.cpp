// Odd output paths and damaged pictures through the whole conversion: each one gives its message
// or its correct drawing, nothing is left behind, and a file that was there before is either
// byte-identical or replaced with its permission bits kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/convert.h"
#include "grey_tiff.h"
#include "libjpeg_writer.h"
#include "test_convert_fixtures.h"

namespace {

using namespace convert_test;

Paint Bar() {
  return [](unsigned x, unsigned y) -> Rgba {
    const bool in = x >= 6 && x < 30 && y >= 8 && y < 16;
    return in ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  };
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

bool IsDrawing(const std::string& path) {
  const std::string text = Slurp(path);
  return text.find("SECTION") != std::string::npos && text.find("EOF") != std::string::npos;
}

class ConvertPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureDrawingKit();
    options_.m_nFileTypeSelection = 1;
    options_.m_nVersionSelection = 4;
    options_.m_bIgnoreColor = 1;
  }
  ConversionOptions options_;
};

struct PathCase {
  const char* name;
  const char* input;  // the picture, made in the folder
  // Makes what stands at the output before the conversion; returns the output path.
  std::function<std::string(Folder&)> make;
  const char* says;  // a part of the message; null: the conversion succeeds
  // Checks after the conversion (the output path given).
  std::function<void(Folder&, const std::string&)> check;
  std::set<std::string> left;  // the folder's names afterwards
};

TEST_F(ConvertPaths, OddOutputPathsGiveTheirMessageOrTheirDrawing) {
  const std::string long_stem(250, 'n');
  const std::vector<PathCase> cases = {
      {"output equal to the input", "tux.png",
       [](Folder& f) { return f.file("tux.png"); }, "input picture itself",
       [](Folder&, const std::string&) {}, {"tux.png"}},
      {"output equal to the input by another spelling", "tux.png",
       [](Folder& f) { return f.file("./tux.png"); }, "input picture itself",
       [](Folder&, const std::string&) {}, {"tux.png"}},
      {"output named like the flattened bitmap", "tux.png",
       [](Folder& f) { return f.file("tux1.bmp"); }, nullptr,
       [](Folder&, const std::string& out) { EXPECT_TRUE(IsDrawing(out)); }, {"tux.png", "tux1.bmp"}},
      {"output named like the black-and-white copy", "tux.png",
       [](Folder& f) { return f.file("tux1_1.bmp"); }, nullptr,
       [](Folder&, const std::string& out) { EXPECT_TRUE(IsDrawing(out)); }, {"tux.png", "tux1_1.bmp"}},
      {"a folder", "tux.png",
       [](Folder& f) {
         std::filesystem::create_directory(f.file("out.dxf"));
         return f.file("out.dxf");
       },
       "folder", [](Folder&, const std::string& out) { EXPECT_TRUE(S_ISDIR(ModeOf(out))); }, {"tux.png", "out.dxf"}},
      {"a name ending in '/'", "tux.png", [](Folder& f) { return f.file("out.dxf/"); }, "ends in '/'",
       [](Folder&, const std::string&) {}, {"tux.png"}},
      {"a FIFO", "tux.png",
       [](Folder& f) {
         EXPECT_EQ(::mkfifo(f.file("out.dxf").c_str(), 0644), 0);
         return f.file("out.dxf");
       },
       "FIFO", [](Folder&, const std::string& out) { EXPECT_TRUE(S_ISFIFO(ModeOf(out))); }, {"tux.png", "out.dxf"}},
      {"a device node (or a link to one)", "tux.png",
       [](Folder& f) {
         // A node of the null device where the system lets us make one, else a link to it.
         if (::mknod(f.file("out.dxf").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           EXPECT_EQ(::symlink("/dev/null", f.file("out.dxf").c_str()), 0);
         }
         return f.file("out.dxf");
       },
       "device", [](Folder&, const std::string&) { EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null"))); }, {"tux.png", "out.dxf"}},
      {"a symbolic link to a drawing", "tux.png",
       [](Folder& f) {
         WriteText(f.file("real.dxf"), "the user's old drawing");
         ::chmod(f.file("real.dxf").c_str(), 0640);
         EXPECT_EQ(::symlink("real.dxf", f.file("link.dxf").c_str()), 0);
         return f.file("link.dxf");
       },
       nullptr,
       [](Folder& f, const std::string& out) {
         EXPECT_TRUE(S_ISLNK(ModeOf(out)));
         EXPECT_TRUE(IsDrawing(f.file("real.dxf")));
         EXPECT_EQ(ModeOf(f.file("real.dxf")) & 0777, 0640u);
       },
       {"tux.png", "real.dxf", "link.dxf"}},
      {"a dangling symbolic link", "tux.png",
       [](Folder& f) {
         EXPECT_EQ(::symlink("new.dxf", f.file("link.dxf").c_str()), 0);
         return f.file("link.dxf");
       },
       nullptr,
       [](Folder& f, const std::string& out) {
         EXPECT_TRUE(S_ISLNK(ModeOf(out)));
         EXPECT_TRUE(IsDrawing(f.file("new.dxf")));
       },
       {"tux.png", "new.dxf", "link.dxf"}},
      {"a read-only drawing", "tux.png",
       [](Folder& f) {
         WriteText(f.file("out.dxf"), "keep me");
         ::chmod(f.file("out.dxf").c_str(), 0444);
         return f.file("out.dxf");
       },
       "read-only",
       [](Folder&, const std::string& out) {
         EXPECT_EQ(Slurp(out), "keep me");
         EXPECT_EQ(ModeOf(out) & 0777, 0444u);
       },
       {"tux.png", "out.dxf"}},
      {"a private drawing", "tux.png",
       [](Folder& f) {
         WriteText(f.file("out.dxf"), "old");
         ::chmod(f.file("out.dxf").c_str(), 0600);
         return f.file("out.dxf");
       },
       nullptr,
       [](Folder&, const std::string& out) {
         EXPECT_TRUE(IsDrawing(out));
         EXPECT_EQ(ModeOf(out) & 0777, 0600u);
       },
       {"tux.png", "out.dxf"}},
      {"a name of 254 characters", nullptr,
       [long_stem](Folder& f) { return f.file(long_stem + ".dxf"); }, nullptr,
       [](Folder&, const std::string& out) { EXPECT_TRUE(IsDrawing(out)); },
       {long_stem + ".png", long_stem + ".dxf"}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string input = folder.file(c.input ? c.input : long_stem + ".png");
    ASSERT_TRUE(WritePicture(input, Format::Png, 40, 24, Bar()));
    const std::string before = Slurp(input);
    const std::string output = c.make(folder);
    const ConversionResult result = ConvertImage(input, output, options_, nullptr);
    if (c.says) {
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    } else {
      ASSERT_TRUE(result.ok) << result.message;
      EXPECT_GT(EntityCount(*result.database), 0u);
    }
    EXPECT_EQ(Slurp(input), before);
    c.check(folder, output);
    EXPECT_EQ(folder.listing(), c.left);
  }
}

// A photograph-like picture: every block of a JPEG codes many coefficients.
Paint Photo() {
  return [](unsigned x, unsigned y) {
    return Rgba{static_cast<uint8_t>(128 + 100 * std::sin(x * 0.11) * std::cos(y * 0.07)),
                static_cast<uint8_t>((x * 3 + y * 2) % 256), static_cast<uint8_t>((x * y / 7 + y) % 256), 255};
  };
}

// The bytes of a 240 x 184 photograph-like picture saved by FreeImage with `flags`.
std::string Encoded(FREE_IMAGE_FORMAT format, int flags) {
  Folder folder;
  FIBITMAP* rgba = PaintBitmap(240, 184, Photo());
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(rgba);
  const bool saved = FreeImage_Save(format, rgb, folder.file("picture").c_str(), flags);
  FreeImage_Unload(rgb);
  FreeImage_Unload(rgba);
  return saved ? Slurp(folder.file("picture")) : std::string();
}

std::string& SetLe32(std::string& b, size_t at, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  return b.replace(at, 4, bytes, 4);
}

// `count` zero bytes written over the data `fraction` of the way between `from` and the end.
std::string Zeroed(std::string bytes, size_t from, double fraction, size_t count) {
  const size_t at = from + static_cast<size_t>((bytes.size() - from) * fraction);
  bytes.replace(at, count, std::string(count, '\0'));
  return bytes;
}

// Where a JPEG's first scan's coded data starts.
size_t ScanData(const std::string& jpeg) {
  const size_t sos = jpeg.find("\xFF\xDA");
  return sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
}

// An arithmetic-coded JPEG of the photograph-like picture, 240 x 184: FreeImage writes none.
std::string ArithmeticJpeg() {
  const Paint photo = Photo();
  const std::vector<uint8_t> bytes = test_jpeg::Encode(
      240, 184, 3,
      [&photo](unsigned x, unsigned y, uint8_t* rgb) {
        const Rgba c = photo(x, y);
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
      },
      {85, true, false});
  return {bytes.begin(), bytes.end()};
}

// The photograph-like picture as a TIFF of 8-bit palette indices, uncompressed.
std::string PaletteTiff() {
  Folder folder;
  FIBITMAP* rgba = PaintBitmap(240, 184, Photo());
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(rgba);
  FIBITMAP* indexed = FreeImage_ColorQuantize(rgb, FIQ_WUQUANT);
  const bool saved = indexed && FreeImage_Save(FIF_TIFF, indexed, folder.file("picture").c_str(), TIFF_NONE);
  for (FIBITMAP* b : {indexed, rgb, rgba})
    if (b) FreeImage_Unload(b);
  return saved ? Slurp(folder.file("picture")) : std::string();
}

TEST_F(ConvertPaths, DamagedPicturesAreRefusedAndLeaveNothingBehind) {
  struct Damaged {
    const char* name;
    Format format;
    std::function<std::string(std::string)> damage;
    const char* says;
  };
  auto cut = [](double fraction) {
    return [fraction](std::string bytes) { return bytes.substr(0, static_cast<size_t>(bytes.size() * fraction)); };
  };
  const std::vector<Damaged> cases = {
      {"jpeg cut at 70%", Format::Jpeg, cut(0.7), "damaged or incomplete"},
      {"24-bit bmp cut at 80%", Format::Bmp, cut(0.8), "damaged or incomplete"},
      {"bmp without pixel data", Format::Bmp, [](std::string b) { return b.substr(0, 54); }, "damaged or incomplete"},
      {"gif cut at 60%", Format::Gif, cut(0.6), "damaged or incomplete"},
      {"tiff cut at 50%", Format::Tiff, cut(0.5), "damaged or incomplete"},
      {"png cut at 50%", Format::Png, cut(0.5), "damaged or incomplete"},
      {"bmp declaring 30000 x 30000",
       Format::Bmp,
       [](std::string b) {
         for (size_t at : {18u, 22u}) b.replace(at, 4, std::string("\x30\x75\x00\x00", 4));
         return b;
       },
       "damaged or incomplete"},
      // Icons: cut at several points, declaring 30000 x 60000 rows (twice 30000) of 32 bits over
      // 4000 zero bytes, a directory claiming 65535 icons, 100 bytes of data for the picture.
      {"ico cut at 60 bytes", Format::Ico, [](std::string b) { return b.substr(0, 60); }, "damaged or incomplete"},
      {"ico cut at 557 bytes", Format::Ico, [](std::string b) { return b.substr(0, 557); }, "damaged or incomplete"},
      {"ico cut at 90%", Format::Ico, cut(0.9), "damaged or incomplete"},
      {"ico declaring 30000 x 60000",
       Format::Ico,
       [](std::string b) {
         b.resize(22 + 40);
         SetLe32(b, 22 + 4, 30000);
         SetLe32(b, 22 + 8, 60000);
         b.resize(4062, '\0');
         return SetLe32(b, 14, 4062 - 22);
       },
       "an icon of 30000 x 30000 pixels needs"},
      {"ico claiming 65535 icons", Format::Ico, [](std::string b) { return b.replace(4, 2, "\xFF\xFF"); },
       "icon directory is cut short"},
      {"ico pointing outside the file", Format::Ico, [](std::string b) { return SetLe32(b, 18, 1u << 30); },
       "an icon lies outside the file"},
      {"ico of 100 bytes for its picture", Format::Ico,
       [](std::string b) {
         b.resize(22 + 100);
         return SetLe32(b, 14, 100);
       },
       "holds 100"},
      // Coded data damaged: the decoders decode garbage from there on and warn.
      {"jpeg with 512 zeros over its scan", Format::Jpeg,
       [](std::string) {
         const std::string jpeg = Encoded(FIF_JPEG, 90);
         return Zeroed(jpeg, ScanData(jpeg), 0.3, 512);
       },
       "Corrupt JPEG data"},
      {"progressive jpeg with 512 zeros over its scans", Format::Jpeg,
       [](std::string) {
         const std::string jpeg = Encoded(FIF_JPEG, 90 | JPEG_PROGRESSIVE);
         return Zeroed(jpeg, ScanData(jpeg), 0.2, 512);
       },
       "Corrupt JPEG data"},
      {"packbits tiff with 512 zeros", Format::Tiff,
       [](std::string) { return Zeroed(Encoded(FIF_TIFF, TIFF_PACKBITS), 8, 0.3, 512); }, "to avoid buffer overrun"},
      {"jpeg tiff with 512 zeros", Format::Tiff, [](std::string) { return Zeroed(Encoded(FIF_TIFF, TIFF_JPEG), 8, 0.3, 512); },
       "Corrupt JPEG data"},
      // An arithmetic-coded JPEG cut short; TIFF fields the decoder would leave out of the
      // picture: a colour map cut short, a strip table shorter than the rows need, strip offsets
      // zeroed.
      {"arithmetic jpeg cut at 60%", Format::Jpeg,
       [](std::string) {
         const std::string jpeg = ArithmeticJpeg();
         return jpeg.substr(0, jpeg.size() * 6 / 10);
       },
       "Premature end of JPEG file"},
      {"palette tiff cut inside its colour map", Format::Tiff,
       [](std::string) {
         const std::string tiff = PaletteTiff();
         return tiff.substr(0, GetLe(tiff, TiffField(tiff, 320) + 8, 4) + 700);
       },
       "lies past the end of the file"},
      {"one-strip tiff whose RowsPerStrip is 1", Format::Tiff,
       [](std::string b) { return SetLe32(b, TiffField(b, 278) + 8, 1); },
       "its strip table lists 1 strips, its rows need 24"},
      {"tiff whose strip offsets are zeroed", Format::Tiff,
       [](std::string) {
         std::string tiff = Encoded(FIF_TIFF, TIFF_NONE);
         const size_t field = TiffField(tiff, 273);
         const size_t bytes = GetLe(tiff, field + 4, 4) * (GetLe(tiff, field + 2, 2) == 3 ? 2 : 4);
         return tiff.replace(GetLe(tiff, field + 8, 4), bytes, std::string(bytes, '\0'));
       },
       "its strip table points into the file's header"},
      {"text", Format::Png, [](std::string) { return std::string("plain words\n"); }, "not a picture"},
      {"empty", Format::Png, [](std::string) { return std::string(); }, "not a picture"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string input = folder.file(std::string("plan.") + Extension(c.format));
    // (Icons are square.)
    const unsigned width = c.format == Format::Ico ? 64 : 40, height = c.format == Format::Ico ? 64 : 24;
    ASSERT_TRUE(WritePicture(input, c.format, width, height, Bar()));
    WriteText(input, c.damage(Slurp(input)));
    WriteText(folder.file("plan.dxf"), "the old drawing");
    const ConversionResult result = ConvertImage(input, folder.file("plan.dxf"), options_, nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    // The path is named once.
    const size_t first = result.message.find(input);
    EXPECT_NE(first, std::string::npos) << result.message;
    EXPECT_EQ(result.message.find(input, first + 1), std::string::npos) << result.message;
    EXPECT_EQ(Slurp(folder.file("plan.dxf")), "the old drawing");
    EXPECT_EQ(folder.listing(), (std::set<std::string>{input.substr(input.rfind('/') + 1), "plan.dxf"}));
  }
}

// Extras a JPEG may carry that are not part of its picture: it converts to the drawing of the
// clean file.
TEST_F(ConvertPaths, HarmlessExtrasConvertAsTheCleanPicture) {
  const std::string jpeg = Encoded(FIF_JPEG, 90);
  ASSERT_FALSE(jpeg.empty());
  const std::string end = jpeg.substr(jpeg.size() - 2);
  ASSERT_EQ(end, "\xFF\xD9");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"zero padding before the end marker", jpeg.substr(0, jpeg.size() - 2) + std::string(100, '\0') + end},
      {"another program's segment", jpeg.substr(0, 2) + std::string("\xFF\xEB\x00\x0BOtherTool\x00", 13) + jpeg.substr(2)},
      {"bytes after the end marker", jpeg + "trailing bytes"},
  };
  Folder folder;
  WriteText(folder.file("clean.jpg"), jpeg);
  const ConversionResult clean = ConvertImage(folder.file("clean.jpg"), folder.file("clean.dxf"), options_, nullptr);
  ASSERT_TRUE(clean.ok) << clean.message;
  const size_t entities = EntityCount(*clean.database);
  ASSERT_GT(entities, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(folder.file("extra.jpg"), c.bytes);
    const ConversionResult result = ConvertImage(folder.file("extra.jpg"), folder.file("extra.dxf"), options_, nullptr);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(EntityCount(*result.database), entities);
  }
}

// A grey TIFF in tiles of 64 x 64 pixels without a SamplesPerPixel field (its default is 1), as
// `tiffcp -t` writes one from such a file, converts to the drawing of the same picture in strips
// with the field, polyline for polyline; so does the striped one without the field.
TEST_F(ConvertPaths, ATiledTiffConvertsToTheDrawingOfItsStripedTwin) {
  const auto level = [](unsigned x, unsigned y) -> uint8_t {
    const int dx = static_cast<int>(x) - 70, dy = static_cast<int>(y) - 60;
    const bool ring = dx * dx + dy * dy < 1600 && dx * dx + dy * dy > 400;
    return ring ? 20 : (x > 140 && x < 200 && y > 30 && y < 100) ? 60 : 250;
  };
  Folder folder;
  WriteText(folder.file("striped.tif"), [&] {
    const std::vector<uint8_t> b = test_tiff::GreyTiff(230, 140, 140, 0, true, level);
    return std::string(b.begin(), b.end());
  }());
  const ConversionResult twin = ConvertImage(folder.file("striped.tif"), folder.file("striped.dxf"), options_, nullptr);
  ASSERT_TRUE(twin.ok) << twin.message;
  const std::vector<const kit::Polyline*> expected = Polylines(*twin.database);
  ASSERT_GE(expected.size(), 2u);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"tiled, no SamplesPerPixel", test_tiff::GreyTiff(230, 140, 0, 64, false, level)},
               {"striped, no SamplesPerPixel", test_tiff::GreyTiff(230, 140, 16, 0, false, level)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(folder.file("picture.tif"), std::string(c.bytes.begin(), c.bytes.end()));
    const ConversionResult result = ConvertImage(folder.file("picture.tif"), folder.file("picture.dxf"), options_, nullptr);
    ASSERT_TRUE(result.ok) << result.message;
    const std::vector<const kit::Polyline*> got = Polylines(*result.database);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i]->vertices.size(), expected[i]->vertices.size()) << i;
      for (size_t k = 0; k < got[i]->vertices.size(); ++k) {
        EXPECT_EQ(got[i]->vertices[k].x, expected[i]->vertices[k].x) << i << "," << k;
        EXPECT_EQ(got[i]->vertices[k].y, expected[i]->vertices[k].y) << i << "," << k;
      }
    }
  }
}

}  // namespace
