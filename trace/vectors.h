// Single-precision point and vector arithmetic shared by corner finding, smoothing and fitting.
#pragma once

#include "trace/outlines.h"
#include "trace/status.h"

// A point, a vector or a control point. z carries the stroke width in centerline mode with
// stroke widths kept, and is 0 otherwise.
struct Vector3f {
  float x;
  float y;
  float z;
};

Vector3f vector_make(float x, float y, float z);
Vector3f vector_make_2d(float x, float y);
Vector3f vector_add(Vector3f a, Vector3f b);
Vector3f vector_subtract(Vector3f a, Vector3f b);
Vector3f vector_scale(Vector3f v, float factor);
float vector_dot(Vector3f a, Vector3f b);
float vector_magnitude(Vector3f v);
// v divided by its magnitude; a vector of magnitude 0 (or NaN) comes back unchanged.
Vector3f vector_normalise(Vector3f v);
Vector3f vector_abs(Vector3f v);
float point_distance(Vector3f a, Vector3f b);
// Angle between the two vectors in degrees, 0 to 180; a zero vector gives 90.
float vector_angle(Vector3f a, Vector3f b, TraceStatus* status);
// Arc cosine in degrees. Values within 0.00001 of 1 or -1 count as 1 or -1; anything else outside
// [-1, 1], and NaN, is a fatal error with result 0.
float acos_degrees(float value, TraceStatus* status);
// True when a equals b or |a - b| is at most 0.00001.
bool nearly_equal(float a, float b);

Vector3f grid_point_to_vector(GridPoint p);
// x and y rounded to the nearest whole number (halves away from zero), kept to 16 bits.
GridPoint real_to_grid_point(Vector3f v);
Vector3f grid_point_difference(GridPoint a, GridPoint b);
GridPoint grid_point_offset(GridPoint p, float dx, float dy);
GridPoint grid_point_add(GridPoint a, GridPoint b);
GridPoint grid_point_subtract(GridPoint a, GridPoint b);
GridPoint grid_point_scale(GridPoint p, int k);
Vector3f grid_point_scale_real(GridPoint p, float s);
bool grid_point_equal(GridPoint a, GridPoint b);
