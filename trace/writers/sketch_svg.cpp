// Two small text writers of one shape: the paths of a colour run become one drawing object whose
// style (filled outline or stroked line) the run's first path sets. Sketch takes a script of
// calls, y upward, each path a curve of its own within the object; SVG one path element per run,
// y downward from the top of the box.
#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char sketch_prefix[] = "Output-Sketch";
static const char svg_prefix[] = "Output-SVG";

static void sketch_write_paths(WriterStream* out, SplineSet set) {
  const SplinePath* previous = nullptr;
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    if (previous == nullptr || path_colour_differs(previous, &path)) {
      if (previous != nullptr && set.centerline == 0) writer_puts(out, "bC()\n");
      const double r = path.color.red / 255.0, g = path.color.green / 255.0, b = path.color.blue / 255.0;
      if (set.centerline == 0 && path.open == 0) {
        writer_printf(out, "fp((%g,%g,%g))\nle()\n", r, g, b);
      } else {
        writer_printf(out, "lp((%g,%g,%g))\nfe()\n", r, g, b);
      }
      writer_puts(out, "b()\n");
    } else {
      // A further path of the run: the object's current curve is closed as a run's last one is,
      // and the path begins a curve of its own, not a line from the previous path's end.
      if (set.centerline == 0) writer_puts(out, "bC()\n");
      writer_puts(out, "bn()\n");
    }
    const Vector3f start = path.data[0].start;
    writer_printf(out, "bs(%g,%g,0)\n", static_cast<double>(start.x), static_cast<double>(start.y));
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        writer_printf(out, "bs(%g,%g,0)\n", static_cast<double>(s.end.x), static_cast<double>(s.end.y));
      } else {
        writer_printf(out, "bc(%g,%g,%g,%g,%g,%g,0)\n", static_cast<double>(s.control1.x),
                      static_cast<double>(s.control1.y), static_cast<double>(s.control2.x),
                      static_cast<double>(s.control2.y), static_cast<double>(s.end.x),
                      static_cast<double>(s.end.y));
      }
    }
    previous = &path;
  }
  if (previous != nullptr && set.centerline == 0) writer_puts(out, "bC()\n");
}

int write_sketch(FILE* file, const char*, int, int, int, int, const WriterOptions*, SplineSet set,
                 TraceMessageFn message, void* client_data) {
  WriterStream out = writer_stream_init(file);
  writer_puts(&out, "##Sketch 1 0\ndocument()\nlayer('Layer 1',1,1,0,0)\nguess_cont()\n");
  sketch_write_paths(&out, set);
  return writer_stream_finish(&out, sketch_prefix, message, client_data);
}

static void svg_write_paths(WriterStream* out, SplineSet set, int height) {
  const double h = height;
  const SplinePath* previous = nullptr;
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    if (previous == nullptr || path_colour_differs(previous, &path)) {
      if (previous != nullptr) {
        if (set.centerline == 0 && previous->open == 0) writer_puts(out, "z");
        writer_puts(out, "\"/>\n");
      }
      const bool filled = set.centerline == 0 && path.open == 0;
      writer_printf(out, "<path style=\"%s:#%02x%02x%02x; %s:none;\" d=\"", filled ? "fill" : "stroke",
                    path.color.red, path.color.green, path.color.blue, filled ? "stroke" : "fill");
    }
    const Vector3f start = path.data[0].start;
    writer_printf(out, "M%g %g", static_cast<double>(start.x), h - static_cast<double>(start.y));
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        writer_printf(out, "L%g %g", static_cast<double>(s.end.x), h - static_cast<double>(s.end.y));
      } else {
        writer_printf(out, "C%g %g %g %g %g %g", static_cast<double>(s.control1.x),
                      h - static_cast<double>(s.control1.y), static_cast<double>(s.control2.x),
                      h - static_cast<double>(s.control2.y), static_cast<double>(s.end.x),
                      h - static_cast<double>(s.end.y));
      }
    }
    previous = &path;
  }
  if (previous != nullptr) {
    if (set.centerline == 0 && previous->open == 0) writer_puts(out, "z");
    writer_puts(out, "\"/>\n");
  }
}

int write_svg(FILE* file, const char*, int llx, int lly, int urx, int ury, const WriterOptions*,
              SplineSet set, TraceMessageFn message, void* client_data) {
  WriterStream out = writer_stream_init(file);
  const int w = urx - llx, h = ury - lly;
  writer_puts(&out, "<?xml version=\"1.0\" standalone=\"yes\"?>\n");
  // The namespace makes the document SVG to browsers and viewers; without it they show it as
  // unknown XML.
  writer_printf(&out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n", w, h);
  svg_write_paths(&out, set, h);
  writer_puts(&out, "</svg>\n");
  return writer_stream_finish(&out, svg_prefix, message, client_data);
}
