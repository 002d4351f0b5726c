// Windows Enhanced Metafile: a pen and a brush per distinct colour, one GDI path per colour run,
// filled without an outline for outlines, stroked with a one-pixel pen for centerlines. The file is
// produced twice, once to count its bytes and records for the header, then to the stream.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "trace/util.h"
#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char emf_prefix[] = "Output-EMF";

enum : uint32_t { EMF_NULL_PEN = 0x80000008u, EMF_MOST_COLOURS = 32767 };

static void emf_u32(WriterStream* out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) writer_byte(out, static_cast<uint8_t>(v >> shift));
}
static void emf_i32(WriterStream* out, int32_t v) { emf_u32(out, static_cast<uint32_t>(v)); }
static void emf_u16(WriterStream* out, unsigned v) {
  writer_byte(out, static_cast<uint8_t>(v));
  writer_byte(out, static_cast<uint8_t>(v >> 8));
}

struct EmfColours {
  uint32_t* data;  // 0x00BBGGRR, the colour used first standing last
  uint32_t count;
  uint32_t capacity;
};

struct EmfState {
  int ury;
  EmfColours colours;
  uint32_t records;
};

static uint32_t emf_colour(const SplinePath& path) {
  return path.color.red + (static_cast<uint32_t>(path.color.green) << 8) + (static_cast<uint32_t>(path.color.blue) << 16);
}

static int64_t emf_colour_index(const EmfColours& colours, uint32_t colour) {
  for (uint32_t i = 0; i < colours.count; ++i)
    if (colours.data[i] == colour) return i;
  return -1;
}

// Coordinates truncated toward zero, y counted down from the top of the box, in 32 bits.
static int32_t emf_coordinate(double v) {
  const double t = std::trunc(v);
  if (!(t > -2147483647.0)) return -2147483647;
  if (!(t < 2147483647.0)) return 2147483647;
  return static_cast<int32_t>(t);
}

static void emf_point(WriterStream* out, const EmfState& s, Vector3f p) {
  emf_i32(out, emf_coordinate(static_cast<double>(p.x)));
  emf_i32(out, emf_coordinate(s.ury - std::trunc(static_cast<double>(p.y))));
}

static void emf_record(WriterStream* out, EmfState* s, uint32_t type, uint32_t size) {
  emf_u32(out, type);
  emf_u32(out, size);
  ++s->records;
}

static void emf_empty_bounds(WriterStream* out) {
  for (int32_t v : {0, 0, -1, -1}) emf_i32(out, v);
}

static void emf_end_run(WriterStream* out, EmfState* s, bool centerline) {
  emf_record(out, s, 60, 8);  // end path
  emf_record(out, s, centerline ? 64 : 62, 24);  // stroke or fill path
  emf_empty_bounds(out);
}

// Every record after the header.
static void emf_write_records(WriterStream* out, EmfState* s, SplineSet set) {
  for (uint32_t i = 0; i < s->colours.count; ++i) {
    emf_record(out, s, 38, 28);  // create pen
    emf_u32(out, 2 * i + 1);
    emf_u32(out, 0);
    emf_i32(out, 0);
    emf_i32(out, 0);
    emf_u32(out, s->colours.data[i]);
    emf_record(out, s, 39, 24);  // create brush
    emf_u32(out, 2 * i + 2);
    emf_u32(out, 0);
    emf_u32(out, s->colours.data[i]);
    emf_u32(out, 0);
  }
  emf_record(out, s, 19, 12);  // set fill mode: alternate
  emf_u32(out, 1);
  const bool centerline = set.centerline != 0;
  const SplinePath* previous = nullptr;
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    if (previous == nullptr || path_colour_differs(previous, &path)) {
      if (previous != nullptr) emf_end_run(out, s, centerline);
      const uint32_t index = static_cast<uint32_t>(emf_colour_index(s->colours, emf_colour(path)));
      emf_record(out, s, 59, 8);  // begin path
      emf_record(out, s, 37, 12);  // select the pen
      emf_u32(out, centerline ? 2 * index + 1 : EMF_NULL_PEN);
      emf_record(out, s, 37, 12);  // select the brush
      emf_u32(out, 2 * index + 2);
    }
    emf_record(out, s, 27, 16);  // move to
    emf_point(out, *s, path.data[0].start);
    for (uint32_t j = 0; j < path.count;) {
      if (path.data[j].degree == 1) {
        emf_record(out, s, 54, 16);  // line to
        emf_point(out, *s, path.data[j].end);
        ++j;
        continue;
      }
      // A run of curves: one Bezier record of 32-bit points, which hold any coordinate.
      uint32_t k = j;
      while (k < path.count && path.data[k].degree != 1) ++k;
      const uint32_t points = 3 * (k - j);
      emf_record(out, s, 5, 28 + 8 * points);  // poly-Bezier to
      emf_empty_bounds(out);
      emf_u32(out, points);
      for (; j < k; ++j) {
        emf_point(out, *s, path.data[j].control1);
        emf_point(out, *s, path.data[j].control2);
        emf_point(out, *s, path.data[j].end);
      }
    }
    previous = &path;
  }
  if (previous != nullptr) emf_end_run(out, s, centerline);
  emf_record(out, s, 14, 20);  // end of file
  emf_u32(out, 0);
  emf_u32(out, 16);
  emf_u32(out, 20);
}

int write_emf(FILE* file, const char* name, int, int, int urx, int ury, const WriterOptions*, SplineSet set,
              TraceMessageFn message, void* client_data) {
  if (file == stdout) {
    std::fputs("This driver couldn't write to stdout!\n", stderr);
    return -1;
  }
  EmfState s{ury, {nullptr, 0, 0}, 0};
  // Colours in the reverse order of first use: each new one goes in front.
  for (uint32_t i = 0; i < set.count; ++i) {
    if (set.data[i].count == 0) continue;
    const uint32_t colour = emf_colour(set.data[i]);
    if (emf_colour_index(s.colours, colour) >= 0) continue;
    if (s.colours.count == EMF_MOST_COLOURS ||
        !grow_array(&s.colours.data, &s.colours.capacity, s.colours.count, static_cast<size_t>(s.colours.count) + 1, 16)) {
      std::free(s.colours.data);
      return writer_fail(emf_prefix, s.colours.count == EMF_MOST_COLOURS ? "more colours than a metafile has handles for"
                                                                          : "out of memory",
                         message, client_data);
    }
    std::memmove(s.colours.data + 1, s.colours.data, s.colours.count * sizeof(uint32_t));
    s.colours.data[0] = colour;
    ++s.colours.count;
  }
  char* title = writer_clean_title(name != nullptr ? name : "");
  if (title == nullptr) {
    std::free(s.colours.data);
    return writer_fail(emf_prefix, "out of memory", message, client_data);
  }
  const char* version = library_version_text(1);
  const uint64_t length = std::strlen(version) + std::strlen(title) + 3;
  const uint64_t header = 100 + 2 * length + ((2 * length) % 4 != 0 ? 2 : 0);

  WriterStream counter = writer_stream_init(nullptr);
  emf_write_records(&counter, &s, set);
  const uint64_t total = header + counter.bytes;
  if (total > UINT32_MAX) {
    std::free(title);
    std::free(s.colours.data);
    return writer_fail(emf_prefix, "the drawing is too large for a metafile (4 GB)", message, client_data);
  }
  const uint32_t records = s.records + 1;

  WriterStream out = writer_stream_init(file);
  emf_u32(&out, 1);
  emf_u32(&out, static_cast<uint32_t>(header));
  for (int32_t v : {0, 0, urx, ury}) emf_i32(&out, v);
  emf_i32(&out, 0);
  emf_i32(&out, 0);
  // The frame in 1/100 mm at the reference device's 0.25 mm a pixel (320 mm over 1280 pixels),
  // the same scale both ways, so that readers keep the picture's aspect.
  emf_u32(&out, static_cast<uint32_t>(urx) * 32000u / 1280u);
  emf_u32(&out, static_cast<uint32_t>(ury) * 32000u / 1280u);
  emf_u32(&out, 0x464D4520u);
  emf_u32(&out, 0x10000u);
  emf_u32(&out, static_cast<uint32_t>(total));
  emf_u32(&out, records);
  emf_u16(&out, 2 * s.colours.count + 1);
  emf_u16(&out, 0);
  emf_u32(&out, static_cast<uint32_t>(length));
  emf_u32(&out, 100);
  emf_u32(&out, 0);
  // The reference device: 1280 by 1024 pixels on 320 by 256 mm, square pixels as in the frame.
  for (int32_t v : {1280, 1024, 320, 256}) emf_i32(&out, v);
  for (int i = 0; i < 3; ++i) emf_u32(&out, 0);
  for (const char* c = version; *c != '\0'; ++c) emf_u16(&out, static_cast<unsigned>(*c) & 0x7F);
  emf_u16(&out, 0);
  for (const char* c = title; *c != '\0'; ++c) emf_u16(&out, static_cast<unsigned>(*c) & 0x7F);
  emf_u16(&out, 0);
  emf_u16(&out, 0);
  if ((2 * length) % 4 != 0) emf_u16(&out, 0);
  std::free(title);
  s.records = 0;
  emf_write_records(&out, &s, set);
  std::free(s.colours.data);
  return writer_stream_finish(&out, emf_prefix, message, client_data);
}
