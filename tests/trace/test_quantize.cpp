// Colour quantisation: colours kept when they fit, the count limits, palette reuse, the background
// restored exactly, and every pixel mapped to its nearest palette colour.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "bmp_builder.h"
#include "trace/bitmap.h"
#include "trace/quantize.h"

using bmptest::Messages;

namespace {

using Colour = std::vector<uint8_t>;

struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

TraceBitmap rgb_picture(unsigned width, unsigned height, const std::vector<Colour>& colours,
                        uint64_t seed) {
  TraceBitmap b = bitmap_init(nullptr, width, height, 3);
  Lcg rng{seed};
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    // Every colour at least once, then at random.
    const Colour& c = colours[i < colours.size() ? i : rng.next() % colours.size()];
    std::memcpy(b.pixels + i * 3, c.data(), 3);
  }
  return b;
}

std::set<Colour> colours_of(const TraceBitmap& b) {
  std::set<Colour> out;
  for (size_t i = 0; i < size_t(b.width) * b.height; ++i)
    out.insert(Colour(b.pixels + i * b.planes, b.pixels + (i + 1) * b.planes));
  return out;
}

// Distinct colours with odd channels, so that each is the centre of its histogram cell.
std::vector<Colour> odd_colours(unsigned n) {
  std::vector<Colour> out;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back({uint8_t(2 * (i % 8) * 16 + 1), uint8_t(2 * ((i / 8) % 8) * 16 + 1), uint8_t(2 * (i / 64) * 16 + 1)});
  }
  return out;
}

}  // namespace

TEST(Quantize, FewerColoursThanTheCountAreKeptExactly) {
  for (unsigned n : {1u, 2u, 16u, 100u, 256u}) {
    const unsigned count = n == 256 ? 256 : n + 1;
    std::vector<Colour> colours = odd_colours(n);
    TraceBitmap bitmap = rgb_picture(64, 32, colours, n);
    std::vector<uint8_t> before(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap));
    Messages messages;
    TraceStatus status = trace_status_new(Messages::callback, &messages);
    QuantizePalette* palette = nullptr;
    quantize(&bitmap, int(count), nullptr, &palette, &status);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->actual, int(n)) << n;
    EXPECT_EQ(std::vector<uint8_t>(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap)), before) << n;
    EXPECT_TRUE(messages.list.empty());
    quantize_palette_free(palette);
    bitmap_free_pixels(bitmap);
  }
}

TEST(Quantize, ColoursComeBackAsTheCentreOfTheirCells) {
  TraceBitmap bitmap = rgb_picture(4, 4, {{200, 0, 0}, {0, 100, 254}}, 1);
  quantize(&bitmap, 2, nullptr, nullptr, nullptr);
  EXPECT_EQ(colours_of(bitmap), (std::set<Colour>{{201, 1, 1}, {1, 101, 255}}));
  bitmap_free_pixels(bitmap);
}

TEST(Quantize, CountsOutsideThePaletteAreRefused) {
  for (int count : {257, 1000, INT_MAX, 0, -3}) {
    TraceBitmap bitmap = rgb_picture(4, 4, odd_colours(5), 2);
    std::vector<uint8_t> before(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap));
    Messages messages;
    TraceStatus status = trace_status_new(Messages::callback, &messages);
    QuantizePalette* palette = nullptr;
    quantize(&bitmap, count, nullptr, &palette, &status);
    EXPECT_TRUE(messages.has("quantize: the colour count must be from 1 to 256", 1)) << count;
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap)), before);
    bitmap_free_pixels(bitmap);
  }
}

TEST(Quantize, OtherPlaneCountsAreRefused) {
  for (unsigned planes : {2u, 4u}) {
    TraceBitmap bitmap = bitmap_init(nullptr, 3, 3, planes);
    Messages messages;
    TraceStatus status = trace_status_new(Messages::callback, &messages);
    quantize(&bitmap, 4, nullptr, nullptr, &status);
    EXPECT_TRUE(messages.has("quantize: wrong plane images are passed", 1));
    bitmap_free_pixels(bitmap);
  }
}

TEST(Quantize, EveryPixelTakesItsNearestPaletteColour) {
  // Many colours spread over the cube, cut to 16: each pixel must end as a palette colour at the
  // least weighted distance (red 2, green 3, blue 1) from the centre of its cell.
  std::vector<Colour> colours;
  Lcg rng{99};
  for (int i = 0; i < 3000; ++i) colours.push_back({uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next())});
  TraceBitmap bitmap = rgb_picture(200, 150, colours, 7);
  std::vector<uint8_t> before(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap));
  QuantizePalette* palette = nullptr;
  quantize(&bitmap, 16, nullptr, &palette, nullptr);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->actual, 16);
  EXPECT_EQ(colours_of(bitmap).size(), 16u);
  uint64_t total = 0;
  for (int i = 0; i < palette->actual; ++i) total += palette->counts[i];
  EXPECT_EQ(total, 200u * 150u);
  auto distance = [&](const uint8_t* cell_of, int entry) {
    const int w[3] = {2, 3, 1};
    int d = 0;
    for (int k = 0; k < 3; ++k) {
      const int diff = w[k] * ((cell_of[k] | 1) - palette->colours[entry][k]);
      d += diff * diff;
    }
    return d;
  };
  for (size_t i = 0; i < size_t(200) * 150; ++i) {
    int best = INT_MAX;
    for (int e = 0; e < palette->actual; ++e) best = std::min(best, distance(&before[i * 3], e));
    int got = -1;
    for (int e = 0; e < palette->actual && got < 0; ++e)
      if (std::memcmp(palette->colours[e], bitmap.pixels + i * 3, 3) == 0) got = e;
    ASSERT_GE(got, 0) << "pixel " << i << " is no palette colour";
    ASSERT_EQ(distance(&before[i * 3], got), best) << "pixel " << i;
  }
  quantize_palette_free(palette);
  bitmap_free_pixels(bitmap);
}

TEST(Quantize, AGivenPaletteIsReusedUnchanged) {
  TraceBitmap first = rgb_picture(30, 30, {{10, 10, 10}, {250, 10, 10}, {10, 250, 10}, {10, 10, 250}}, 3);
  QuantizePalette* palette = nullptr;
  quantize(&first, 4, nullptr, &palette, nullptr);
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(palette->actual, 4);
  QuantizePalette saved = *palette;

  // Another picture with colours the palette never saw, and a count that is ignored.
  TraceBitmap second = rgb_picture(30, 30, {{200, 30, 40}, {20, 20, 20}, {128, 128, 128}}, 4);
  Messages messages;
  TraceStatus status = trace_status_new(Messages::callback, &messages);
  QuantizePalette* reused = palette;
  quantize(&second, 999, nullptr, &reused, &status);
  EXPECT_EQ(reused, palette);
  EXPECT_TRUE(messages.list.empty());
  EXPECT_EQ(palette->actual, saved.actual);
  EXPECT_EQ(std::memcmp(palette->colours, saved.colours, sizeof saved.colours), 0);
  EXPECT_EQ(std::memcmp(palette->counts, saved.counts, sizeof saved.counts), 0);
  std::set<Colour> allowed;
  for (int i = 0; i < palette->actual; ++i) allowed.insert(Colour(palette->colours[i], palette->colours[i] + 3));
  for (const Colour& c : colours_of(second)) EXPECT_TRUE(allowed.count(c)) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
  quantize_palette_free(palette);
  bitmap_free_pixels(first);
  bitmap_free_pixels(second);
}

TEST(Quantize, TheBackgroundComesBackExactly) {
  const uint8_t background[3] = {200, 100, 50};  // even channels: not a cell centre
  // A near-background colour shares the background's palette entry and becomes background too.
  TraceBitmap bitmap = rgb_picture(40, 40, {{200, 100, 50}, {10, 10, 10}, {250, 250, 250}, {201, 101, 51}, {60, 200, 60}}, 5);
  QuantizePalette* palette = nullptr;
  quantize(&bitmap, 3, background, &palette, nullptr);
  ASSERT_NE(palette, nullptr);
  std::set<Colour> got = colours_of(bitmap);
  EXPECT_TRUE(got.count({200, 100, 50}));
  EXPECT_FALSE(got.count({201, 101, 51}));
  // The palette was built without the background: its first pixel (a background one) counts for
  // nothing.
  uint64_t total = 0;
  for (int i = 0; i < palette->actual; ++i) total += palette->counts[i];
  size_t background_pixels = 0;
  TraceBitmap again = rgb_picture(40, 40, {{200, 100, 50}, {10, 10, 10}, {250, 250, 250}, {201, 101, 51}, {60, 200, 60}}, 5);
  for (size_t i = 0; i < 1600; ++i) background_pixels += std::memcmp(again.pixels + i * 3, background, 3) == 0;
  EXPECT_EQ(total, 1600u - background_pixels);
  quantize_palette_free(palette);
  bitmap_free_pixels(bitmap);
  bitmap_free_pixels(again);

  // One plane: the background's red byte is the grey background.
  TraceBitmap grey = bitmap_init(nullptr, 8, 8, 1);
  for (size_t i = 0; i < 64; ++i) grey.pixels[i] = i % 3 == 0 ? 200 : (i % 3 == 1 ? 20 : 90);
  quantize(&grey, 2, background, nullptr, nullptr);
  for (size_t i = 0; i < 64; i += 3) EXPECT_EQ(grey.pixels[i], 200);
  bitmap_free_pixels(grey);
}

TEST(Quantize, APictureOfOnlyTheBackgroundIsUnchanged) {
  const uint8_t background[3] = {12, 34, 56};
  for (unsigned planes : {1u, 3u}) {
    TraceBitmap bitmap = bitmap_init(nullptr, 9, 7, planes);
    for (size_t i = 0; i < 63; ++i) std::memcpy(bitmap.pixels + i * planes, background, planes);
    std::vector<uint8_t> before(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap));
    QuantizePalette* palette = nullptr;
    Messages messages;
    TraceStatus status = trace_status_new(Messages::callback, &messages);
    quantize(&bitmap, 8, background, &palette, &status);
    ASSERT_NE(palette, nullptr);
    // An empty histogram gives one box with no pixels, coloured by the centre of the cube.
    EXPECT_EQ(palette->actual, 1);
    EXPECT_EQ(palette->counts[0], 0u);
    EXPECT_EQ(Colour(palette->colours[0], palette->colours[0] + 3), (Colour{128, 128, 128}));
    EXPECT_EQ(std::vector<uint8_t>(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap)), before);
    EXPECT_TRUE(messages.list.empty());
    quantize_palette_free(palette);
    bitmap_free_pixels(bitmap);
  }
}

TEST(Quantize, OneColourIsTheWeightedMean) {
  // Three pixels of cell centre 1 and one of 201 in red: (3 x 1 + 201 + 2) / 4 = 51.
  TraceBitmap bitmap = bitmap_init(nullptr, 4, 1, 3);
  bitmap.pixels[9] = 200;
  quantize(&bitmap, 1, nullptr, nullptr, nullptr);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Colour(bitmap.pixels + i * 3, bitmap.pixels + i * 3 + 3), (Colour{51, 1, 1}));
  bitmap_free_pixels(bitmap);
}

TEST(Quantize, GreyPicturesGetGreyPalettes) {
  TraceBitmap bitmap = bitmap_init(nullptr, 16, 16, 1);
  for (size_t i = 0; i < 256; ++i) bitmap.pixels[i] = uint8_t(i);
  QuantizePalette* palette = nullptr;
  quantize(&bitmap, 5, nullptr, &palette, nullptr);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->actual, 5);
  for (int i = 0; i < palette->actual; ++i) {
    EXPECT_EQ(palette->colours[i][0], palette->colours[i][1]);
    EXPECT_EQ(palette->colours[i][1], palette->colours[i][2]);
  }
  std::set<uint8_t> values(bitmap.pixels, bitmap.pixels + 256);
  EXPECT_EQ(values.size(), 5u);
  for (size_t i = 1; i < 256; ++i) EXPECT_LE(bitmap.pixels[i - 1], bitmap.pixels[i]);  // order kept
  quantize_palette_free(palette);
  bitmap_free_pixels(bitmap);
}
