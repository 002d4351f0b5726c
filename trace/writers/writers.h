// The vector-format writers: each writes a spline set into one file format. The output table picks
// a writer by file suffix; splines_write calls one with the box of the whole image.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trace/options.h"
#include "trace/splines.h"
#include "trace/status.h"

// (file, title, box llx lly urx ury, options, set, message callback, client data) -> 0 on
// success, negative on failure (after a fatal message through the callback). A writer borrows
// everything: it neither closes the stream nor frees the set. The box is in the set's units.
using VectorWriterFn = int (*)(FILE* file, const char* name, int llx, int lly, int urx, int ury,
                               const WriterOptions* options, SplineSet set, TraceMessageFn message,
                               void* client_data);

struct OutputHandler {
  const char* suffix;
  const char* description;
  VectorWriterFn writer;
};

// The writer of a file name's suffix (any letter case); null when it has none or no row matches.
VectorWriterFn output_writer_for_name(const char* name);
VectorWriterFn output_writer_for_suffix(const char* suffix);
// Suffix and description of every row in table order, then a null; free with
// output_format_list_free. Null when memory runs out.
const char** output_format_list();
void output_format_list_free(const char** list);
// "eps, ai, ... cgm or dr2d" in a new buffer the caller frees; null when memory runs out.
char* output_format_summary();
// The table is constant: registration changes nothing.
int output_handler_register();
// Calls the writer with the box (0, 0, width, height) of the set, an empty title for a null name
// and 72 dpi for null options. The writer's result is dropped.
void splines_write(VectorWriterFn writer, FILE* file, const char* name, const WriterOptions* options,
                   const SplineSet* set, TraceMessageFn message, void* client_data);

using SplineSegmentVisitor = void (*)(const SplinePath* path, const SplineSegment* segment,
                                      uint32_t index, void* user_data);
using SplinePathVisitor = void (*)(const SplineSet* set, const SplinePath* path, uint32_t index,
                                   void* user_data);
void spline_path_for_each_segment(const SplinePath* path, SplineSegmentVisitor visit, void* user_data);
void spline_set_for_each_path(const SplineSet* set, SplinePathVisitor visit, void* user_data);

// "Limnor version " whatever the flag.
const char* library_version_text(uint8_t flag);
// The local time in ctime's form without its newline (24 characters) in a new 26-byte buffer the
// caller frees; null when memory runs out.
char* creation_date_text();

int write_eps(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_epd(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_p2e(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_pdf(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_sketch(FILE* file, const char* name, int llx, int lly, int urx, int ury,
                 const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_svg(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_fig(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_mif(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_er(FILE* file, const char* name, int llx, int lly, int urx, int ury,
             const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_dxf12(FILE* file, const char* name, int llx, int lly, int urx, int ury,
                const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);

// One coordinate of the cubic Bezier at t, t first clamped to [0, 1].
float bezier_point(float t, float p0, float p1, float p2, float p3);
// The MIF colour tag: "Black", "Red", ... for the eight named colours, else "R%.3dG%.3dB%.3d".
void mif_colour_name(Rgb colour, char tag[16]);
// The colour index (1 to 255) whose table colour lies nearest; the first of equals wins.
int aci_nearest(int red, int green, int blue);
// Red, green and blue of a colour index 1 to 255; null outside.
const int* aci_colour_row(int index);

int write_cgm(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
int write_dr2d(FILE* file, const char* name, int llx, int lly, int urx, int ury,
               const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
// The EMF writer has the writers' signature but no row in the output table.
int write_emf(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions* options, SplineSet set, TraceMessageFn message, void* client_data);
