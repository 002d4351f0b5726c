#include "trace/writers/writer_stream.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

WriterStream writer_stream_init(FILE* file) { return WriterStream{file, 0, 0, false}; }

// The C locale, made once for the process; printf follows the calling thread's locale, so the
// writers switch to it around each formatted write and back.
static locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

static void note_failure(WriterStream* out) {
  if (out->failed) return;
  out->failed = true;
  out->error = errno != 0 ? errno : EIO;
}

void writer_printf(WriterStream* out, const char* format, ...) {
  if (out->failed) return;
  locale_t c = c_locale();
  locale_t saved = c != nullptr ? uselocale(c) : nullptr;
  va_list args;
  va_start(args, format);
  int written;
  if (out->file == nullptr) {
    written = std::vsnprintf(nullptr, 0, format, args);
  } else {
    errno = 0;
    written = std::vfprintf(out->file, format, args);
  }
  va_end(args);
  if (saved != nullptr) uselocale(saved);
  if (written < 0 || (out->file != nullptr && std::ferror(out->file))) {
    note_failure(out);
    return;
  }
  out->bytes += static_cast<uint64_t>(written);
}

void writer_bytes(WriterStream* out, const void* data, size_t size) {
  if (out->failed || size == 0) return;
  if (out->file != nullptr) {
    errno = 0;
    if (std::fwrite(data, 1, size, out->file) != size) {
      note_failure(out);
      return;
    }
  }
  out->bytes += size;
}

void writer_puts(WriterStream* out, const char* text) { writer_bytes(out, text, std::strlen(text)); }

void writer_byte(WriterStream* out, uint8_t value) { writer_bytes(out, &value, 1); }

int writer_fail(const char* prefix, const char* text, TraceMessageFn message, void* client_data) {
  TraceStatus status = trace_status_new(message, client_data);
  char line[256];
  std::snprintf(line, sizeof line, "%s: %s", prefix, text);
  trace_status_fatal(&status, line);
  return -1;
}

int writer_stream_finish(WriterStream* out, const char* prefix, TraceMessageFn message,
                         void* client_data) {
  if (out->file != nullptr && !out->failed) {
    errno = 0;
    if (std::fflush(out->file) != 0 || std::ferror(out->file)) note_failure(out);
  }
  if (!out->failed) return 0;
  char text[200];
  std::snprintf(text, sizeof text, "cannot write the file (%s)", std::strerror(out->error));
  return writer_fail(prefix, text, message, client_data);
}

double round_half_away(double value) { return std::round(value); }

void writer_sixth_number(WriterStream* out, float value) {
  float rounded = static_cast<float>(round_half_away(static_cast<double>(value * 6.0f))) / 6.0f;
  writer_plain_number(out, rounded);
}

void writer_plain_number(WriterStream* out, float value) {
  value += 0.0f;  // -0 prints as 0
  const double v = static_cast<double>(value);
  if (v == std::floor(v)) {
    writer_printf(out, "%.0f ", v);
  } else {
    writer_printf(out, "%.3f ", v);
  }
}

char* writer_clean_title(const char* name) {
  if (name == nullptr) return nullptr;
  size_t length = std::strlen(name);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    copy[i] = (c < 0x20 || c == 0x7F) ? ' ' : name[i];
  }
  copy[length] = '\0';
  return copy;
}

bool path_colour_differs(const SplinePath* a, const SplinePath* b) {
  return a->color.red != b->color.red || a->color.green != b->color.green ||
         a->color.blue != b->color.blue;
}

bool path_is_stroked(const SplineSet& set, const SplinePath& path) {
  return set.centerline != 0 || path.open != 0;
}

Rgb path_fill_colour(const SplineSet& set, const SplinePath& path) {
  if (path.clockwise != 0 && set.background != nullptr) return *set.background;
  return path.color;
}

// A point as two sixth-rounded numbers.
static void writer_pdf_point(WriterStream* out, Vector3f p) {
  writer_sixth_number(out, p.x);
  writer_sixth_number(out, p.y);
}

// Ends a colour run: its last path is closed ("h") before the run is painted when that path is
// closed, since a painting operator ends the path and leaves nothing to close after it.
static void writer_pdf_end_run(WriterStream* out, const SplinePath& last, const char* paint) {
  if (last.open == 0) writer_puts(out, "h\n");
  writer_printf(out, "%s\n", paint);
}

void writer_pdf_path_operators(WriterStream* out, SplineSet set) {
  const SplinePath* previous = nullptr;
  const char* paint = "f";  // of the open run, chosen by its first path
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    if (previous == nullptr || path_colour_differs(previous, &path)) {
      if (previous != nullptr) writer_pdf_end_run(out, *previous, paint);
      const bool stroked = path_is_stroked(set, path);
      paint = stroked ? "S" : "f";
      writer_printf(out, "%.3f %.3f %.3f %s\n", path.color.red / 255.0, path.color.green / 255.0,
                    path.color.blue / 255.0, stroked ? "RG" : "rg");
    }
    writer_pdf_point(out, path.data[0].start);
    writer_puts(out, "m\n");
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& s = path.data[j];
      if (s.degree == 1) {
        writer_pdf_point(out, s.end);
        writer_puts(out, "l\n");
      } else {
        writer_pdf_point(out, s.control1);
        writer_puts(out, " ");
        writer_pdf_point(out, s.control2);
        writer_puts(out, " ");
        writer_pdf_point(out, s.end);
        writer_puts(out, " c \n");
      }
    }
    previous = &path;
  }
  if (previous != nullptr) writer_pdf_end_run(out, *previous, paint);
}
