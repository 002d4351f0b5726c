#include "trace/splines.h"

#include <cstdlib>
#include <cstring>

#include "trace/util.h"

// Makes room for `needed` segments in total.
static bool reserve_segments(SplinePath* path, size_t needed) {
  return grow_array(&path->data, &path->capacity, path->count, needed);
}

SplinePath spline_path_init() {
  SplinePath path;
  std::memset(&path, 0, sizeof(path));
  return path;
}

SplinePath* spline_path_new() {
  SplinePath* path = static_cast<SplinePath*>(std::malloc(sizeof(SplinePath)));
  if (path != nullptr) *path = spline_path_init();
  return path;
}

SplinePath* spline_path_from_segment(SplineSegment segment) {
  SplinePath* path = spline_path_new();
  if (path != nullptr) spline_path_append(path, segment);
  return path;
}

void spline_path_append(SplinePath* path, SplineSegment segment) {
  if (!reserve_segments(path, static_cast<size_t>(path->count) + 1)) return;
  path->data[path->count++] = segment;
}

void spline_path_concat(SplinePath* path, const SplineSegment* segments, uint32_t count) {
  if (count == 0 || segments == nullptr) return;
  if (!reserve_segments(path, static_cast<size_t>(path->count) + count)) return;
  std::memcpy(path->data + path->count, segments, static_cast<size_t>(count) * sizeof(SplineSegment));
  path->count += count;
}

void spline_path_free_segments(SplinePath path) { std::free(path.data); }

SplineSet spline_set_init() {
  SplineSet set;
  std::memset(&set, 0, sizeof(set));
  return set;
}

void spline_set_append_path(SplineSet* set, SplinePath path) {
  if (!grow_array(&set->data, &set->capacity, set->count, static_cast<size_t>(set->count) + 1)) {
    spline_path_free_segments(path);
    return;
  }
  set->data[set->count++] = path;
}

void spline_set_free_paths(SplineSet* set) {
  if (set == nullptr) return;
  for (uint32_t i = 0; i < set->count; ++i) {
    if (set->data[i].data != nullptr) spline_path_free_segments(set->data[i]);
  }
  std::free(set->data);
  set->data = nullptr;
  set->count = 0;
  set->capacity = 0;
  flush_trace_log();
}

void splines_free(SplineSet* set) {
  if (set == nullptr) return;
  spline_set_free_paths(set);
  rgb_free(set->background);
  std::free(set);
}

Vector3f evaluate_spline_segment(SplineSegment segment, float t) {
  // A straight segment runs from start to end; its control points are not part of it.
  Vector3f points[4];
  uint32_t degree;
  if (segment.degree == 3) {
    points[0] = segment.start;
    points[1] = segment.control1;
    points[2] = segment.control2;
    points[3] = segment.end;
    degree = 3;
  } else if (segment.degree == 1) {
    points[0] = segment.start;
    points[1] = segment.end;
    degree = 1;
  } else if (segment.degree == 2) {
    points[0] = segment.start;
    points[1] = segment.control1;
    points[2] = segment.control2;
    degree = 2;
  } else {
    return segment.start;
  }
  float s = 1.0f - t;
  for (uint32_t level = 1; level <= degree; ++level) {
    for (uint32_t i = 0; i + level <= degree; ++i) {
      points[i] = vector_add(vector_scale(points[i], s), vector_scale(points[i + 1], t));
    }
  }
  return points[0];
}

void print_spline_segment(FILE* log, SplineSegment segment) {
  if (log == nullptr) return;
  if (segment.degree == 1) {
    std::fprintf(log, "(%.3f,%.3f)--(%.3f,%.3f).\n", static_cast<double>(segment.start.x),
                 static_cast<double>(segment.start.y), static_cast<double>(segment.end.x),
                 static_cast<double>(segment.end.y));
  } else if (segment.degree == 3) {
    std::fprintf(log, "(%.3f,%.3f)..ctrls(%.3f,%.3f)&(%.3f,%.3f)..(%.3f,%.3f).\n",
                 static_cast<double>(segment.start.x), static_cast<double>(segment.start.y),
                 static_cast<double>(segment.control1.x), static_cast<double>(segment.control1.y),
                 static_cast<double>(segment.control2.x), static_cast<double>(segment.control2.y),
                 static_cast<double>(segment.end.x), static_cast<double>(segment.end.y));
  }
}
