// Points and extents in drawing units.
#pragma once

#include <algorithm>
#include <limits>

namespace kit {

struct Point2 {
  double x = 0, y = 0;
  bool operator==(const Point2&) const = default;
};

struct Point3 {
  double x = 0, y = 0, z = 0;
  bool operator==(const Point3&) const = default;
};

inline constexpr double kPi = 3.14159265358979323846;

// An axis-aligned box; empty until a point is added.
struct Extents {
  Point3 min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::max()};
  Point3 max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
             -std::numeric_limits<double>::max()};
  bool empty() const { return min.x > max.x; }
  void add(double x, double y, double z = 0) {
    min.x = std::min(min.x, x);
    min.y = std::min(min.y, y);
    min.z = std::min(min.z, z);
    max.x = std::max(max.x, x);
    max.y = std::max(max.y, y);
    max.z = std::max(max.z, z);
  }
  void add(const Extents& e) {
    if (e.empty()) return;
    add(e.min.x, e.min.y, e.min.z);
    add(e.max.x, e.max.y, e.max.z);
  }
};

}  // namespace kit
