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

static void epd_write_point(WriterStream* out, Vector3f p) {
  writer_sixth_number(out, p.x);
  writer_sixth_number(out, p.y);
}

static void epd_write_body(WriterStream* out, SplineSet set) {
  const SplinePath* previous = nullptr;
  const char* paint = "f";  // of the open run, chosen by its first path
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    if (previous == nullptr || path_colour_differs(previous, &path)) {
      if (previous != nullptr) writer_printf(out, "%s\nh\n", paint);
      const bool stroked = path_is_stroked(set, path);
      paint = stroked ? "S" : "f";
      writer_printf(out, "%.3f %.3f %.3f %s\n", path.color.red / 255.0, path.color.green / 255.0,
                    path.color.blue / 255.0, stroked ? "RG" : "rg");
    }
    epd_write_point(out, path.data[0].start);
    writer_puts(out, "m\n");
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        epd_write_point(out, s.end);
        writer_puts(out, "l\n");
      } else {
        epd_write_point(out, s.control1);
        writer_puts(out, " ");
        epd_write_point(out, s.control2);
        writer_puts(out, " ");
        epd_write_point(out, s.end);
        writer_puts(out, " c \n");
      }
    }
    previous = &path;
  }
  if (previous != nullptr) writer_printf(out, "%s\n", paint);
}

int write_epd(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions*, SplineSet set, TraceMessageFn message, void* client_data) {
  WriterStream out = writer_stream_init(file);
  int result = epd_write_header(&out, name, llx, lly, urx, ury);
  if (result != 0) return result;
  epd_write_body(&out, set);
  return writer_stream_finish(&out, epd_prefix, message, client_data);
}
