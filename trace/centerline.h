// The centerline finder: follows every one-pixel-wide stroke of a thinned bitmap from pixel to
// pixel through its eight neighbours, giving one path of pixel positions per stroke: open paths
// for lines with two ends, closed paths for loops.
#pragma once

#include <cstdint>

#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/outlines.h"
#include "trace/status.h"
#include "trace/stop.h"

// A step to a neighbouring pixel, numbered counter-clockwise from north. The opposite of d is
// (d + 4) mod 8.
enum StepDirection : int {
  StepN = 0,   // (-1, 0) in (row, column)
  StepNW = 1,  // (-1, -1)
  StepW = 2,   // (0, -1)
  StepSW = 3,  // (+1, -1)
  StepS = 4,   // (+1, 0)
  StepSE = 5,  // (+1, +1)
  StepE = 6,   // (0, +1)
  StepNE = 7,  // (-1, +1)
};

// Step marks: bit (1 << d) of a pixel's byte in a one-plane marking bitmap is set once a path has
// used the step d out of that pixel.
void set_step_mark(uint32_t row, uint32_t column, StepDirection direction, TraceBitmap* marks);
bool step_mark_set(uint32_t row, uint32_t column, StepDirection direction,
                   const TraceBitmap* marks);

// True when the step is not yet marked at the pixel, its target lies inside the image and has the
// pixel's colour.
bool step_is_open(uint32_t row, uint32_t column, StepDirection direction, TraceBitmap bitmap,
                  const TraceBitmap* marks);
// The number of the pixel's eight neighbours that lie inside the image and have its colour.
unsigned same_color_neighbours(uint32_t row, uint32_t column, TraceBitmap bitmap);
// True when the pixel has a marked step other than the direction and its opposite.
bool other_steps_marked(uint32_t row, uint32_t column, StepDirection direction,
                        const TraceBitmap* marks);

// Puts the second path's points, without its first point and in reverse order, in front of the
// first path's points. Nothing changes when either is null or the second has fewer than two
// points. The second path is left as it was.
void outline_join_reversed(TracedOutline* first, const TracedOutline* second);

// Chooses and takes the next step from (row, column) going in direction: straight on, then the
// right-angle turns, the half turns and the sharp turns, never straight back. False when no step
// is open, or when both the pixel left and the pixel reached already carry other paths' steps.
bool next_unmarked_step(uint32_t* row, uint32_t* column, StepDirection* direction,
                        TraceBitmap bitmap, const TraceBitmap* marks);
// Follows one path from the pixel with the given first step, marking the steps it takes. The path
// is closed (open flag 0) when it comes back to its first pixel.
TracedOutline trace_one_centerline(TraceBitmap bitmap, StepDirection direction, uint32_t row,
                                   uint32_t column, TraceBitmap* marks);

// Traces every stroke of the thinned bitmap. Pixels of the background colour belong to no stroke.
// The pixel in row r and column c is the point (c, height - 1 - r). A stop request keeps the paths
// found so far; a cancel that answers true after the scan gives an empty list.
TracedOutlineList trace_centerlines(TraceBitmap bitmap, Rgb background, TraceProgressFn progress,
                                    void* progress_data, TraceCancelFn cancel, void* cancel_data,
                                    TraceStatus* status, const StopObject* stop);
