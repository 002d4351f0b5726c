// Computer Graphics Metafile in the binary encoding: one picture, one figure (outlines) or compound
// line (centerlines) per path, a POLYLINE per straight segment and a POLYBEZIER per cubic.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char cgm_prefix[] = "Output-CGM";

// Parameter lists hold at most 32767 bytes; a longer name is cut to fit.
enum : size_t { CGM_LONGEST_STRING = 32000 };

static bool cgm_write_word(WriterStream* out, unsigned value) {
  writer_byte(out, static_cast<uint8_t>((value >> 8) & 0xFF));
  writer_byte(out, static_cast<uint8_t>(value & 0xFF));
  return !out->failed;
}

static bool cgm_write_byte(WriterStream* out, unsigned value) {
  writer_byte(out, static_cast<uint8_t>(value & 0xFF));
  return !out->failed;
}

// A header word: class, id and a parameter length, the long form from 31 bytes on.
static void cgm_write_header(WriterStream* out, unsigned element_class, unsigned id, size_t length) {
  const unsigned head = (element_class << 12) | (id << 5);
  if (length < 31) {
    cgm_write_word(out, head | static_cast<unsigned>(length));
  } else {
    cgm_write_word(out, head | 31);
    cgm_write_word(out, static_cast<unsigned>(length));
  }
}

// One element whose parameter is a string: a length byte (or 255 and a length word from 255
// characters on), the characters, and a pad byte to an even length.
static bool cgm_write_string_element(WriterStream* out, unsigned element_class, unsigned id, const char* text) {
  size_t length = std::strlen(text);
  if (length > CGM_LONGEST_STRING) length = CGM_LONGEST_STRING;
  const size_t parameters = (length < 255 ? 1 : 3) + length;
  cgm_write_header(out, element_class, id, parameters);
  if (length < 255) {
    cgm_write_byte(out, static_cast<unsigned>(length));
  } else {
    cgm_write_byte(out, 255);
    cgm_write_word(out, static_cast<unsigned>(length));
  }
  writer_bytes(out, text, length);
  if (parameters % 2 != 0) cgm_write_byte(out, 0);
  return !out->failed;
}

static bool cgm_write_begin_metafile(WriterStream* out, const char* text) { return cgm_write_string_element(out, 0, 1, text); }
static bool cgm_write_begin_picture(WriterStream* out, const char* text) { return cgm_write_string_element(out, 0, 3, text); }
static bool cgm_write_description(WriterStream* out, const char* text) { return cgm_write_string_element(out, 1, 2, text); }

// Device coordinates: x truncated, y counted down from the top of the box. They are 16-bit
// fields; a picture whose coordinates pass 32767 is scaled down as a whole to fit.
struct CgmCoordinates {
  int ury;
  double scale;
};

static double cgm_raw_x(float x) { return std::trunc(static_cast<double>(x)); }
static double cgm_raw_y(const CgmCoordinates& c, float y) { return c.ury - std::trunc(static_cast<double>(y)); }

static void cgm_write_value(WriterStream* out, const CgmCoordinates& c, double raw) {
  const long value = static_cast<long>(std::trunc(raw * c.scale));
  cgm_write_word(out, static_cast<unsigned>(value) & 0xFFFF);
}

static void cgm_write_point(WriterStream* out, const CgmCoordinates& c, Vector3f p) {
  cgm_write_value(out, c, cgm_raw_x(p.x));
  cgm_write_value(out, c, cgm_raw_y(c, p.y));
}

static double cgm_largest(double m, double v) {
  v = std::fabs(v);
  return v > m ? v : m;
}

static CgmCoordinates cgm_coordinates(SplineSet set, int llx, int lly, int urx, int ury) {
  CgmCoordinates c{ury, 1.0};
  double m = 0;
  for (int v : {llx, lly, urx, ury}) m = cgm_largest(m, v);
  for (uint32_t i = 0; i < set.count; ++i)
    for (uint32_t j = 0; j < set.data[i].count; ++j) {
      const SplineSegment& s = set.data[i].data[j];
      for (const Vector3f& p : {s.start, s.control1, s.control2, s.end}) {
        m = cgm_largest(m, cgm_raw_x(p.x));
        m = cgm_largest(m, cgm_raw_y(c, p.y));
      }
    }
  if (m > 32767) c.scale = 32767.0 / m;
  return c;
}

int write_cgm(FILE* file, const char* name, int llx, int lly, int urx, int ury, const WriterOptions*,
              SplineSet set, TraceMessageFn message, void* client_data) {
  char* title = writer_clean_title(name != nullptr ? name : "");
  const char* version = library_version_text(1);
  char* description = static_cast<char*>(std::malloc(std::strlen("created by ") + std::strlen(version) + 1));
  if (title == nullptr || description == nullptr) {
    std::free(title);
    std::free(description);
    return writer_fail(cgm_prefix, "out of memory", message, client_data);
  }
  std::strcpy(description, "created by ");
  std::strcat(description, version);
  const CgmCoordinates coordinates = cgm_coordinates(set, llx, lly, urx, ury);

  WriterStream out = writer_stream_init(file);
  cgm_write_begin_metafile(&out, title);
  cgm_write_word(&out, 0x1022);
  cgm_write_word(&out, 2);
  cgm_write_description(&out, description);
  std::free(description);
  std::free(title);
  for (unsigned word : {0x1166u, 1u, 0xFFFFu, 1u}) cgm_write_word(&out, word);
  cgm_write_begin_picture(&out, "pic1");
  cgm_write_word(&out, 0x2042);
  cgm_write_word(&out, 1);
  cgm_write_word(&out, 0x20C8);
  cgm_write_value(&out, coordinates, llx);
  cgm_write_value(&out, coordinates, ury);
  cgm_write_value(&out, coordinates, urx);
  cgm_write_value(&out, coordinates, lly);
  // The standard's default background is black, on which black outlines vanish: the picture's
  // background is the set's background colour, white when it has none.
  const Rgb paper = set.background != nullptr ? *set.background : Rgb{255, 255, 255};
  cgm_write_word(&out, 0x20E3);
  for (unsigned byte : {unsigned(paper.red), unsigned(paper.green), unsigned(paper.blue), 0u}) cgm_write_byte(&out, byte);
  // Lines one unit wide, given in device units: readers take the default width for a hairline
  // and some draw nothing at all for it.
  cgm_write_word(&out, 0x2062);
  cgm_write_word(&out, 0);
  cgm_write_word(&out, 0x0080);
  cgm_write_word(&out, 0x5062);
  cgm_write_value(&out, coordinates, 1);

  const bool centerline = set.centerline != 0;
  bool any = false;
  for (uint32_t i = 0; i < set.count && !out.failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw: no figure opened for it
    if (any) cgm_write_word(&out, centerline ? 0x0200 : 0x0120);
    any = true;
    const Rgb colour = path_fill_colour(set, path);
    cgm_write_word(&out, centerline ? 0x5083 : 0x52E3);
    for (unsigned byte : {unsigned(colour.red), unsigned(colour.green), unsigned(colour.blue), 0u}) cgm_write_byte(&out, byte);
    cgm_write_word(&out, centerline ? 0x53C2 : 0x52C2);
    cgm_write_word(&out, 1);
    cgm_write_word(&out, centerline ? 0x01E0 : 0x0100);
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        cgm_write_word(&out, 0x4028);
        cgm_write_point(&out, coordinates, s.start);
        cgm_write_point(&out, coordinates, s.end);
      } else {
        cgm_write_word(&out, 0x4352);
        cgm_write_word(&out, 2);
        for (const Vector3f& p : {s.start, s.control1, s.control2, s.end}) cgm_write_point(&out, coordinates, p);
      }
    }
  }
  if (any) cgm_write_word(&out, centerline ? 0x0200 : 0x0120);
  cgm_write_word(&out, 0x00A0);
  cgm_write_word(&out, 0x0040);
  return writer_stream_finish(&out, cgm_prefix, message, client_data);
}
