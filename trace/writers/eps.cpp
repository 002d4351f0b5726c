// Encapsulated PostScript with Illustrator-style short operators: one compound path per colour
// run, in CMYK, closed outlines filled and open paths or centerlines stroked.
#include <cstdlib>

#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char eps_prefix[] = "Output-EPS";

static int eps_write_header(WriterStream* out, const char* name, int llx, int lly, int urx, int ury) {
  char* title = writer_clean_title(name);
  char* date = creation_date_text();
  writer_puts(out, "%!PS-Adobe-3.0 EPSF-3.0\n");
  writer_printf(out, "%%%%Creator: Adobe Illustrator by %s\n", library_version_text(1));
  writer_printf(out, "%%%%Title: %s\n", title != nullptr ? title : "");
  writer_printf(out, "%%%%CreationDate: %s\n", date != nullptr ? date : "");
  writer_printf(out, "%%%%BoundingBox: %d %d %d %d\n", llx, lly, urx, ury);
  std::free(date);
  std::free(title);
  writer_puts(out,
              "%%DocumentData: Clean7Bit\n"
              "%%EndComments\n"
              "%%BeginProlog\n"
              "/bd { bind def } bind def\n"
              "/incompound false def\n"
              "/m { moveto } bd\n"
              "/l { lineto } bd\n"
              "/c { curveto } bd\n"
              "/F { incompound not {fill} if } bd\n"
              "/f { closepath F } bd\n"
              "/S { stroke } bd\n"
              "/*u { /incompound true def } bd\n"
              "/*U { /incompound false def f} bd\n"
              "/k { setcmykcolor } bd\n"
              "/K { k } bd\n"
              "%%EndProlog\n"
              "%%BeginSetup\n"
              "%%EndSetup\n");
  return 0;
}

// c, m, y, k of a colour as fractions, with the grey part taken out into k.
static void eps_write_cmyk(WriterStream* out, Rgb colour, const char* op) {
  int c = 255 - colour.red, m = 255 - colour.green, y = 255 - colour.blue;
  int k = c < m ? c : m;
  if (y < k) k = y;
  c -= k;
  m -= k;
  y -= k;
  writer_printf(out, "%.3f %.3f %.3f %.3f %s\n", c / 255.0, m / 255.0, y / 255.0, k / 255.0, op);
}

static void eps_write_point(WriterStream* out, Vector3f p) {
  writer_sixth_number(out, p.x);
  writer_sixth_number(out, p.y);
}

static void eps_write_body(WriterStream* out, SplineSet set) {
  const SplinePath* previous = nullptr;
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    const bool stroked = path_is_stroked(set, path);
    if (previous == nullptr || path_colour_differs(previous, &path)) {
      if (previous != nullptr) writer_puts(out, "*U\n");
      eps_write_cmyk(out, path.color, stroked ? "K" : "k");
      writer_puts(out, "*u\n");
    }
    eps_write_point(out, path.data[0].start);
    writer_puts(out, "m\n");
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        eps_write_point(out, s.end);
        writer_puts(out, "l\n");
      } else {
        eps_write_point(out, s.control1);
        writer_puts(out, " ");
        eps_write_point(out, s.control2);
        writer_puts(out, " ");
        eps_write_point(out, s.end);
        writer_puts(out, " c \n");
      }
    }
    writer_puts(out, stroked ? "S\n" : "f\n");
    previous = &path;
  }
  if (previous != nullptr) writer_puts(out, "*U\n");
}

int write_eps(FILE* file, const char* name, int llx, int lly, int urx, int ury,
              const WriterOptions*, SplineSet set, TraceMessageFn message, void* client_data) {
  WriterStream out = writer_stream_init(file);
  int result = eps_write_header(&out, name, llx, lly, urx, ury);
  if (result != 0) return result;
  eps_write_body(&out, set);
  writer_puts(&out, "%%Trailer\n%%EOF\n");
  return writer_stream_finish(&out, eps_prefix, message, client_data);
}
