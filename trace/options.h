// Option records and colours handed between a caller and the tracing stages.
// Every record is made by its _new function and freed by the caller with the matching _free.
#pragma once

#include <cstdint>

// A colour of three bytes. A null Rgb pointer means "no colour".
struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

Rgb* rgb_new(uint8_t red, uint8_t green, uint8_t blue);
Rgb* rgb_copy(const Rgb* color);  // null for null
void rgb_free(Rgb* color);
// True when both are the same pointer or both hold the same bytes; null equals only null.
bool rgb_equal(const Rgb* a, const Rgb* b);

struct TraceOptions {
  Rgb* background;                  // owned; null: no colour is background
  uint32_t color_count;             // colours for quantisation; 0 switches it off
  float sure_corner_angle;          // degrees at or below which a point is a corner at once
  uint32_t corner_window;           // points each side summed into the corner test's vectors
  float corner_angle;               // largest angle that starts a corner search, degrees
  float fit_tolerance;              // largest error at which a cubic fit is accepted
  uint32_t smoothing_passes;        // smoothing passes over a curve
  float line_revert_limit;          // linearity above which a line is turned back into a cubic
  float straightness_limit;         // below it a cubic becomes a straight segment
  bool merge_adjacent_corners;      // drop the second of two neighbouring corners
  uint32_t tangent_window;          // points from each end used for a curve's tangents
  uint32_t despeckle_passes;        // 0 switches despeckling off
  float despeckle_tolerance_factor; // factor of the colour tolerance per despeckling pass
  bool centerline;                  // trace stroke centerlines instead of region outlines
  bool keep_stroke_width;           // centerline mode: record stroke widths
  float stroke_width_factor;        // factor from distance-field value to stroke width
};

TraceOptions* trace_options_new();
void trace_options_defaults(TraceOptions* options);
void trace_options_free(TraceOptions* options);
TraceOptions* trace_options_copy(const TraceOptions* options);  // null for null

// Options handed to every input reader; no reader looks at them.
struct ReaderOptions {
  Rgb* background;  // owned, null by default
};

ReaderOptions* reader_options_new();
void reader_options_free(ReaderOptions* options);
ReaderOptions* reader_options_copy(const ReaderOptions* options);

// Options of the vector-format writers.
struct WriterOptions {
  uint32_t dpi;  // resolution in dots per inch, 72 by default
};

WriterOptions* writer_options_new();
void writer_options_free(WriterOptions* options);
WriterOptions* writer_options_copy(const WriterOptions* options);
