// Corner finding: cuts each traced outline at its corners into a chain of curves, so that the
// fitting only ever fits smooth runs of points.
#pragma once

#include <cstdint>

#include "trace/options.h"
#include "trace/outlines.h"
#include "trace/status.h"
#include "trace/vectors.h"

// A point of a curve; t is the curve parameter the fitting assigns (not set before).
struct CurvePoint {
  float x;
  float y;
  float z;
  float t;
};

// Always heap-allocated and owned by its chain.
struct OutlineCurve {
  CurvePoint* points;      // owned; null while empty
  uint32_t count;
  uint8_t cyclic;          // 1 when the curve is a whole closed outline
  Vector3f* start_tangent; // owned; null until estimated
  Vector3f* end_tangent;   // owned; null until estimated
  OutlineCurve* previous;  // the ring of the chain (not owned)
  OutlineCurve* next;
  uint32_t capacity;       // points allocated
};

struct CurveChain {
  OutlineCurve** curves;  // owned, and each curve too
  uint32_t count;
  uint8_t clockwise;
  uint8_t open;
  uint32_t capacity;
};

struct CurveChainList {
  CurveChain* data;
  uint32_t count;
  uint32_t capacity;
};

struct CornerIndexList {
  uint32_t* data;  // point indices into one outline
  uint32_t count;
  uint32_t capacity;
};

OutlineCurve* curve_new();
// A new empty curve with the given one's cyclic flag and links.
OutlineCurve* curve_new_like(const OutlineCurve* curve);
// Frees the points and the tangents; the record stays (emptied).
void curve_free_data(OutlineCurve* curve);
void curve_append_point(OutlineCurve* curve, Vector3f point);
void curve_append_grid_point(OutlineCurve* curve, GridPoint point);
// Makes room for `count` points in total without changing the curve.
void curve_reserve_points(OutlineCurve* curve, uint32_t count);
void log_curve(const OutlineCurve* curve, bool print_t);
void log_entire_curve(const OutlineCurve* curve);

CurveChain curve_chain_init();
void curve_chain_append(CurveChain* chain, OutlineCurve* curve);
// Frees every curve and the pointer array, leaving the chain empty.
void curve_chain_free(CurveChain* chain);

CurveChainList curve_chain_list_new();
void curve_chain_list_append(CurveChainList* list, CurveChain chain);
// Frees every chain in order, reporting i / (3n) + 0.666 before chain i when a progress callback
// is given; then the array.
void curve_chain_list_free(CurveChainList* list, TraceProgressFn progress, void* progress_data);

CornerIndexList corner_list_new();
void corner_list_append(CornerIndexList* list, uint32_t index);
void corner_list_free(CornerIndexList* list);

// One chain per outline, in the same order. After a fatal status the list holds the chains cut
// before it.
CurveChainList cut_outlines_at_corners(const TracedOutline* outlines, uint32_t count,
                                       const TraceOptions* options, TraceStatus* status);
// Corner point indices of one outline, ascending.
CornerIndexList detect_corners(TracedOutline outline, const TraceOptions* options,
                               TraceStatus* status);
// Sums of the differences from point p to the `window` points before and after it (wrapping).
void corner_vectors(uint32_t p, TracedOutline outline, Vector3f* in, Vector3f* out,
                    uint32_t window);
// Sorts the list and drops corners that touch their predecessor (with merging on) or, at the end
// of the list, the corner before it or the corner at index 0 across the seam.
void drop_adjacent_corners(CornerIndexList* list, uint32_t last_index, uint8_t merge,
                           TraceStatus* status);
