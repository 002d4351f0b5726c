#include "kit/gs/pixel_lines.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "kit/gs/clip.h"

namespace kit::gs {
namespace {

// floor without a call into the maths library for the coordinates of an output (std::floor is a
// call where the processor has no rounding instruction, and this runs for every point).
double pixel_floor(double v) {
  if (v > -1e9 && v < 1e9) {
    const auto i = static_cast<long long>(v);
    return static_cast<double>(i - (v < static_cast<double>(i)));
  }
  return std::floor(v);
}

void segment(const PixelRows& px, double x0, double y0, double x1, double y1, std::uint32_t value) {
  const double hi_x = px.width - 0.001, hi_y = px.height - 0.001;
  const bool inside = x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 <= hi_x && x1 <= hi_x && y0 <= hi_y && y1 <= hi_y;
  if (!inside && !clip_segment(x0, y0, x1, y1, 0, 0, hi_x, hi_y)) return;
  int ix0 = static_cast<int>(x0), iy0 = static_cast<int>(y0);
  const int ix1 = static_cast<int>(x1), iy1 = static_cast<int>(y1);
  const int dx = std::abs(ix1 - ix0), dy = -std::abs(iy1 - iy0);
  const int sx = ix0 < ix1 ? 1 : -1;
  const std::ptrdiff_t sy = iy0 < iy1 ? px.stride : -static_cast<std::ptrdiff_t>(px.stride);
  std::uint32_t* at = px.data + static_cast<std::size_t>(iy0) * px.stride + ix0;
  int err = dx + dy;
  for (;;) {
    *at = value;
    if (ix0 == ix1 && iy0 == iy1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      ix0 += sx;
      at += sx;
    }
    if (e2 <= dx) {
      err += dx;
      iy0 += sy > 0 ? 1 : -1;
      at += sy;
    }
  }
}

}  // namespace

void draw_pixel_line(const PixelRows& px, const DevicePoint* points, std::size_t n, std::uint32_t value) {
  if (n == 0) return;
  if (n == 1) {
    segment(px, points[0].x, points[0].y, points[0].x, points[0].y, value);
    return;
  }
  std::size_t from = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const DevicePoint& a = points[from];
    const DevicePoint& b = points[i];
    if (!std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    if (!std::isfinite(a.x) || !std::isfinite(a.y)) {
      from = i;
      continue;
    }
    if (i + 1 < n && pixel_floor(a.x) == pixel_floor(b.x) && pixel_floor(a.y) == pixel_floor(b.y)) continue;
    segment(px, a.x, a.y, b.x, b.y, value);
    from = i;
  }
}

}  // namespace kit::gs
