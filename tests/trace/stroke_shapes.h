// Generated strokes of known geometry for the centerline tests and benchmarks: line segments and
// circles drawn with a round brush of a given width, and the distance of a point from the true
// centre line.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace strokes {

// Coordinates are (column, row) of pixel centres.
struct Segment {
  double x0, y0, x1, y1;
};
struct Circle {
  double cx, cy, radius;
};
struct Shape {
  std::vector<Segment> segments;
  std::vector<Circle> circles;
};

inline double segment_distance(const Segment& s, double x, double y) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

// Distance from (x, y) to the nearest point of the shape's centre line.
inline double shape_distance(const Shape& shape, double x, double y) {
  double best = 1e300;
  for (const Segment& s : shape.segments) best = std::min(best, segment_distance(s, x, y));
  for (const Circle& c : shape.circles)
    best = std::min(best, std::fabs(std::hypot(x - c.cx, y - c.cy) - c.radius));
  return best;
}

// Points every `step` pixels along the true centre line.
inline std::vector<std::pair<double, double>> shape_samples(const Shape& shape, double step) {
  std::vector<std::pair<double, double>> out;
  for (const Segment& s : shape.segments) {
    const double len = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
    const int n = std::max(1, static_cast<int>(len / step));
    for (int i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      out.emplace_back(s.x0 + t * (s.x1 - s.x0), s.y0 + t * (s.y1 - s.y0));
    }
  }
  for (const Circle& c : shape.circles) {
    const int n = std::max(8, static_cast<int>(2 * M_PI * c.radius / step));
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      out.emplace_back(c.cx + c.radius * std::cos(a), c.cy + c.radius * std::sin(a));
    }
  }
  return out;
}

// Paints every pixel whose centre lies within width / 2 of the centre line with the colour
// (planes bytes), on a canvas of the given size and plane count.
inline void paint(std::vector<uint8_t>& pixels, int width, int height, unsigned planes,
                  const Shape& shape, double stroke_width, const uint8_t* colour) {
  const double half = stroke_width / 2.0;
  auto visit = [&](double x0, double y0, double x1, double y1, auto&& inside) {
    const int c0 = std::max(0, static_cast<int>(std::floor(std::min(x0, x1) - half - 1)));
    const int c1 = std::min(width - 1, static_cast<int>(std::ceil(std::max(x0, x1) + half + 1)));
    const int r0 = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - half - 1)));
    const int r1 = std::min(height - 1, static_cast<int>(std::ceil(std::max(y0, y1) + half + 1)));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        if (inside(c, r)) {
          uint8_t* p = &pixels[(static_cast<size_t>(r) * width + c) * planes];
          for (unsigned k = 0; k < planes; ++k) p[k] = colour[k];
        }
  };
  for (const Segment& s : shape.segments)
    visit(s.x0, s.y0, s.x1, s.y1,
          [&](int c, int r) { return segment_distance(s, c, r) <= half; });
  for (const Circle& ci : shape.circles)
    visit(ci.cx - ci.radius, ci.cy - ci.radius, ci.cx + ci.radius, ci.cy + ci.radius,
          [&](int c, int r) { return std::fabs(std::hypot(c - ci.cx, r - ci.cy) - ci.radius) <= half; });
}

}  // namespace strokes
