#include "trace/vectors.h"

#include <cerrno>
#include <cmath>
#include <cstring>

Vector3f vector_make(float x, float y, float z) { return Vector3f{x, y, z}; }

Vector3f vector_make_2d(float x, float y) { return Vector3f{x, y, 0.0f}; }

Vector3f vector_add(Vector3f a, Vector3f b) { return Vector3f{a.x + b.x, a.y + b.y, a.z + b.z}; }

Vector3f vector_subtract(Vector3f a, Vector3f b) {
  return Vector3f{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3f vector_scale(Vector3f v, float factor) {
  return Vector3f{v.x * factor, v.y * factor, v.z * factor};
}

float vector_dot(Vector3f a, Vector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float vector_magnitude(Vector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vector3f vector_normalise(Vector3f v) {
  float magnitude = vector_magnitude(v);
  if (!(magnitude > 0.0f)) return v;
  return Vector3f{v.x / magnitude, v.y / magnitude, v.z / magnitude};
}

Vector3f vector_abs(Vector3f v) {
  return Vector3f{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

float point_distance(Vector3f a, Vector3f b) {
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool nearly_equal(float a, float b) {
  if (a == b) return true;
  float difference = std::fabs(a - b);
  return static_cast<double>(difference) <= 0.00001;
}

float acos_degrees(float value, TraceStatus* status) {
  if (nearly_equal(value, 1.0f)) {
    value = 1.0f;
  } else if (nearly_equal(value, -1.0f)) {
    value = -1.0f;
  }
  // The domain is tested directly rather than through errno, which the math library need not set.
  if (std::isnan(value) || value > 1.0f || value < -1.0f) {
    trace_status_fatal(status, std::strerror(EDOM));
    return 0.0f;
  }
  float radians = std::acos(value);
  float degrees = radians * 180.0f;
  return degrees / 3.1415927f;
}

float vector_angle(Vector3f a, Vector3f b, TraceStatus* status) {
  Vector3f unit_a = vector_normalise(a);
  Vector3f unit_b = vector_normalise(b);
  return acos_degrees(vector_dot(unit_a, unit_b), status);
}

Vector3f grid_point_to_vector(GridPoint p) {
  return Vector3f{static_cast<float>(p.x), static_cast<float>(p.y), 0.0f};
}

// The whole number nearest to v, halves away from zero, kept to its low 16 bits. Values that no
// integer holds (NaN, infinities, far out of range) give 0.
static uint16_t round_to_grid(float v) {
  if (!std::isfinite(v) || std::fabs(v) > 2147483520.0f) return 0;
  long whole = std::lround(v);
  return static_cast<uint16_t>(static_cast<unsigned long>(whole));
}

GridPoint real_to_grid_point(Vector3f v) { return GridPoint{round_to_grid(v.x), round_to_grid(v.y)}; }

Vector3f grid_point_difference(GridPoint a, GridPoint b) {
  int dx = static_cast<int>(a.x) - static_cast<int>(b.x);
  int dy = static_cast<int>(a.y) - static_cast<int>(b.y);
  return Vector3f{static_cast<float>(dx), static_cast<float>(dy), 0.0f};
}

GridPoint grid_point_offset(GridPoint p, float dx, float dy) {
  return GridPoint{round_to_grid(static_cast<float>(p.x) + dx),
                   round_to_grid(static_cast<float>(p.y) + dy)};
}

GridPoint grid_point_add(GridPoint a, GridPoint b) {
  return GridPoint{static_cast<uint16_t>(a.x + b.x), static_cast<uint16_t>(a.y + b.y)};
}

GridPoint grid_point_subtract(GridPoint a, GridPoint b) {
  return GridPoint{static_cast<uint16_t>(a.x - b.x), static_cast<uint16_t>(a.y - b.y)};
}

GridPoint grid_point_scale(GridPoint p, int k) {
  uint32_t factor = static_cast<uint32_t>(k);
  return GridPoint{static_cast<uint16_t>(p.x * factor), static_cast<uint16_t>(p.y * factor)};
}

Vector3f grid_point_scale_real(GridPoint p, float s) {
  return Vector3f{static_cast<float>(p.x) * s, static_cast<float>(p.y) * s, 0.0f};
}

bool grid_point_equal(GridPoint a, GridPoint b) { return a.x == b.x && a.y == b.y; }
