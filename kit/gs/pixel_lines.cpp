#include "kit/gs/pixel_lines.h"

#include <algorithm>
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

bool finite(const DevicePoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Bresenham's line between two pixels of the image, (x0, y0) to (x1, y1), set to `value`.
inline void pixel_run(const PixelRows& px, int x0, int y0, int x1, int y1, std::uint32_t value) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  std::uint32_t* at = px.data + static_cast<std::ptrdiff_t>(y0) * px.stride + x0;
  if (dx <= 1 && dy >= -1) {
    // To a neighbour or within one pixel, which most steps of a dense line are: its two ends.
    *at = value;
    px.data[static_cast<std::ptrdiff_t>(y1) * px.stride + x1] = value;
    return;
  }
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  const std::ptrdiff_t step_y = sy > 0 ? px.stride : -static_cast<std::ptrdiff_t>(px.stride);
  int err = dx + dy;
  for (;;) {
    *at = value;
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
      at += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
      at += step_y;
    }
  }
}

// The pixels of Bresenham's line from (x0, y0) to (x1, y1), clipped to the pixels, set to `value`.
void segment(const PixelRows& px, double x0, double y0, double x1, double y1, std::uint32_t value) {
  const double hi_x = px.width - 0.001, hi_y = px.height - 0.001;
  const bool inside = x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 <= hi_x && x1 <= hi_x && y0 <= hi_y && y1 <= hi_y;
  if (!inside && !clip_segment(x0, y0, x1, y1, 0, 0, hi_x, hi_y)) return;
  pixel_run(px, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1), value);
}

void line(const PixelRows& px, const DevicePoint* points, std::size_t n, std::uint32_t value) {
  if (n == 0) return;
  // Points inside the pixels, as segment takes them without clipping; between two of those the
  // line is drawn from their pixels straight away.
  const double hi_x = px.width - 0.001, hi_y = px.height - 0.001;
  auto inside = [&](const DevicePoint& p) { return p.x >= 0 && p.y >= 0 && p.x <= hi_x && p.y <= hi_y; };
  if (n == 1) {
    // A dot: its pixel, when it lies inside (a point that is not a number does not).
    const DevicePoint& p = points[0];
    if (!inside(p)) return;
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    px.data[static_cast<std::ptrdiff_t>(y) * px.stride + x] = value;
    return;
  }
  // The point the line has reached, and its pixel.
  const DevicePoint* a = points;
  bool a_finite = finite(*a);
  bool a_inside = a_finite && inside(*a);
  double ax = pixel_floor(a->x), ay = pixel_floor(a->y);
  for (std::size_t i = 1; i < n; ++i) {
    const DevicePoint& b = points[i];
    if (!finite(b)) continue;
    const bool b_inside = inside(b);
    double bx, by;
    if (b_inside) {
      // Not negative: the conversion is the floor.
      bx = static_cast<double>(static_cast<int>(b.x));
      by = static_cast<double>(static_cast<int>(b.y));
    } else {
      bx = pixel_floor(b.x);
      by = pixel_floor(b.y);
    }
    if (a_finite) {
      // A point in the pixel the line already reached adds nothing, but for the last one.
      if (i + 1 < n && ax == bx && ay == by) continue;
      if (a_inside && b_inside)
        pixel_run(px, static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx), static_cast<int>(by), value);
      else
        segment(px, a->x, a->y, b.x, b.y, value);
    }
    a = &b;
    a_finite = true;
    a_inside = b_inside;
    ax = bx;
    ay = by;
  }
}

}  // namespace

void draw_pixel_line(const PixelRows& px, const DevicePoint* points, std::size_t n, std::uint32_t value) {
  line(px, points, n, value);
}

void draw_pixel_lines(const PixelRows& px, const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                      std::size_t count) {
  // On one thread: bands of rows shared between threads, each thread looking at every line, cost
  // more than they saved, on a machine busy with other work and on a quiet one.
  for (std::size_t i = 0; i < count; points += sizes[i], ++i) line(px, points, sizes[i], 0xFF000000u | (rgbs[i] & 0xFFFFFF));
}

}  // namespace kit::gs
