// The black-and-white copy of pictures that are not clean black and white: anti-aliased, saved as
// JPEG with noise, drawn on grey paper, drawn in colours. Its drawing must be as simple as the
// clean picture's and cover the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert.h"
#include "test_convert_fixtures.h"
#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace {

using namespace convert_test;

constexpr unsigned kW = 640, kH = 480;

// The drawing, as a point test in pixel units from the top left: line art (straight strokes and a
// ring, 8 to 12 pixels wide) and a filled drawing (a block with a round hole, a disc).
bool Inked(double px, double py) {
  const double x = px / 2, y = py / 2;
  auto stroke = [&](double x0, double y0, double x1, double y1, double half) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - x0 - t * dx, y - y0 - t * dy) <= half;
  };
  if (stroke(20, 20, 150, 40, 2.0) || stroke(30, 200, 140, 90, 2.5) || stroke(160, 220, 300, 210, 3.0)) return true;
  if (std::fabs(std::hypot(x - 80, y - 140) - 35) <= 2.5) return true;
  const bool block = x >= 180 && x <= 290 && y >= 30 && y <= 110;
  if (block && std::hypot(x - 235, y - 70) > 22) return true;
  return std::hypot(x - 240, y - 165) <= 25;
}

// The share of the pixel that is inked, from 4 x 4 samples.
double Coverage(unsigned x, unsigned y) {
  int n = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) n += Inked(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
  return n / 16.0;
}

// The clean mask: a pixel is ink when its centre is.
bool CleanInk(unsigned x, unsigned y) { return Inked(x + 0.5, y + 0.5); }

// A repeatable noise of about the given size, per pixel.
double Noise(unsigned x, unsigned y, double size) {
  uint64_t s = (uint64_t{x} * 73856093u) ^ (uint64_t{y} * 19349663u) ^ 0x9e3779b97f4a7c15ull;
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    sum += static_cast<double>(s >> 40) / double(1 << 24) - 0.5;
  }
  return sum * size;  // four uniform samples: roughly normal, spread ~0.58 x size
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Paper and ink mixed by coverage, plus noise.
Paint Mixed(Rgba paper, Rgba ink, double noise, bool smooth) {
  return [=](unsigned x, unsigned y) -> Rgba {
    const double c = smooth ? Coverage(x, y) : (CleanInk(x, y) ? 1.0 : 0.0);
    const double n = noise > 0 ? Noise(x, y, noise) : 0.0;
    auto mix = [&](uint8_t p, uint8_t i) { return Clamp(p + (i - p) * c + n); };
    return {mix(paper.r, ink.r), mix(paper.g, ink.g), mix(paper.b, ink.b), 255};
  };
}

// Coloured lines: each part of the drawing in a colour of its own.
Paint Coloured() {
  return [](unsigned x, unsigned y) -> Rgba {
    const double c = Coverage(x, y);
    const Rgba ink = x < 320 ? (y < 240 ? Rgba{200, 0, 0, 255} : Rgba{0, 110, 0, 255}) : Rgba{20, 40, 190, 255};
    auto mix = [&](uint8_t i) { return Clamp(255 + (i - 255) * c); };
    return {mix(ink.r), mix(ink.g), mix(ink.b), 255};
  };
}

// Writes the painted picture as a JPEG of the given quality.
bool WriteJpeg(const std::string& path, const Paint& paint, int quality) {
  FIBITMAP* rgba = PaintBitmap(kW, kH, paint);
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(rgba);
  const bool ok = rgb && FreeImage_Save(FIF_JPEG, rgb, path.c_str(), quality);
  if (rgb) FreeImage_Unload(rgb);
  FreeImage_Unload(rgba);
  return ok;
}

// The pixels whose centres the closed paths enclose (even-odd, so that holes stay open), rows
// from the top; a centre on a path counts as enclosed (a straight path across a staircase of
// pixels runs through the centres of the pixels it halves). Cubic segments are followed at 16
// points.
std::vector<uint8_t> Filled(const SplineSet& set) {
  std::vector<uint8_t> mask(size_t{kW} * kH, 0);
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  for (uint32_t p = 0; p < set.count; ++p) {
    const SplinePath& path = set.data[p];
    for (uint32_t s = 0; s < path.count; ++s) {
      const SplineSegment& g = path.data[s];
      const int steps = g.degree == 3 ? 16 : 1;
      double px = g.start.x, py = g.start.y;
      for (int k = 1; k <= steps; ++k) {
        const double t = double(k) / steps, u = 1 - t;
        double x = g.end.x, y = g.end.y;
        if (g.degree == 3) {
          x = u * u * u * g.start.x + 3 * u * u * t * g.control1.x + 3 * u * t * t * g.control2.x + t * t * t * g.end.x;
          y = u * u * u * g.start.y + 3 * u * u * t * g.control1.y + 3 * u * t * t * g.control2.y + t * t * t * g.end.y;
        }
        edges.push_back({px, py, x, y});
        px = x;
        py = y;
      }
    }
  }
  for (unsigned row = 0; row < kH; ++row) {
    const double y = kH - row - 0.5;  // paths count y upwards from the bottom edge
    std::vector<double> crossings;
    for (const Edge& e : edges)
      if ((e.y0 <= y) != (e.y1 <= y)) crossings.push_back(e.x0 + (y - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0));
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2)
      for (unsigned x = 0; x < kW; ++x)
        if (x + 0.5 > crossings[i] - 1e-6 && x + 0.5 < crossings[i + 1] + 1e-6) mask[size_t{row} * kW + x] = 1;
  }
  return mask;
}

double IoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either ? double(both) / double(either) : 1.0;
}

std::vector<uint8_t> CleanMask() {
  std::vector<uint8_t> mask(size_t{kW} * kH);
  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x) mask[size_t{y} * kW + x] = CleanInk(x, y);
  return mask;
}

struct Outcome {
  size_t entities = 0;
  std::vector<uint8_t> copy;    // the black-and-white copy's black pixels
  std::vector<uint8_t> filled;  // the pixels its closed paths enclose
};

// Converts the picture in outline mode with the black-and-white copy; the copy is traced again
// here, and its closed paths filled.
Outcome ConvertWithCopy(const Folder& folder, const std::string& input) {
  const std::string kept = folder.file("copy_kept.bmp");
  SetTracedFileHookForTesting([&](const std::string& path, int) {
    std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing);
  });
  ConversionOptions options;
  options.m_bCenterline = 0;
  options.m_bIgnoreColor = 1;
  options.m_bWhiteBackground = 1;
  options.m_nFileTypeSelection = 1;
  const ConversionResult result = ConvertImage(input, folder.file("out.dxf"), options, nullptr);
  SetTracedFileHookForTesting(nullptr);
  Outcome out;
  EXPECT_TRUE(result.ok) << result.message;
  if (!result.ok || !result.database) return out;
  out.entities = EntityCount(*result.database);

  TraceBitmap* bitmap = bitmap_read(read_bmp, kept.c_str(), nullptr, nullptr, nullptr);
  EXPECT_NE(bitmap->pixels, nullptr);
  TraceOptions* trace = trace_options_new();
  trace->background = rgb_new(255, 255, 255);
  SplineSet* set = trace_bitmap(bitmap, trace, nullptr, nullptr);
  if (set) out.filled = Filled(*set);
  if (bitmap->pixels && bitmap->width == kW && bitmap->height == kH && bitmap->planes == 3) {
    out.copy.resize(size_t{kW} * kH);
    for (size_t i = 0; i < out.copy.size(); ++i) out.copy[i] = bitmap->pixels[3 * i] == 0;
  }
  splines_free(set);
  trace_options_free(trace);
  bitmap_free(bitmap);
  return out;
}

class ConvertQualityTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDrawingKit(); }
};

// The copy must match the clean mask to an IoU of 0.99, and its filled paths must match the clean
// mask as well as the clean picture's own filled paths do: curve fitting alone, on the clean
// picture, already moves about one pixel in a hundred (an IoU of about 0.99 here).
TEST_F(ConvertQualityTest, TheCopyOfAnUncleanPictureIsAsSimpleAsTheCleanOneAndCoversTheSamePixels) {
  Folder folder;
  const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
  const std::vector<uint8_t> clean_mask = CleanMask();
  const std::string clean = folder.file("clean.png");
  ASSERT_TRUE(WritePicture(clean, Format::Png, kW, kH, Mixed(white, black, 0, false)));
  const Outcome reference = ConvertWithCopy(folder, clean);
  ASSERT_GT(reference.entities, 0u);
  ASSERT_EQ(reference.copy, clean_mask);  // a black-and-white picture is copied as it is
  EXPECT_GE(IoU(reference.filled, clean_mask), 0.985);

  struct Case {
    const char* name;
    std::string path;
    bool written;
  };
  const std::string smooth = folder.file("smooth.png"), jpeg = folder.file("noisy.jpg"),
                    paper = folder.file("paper.png"), colour = folder.file("colour.png");
  const Case cases[] = {
      {"anti-aliased", smooth, WritePicture(smooth, Format::Png, kW, kH, Mixed(white, black, 0, true))},
      {"JPEG at quality 60 with noise", jpeg, WriteJpeg(jpeg, Mixed(white, black, 30, true), 60)},
      {"dark lines on grey paper", paper,
       WritePicture(paper, Format::Png, kW, kH, Mixed(Rgba{185, 180, 170, 255}, Rgba{60, 55, 50, 255}, 16, true))},
      {"coloured lines on white", colour, WritePicture(colour, Format::Png, kW, kH, Coloured())},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.written) << c.name;
    const Outcome got = ConvertWithCopy(folder, c.path);
    EXPECT_LE(got.entities * 2, reference.entities * 3) << c.name << ": " << got.entities << " entities, clean "
                                                        << reference.entities;
    EXPECT_GE(IoU(got.copy, clean_mask), 0.99) << c.name;
    EXPECT_GE(IoU(got.filled, clean_mask), IoU(reference.filled, clean_mask) - 0.002) << c.name;
  }
}

}  // namespace
