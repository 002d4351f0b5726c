// Thinning: small bitmaps with their known thinned form, and a plain per-colour reference
// thinning that the fast one must match on many-coloured bitmaps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "trace/thinning.h"

namespace {

// A bitmap drawn from text: '.' background (white), '#' black, 'o' a second colour (red in three
// planes, grey 128 in one plane), 'k' black used as a background in some cases.
struct TextBitmap {
  std::vector<uint8_t> pixels;
  TraceBitmap bitmap{};
  unsigned planes = 1;
};

void color_of(char ch, unsigned planes, uint8_t* out) {
  uint8_t r = 255, g = 255, b = 255;
  if (ch == '#' || ch == 'k') r = g = b = 0;
  if (ch == 'o') {
    if (planes == 1) r = g = b = 128;
    else { r = 255; g = 0; b = 0; }
  }
  if (ch == 'g') r = g = b = 60;
  out[0] = r;
  if (planes == 3) { out[1] = g; out[2] = b; }
}

TextBitmap make(const std::vector<std::string>& rows, unsigned planes) {
  TextBitmap t;
  t.planes = planes;
  const size_t h = rows.size(), w = rows[0].size();
  t.pixels.resize(h * w * planes);
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) color_of(rows[r][c], planes, &t.pixels[(r * w + c) * planes]);
  t.bitmap = TraceBitmap{static_cast<uint16_t>(h), static_cast<uint16_t>(w), t.pixels.data(), planes};
  return t;
}

std::vector<std::string> render(const TextBitmap& t) {
  std::vector<std::string> out;
  const unsigned p = t.planes;
  for (size_t r = 0; r < t.bitmap.height; ++r) {
    std::string row;
    for (size_t c = 0; c < t.bitmap.width; ++c) {
      const uint8_t* px = &t.pixels[(r * t.bitmap.width + c) * p];
      char ch = '?';
      for (char cand : {'.', '#', 'o', 'g'}) {
        uint8_t ref[3];
        color_of(cand, p, ref);
        if (std::memcmp(px, ref, p) == 0) { ch = cand; break; }
      }
      row += ch;
    }
    out.push_back(row);
  }
  return out;
}

struct ThinCase {
  const char* name;
  unsigned planes;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

class ThinTable : public ::testing::TestWithParam<ThinCase> {};

TEST_P(ThinTable, ThinsToExpected) {
  const ThinCase& c = GetParam();
  TextBitmap t = make(c.before, c.planes);
  TraceStatus status = trace_status_new(nullptr, nullptr);
  thin_image(&t.bitmap, nullptr, &status);
  EXPECT_FALSE(trace_status_has_fatal(&status));
  EXPECT_EQ(render(t), c.after);
}

const std::vector<std::string> kBlock3x7 = {
    ".........", ".#######.", ".#######.", ".#######.", "........."};
const std::vector<std::string> kBlock3x7Thin = {
    ".........", ".........", ".#######.", ".........", "........."};
const std::vector<std::string> kFull4x6 = {"######", "######", "######", "######"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThinTable,
    ::testing::Values(
        ThinCase{"block_1plane", 1, kBlock3x7, kBlock3x7Thin},
        ThinCase{"block_3plane", 3, kBlock3x7, kBlock3x7Thin},
        ThinCase{"square2_1plane", 1, {"....", ".##.", ".##.", "...."},
                 {"....", "....", ".##.", "...."}},
        ThinCase{"square2_3plane", 3, {"....", ".##.", ".##.", "...."},
                 {"....", "....", ".##.", "...."}},
        // Whole-image fills: the one-plane thinning treats every border alike, the three-plane
        // one keeps the first column, the last column and the last row in the sub-passes facing
        // them.
        ThinCase{"full_1plane", 1, kFull4x6, {"......", "......", ".####.", "......"}},
        ThinCase{"full_3plane", 3, kFull4x6, {"......", "......", "......", "####.."}},
        ThinCase{"pixel_and_line_1plane", 1, {".....", ".#...", ".....", "#####"},
                 {".....", ".#...", ".....", "#####"}},
        ThinCase{"pixel_and_line_3plane", 3, {"......", ".#....", "......", ".####."},
                 {"......", ".#....", "......", ".####."}},
        // Two touching colours thin independently; removed pixels become background.
        ThinCase{"two_colours_1plane", 1,
                 {"..........", ".###ooo...", ".###ooo...", ".###ooo...", ".........."},
                 {"..........", "..........", ".###ooo...", "..........", ".........."}},
        ThinCase{"two_colours_3plane", 3,
                 {"..........", ".###ooo...", ".###ooo...", ".###ooo...", ".........."},
                 {"..........", "..........", ".###ooo...", "..........", ".........."}},
        ThinCase{"background_only", 3, {"....", "...."}, {"....", "...."}},
        ThinCase{"one_row", 1, {"####"}, {"####"}},
        ThinCase{"one_column", 3, {"#", "#", "#"}, {"#", "#", "#"}}),
    [](const ::testing::TestParamInfo<ThinCase>& info) { return std::string(info.param.name); });

TEST(ThinDeleteTable, HasTheConnectivityEntries) {
  int ones = 0;
  for (uint16_t code = 0; code < 512; ++code) ones += thinning_deletable(code);
  EXPECT_EQ(ones, 124);
  EXPECT_FALSE(thinning_deletable(0020));        // isolated pixel
  EXPECT_FALSE(thinning_deletable(0020 | 0200)); // end point
  EXPECT_FALSE(thinning_deletable(0020 | 0200 | 0002));  // removing it splits north from south
  EXPECT_TRUE(thinning_deletable(0020 | 0200 | 0010));   // north and east touch at a corner
  EXPECT_FALSE(thinning_deletable(0020 | 0400 | 0100));  // north-west and north-east apart
  EXPECT_TRUE(thinning_deletable(0020 | 0400 | 0200 | 0100));
}

TEST(ThinImage, BadPlaneCountIsFatalAndChangesNothing) {
  std::vector<uint8_t> pixels(2 * 3 * 3, 0);
  const std::vector<uint8_t> before = pixels;
  TraceBitmap bitmap{3, 3, pixels.data(), 2};
  std::vector<std::string> messages;
  auto callback = [](const char* text, int type, void* data) {
    if (type == TRACE_MSG_FATAL) static_cast<std::vector<std::string>*>(data)->push_back(text);
  };
  TraceStatus status = trace_status_new(callback, &messages);
  thin_image(&bitmap, nullptr, &status);
  EXPECT_TRUE(trace_status_has_fatal(&status));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "thin_image: wrong plane images are passed");
  EXPECT_EQ(pixels, before);
}

// A stop asked for before the thinning leaves the bitmap as it was, in both plane counts; without
// one (or with a stop object whose flag is clear) the same bitmap is thinned.
TEST(ThinImage, AStopEndsTheThinningAndAClearFlagDoesNot) {
  for (unsigned planes : {1u, 3u}) {
    SCOPED_TRACE(planes);
    StopFlagHolder thread;
    StopObject stop;
    stop.m_pThread = &thread;
    TraceStatus status = trace_status_new(nullptr, nullptr);
    TextBitmap clear = make(kBlock3x7, planes);
    thin_image(&clear.bitmap, nullptr, &status, &stop);
    EXPECT_EQ(render(clear), kBlock3x7Thin);
    thread.m_bStop = 1;
    TextBitmap stopped = make(kBlock3x7, planes);
    const std::vector<std::string> before = render(stopped);
    thin_image(&stopped.bitmap, nullptr, &status, &stop);
    EXPECT_EQ(render(stopped), before);
    EXPECT_FALSE(trace_status_has_fatal(&status));
  }
}

// With black as background, white strokes are thinned; a later call without a background thins
// against white again rather than against the colour of the earlier call.
TEST(ThinImage, BackgroundDoesNotCarryOverBetweenCalls) {
  for (unsigned planes : {1u, 3u}) {
    const std::vector<std::string> inverse = {"kkkkkkkkk", "k.......k", "k.......k", "k.......k",
                                              "kkkkkkkkk"};
    TextBitmap t = make(inverse, planes);
    const Rgb black{0, 0, 0};
    TraceStatus status = trace_status_new(nullptr, nullptr);
    thin_image(&t.bitmap, &black, &status);
    EXPECT_EQ(render(t), (std::vector<std::string>{"#########", "#########", "#.......#",
                                                   "#########", "#########"}))
        << planes;

    TextBitmap again = make(kBlock3x7, planes);
    thin_image(&again.bitmap, nullptr, &status);
    EXPECT_EQ(render(again), kBlock3x7Thin) << planes;
  }
}

// The plain form of the algorithm: one colour at a time over the whole image, each sub-pass
// deciding from a copy of the bitmap taken when it began.
void reference_thin(std::vector<uint8_t>& px, int h, int w, unsigned planes, uint32_t bg) {
  auto key = [&](const std::vector<uint8_t>& v, int r, int c) -> uint32_t {
    const uint8_t* p = &v[(static_cast<size_t>(r) * w + c) * planes];
    return planes == 1 ? p[0] : (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  };
  auto put = [&](int r, int c, uint32_t k) {
    uint8_t* p = &px[(static_cast<size_t>(r) * w + c) * planes];
    if (planes == 1) p[0] = uint8_t(k);
    else { p[0] = uint8_t(k >> 16); p[1] = uint8_t(k >> 8); p[2] = uint8_t(k); }
  };
  std::vector<uint32_t> colours;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const uint32_t k = key(px, r, c);
      if (k == bg) continue;
      bool seen = false;
      for (uint32_t s : colours) seen |= s == k;
      if (!seen) colours.push_back(k);
    }
  const int masks[4] = {0200, 0002, 0040, 0010};
  for (uint32_t colour : colours) {
    for (;;) {
      int removed = 0;
      for (int mask : masks) {
        const std::vector<uint8_t> snap = px;
        auto set = [&](int r, int c) {
          return r >= 0 && r < h && c >= 0 && c < w && key(snap, r, c) == colour;
        };
        for (int r = 0; r < h; ++r)
          for (int c = 0; c < w; ++c) {
            if (!set(r, c)) continue;
            if (planes == 3) {
              if (mask == 0040 && c == 0) continue;
              if (mask == 0010 && c == w - 1 && r != h - 1) continue;
              if (mask == 0002 && r == h - 1) continue;
            }
            const int code = set(r - 1, c - 1) << 8 | set(r - 1, c) << 7 | set(r - 1, c + 1) << 6 |
                             set(r, c - 1) << 5 | 1 << 4 | set(r, c + 1) << 3 |
                             set(r + 1, c - 1) << 2 | set(r + 1, c) << 1 | set(r + 1, c + 1);
            if ((code & mask) == 0 && thinning_deletable(uint16_t(code))) {
              put(r, c, bg);
              ++removed;
            }
          }
      }
      if (removed == 0) break;
    }
  }
}

TEST(ThinImage, MatchesPlainPerColourThinning) {
  std::mt19937 rng(7);
  for (unsigned planes : {1u, 3u}) {
    for (int trial = 0; trial < 30; ++trial) {
      const int h = 1 + int(rng() % 24), w = 1 + int(rng() % 24);
      const int colours = 1 + int(rng() % 4);
      std::vector<uint8_t> px(size_t(h) * w * planes, 255);
      // Random filled rectangles and discs of a few colours, overlapping each other.
      for (int shape = 0; shape < 6; ++shape) {
        const uint8_t shade = uint8_t(40 * (1 + rng() % colours));
        const int r0 = int(rng() % h), c0 = int(rng() % w);
        const int r1 = std::min(h, r0 + 1 + int(rng() % 10)), c1 = std::min(w, c0 + 1 + int(rng() % 10));
        const bool disc = rng() % 2;
        for (int r = r0; r < r1; ++r)
          for (int c = c0; c < c1; ++c) {
            const double dr = r - (r0 + r1) / 2.0, dc = c - (c0 + c1) / 2.0;
            if (disc && dr * dr + dc * dc > (r1 - r0) * (c1 - c0) / 4.0) continue;
            uint8_t* p = &px[(size_t(r) * w + c) * planes];
            p[0] = shade;
            if (planes == 3) { p[1] = uint8_t(255 - shade); p[2] = 7; }
          }
      }
      std::vector<uint8_t> expected = px;
      reference_thin(expected, h, w, planes, planes == 1 ? 255u : 0xffffffu);
      TraceBitmap bitmap{uint16_t(h), uint16_t(w), px.data(), planes};
      TraceStatus status = trace_status_new(nullptr, nullptr);
      thin_image(&bitmap, nullptr, &status);
      ASSERT_EQ(px, expected) << "planes " << planes << " trial " << trial;
    }
  }
}

TEST(ThinImage, SingleColourEntriesLeaveOtherColoursAlone) {
  TextBitmap grey = make({"..........", ".###ooo...", ".###ooo...", ".###ooo...", ".........."}, 1);
  thin1(&grey.bitmap, 0, 255);
  EXPECT_EQ(render(grey), (std::vector<std::string>{"..........", "....ooo...", ".###ooo...",
                                                    "....ooo...", ".........."}));
  TextBitmap rgb = make({"..........", ".###ooo...", ".###ooo...", ".###ooo...", ".........."}, 3);
  ThinImage(&rgb.bitmap, Rgb{255, 0, 0}, Rgb{255, 255, 255});
  EXPECT_EQ(render(rgb), (std::vector<std::string>{"..........", ".###......", ".###ooo...",
                                                   ".###......", ".........."}));
}

}  // namespace

// Bitmaps at the size limits: rows as wide as the format allows, a single row and a single
// column. Short strokes of two colours cross the image borders; the result must match the plain
// form.
TEST(ThinImage, MatchesPlainThinningAtTheSizeLimits) {
  struct Case {
    int h, w;
    unsigned planes;
  };
  const Case cases[] = {{33, 65535, 3}, {33, 65535, 1}, {1, 65535, 3}, {65535, 1, 1}};
  std::mt19937 rng(11);
  for (const Case& k : cases) {
    const int h = k.h, w = k.w;
    const unsigned planes = k.planes;
    std::vector<uint8_t> px(size_t(h) * w * planes, 255);
    const size_t strokes = size_t(h) * w / 400;
    for (size_t s = 0; s < strokes; ++s) {
      const uint8_t shade = rng() % 2 ? 0 : 90;
      const int r0 = int(rng() % h), c0 = int(rng() % w);
      const int len = 1 + int(rng() % 30), thick = 1 + int(rng() % 3);
      const bool across = rng() % 2;
      for (int t = 0; t < len; ++t)
        for (int u = 0; u < thick; ++u) {
          const int r = across ? r0 + u : r0 + t, c = across ? c0 + t : c0 + u;
          if (r >= h || c >= w) continue;
          uint8_t* p = &px[(size_t(r) * w + c) * planes];
          p[0] = shade;
          if (planes == 3) { p[1] = shade; p[2] = uint8_t(shade / 2); }
        }
    }
    std::vector<uint8_t> expected = px;
    reference_thin(expected, h, w, planes, planes == 1 ? 255u : 0xffffffu);
    TraceBitmap bitmap{uint16_t(h), uint16_t(w), px.data(), planes};
    TraceStatus status = trace_status_new(nullptr, nullptr);
    thin_image(&bitmap, nullptr, &status);
    EXPECT_FALSE(trace_status_has_fatal(&status));
    ASSERT_TRUE(px == expected) << h << " x " << w << ", " << planes << " planes";
  }
}
