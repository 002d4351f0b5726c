// What every vector writer shares: an output stream that counts the bytes it has written, notes the
// first failed write and formats numbers in the C locale whatever the process's locale; the colour
// and fill rules of a path; and titles made safe for one-line comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "trace/splines.h"
#include "trace/status.h"

struct WriterStream {
  FILE* file;      // destination; null counts the bytes and writes nothing
  uint64_t bytes;  // bytes written (or counted) so far
  int error;       // errno of the first failed write, 0 while every write has succeeded
  bool failed;     // a write has failed; later writes are skipped
};

WriterStream writer_stream_init(FILE* file);
// printf in the C locale: a point as decimal separator whatever LC_NUMERIC says.
void writer_printf(WriterStream* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writer_puts(WriterStream* out, const char* text);
void writer_byte(WriterStream* out, uint8_t value);
void writer_bytes(WriterStream* out, const void* data, size_t size);
// Flushes the stream. 0 when every write reached it; else -1 after the fatal message
// "<prefix>: cannot write the file (<reason>)" through the callback.
int writer_stream_finish(WriterStream* out, const char* prefix, TraceMessageFn message,
                         void* client_data);
// Reports a fatal "<prefix>: <text>" through the callback and gives -1.
int writer_fail(const char* prefix, const char* text, TraceMessageFn message, void* client_data);

// A number rounded to the nearest sixth (halves away from zero), written with "%.0f " when whole
// and "%.3f " otherwise.
void writer_sixth_number(WriterStream* out, float value);
// The same without rounding.
void writer_plain_number(WriterStream* out, float value);
// round(value) with halves away from zero, as a double.
double round_half_away(double value);

// A new copy of the title with every control character turned into a blank, so that it cannot end
// the comment or header line it is written into. Null for null; null when memory runs out.
char* writer_clean_title(const char* name);

// True when the two paths' red, green or blue bytes differ.
bool path_colour_differs(const SplinePath* a, const SplinePath* b);
// A path is stroked when the set is traced as centerlines or the path is open; else filled.
bool path_is_stroked(const SplineSet& set, const SplinePath& path);
// The colour a path is drawn in by the writers that paint holes in the background colour.
Rgb path_fill_colour(const SplineSet& set, const SplinePath& path);

// The paths in the operators of a PDF content stream ("m", "l", "c"), in RGB: the paths of one
// colour run stay one path, painted ("f" filled, "S" stroked, chosen by the run's first path)
// when the colour changes and at the end, after "h" when the run's last path is closed; paths
// without segments are skipped.
void writer_pdf_path_operators(WriterStream* out, SplineSet set);
