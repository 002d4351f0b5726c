/*
 * Allocates, fills with defaults, copies and frees the option records and colours, using malloc
 * and free. Every _new returns null when allocation fails, and every _free and _copy accepts null.
 * Each _copy gives the new record its own background colour, so a copy and its source are freed
 * independently and freeing one never frees the other's colour.
 */
#include "trace/options.h"

#include <cstdlib>

Rgb* rgb_new(uint8_t red, uint8_t green, uint8_t blue) {
  Rgb* color = static_cast<Rgb*>(std::malloc(sizeof(Rgb)));
  // A failed allocation gives null, which is also the value that means no colour, so the result
  // alone does not show whether the allocation failed.
  if (color == nullptr) return nullptr;
  *color = Rgb{red, green, blue};
  return color;
}

Rgb* rgb_copy(const Rgb* color) {
  return color == nullptr ? nullptr : rgb_new(color->red, color->green, color->blue);
}

void rgb_free(Rgb* color) { std::free(color); }

bool rgb_equal(const Rgb* a, const Rgb* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

void trace_options_defaults(TraceOptions* options) {
  if (options == nullptr) return;
  options->background = nullptr;
  options->color_count = 0;
  options->sure_corner_angle = 60.0f;
  options->corner_window = 0;
  options->corner_angle = 100.0f;
  options->fit_tolerance = 2.0f;
  options->smoothing_passes = 4;
  options->line_revert_limit = 0.01f;
  options->straightness_limit = 1.0f;
  options->merge_adjacent_corners = true;
  options->tangent_window = 0;
  options->despeckle_passes = 0;
  options->despeckle_tolerance_factor = 2.0f;
  options->centerline = false;
  options->keep_stroke_width = false;
  options->stroke_width_factor = 6.0f;
}

TraceOptions* trace_options_new() {
  TraceOptions* options = static_cast<TraceOptions*>(std::malloc(sizeof(TraceOptions)));
  // The defaults are written only after a successful allocation.
  if (options != nullptr) trace_options_defaults(options);
  return options;
}

void trace_options_free(TraceOptions* options) {
  if (options == nullptr) return;
  rgb_free(options->background);
  std::free(options);
}

TraceOptions* trace_options_copy(const TraceOptions* options) {
  if (options == nullptr) return nullptr;
  TraceOptions* copy = static_cast<TraceOptions*>(std::malloc(sizeof(TraceOptions)));
  if (copy == nullptr) return nullptr;
  *copy = *options;
  copy->background = rgb_copy(options->background);
  return copy;
}

ReaderOptions* reader_options_new() {
  ReaderOptions* options = static_cast<ReaderOptions*>(std::malloc(sizeof(ReaderOptions)));
  if (options != nullptr) options->background = nullptr;
  return options;
}

void reader_options_free(ReaderOptions* options) {
  if (options == nullptr) return;
  rgb_free(options->background);
  std::free(options);
}

ReaderOptions* reader_options_copy(const ReaderOptions* options) {
  if (options == nullptr) return nullptr;
  ReaderOptions* copy = reader_options_new();
  // The copy is built through reader_options_new, so a failed colour copy still leaves the copy's
  // background null.
  if (copy != nullptr) copy->background = rgb_copy(options->background);
  return copy;
}

WriterOptions* writer_options_new() {
  WriterOptions* options = static_cast<WriterOptions*>(std::malloc(sizeof(WriterOptions)));
  if (options != nullptr) options->dpi = 72;
  return options;
}

void writer_options_free(WriterOptions* options) { std::free(options); }

WriterOptions* writer_options_copy(const WriterOptions* options) {
  if (options == nullptr) return nullptr;
  WriterOptions* copy = writer_options_new();
  if (copy != nullptr) copy->dpi = options->dpi;
  return copy;
}
