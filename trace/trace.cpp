/*
 * Runs the whole trace of a bitmap: optional despeckling, optional colour quantizing, then either
 * centerline tracing (distance field, thinning, centerline finder) or outline tracing, then curve
 * fitting into a heap-allocated SplineSet. With a sink, the fitted paths go to it in batches. All
 * stages report into one TraceStatus. A fatal message or a true cancel answer at a checkpoint
 * frees what was built and returns null. trace_bitmap and trace_bitmap_full pass nulls down to
 * trace_bitmap_streamed.
 */
#include "trace/trace.h"

#include <climits>
#include <cstdlib>

#include "trace/centerline.h"
#include "trace/small_regions.h"
#include "trace/distance.h"
#include "trace/fitting.h"
#include "trace/outlines.h"
#include "trace/quantize.h"
#include "trace/thinning.h"
#include "trace/util.h"

SplineSet* trace_bitmap_full(TraceBitmap* bitmap, const TraceOptions* options,
                             TraceMessageFn message, void* message_data,
                             TraceProgressFn progress, void* progress_data, TraceCancelFn cancel,
                             void* cancel_data, const StopObject* stop) {
  // A null sink makes fitting build the whole set before returning.
  return trace_bitmap_streamed(bitmap, options, message, message_data, progress, progress_data,
                               cancel, cancel_data, stop, nullptr);
}

SplineSet* trace_bitmap_streamed(TraceBitmap* bitmap, const TraceOptions* options,
                                 TraceMessageFn message, void* message_data,
                                 TraceProgressFn progress, void* progress_data,
                                 TraceCancelFn cancel, void* cancel_data, const StopObject* stop,
                                 const TracePathSink* sink) {
  TraceStatus status = trace_status_new(message, message_data);
  // An append that could not grow its array lost what it appended: the trace is not whole.
  const uint64_t failures_before = grow_array_failure_count();
  // Turns any rise in the grow-array failure count during this call into one fatal message with
  // the given text. It adds nothing when a fatal message is already held, so the first failure's
  // text stays.
  auto lost_elements = [&status, failures_before](const char* what) {
    if (grow_array_failure_count() == failures_before || trace_status_has_fatal(&status)) return;
    trace_status_fatal(&status, what);
  };
  if (bitmap == nullptr) {
    trace_status_fatal(&status, "no bitmap to trace");
    return nullptr;
  }
  // The local defaults live until the function returns, so options may point at them for every
  // later stage.
  TraceOptions defaults;
  if (options == nullptr) {
    trace_options_defaults(&defaults);
    options = &defaults;
  }

  if (options->despeckle_passes > 0) {
    despeckle(bitmap, options->despeckle_passes, options->despeckle_tolerance_factor, &status);
    if (trace_status_has_fatal(&status)) return nullptr;
  }
  const uint16_t width = bitmap->width;
  const uint16_t height = bitmap->height;
  if (options->color_count > 0) {
    // A count beyond what an int holds stays beyond the palette, and is refused as such.
    const int count = options->color_count > INT_MAX ? INT_MAX : static_cast<int>(options->color_count);
    // Stays null when no background colour is given; otherwise it points at the red, green and
    // blue bytes in the local array.
    const uint8_t* background = nullptr;
    uint8_t background_bytes[3];
    if (options->background != nullptr) {
      background_bytes[0] = options->background->red;
      background_bytes[1] = options->background->green;
      background_bytes[2] = options->background->blue;
      background = background_bytes;
    }
    QuantizePalette* palette = nullptr;
    quantize(bitmap, count, background, &palette, &status);
    // The palette is freed straight away and not used further here.
    quantize_palette_free(palette);
    if (trace_status_has_fatal(&status)) return nullptr;
  }

  TracedOutlineList outlines = outline_list_new();
  DistanceField field{0, 0, nullptr, nullptr};  // built only for stroke widths in centerline mode
  bool have_field = false;
  if (options->centerline) {
    // Centerline mode: the distance field for stroke widths, thinning, then the finder.
    if (options->keep_stroke_width) {
      // Built before thinning, which turns stroke pixels into background and would leave no widths
      // to measure.
      field = distance_field_new(*bitmap, 255, 1);
      // A null field is a failure only for a bitmap that has pixels and a non-zero size; an empty
      // bitmap simply gets no field.
      if (field.distance == nullptr && bitmap->pixels != nullptr && width > 0 && height > 0) {
        trace_status_fatal(&status, "not enough memory for the distance field");
      }
      if (trace_status_has_fatal(&status)) return nullptr;
      have_field = field.distance != nullptr;
    }
    thin_image(bitmap, options->background, &status, stop);
    if (trace_status_has_fatal(&status)) {
      distance_field_free(&field);
      return nullptr;
    }
    // White stands in for a missing background, the same default that thin_image uses.
    const Rgb background =
        options->background != nullptr ? *options->background : Rgb{255, 255, 255};
    outlines = trace_centerlines(*bitmap, background, progress, progress_data, cancel,
                                 cancel_data, &status, stop);
  } else {
    outlines = trace_outlines(*bitmap, options->background, progress, progress_data, cancel,
                              cancel_data, &status, stop);
  }

  lost_elements(options->centerline ? "not enough memory to trace centerlines" : "not enough memory to trace outlines");
  // A true cancel answer returns null without any message.
  if (trace_status_has_fatal(&status) || (cancel != nullptr && cancel(cancel_data))) {
    outline_list_free(&outlines);
    distance_field_free(&field);
    return nullptr;
  }

  // Fitting needs the outlines (and the distance field), not the pixels.
  if (sink != nullptr && sink->bitmap_done != nullptr) {
    sink->bitmap_done(sink->data);
  }
  // The record is heap-allocated so that splines_free can release it together with its paths.
  SplineSet* set = static_cast<SplineSet*>(std::malloc(sizeof(SplineSet)));
  if (set == nullptr) {
    trace_status_fatal(&status, "not enough memory for the traced paths");
    outline_list_free(&outlines);
    distance_field_free(&field);
    return nullptr;
  }
  *set = sink != nullptr
             ? fit_outlines_streamed(&outlines, options, have_field ? &field : nullptr, width, height,
                                     &status, progress, progress_data, cancel, cancel_data, sink)
             : fit_outlines(outlines, options, have_field ? &field : nullptr, width, height, &status,
                            progress, progress_data, cancel, cancel_data);
  lost_elements("not enough memory to fit curves");
  // After a fatal message or a cancel, the fitted set is freed and null is returned. Progress is
  // only reported as 1 for a finished trace.
  if (trace_status_has_fatal(&status) || (cancel != nullptr && cancel(cancel_data))) {
    splines_free(set);
    set = nullptr;
  } else if (progress != nullptr) {
    progress(1.0f, progress_data);
  }
  // On success the outlines and the field are freed here, just as on each earlier exit.
  outline_list_free(&outlines);
  distance_field_free(&field);
  return set;
}

SplineSet* trace_bitmap(TraceBitmap* bitmap, const TraceOptions* options, TraceMessageFn message,
                        void* message_data) {
  // Runs with no progress, cancel, stop or sink, so only a fatal message ends the trace early.
  return trace_bitmap_full(bitmap, options, message, message_data, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
}
