// The full tracing entry: runs the stages in order on one bitmap and returns the spline set.
#pragma once

#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/status.h"
#include "trace/stop.h"

// Traces the bitmap (whose pixels the stages may change) with the options (read only). Returns a
// new set that the caller frees with splines_free, or null after a fatal message or a cancel.
// A stop request ends the scan early; the outlines found until then are still fitted.
SplineSet* trace_bitmap_full(TraceBitmap* bitmap, const TraceOptions* options,
                             TraceMessageFn message, void* message_data,
                             TraceProgressFn progress, void* progress_data, TraceCancelFn cancel,
                             void* cancel_data, const StopObject* stop);

// trace_bitmap_full that hands the paths to the sink in batches as they are fitted (see
// TracePathSink): the set it returns holds no paths, only the image's size and the settings.
SplineSet* trace_bitmap_streamed(TraceBitmap* bitmap, const TraceOptions* options,
                                 TraceMessageFn message, void* message_data,
                                 TraceProgressFn progress, void* progress_data,
                                 TraceCancelFn cancel, void* cancel_data, const StopObject* stop,
                                 const TracePathSink* sink);

// trace_bitmap_full without progress, cancel and stop object.
SplineSet* trace_bitmap(TraceBitmap* bitmap, const TraceOptions* options, TraceMessageFn message,
                        void* message_data);
