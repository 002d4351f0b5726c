// Curve fitting: turns traced outlines into paths of straight and cubic Bezier segments.
#pragma once

#include <cstdint>

#include "trace/corners.h"
#include "trace/distance.h"
#include "trace/options.h"
#include "trace/outlines.h"
#include "trace/splines.h"
#include "trace/status.h"

// Cuts every outline at its corners, fits each chain into one path and returns the set (its own
// copy of the options' background, the image size and the stroke settings). After a cancel or a
// fatal status the set holds the paths fitted before it; after a fatal status its background copy
// is already released (null). Each outline's points are freed once its path is fitted: the list
// keeps its records, those fitted with no points, so that the paths grow into the memory the
// outlines give back.
SplineSet fit_outlines(TracedOutlineList outlines, const TraceOptions* options,
                       const DistanceField* field, uint16_t width, uint16_t height,
                       TraceStatus* status, TraceProgressFn progress, void* progress_data,
                       TraceCancelFn cancel, void* cancel_data);
// fit_outlines that hands the fitted paths to the sink in batches, in order, as fitting goes on
// (the last batch once every outline is fitted; none after a cancel or a fatal status), instead
// of gathering them in the set, which ends with no paths: the paths of the whole image are never
// held at once. The records of the fitted outlines leave the list as they pile up: the list keeps
// those not fitted, for the caller to free. The sink's false ends the fitting there.
SplineSet fit_outlines_streamed(TracedOutlineList* outlines, const TraceOptions* options,
                                const DistanceField* field, uint16_t width, uint16_t height,
                                TraceStatus* status, TraceProgressFn progress, void* progress_data,
                                TraceCancelFn cancel, void* cancel_data, const TracePathSink* sink);
// One path of the chain's curves: knees removed, stroke widths recorded (with a field), smoothed,
// fitted. After a fatal status it holds the segments fitted before it.
SplinePath fit_curve_chain(CurveChain chain, const TraceOptions* options,
                           const DistanceField* field, TraceStatus* status);
// Drops the one-pixel turns against the path's sense of rotation.
void drop_knee_points(OutlineCurve* curve, uint8_t clockwise);
void smooth_curve(OutlineCurve* curve, const TraceOptions* options);
// Null for fewer than two points; a straight line for 2 or 3; least-squares cubics otherwise.
SplinePath* fit_one_curve(OutlineCurve* curve, const TraceOptions* options, TraceStatus* status);
SplinePath* fit_line_segment(OutlineCurve* curve);
SplinePath* fit_cubic_segments(OutlineCurve* curve, const TraceOptions* options,
                               TraceStatus* status);
// Sets the start or end tangent when it is not set yet. `cross` adds the next curve's start
// half-tangent to an end tangent.
void estimate_tangent(OutlineCurve* curve, uint8_t at_start, uint8_t cross, uint32_t window);
// Sum of the differences from the end point to up to `window` points next to it, pointing along
// the direction of travel; adds the points summed to *running.
Vector3f estimate_half_tangent(const OutlineCurve* curve, uint8_t at_start, uint32_t* running,
                               uint32_t window);
// t of every point from the chord lengths, 0 at the first point and 1 at the last.
void chord_length_parameters(OutlineCurve* curve);
// The least-squares cubic with the curve's end points and end-tangent directions. An exactly
// singular system is fatal ("zero determinant of C0*C1").
SplineSegment solve_cubic_segment(OutlineCurve* curve, TraceStatus* status);
// The largest distance of a point from the segment at its t; *worst is the point (count + 1 when
// none).
float max_fit_error(const OutlineCurve* curve, SplineSegment segment, uint32_t* worst,
                    TraceStatus* status);
// Sets the segment's linearity; true when it is below the straightness threshold.
bool segment_is_straight(SplineSegment* segment, const OutlineCurve* curve,
                         const TraceOptions* options);
// Turns lines that stray too far from their chord back into cubics.
void revert_bad_lines(SplinePath* path, const TraceOptions* options);
