// The outline finder: walks the boundary of every colour region of a bitmap along pixel edges.
// Also the integer point and traced-path records that both finders hand to corner finding and
// curve fitting.
#pragma once

#include <cstdint>

#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/status.h"
#include "trace/stop.h"

// An integer point. In outline mode a pixel corner (x from 0 to the width, y from 0 to the height,
// counted upwards from the bottom edge); in centerline mode a pixel position.
struct GridPoint {
  uint16_t x;
  uint16_t y;
};

// One edge of a pixel. Each edge is walked with its own pixel on the left.
enum PixelEdge : int {
  EdgeRight = 0,
  EdgeTop = 1,
  EdgeLeft = 2,
  EdgeBottom = 3,
  EdgeNone = 4,
};

// One traced path. A closed outline's last point is where its first edge begins; the first point
// is not repeated at the end.
struct TracedOutline {
  GridPoint* data;    // null while empty
  uint32_t count;
  uint8_t clockwise;  // 1 for a hole, 0 for an outer boundary
  Rgb color;
  uint8_t open;       // 1 for a path with two ends (centerline mode), else 0
  uint32_t capacity;  // points allocated in data
};

struct TracedOutlineList {
  TracedOutline* data;  // null while empty
  uint32_t count;
  uint32_t capacity;    // records allocated in data
};

// An empty outline: no points, flags 0, colour 0.
TracedOutline outline_new();
void outline_append_point(TracedOutline* outline, GridPoint point);
// Frees the points and leaves the outline empty.
void outline_free_points(TracedOutline* outline);

TracedOutlineList outline_list_new();
// Appends a copy of the record; the point array passes to the list.
void outline_list_append(TracedOutlineList* list, TracedOutline outline);
// Frees every outline's points and the array, leaves the list empty and flushes the trace log.
void outline_list_free(TracedOutlineList* list);

// Marks: bit (1 << edge) of a pixel's byte in a one-plane marking bitmap is set once that edge of
// that pixel has been walked.
void set_edge_mark(PixelEdge edge, unsigned row, unsigned column, TraceBitmap* marks);
// True when the edge is not EdgeNone and its bit is set.
bool edge_mark_set(PixelEdge edge, unsigned row, unsigned column, const TraceBitmap* marks);

// The corner where a walk along the edge of the pixel (row, column) ends, in an image of the given
// height.
GridPoint edge_end_corner(PixelEdge edge, unsigned row, unsigned column, unsigned height);

// True when the pixel has the colour and the pixel across the edge lies outside the image or has
// another colour. A bad edge value is fatal and gives false.
bool is_outline_edge(PixelEdge edge, TraceBitmap bitmap, unsigned row, unsigned column, Rgb color,
                     TraceStatus* status);
// True when the edge has not been walked yet and is_outline_edge holds.
bool free_outline_edge(unsigned row, unsigned column, PixelEdge edge, Rgb color,
                       TraceBitmap bitmap, const TraceBitmap* marks, TraceStatus* status);

// Moves edge, row and column to the next edge of the boundary and returns that edge's end corner;
// edge becomes EdgeNone when the boundary has no further edge.
GridPoint next_outline_point(TraceBitmap bitmap, PixelEdge* edge, unsigned* row, unsigned* column,
                             Rgb color, bool hole_mode, TraceBitmap* marks, TraceStatus* status);

// Walks one boundary from the start edge of the pixel (row, column), marking its edges. In ignore
// mode no point is recorded. The outline has the start pixel's colour and clockwise flag 0.
TracedOutline trace_one_outline(TraceBitmap bitmap, PixelEdge start, unsigned row, unsigned column,
                                TraceBitmap* marks, bool hole_mode, bool ignore,
                                TraceStatus* status);

// Traces every region of the bitmap: outer boundaries counter-clockwise, holes filled with the
// background clockwise in the colour around them. A null background means every pixel belongs to
// some region. A stop request keeps the outlines found so far; a cancel or a fatal status gives an
// empty list.
TracedOutlineList trace_outlines(TraceBitmap bitmap, const Rgb* background,
                                 TraceProgressFn progress, void* progress_data,
                                 TraceCancelFn cancel, void* cancel_data, TraceStatus* status,
                                 const StopObject* stop);
