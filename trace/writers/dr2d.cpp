// IFF DR2D, the structured-drawing form: a drawing header, page preferences, one layer, one dash
// pattern, a colour map, and per path a bounding box, attributes and an open or closed polygon whose
// curves carry the spline indicator. Coordinates in inches, scaled to fit an A4 page.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "trace/util.h"
#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char dr2d_prefix[] = "Output-DR2D";

// A polygon chunk counts its entries in 16 bits.
enum : uint32_t { DR2D_MOST_ENTRIES = 65535 };

static void dr2d_u16(WriterStream* out, unsigned v) {
  writer_byte(out, static_cast<uint8_t>(v >> 8));
  writer_byte(out, static_cast<uint8_t>(v));
}

static void dr2d_u32(WriterStream* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) writer_byte(out, static_cast<uint8_t>(v >> shift));
}

// The value, in 1/1024 inch, truncated to a whole number of 1/1024 and to 24 significant bits, as
// a big-endian IEEE single: the float then equals the truncated value / 1024 exactly.
static void dr2d_number_encoding(WriterStream* out, double scaled) {
  double a = std::trunc(scaled);
  if (a == 0 || !std::isfinite(a)) {
    dr2d_u32(out, 0);
    return;
  }
  double magnitude = std::fabs(a);
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  if (exponent > 24) magnitude = std::ldexp(std::trunc(std::ldexp(magnitude, 24 - exponent)), exponent - 24);
  const float value = static_cast<float>((a < 0 ? -magnitude : magnitude) / 1024.0);
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  dr2d_u32(out, bits);
}

struct Dr2dColours {
  Rgb* data;
  uint32_t count;
  uint32_t capacity;
};

static int64_t dr2d_colour_index(const Dr2dColours& colours, Rgb c) {
  for (uint32_t i = 0; i < colours.count; ++i)
    if (colours.data[i].red == c.red && colours.data[i].green == c.green && colours.data[i].blue == c.blue) return i;
  return -1;
}

// Entries of a path's polygon: the start when the path begins with a line, one per line, five
// (the indicator and four points) per curve.
static uint64_t dr2d_entries(const SplinePath& path) {
  uint64_t m = path.data[0].degree == 1 ? 1 : 0;
  for (uint32_t j = 0; j < path.count; ++j) m += path.data[j].degree == 1 ? 1 : 5;
  return m;
}

struct Dr2dFile {
  SplineSet set;
  int llx, lly, urx, ury;
  double h;             // box height, for flipping y
  double scale;         // 1/1024 inch per set unit
  double edge;          // edge thickness in 1/1024 inch
  bool portrait;
  Dr2dColours colours;
};

static void dr2d_chunk_head(WriterStream* out, const char* id, uint32_t length) {
  writer_bytes(out, id, 4);
  dr2d_u32(out, length);
}

static void dr2d_point(WriterStream* out, const Dr2dFile& f, Vector3f p) {
  dr2d_number_encoding(out, static_cast<double>(p.x) * f.scale);
  dr2d_number_encoding(out, (f.h - static_cast<double>(p.y)) * f.scale);
}

static void dr2d_path_chunks(WriterStream* out, const Dr2dFile& f, const SplinePath& path) {
  double min_x = path.data[0].start.x, max_x = min_x;
  double min_y = f.h - path.data[0].start.y, max_y = min_y;
  for (uint32_t j = 0; j < path.count; ++j) {
    const double x = path.data[j].end.x, y = f.h - path.data[j].end.y;
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
  }
  dr2d_chunk_head(out, "BBOX", 16);
  for (double v : {min_x, min_y, max_x, max_y}) dr2d_number_encoding(out, v * f.scale);

  const bool stroked = path_is_stroked(f.set, path);
  const unsigned index = static_cast<unsigned>(dr2d_colour_index(f.colours, path_fill_colour(f.set, path)));
  dr2d_chunk_head(out, "ATTR", 14);
  for (unsigned byte : {stroked ? 0u : 1u, 3u, 1u, 0u}) writer_byte(out, static_cast<uint8_t>(byte));
  dr2d_u16(out, index);
  dr2d_u16(out, index);
  dr2d_u16(out, 0);
  dr2d_number_encoding(out, f.edge);

  const uint32_t m = static_cast<uint32_t>(dr2d_entries(path));
  dr2d_chunk_head(out, stroked ? "OPLY" : "CPLY", 2 + 8 * m);
  dr2d_u16(out, m);
  if (path.data[0].degree == 1) dr2d_point(out, f, path.data[0].start);
  for (uint32_t j = 0; j < path.count; ++j) {
    const SplineSegment& s = path.data[j];
    if (s.degree == 1) {
      dr2d_point(out, f, s.end);
      continue;
    }
    dr2d_u32(out, 0xFFFFFFFFu);
    dr2d_u32(out, 1);
    for (const Vector3f& p : {s.start, s.control1, s.control2, s.end}) dr2d_point(out, f, p);
  }
}

// Every chunk after the FORM header; written once into a counting stream for the FORM size.
static void dr2d_write_chunks(WriterStream* out, const Dr2dFile& f) {
  dr2d_chunk_head(out, "DRHD", 16);
  for (int v : {f.llx, f.lly, f.urx, f.ury}) dr2d_number_encoding(out, v * f.scale);

  const char* texts[4] = {"Units=Inch", f.portrait ? "Portrait=True" : "Portrait=False", "PageType=A4", nullptr};
  texts[3] = "GridSize=1.000000";  // a grid of 1.0 with six decimals
  uint32_t length = 0;
  for (const char* t : texts) length += static_cast<uint32_t>(std::strlen(t)) + 1;
  dr2d_chunk_head(out, "PPRF", length);
  for (const char* t : texts) writer_bytes(out, t, std::strlen(t) + 1);
  if (length % 2 != 0) writer_byte(out, 0);

  dr2d_chunk_head(out, "LAYR", 20);
  dr2d_u16(out, 0);
  char layer[16] = "Default layer";
  writer_bytes(out, layer, sizeof layer);
  writer_byte(out, 3);
  writer_byte(out, 0);

  dr2d_chunk_head(out, "DASH", 4);
  dr2d_u16(out, 1);
  dr2d_u16(out, 0);

  dr2d_chunk_head(out, "CMAP", 3 * f.colours.count);
  for (uint32_t i = 0; i < f.colours.count; ++i) {
    writer_byte(out, f.colours.data[i].red);
    writer_byte(out, f.colours.data[i].green);
    writer_byte(out, f.colours.data[i].blue);
  }
  if (f.colours.count % 2 != 0) writer_byte(out, 0);

  for (uint32_t i = 0; i < f.set.count && !out->failed; ++i) {
    if (f.set.data[i].count == 0) continue;  // nothing to draw, and no first segment to start from
    dr2d_path_chunks(out, f, f.set.data[i]);
  }
}

int write_dr2d(FILE* file, const char*, int llx, int lly, int urx, int ury, const WriterOptions* options,
               SplineSet set, TraceMessageFn message, void* client_data) {
  const uint32_t dpi = options != nullptr ? options->dpi : 72;
  if (dpi == 0) return writer_fail(dr2d_prefix, "the resolution is 0 dots per inch", message, client_data);
  const int w = urx - llx, h = ury - lly;
  if (w <= 0 || h <= 0) return writer_fail(dr2d_prefix, "the box has no width or no height", message, client_data);
  Dr2dFile f{set, llx, lly, urx, ury, static_cast<double>(h), 0, 1024.0 / dpi, w < h, {nullptr, 0, 0}};
  // The picture fits the A4 page the preferences declare, upright for portrait (8.2681 by 11.693
  // inches) and turned for landscape: the scale is the smaller of the page's width over the box
  // width and its height over the box height.
  const double page_width = f.portrait ? 8.2681 : 11.693, page_height = f.portrait ? 11.693 : 8.2681;
  const double inches = std::min(page_width / w, page_height / h);
  f.scale = static_cast<double>(static_cast<float>(inches * 1024.0));
  for (uint32_t i = 0; i < set.count; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;
    if (dr2d_entries(path) > DR2D_MOST_ENTRIES) {
      std::free(f.colours.data);
      return writer_fail(dr2d_prefix, "a path has more points than a polygon chunk holds (65535)", message, client_data);
    }
    const Rgb colour = path_fill_colour(set, path);
    if (dr2d_colour_index(f.colours, colour) >= 0) continue;
    if (f.colours.count == 65536 ||
        !grow_array(&f.colours.data, &f.colours.capacity, f.colours.count, static_cast<size_t>(f.colours.count) + 1, 16)) {
      std::free(f.colours.data);
      return writer_fail(dr2d_prefix, f.colours.count == 65536 ? "more colours than a colour map holds (65536)"
                                                              : "Insufficient memory to allocate CMAP chunk",
                         message, client_data);
    }
    f.colours.data[f.colours.count++] = colour;
  }
  WriterStream counter = writer_stream_init(nullptr);
  dr2d_write_chunks(&counter, f);
  if (counter.bytes + 4 > UINT32_MAX) {
    std::free(f.colours.data);
    return writer_fail(dr2d_prefix, "the drawing is too large for an IFF file (4 GB)", message, client_data);
  }
  WriterStream out = writer_stream_init(file);
  writer_puts(&out, "FORM");
  dr2d_u32(&out, static_cast<uint32_t>(counter.bytes + 4));
  writer_puts(&out, "DR2D");
  dr2d_write_chunks(&out, f);
  std::free(f.colours.data);
  return writer_stream_finish(&out, dr2d_prefix, message, client_data);
}
