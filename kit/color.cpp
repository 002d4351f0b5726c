/*
 * Builds the 256-entry index palette once and maps between the colour forms. make_palette fills
 * the fixed entries, a wheel of hues and the greys. color_palette keeps the result in a
 * function-local static that is built on the first call. nearest_color_index searches that palette
 * by squared RGB distance, and from_rgb stores the nearest index beside the true colour. index()
 * and rgb() then answer according to the colour's method.
 */
#include "kit/color.h"

#include <cmath>

#include "kit/error.h"

namespace kit {
namespace {

// The standard palette: 1-9 are fixed, 10-249 are 24 hues in steps of 15 degrees, each in five
// brightness levels at full and half saturation, and 250-255 are greys.
std::array<std::uint32_t, 256> make_palette() {
  std::array<std::uint32_t, 256> p{};
  const std::uint32_t fixed[10] = {0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                   0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
  for (int i = 0; i < 10; ++i) p[i] = fixed[i];
  const int levels[5] = {255, 204, 153, 127, 76};
  // Each run of ten indices is one hue. Within a run, k/2 picks the brightness level, and an odd k
  // raises the minimum to half the maximum. For example, i = 11 gives hue 0, vmax 255 and vmin
  // 127, which is 0xFF7F7F.
  for (int i = 10; i < 250; ++i) {
    int hue = (i - 10) / 10 * 15;
    int k = (i - 10) % 10;
    int vmax = levels[k / 2];
    int vmin = (k % 2) ? vmax / 2 : 0;
    // The sector picks which channel rises or falls across each 60 degrees of hue, as in the
    // HSV-to-RGB conversion. For example, i = 20 gives hue 15, sector 0 and f 0.25, so up =
    // floor(63.75) = 63 and the colour is 0xFF3F00.
    int sector = hue / 60;
    double f = (hue % 60) / 60.0;
    int up = static_cast<int>(std::floor(vmin + (vmax - vmin) * f));
    int down = static_cast<int>(std::floor(vmax - (vmax - vmin) * f));
    int r = 0, g = 0, b = 0;
    switch (sector) {
      case 0: r = vmax; g = up; b = vmin; break;
      case 1: r = down; g = vmax; b = vmin; break;
      case 2: r = vmin; g = vmax; b = up; break;
      case 3: r = vmin; g = down; b = vmax; break;
      case 4: r = up; g = vmin; b = vmax; break;
      default: r = vmax; g = vmin; b = down; break;
    }
    p[i] = (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
  }
  const std::uint32_t greys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF};
  for (int i = 0; i < 6; ++i) p[250 + i] = greys[i];
  return p;
}

}  // namespace

const std::array<std::uint32_t, 256>& color_palette() {
  static const std::array<std::uint32_t, 256> palette = make_palette();
  return palette;
}

int nearest_color_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const auto& p = color_palette();
  // The search starts at 1, so index 0 is never returned. The strict < keeps the first index among
  // equal distances, so pure white gives 7 rather than 255.
  int best = 1;
  long best_d = -1;
  for (int i = 1; i < 256; ++i) {
    long dr = static_cast<long>((p[i] >> 16) & 0xFF) - r;
    long dg = static_cast<long>((p[i] >> 8) & 0xFF) - g;
    long db = static_cast<long>(p[i] & 0xFF) - b;
    // The squared distance is at most 3 × 255² = 195075, well within long.
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

Color Color::from_index(int index) {
  // Index 0 (by block) and 256 (by layer) are refused here; by_block and by_layer stand for them.
  if (index < 1 || index > 255)
    throw Error(ErrorCode::InvalidArgument, "colour index " + std::to_string(index) + " is not 1 to 255");
  Color c;
  c.method_ = Method::Index;
  c.index_ = static_cast<std::uint8_t>(index);
  return c;
}

Color Color::from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Color c;
  c.method_ = Method::True;
  c.rgb_ = (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
  // Keeping the nearest index alongside the true colour lets index() answer without a search, and
  // operator== compares it too.
  c.index_ = static_cast<std::uint8_t>(nearest_color_index(r, g, b));
  return c;
}

int Color::index() const {
  switch (method_) {
    case Method::ByLayer: return 256;
    case Method::ByBlock: return 0;
    default: return index_;
  }
}

std::uint32_t Color::rgb() const {
  switch (method_) {
    case Method::True: return rgb_;
    case Method::Index: return color_palette()[index_];
    default: return 0;
  }
}

}  // namespace kit
