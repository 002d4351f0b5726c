// The tracing result: paths of straight and cubic Bezier segments, and the set of paths.
// Coordinates are pixel units with the origin at the bottom-left corner of the image, y upwards.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trace/options.h"
#include "trace/vectors.h"

struct SplineSegment {
  Vector3f start;
  Vector3f control1;
  Vector3f control2;
  Vector3f end;
  uint32_t degree;   // 1 straight line from start to end, 3 cubic Bezier
  float linearity;   // how far a fitted cubic strays from its chord; 0 for a segment made as a line
};

struct SplinePath {
  SplineSegment* data;  // owned; null while empty
  uint32_t count;
  uint8_t clockwise;    // 1 for a hole of a colour region in outline mode
  Rgb color;
  uint8_t open;         // 1 when the path does not close on itself
  uint32_t capacity;    // segments allocated in data
};

struct SplineSet {
  SplinePath* data;  // owned; null while empty
  uint32_t count;
  uint16_t height;
  uint16_t width;
  Rgb* background;   // the set's own copy, or null
  uint8_t centerline;
  uint8_t keep_stroke_width;
  float stroke_width_factor;
  uint32_t capacity;  // paths allocated in data
};

// Takes finished paths from the tracer while it goes on. `take` gets the next paths in order in
// `batch` (its records and segments are the sink's to free; whatever segments a batch still holds
// when `take` returns are freed by the tracer, and the batch is emptied for the next one);
// `to_come` is the number of paths that may still follow, 0 for the last batch. `take` returns
// false to end the tracing: nothing more is fitted or handed on. `bitmap_done`, when given, is
// called once the finders are done with the bitmap, which the tracer does not touch again.
struct TracePathSink {
  bool (*take)(SplineSet* batch, uint32_t to_come, void* data);
  void (*bitmap_done)(void* data);
  void* data;
};

// A heap-allocated empty path.
SplinePath* spline_path_new();
SplinePath spline_path_init();
// A heap-allocated path holding a copy of the segment.
SplinePath* spline_path_from_segment(SplineSegment segment);
void spline_path_append(SplinePath* path, SplineSegment segment);
// Appends copies of count segments after the existing ones.
void spline_path_concat(SplinePath* path, const SplineSegment* segments, uint32_t count);
// Frees the path's segment array; the record itself is the caller's.
void spline_path_free_segments(SplinePath path);

SplineSet spline_set_init();
// Appends a copy of the path record; the segment array passes to the set.
void spline_set_append_path(SplineSet* set, SplinePath path);
// Frees every path's segments and the path array, leaving the set empty; flushes the trace log.
void spline_set_free_paths(SplineSet* set);
// Frees the paths, the background copy and the heap-allocated set record itself.
void splines_free(SplineSet* set);

// The point of the segment at parameter t (de Casteljau on the segment's own degree; a straight
// segment runs from start to end).
Vector3f evaluate_spline_segment(SplineSegment segment, float t);
// One line describing the segment; nothing for degrees other than 1 and 3.
void print_spline_segment(FILE* log, SplineSegment segment);
