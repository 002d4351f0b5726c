#include <cstdlib>
#include <cstring>
#include <ctime>

#include "trace/writers/writers.h"

void spline_path_for_each_segment(const SplinePath* path, SplineSegmentVisitor visit, void* user_data) {
  for (uint32_t i = 0; i < path->count; ++i) visit(path, &path->data[i], i, user_data);
}

void spline_set_for_each_path(const SplineSet* set, SplinePathVisitor visit, void* user_data) {
  for (uint32_t i = 0; i < set->count; ++i) visit(set, &set->data[i], i, user_data);
}

const char* library_version_text(uint8_t) { return "Limnor version "; }

char* creation_date_text() {
  char* text = static_cast<char*>(std::malloc(26));
  if (text == nullptr) return nullptr;
  std::time_t now = std::time(nullptr);
  // ctime's form is English whatever the locale; ctime_r needs 26 bytes.
  if (ctime_r(&now, text) == nullptr) std::strcpy(text, "Thu Jan  1 00:00:00 1970");
  text[24] = '\0';
  return text;
}

#include "trace/util.h"

// The output table in lookup order, ended by a row of nulls. EMF has no row.
static const OutputHandler output_handlers[] = {
    {"eps", "Encapsulated PostScript", write_eps},
    {"ai", "Adobe Illustrator", write_eps},
    {"p2e", "pstoedit frontend format", write_p2e},
    {"sk", "Sketch", write_sketch},
    {"svg", "Scalable Vector Graphics", write_svg},
    {"fig", "XFIG 3.2", write_fig},
    {"mif", "FrameMaker MIF format", write_mif},
    {"er", "Elastic Reality Shape file", write_er},
    {"dxf", "DXF format (without splines)", write_dxf12},
    {"epd", "EPD format", write_epd},
    {"pdf", "PDF format", write_pdf},
    {"cgm", "Computer Graphics Metafile", write_cgm},
    {"dr2d", "IFF DR2D format", write_dr2d},
    {nullptr, nullptr, nullptr},
};

VectorWriterFn output_writer_for_name(const char* name) {
  const char* suffix = file_suffix(name);
  return output_writer_for_suffix(suffix != nullptr ? suffix : "");
}

VectorWriterFn output_writer_for_suffix(const char* suffix) {
  if (suffix == nullptr || suffix[0] == '\0') return nullptr;
  for (const OutputHandler* row = output_handlers; row->suffix != nullptr; ++row) {
    if (equal_ignoring_case(row->suffix, suffix)) return row->writer;
  }
  return nullptr;
}

static size_t output_row_count() {
  size_t rows = 0;
  while (output_handlers[rows].suffix != nullptr) ++rows;
  return rows;
}

const char** output_format_list() {
  const size_t rows = output_row_count();
  const char** list = static_cast<const char**>(std::malloc((2 * rows + 1) * sizeof(const char*)));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < rows; ++i) {
    list[2 * i] = output_handlers[i].suffix;
    list[2 * i + 1] = output_handlers[i].description;
  }
  list[2 * rows] = nullptr;
  return list;
}

void output_format_list_free(const char** list) { std::free(list); }

char* output_format_summary() {
  const size_t rows = output_row_count();
  size_t size = 3;
  for (size_t i = 0; i < rows; ++i) size += std::strlen(output_handlers[i].suffix) + 2;
  char* text = static_cast<char*>(std::malloc(size));
  if (text == nullptr) return nullptr;
  text[0] = '\0';
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) std::strcat(text, i + 1 == rows ? " or " : ", ");
    std::strcat(text, output_handlers[i].suffix);
  }
  return text;
}

int output_handler_register() { return 0; }

void splines_write(VectorWriterFn writer, FILE* file, const char* name, const WriterOptions* options,
                   const SplineSet* set, TraceMessageFn message, void* client_data) {
  WriterOptions* own = options == nullptr ? writer_options_new() : nullptr;
  writer(file, name != nullptr ? name : "", 0, 0, set->width, set->height, own != nullptr ? own : options, *set,
         message, client_data);
  writer_options_free(own);
}
