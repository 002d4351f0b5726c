// Bresenham's line between two pixels as the canvases draw it, every pixel of it, for tests to
// check drawn lines against.
#pragma once

#include <cstdlib>
#include <utility>
#include <vector>

namespace test_support {

inline std::vector<std::pair<long long, long long>> Bresenham(long long x, long long y, long long x1, long long y1) {
  std::vector<std::pair<long long, long long>> out{{x, y}};
  const long long dx = std::llabs(x1 - x), dy = -std::llabs(y1 - y), sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
  for (long long err = dx + dy; x != x1 || y != y1;) {
    const long long e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
    out.push_back({x, y});
  }
  return out;
}

}  // namespace test_support
