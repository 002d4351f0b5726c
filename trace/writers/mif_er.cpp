// Two text writers. MIF: a FrameMaker interchange file with a CMYK colour catalogue and one frame
// holding a polygon or polyline per path, in points scaled from the writer resolution. Elastic
// Reality: one shape per path with Bezier handles, coordinates divided by the box size.
#include <cstdlib>
#include <cstring>

#include "trace/util.h"
#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char mif_prefix[] = "Output-MIF";
static const char er_prefix[] = "Output-ER";

struct MifColour {
  Rgb colour;
  char tag[16];
};

// The catalogue of one file, grown as paths bring new colours.
struct MifCatalogue {
  MifColour* data;
  uint32_t count;
  uint32_t capacity;
};

void mif_colour_name(Rgb c, char tag[16]) {
  static const struct {
    Rgb colour;
    const char* name;
  } named[8] = {{{0, 0, 0}, "Black"},     {{255, 0, 0}, "Red"},       {{0, 255, 0}, "Green"},
                {{0, 0, 255}, "Blue"},    {{255, 255, 0}, "Yellow"},  {{255, 0, 255}, "Magenta"},
                {{0, 255, 255}, "Cyan"},  {{255, 255, 255}, "White"}};
  for (const auto& n : named) {
    if (n.colour.red == c.red && n.colour.green == c.green && n.colour.blue == c.blue) {
      std::strcpy(tag, n.name);
      return;
    }
  }
  std::snprintf(tag, 16, "R%.3dG%.3dB%.3d", c.red, c.green, c.blue);
}

// The entry of a colour, entered when new; -1 when memory runs out.
static int64_t mif_catalogue_find(MifCatalogue* catalogue, Rgb c, bool enter) {
  for (uint32_t i = 0; i < catalogue->count; ++i) {
    const Rgb& e = catalogue->data[i].colour;
    if (e.red == c.red && e.green == c.green && e.blue == c.blue) return i;
  }
  if (!enter) return -1;
  if (!grow_array(&catalogue->data, &catalogue->capacity, catalogue->count,
                  static_cast<size_t>(catalogue->count) + 1, 16)) {
    return -1;
  }
  MifColour& entry = catalogue->data[catalogue->count];
  entry.colour = c;
  mif_colour_name(c, entry.tag);
  return catalogue->count++;
}

// A colour value of 0 to 255 as the nearest whole percentage.
static int mif_percent(int value) { return (value * 100 + 127) / 255; }

static void mif_write_point(WriterStream* out, float x, float y, int ury, double dpi) {
  writer_printf(out, "  <Point %.2f %.2f>\n", static_cast<double>(x) * 72.0 / dpi,
                (ury - static_cast<double>(y)) * 72.0 / dpi);
}

int write_mif(FILE* file, const char*, int llx, int lly, int urx, int ury, const WriterOptions* options,
              SplineSet set, TraceMessageFn message, void* client_data) {
  const uint32_t resolution = options != nullptr ? options->dpi : 72;
  if (resolution == 0) return writer_fail(mif_prefix, "the resolution is 0 dots per inch", message, client_data);
  const double dpi = resolution;
  MifCatalogue catalogue{nullptr, 0, 0};
  for (uint32_t i = 0; i < set.count; ++i) {
    if (set.data[i].count == 0) continue;
    if (mif_catalogue_find(&catalogue, path_fill_colour(set, set.data[i]), true) < 0) {
      std::free(catalogue.data);
      return writer_fail(mif_prefix, "out of memory", message, client_data);
    }
  }
  WriterStream out = writer_stream_init(file);
  writer_printf(&out, "<MIFFile 4.00> #%s\n<Units Upt>\n<ColorCatalog\n", library_version_text(1));
  for (uint32_t i = 0; i < catalogue.count; ++i) {
    const Rgb& colour = catalogue.data[i].colour;
    int c = 255 - colour.red, m = 255 - colour.green, y = 255 - colour.blue;
    int k = c < m ? c : m;
    if (y < k) k = y;
    c -= k;
    m -= k;
    y -= k;
    writer_printf(&out, " <Color <ColorTag %s><ColorCyan %d><ColorMagenta %d><ColorYellow %d><ColorBlack %d>>\n",
                  catalogue.data[i].tag, mif_percent(c), mif_percent(m), mif_percent(y), mif_percent(k));
  }
  writer_puts(&out, ">\n<Frame\n <Pen 15>\n <Fill 15>\n <PenWidth  0.2 pt>\n <Separation 0>\n");
  writer_printf(&out, " <BRect  0.0 pt 0.0 pt %.1f pt %.1f pt>\n", (urx - llx) * 72.0 / dpi, (ury - lly) * 72.0 / dpi);
  for (uint32_t i = 0; i < set.count && !out.failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    const int64_t entry = mif_catalogue_find(&catalogue, path_fill_colour(set, path), false);
    writer_printf(&out, " %s\n", path_is_stroked(set, path) ? "<PolyLine <Fill 15><Pen 0>" : "<Polygon <Fill 0><Pen 15>");
    writer_printf(&out, "  <ObColor `%s'>\n", catalogue.data[entry].tag);
    mif_write_point(&out, path.data[0].start.x, path.data[0].start.y, ury, dpi);
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        mif_write_point(&out, s.end.x, s.end.y, ury, dpi);
        continue;
      }
      // Seven points on the curve, the last at its end, which the next segment does not repeat.
      const float step = 1.0f / 7.0f;
      for (int n = 1; n <= 7; ++n) {
        const float t = n == 7 ? 1.0f : static_cast<float>(n) * step;
        mif_write_point(&out, bezier_point(t, s.start.x, s.control1.x, s.control2.x, s.end.x),
                        bezier_point(t, s.start.y, s.control1.y, s.control2.y, s.end.y), ury, dpi);
      }
    }
    writer_puts(&out, "  <Smoothed No>\n >\n");
  }
  writer_puts(&out, ">\n");
  std::free(catalogue.data);
  return writer_stream_finish(&out, mif_prefix, message, client_data);
}

static void er_write_header(WriterStream* out, int width, int height) {
  char* date = creation_date_text();
  writer_printf(out, "#Elastic Reality Shape File\n\n#Date: %s\n\n", date != nullptr ? date : "");
  std::free(date);
  writer_printf(out, "ImageSize = {\n\tWidth = %d\n\tHeight = %d\n}\n\n", width, height);
}

static void er_close_block(WriterStream* out) { writer_puts(out, "\t\t}\n\n\t}\n\n"); }

// The incoming handle, the point and the outgoing handle of each point line.
struct ErPoint {
  Vector3f in, at, out;
};

static ErPoint er_point(const SplinePath& path, uint32_t j, bool closed) {
  const SplineSegment& s = path.data[j];
  ErPoint p{s.start, s.start, s.degree == 3 ? s.control1 : s.start};
  const SplineSegment* previous = nullptr;
  if (j > 0) {
    previous = &path.data[j - 1];
  } else if (closed && path.count > 1) {
    previous = &path.data[path.count - 1];
  }
  if (previous != nullptr && previous->degree == 3) p.in = previous->control2;
  return p;
}

static ErPoint er_end_point(const SplinePath& path) {
  const SplineSegment& last = path.data[path.count - 1];
  return ErPoint{last.control2, last.end, last.end};
}

static void er_write_shape(WriterStream* out, SplineSet set, const SplinePath& path, uint32_t number,
                           double w, double h) {
  const uint32_t n = path.count;
  const bool closed = path.open == 0;
  const bool extra = !closed || n == 1;  // a line for the path's end
  const uint32_t b = extra ? n + 1 : n;
  writer_printf(out,
                "Shape = {\n\t#Shape Number %u\n\tGroup = Default\n\tType = Source\n\tRoll = A\n\tOpaque = True\n"
                "\tLocked = False\n\tWarp = True\n\tCookieCut = True\n\tColorCorrect = True\n\tPrecision = 10\n"
                "\tClosed = %s\n\tTween = Linear\n\tBPoints = %u\n\tCPoints = %d\n\tFormKey = {\n"
                "\t\tFrame = 1\n\t\tPointList = {\n",
                number, closed ? "True" : "False", b, 4);
  auto form_line = [&](const ErPoint& p) {
    writer_printf(out, "\t\t\t(%f, %f), (%f, %f), (%f, %f),\n", p.in.x / w, p.in.y / h, p.at.x / w, p.at.y / h,
                  p.out.x / w, p.out.y / h);
  };
  for (uint32_t j = 0; j < n; ++j) form_line(er_point(path, j, closed));
  if (extra) form_line(er_end_point(path));
  er_close_block(out);
  if (set.centerline != 0 && set.keep_stroke_width != 0) {
    const float f = 1.0f / set.stroke_width_factor;
    writer_puts(out, "\tWeightKey = {\n\t\tFrame = 1\n\t\tPointList = {\n");
    auto weight_line = [&](const ErPoint& p) {
      writer_printf(out, "\t\t\t%g, %g, %g,\n", static_cast<double>(f * p.in.z), static_cast<double>(f * p.at.z),
                    static_cast<double>(f * p.out.z));
    };
    for (uint32_t j = 0; j < n; ++j) weight_line(er_point(path, j, closed));
    if (extra) weight_line(er_end_point(path));
    er_close_block(out);
  }
  writer_puts(out, "\tCorrKey = {\n\t\tFrame = 1\n\t\tPointList = {\n\t\t\t0");
  for (int k = 1; k <= 3; ++k) {
    writer_printf(out, ", %g", closed ? k * (static_cast<double>(b) - 2) / 4 : k * (static_cast<double>(b) - 1) / 3);
  }
  writer_puts(out, "\n");
  er_close_block(out);
  writer_puts(out, "}\n\n");
}

int write_er(FILE* file, const char*, int llx, int lly, int urx, int ury, const WriterOptions*, SplineSet set,
             TraceMessageFn message, void* client_data) {
  const int w = urx - llx, h = ury - lly;
  if (w == 0 || h == 0) return writer_fail(er_prefix, "the box has no width or no height", message, client_data);
  WriterStream out = writer_stream_init(file);
  er_write_header(&out, w, h);
  uint32_t number = 0;
  for (uint32_t i = 0; i < set.count && !out.failed; ++i) {
    if (set.data[i].count == 0) continue;  // nothing to draw, and no first segment to start from
    er_write_shape(&out, set, set.data[i], ++number, w, h);
  }
  return writer_stream_finish(&out, er_prefix, message, client_data);
}
