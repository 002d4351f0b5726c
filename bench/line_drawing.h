// The generated line drawing that the tracing and conversion benchmarks trace: straight strokes 2
// to 7 pixels wide and rings, one stroke per 6,000 pixels, so that the ink and the border length
// grow with the area. The same seed gives the same drawing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace bench {

// A small linear congruential generator: the drawings must not depend on the standard library's
// distributions, which differ between implementations.
struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  double unit() { return next() / 2147483648.0; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// Calls ink(x, y) for every inked pixel of the drawing (a pixel may be inked more than once).
template <class Ink>
void draw_line_drawing(unsigned width, unsigned height, uint64_t seed, Ink ink) {
  Lcg rng{seed};
  const size_t strokes = static_cast<size_t>(width) * height / 6000;
  for (size_t s = 0; s < strokes; ++s) {
    const double x0 = rng.uniform(0, width), y0 = rng.uniform(0, height);
    const double radius = rng.uniform(1.0, 3.5);
    if (s % 8 == 7) {
      // A ring.
      const double r = rng.uniform(10, 60);
      const int x_lo = std::max(0, int(x0 - r - radius)), x_hi = std::min(int(width) - 1, int(x0 + r + radius));
      const int y_lo = std::max(0, int(y0 - r - radius)), y_hi = std::min(int(height) - 1, int(y0 + r + radius));
      for (int y = y_lo; y <= y_hi; ++y)
        for (int x = x_lo; x <= x_hi; ++x)
          if (std::fabs(std::hypot(x + 0.5 - x0, y + 0.5 - y0) - r) <= radius) ink(x, y);
      continue;
    }
    const double angle = rng.uniform(0, 3.14159265), length = rng.uniform(30, 300);
    const double x1 = x0 + length * std::cos(angle), y1 = y0 + length * std::sin(angle);
    const int x_lo = std::max(0, int(std::min(x0, x1) - radius - 1));
    const int x_hi = std::min(int(width) - 1, int(std::max(x0, x1) + radius + 1));
    const int y_lo = std::max(0, int(std::min(y0, y1) - radius - 1));
    const int y_hi = std::min(int(height) - 1, int(std::max(y0, y1) + radius + 1));
    const double dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
    for (int y = y_lo; y <= y_hi; ++y) {
      for (int x = x_lo; x <= x_hi; ++x) {
        const double px = x + 0.5 - x0, py = y + 0.5 - y0;
        const double t = std::clamp((px * dx + py * dy) / l2, 0.0, 1.0);
        if (std::hypot(px - t * dx, py - t * dy) <= radius) ink(x, y);
      }
    }
  }
}

}  // namespace bench
