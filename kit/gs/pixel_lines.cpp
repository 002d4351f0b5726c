#include "kit/gs/pixel_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kit/gs/clip.h"

namespace kit::gs {
namespace {

// Products of two pixel counts of lines reaching kExactReach, which take 63 bits and a sign.
using Wide = __int128;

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

// Bresenham's line between two pixels of the clip, (x0, y0) to (x1, y1), set to `value`.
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

// Bresenham's line for steps of up to kShort pixels along the longer axis, which most steps of
// a dense line are, without a branch on the step's length: after k of the `major` steps (k past
// the end counting as the end) the loop above has moved floor((2 minor k + major) / (2 major))
// along the other axis, kept here for every such step.
constexpr int kShort = 3;
struct ShortSteps {
  std::uint8_t along[kShort + 1][kShort + 1][kShort + 1] = {};
  constexpr ShortSteps() {
    for (int major = 1; major <= kShort; ++major)
      for (int minor = 0; minor <= major; ++minor)
        for (int k = 0; k <= kShort; ++k) {
          const int kk = k < major ? k : major;
          along[major][minor][k] = static_cast<std::uint8_t>((2 * minor * kk + major) / (2 * major));
        }
  }
};
constexpr ShortSteps kShortSteps;
// The pixels after (x0, y0) of Bresenham's line from it to (x1, y1), both in the clip: kShort
// pixels for a short step (the end one again where it has fewer), pixel_run for a longer one.
inline void pixel_steps(const PixelRows& px, int x0, int y0, int x1, int y1, std::uint32_t value) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int major = std::max(dx, dy), minor = std::min(dx, dy);
  if (major > kShort) {
    pixel_run(px, x0, y0, x1, y1, value);
    return;
  }
  const std::ptrdiff_t row = y0 < y1 ? px.stride : -static_cast<std::ptrdiff_t>(px.stride);
  const std::ptrdiff_t sx = x0 < x1 ? 1 : -1;
  const bool x_major = dx >= dy;
  const std::ptrdiff_t along = x_major ? sx : row, across = x_major ? row : sx;
  std::uint32_t* at = px.data + static_cast<std::ptrdiff_t>(y0) * px.stride + x0;
  const std::uint8_t(&steps)[kShort + 1] = kShortSteps.along[major][minor];
  at[(1 < major ? 1 : major) * along + steps[1] * across] = value;
  at[(2 < major ? 2 : major) * along + steps[2] * across] = value;
  at[major * along + steps[3] * across] = value;
}

long long floor_div(Wide a, Wide b) {  // b > 0
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<long long>(q);
}

// The pixels of Bresenham's line between the pixels (x0, y0) and (x1, y1), wherever they lie,
// that fall inside the clip, set to `value`. The loop above, run from (x0, y0), takes one step
// along the longer axis at a time (the major one, `major` steps in all), and after k steps it has
// moved floor((2 minor k + major) / (2 major)) along the other: so the steps that lie inside the
// clip are a range of k, found by division, and the line is followed from the first of them.
void clipped_run(const PixelRows& px, long long x0, long long y0, long long x1, long long y1, std::uint32_t value) {
  const PixelRect& c = px.clip;
  if (std::max(x0, x1) < c.x0 || std::min(x0, x1) >= c.x1 || std::max(y0, y1) < c.y0 || std::min(y0, y1) >= c.y1) return;
  const long long dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  const bool x_major = dx >= dy;
  const long long major = x_major ? dx : dy, minor = x_major ? dy : dx;
  if (major == 0) {
    px.data[static_cast<std::ptrdiff_t>(y0) * px.stride + x0] = value;
    return;
  }
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Steps k (0 to major) whose major coordinate lies inside the clip, and the offsets j along the
  // other axis (0 to minor) that do.
  auto steps_inside = [](long long from, int dir, long long lo, long long hi, long long& k0, long long& k1) {
    if (dir > 0) {
      k0 = lo - from;
      k1 = hi - from;
    } else {
      k0 = from - hi;
      k1 = from - lo;
    }
  };
  long long k0, k1, j0, j1;
  if (x_major) {
    steps_inside(x0, sx, c.x0, c.x1 - 1, k0, k1);
    steps_inside(y0, sy, c.y0, c.y1 - 1, j0, j1);
  } else {
    steps_inside(y0, sy, c.y0, c.y1 - 1, k0, k1);
    steps_inside(x0, sx, c.x0, c.x1 - 1, j0, j1);
  }
  k0 = std::max(k0, 0LL);
  k1 = std::min(k1, major);
  j0 = std::max(j0, 0LL);
  j1 = std::min(j1, minor);
  if (j0 > j1 || k0 > k1) return;
  const Wide two_major = Wide{2} * major, two_minor = Wide{2} * minor;
  if (minor > 0) {
    // j(k) >= j0 where 2 minor k + major >= 2 major j0; j(k) <= j1 where it is below 2 major (j1 + 1).
    k0 = std::max(k0, -floor_div(-(two_major * j0 - major), two_minor));
    k1 = std::min(k1, floor_div(two_major * (j1 + 1) - major - 1, two_minor));
    if (k0 > k1) return;
  }
  const Wide num = two_minor * k0 + major;
  const long long j = static_cast<long long>(num / two_major);
  long long rest = static_cast<long long>(num % two_major);
  const long long x = x_major ? x0 + sx * k0 : x0 + sx * j;
  const long long y = x_major ? y0 + sy * j : y0 + sy * k0;
  const std::ptrdiff_t row = sy > 0 ? px.stride : -static_cast<std::ptrdiff_t>(px.stride);
  const std::ptrdiff_t along = x_major ? sx : row, across = x_major ? row : sx;
  const long long step = 2 * minor, wrap = 2 * major;
  std::uint32_t* at = px.data + static_cast<std::ptrdiff_t>(y) * px.stride + static_cast<std::ptrdiff_t>(x);
  for (long long k = k0;; ++k) {
    *at = value;
    if (k == k1) break;
    at += along;
    rest += step;
    if (rest >= wrap) {
      rest -= wrap;
      at += across;
    }
  }
}

// A segment with a point beyond kExactReach: cut at the clip's edges, then Bresenham's line
// between the pixels of what is left.
void far_segment(const PixelRows& px, double x0, double y0, double x1, double y1, std::uint32_t value) {
  const PixelRect& c = px.clip;
  if (!clip_segment(x0, y0, x1, y1, c.x0, c.y0, c.x1 - 0.001, c.y1 - 0.001)) return;
  pixel_run(px, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1), value);
}

void line(const PixelRows& rows, const DevicePoint* points, std::size_t n, std::uint32_t value) {
  // A copy, which the pixels set cannot be taken to change, so it stays in registers.
  const PixelRows px = rows;
  const PixelRect& c = px.clip;
  if (n == 0 || c.empty()) return;
  // Points inside the clip, whose pixels are there (not negative: the conversion is the floor);
  // between two of those the line is drawn from their pixels straight away.
  const double lo_x = c.x0, lo_y = c.y0, hi_x = c.x1, hi_y = c.y1;
  auto inside = [&](const DevicePoint& p) { return p.x >= lo_x && p.y >= lo_y && p.x < hi_x && p.y < hi_y; };
  if (n == 1) {
    // A dot: its pixel, when it lies inside (a point that is not a number does not).
    const DevicePoint& p = points[0];
    if (!inside(p)) return;
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    px.data[static_cast<std::ptrdiff_t>(y) * px.stride + x] = value;
    return;
  }
  // Every point inside, as for most lines of a view: pixel to pixel, as below.
  bool all_inside = true;
  for (std::size_t i = 0; i < n; ++i) all_inside &= inside(points[i]);
  if (all_inside) {
    // The first pixel, then each step's pixels after the one it starts from (the line has one
    // colour all along, so a point in the pixel reached sets it again).
    int ax = static_cast<int>(points[0].x), ay = static_cast<int>(points[0].y);
    px.data[static_cast<std::ptrdiff_t>(ay) * px.stride + ax] = value;
    for (std::size_t i = 1; i < n; ++i) {
      const int bx = static_cast<int>(points[i].x), by = static_cast<int>(points[i].y);
      pixel_steps(px, ax, ay, bx, by, value);
      ax = bx;
      ay = by;
    }
    return;
  }
  auto near = [](const DevicePoint& p) {
    return std::fabs(p.x) < kExactReach && std::fabs(p.y) < kExactReach;
  };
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
      else if (near(*a) && near(b))
        clipped_run(px, static_cast<long long>(ax), static_cast<long long>(ay), static_cast<long long>(bx),
                    static_cast<long long>(by), value);
      else
        far_segment(px, a->x, a->y, b.x, b.y, value);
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

void scroll_pixels(const PixelRows& px, int dx, int dy) {
  if (std::abs(dx) >= px.width || std::abs(dy) >= px.height) return;
  // Each row that stays takes the row dy above it, moved dx along; rows are taken in the order
  // that reads a row before it is written over.
  const int to_x = std::max(dx, 0), from_x = std::max(-dx, 0);
  const std::size_t bytes = static_cast<std::size_t>(px.width - std::abs(dx)) * sizeof(std::uint32_t);
  auto move_row = [&](int y) {
    std::memmove(px.data + static_cast<std::ptrdiff_t>(y) * px.stride + to_x,
                 px.data + static_cast<std::ptrdiff_t>(y - dy) * px.stride + from_x, bytes);
  };
  if (dy > 0)
    for (int y = px.height - 1; y >= dy; --y) move_row(y);
  else
    for (int y = 0; y < px.height + dy; ++y) move_row(y);
}

void fill_pixels(const PixelRows& px, std::uint32_t value) {
  const PixelRect& c = px.clip;
  for (int y = c.y0; y < c.y1; ++y) {
    std::uint32_t* row = px.data + static_cast<std::ptrdiff_t>(y) * px.stride;
    std::fill(row + c.x0, row + c.x1, value);
  }
}

}  // namespace kit::gs
