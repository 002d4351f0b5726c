// EPD: a comment header, then the paths in the operators of a PDF content stream, in RGB. The paths
// of one colour run stay one path, painted once when the colour changes and at the end.
#include <cstdlib>

#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char epd_prefix[] = "Output-EPD";

static int epd_write_header(WriterStream* out, const char* name, int llx, int lly, int urx, int ury) {
  char* title = writer_clean_title(name);
  char* date = creation_date_text();
  writer_puts(out, "%EPD-1.0\n");
  writer_printf(out, "%% Created by %s\n", library_version_text(1));
  writer_printf(out, "%% Title: %s\n", title != nullptr ? title : "");
  writer_printf(out, "%% CreationDate: %s\n", date != nullptr ? date : "");
  writer_printf(out, "%%BBox(%d,%d,%d,%d)\n", llx, lly, urx, ury);
  std::free(date);
  std::free(title);
  return 0;
}

int write_epd(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions*, SplineSet set, TraceMessageFn message, void* client_data) {
  WriterStream out = writer_stream_init(file);
  int result = epd_write_header(&out, name, llx, lly, urx, ury);
  if (result != 0) return result;
  writer_pdf_path_operators(&out, set);
  return writer_stream_finish(&out, epd_prefix, message, client_data);
}
