// The PNM (P1 to P6) and TGA (colour-mapped, true-colour and grey, plain or run-length coded)
// entries of the input table. Both formats are public. Every size read from a header is checked
// before it is used: widths and heights must fit the bitmap's 16 bits, and no pixel array is
// allocated that the rest of the file could not fill.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trace/bitmap.h"
#include "trace/util.h"

namespace {

// Bytes of the open file from its current position to its end; -1 when the file has no known
// size (not a regular file).
long long bytes_left(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const long position = std::ftell(file);
  if (position < 0) return -1;
  return info.st_size > position ? static_cast<long long>(info.st_size) - position : 0;
}

// ---- PNM ---------------------------------------------------------------------------------------

using PnmLoader = void (*)(struct PnmStream* stream, const struct PnmInfo* info, uint8_t* pixels,
                           TraceStatus* status);

struct PnmType {
  char digit;       // 0 ends the table
  uint32_t planes;  // 0: a bit image (one plane of black and white)
  int ascii;
  int maxval;
  PnmLoader loader;
};

struct PnmInfo {
  uint32_t width;
  uint32_t height;
  int maxval;
  uint32_t planes;
  int ascii;
  PnmLoader loader;
};

// The character source: `current` is the next character not yet taken (EOF at the end). Reads
// go through a block buffer, so raw pixel bytes continue exactly where the header stopped.
struct PnmStream {
  FILE* file;
  int current;
  bool at_end;
  uint8_t buffer[4096];
  size_t filled;
  size_t position;
};

// The largest number a PNM token may give; larger ones stay at this value, which every check
// then refuses.
constexpr uint32_t kPnmNumberCap = 1u << 30;

void pnm_stream_advance(PnmStream* stream) {
  if (stream->position == stream->filled) {
    stream->filled = std::fread(stream->buffer, 1, sizeof stream->buffer, stream->file);
    stream->position = 0;
    if (stream->filled == 0) {
      stream->at_end = true;
      stream->current = EOF;
      return;
    }
  }
  stream->current = stream->buffer[stream->position++];
}

PnmStream* pnm_stream_new(FILE* file) {
  PnmStream* stream = static_cast<PnmStream*>(std::calloc(1, sizeof(PnmStream)));
  if (stream == nullptr) return nullptr;
  stream->file = file;
  pnm_stream_advance(stream);
  return stream;
}

void pnm_stream_free(PnmStream* stream) { std::free(stream); }

// Bytes left to read after the current character, when the file's size is known; else -1.
long long pnm_bytes_after_current(PnmStream* stream) {
  const long long in_file = bytes_left(stream->file);
  if (in_file < 0) return -1;
  return in_file + static_cast<long long>(stream->filled - stream->position);
}

// Up to n raw bytes after the current character; returns how many were read.
size_t pnm_stream_read(PnmStream* stream, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (stream->position == stream->filled) {
      const size_t got = std::fread(out + done, 1, n - done, stream->file);
      done += got;
      if (got == 0) break;
      continue;
    }
    size_t take = stream->filled - stream->position;
    if (take > n - done) take = n - done;
    std::memcpy(out + done, stream->buffer + stream->position, take);
    stream->position += take;
    done += take;
  }
  return done;
}

bool pnm_is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments ('#' to the end of the line).
void pnm_skip_space(PnmStream* stream) {
  while (stream->current != EOF) {
    if (stream->current == '#') {
      while (stream->current != EOF && stream->current != '\n' && stream->current != '\r') pnm_stream_advance(stream);
    } else if (pnm_is_space(stream->current)) {
      pnm_stream_advance(stream);
    } else {
      return;
    }
  }
}

// Reads one token of at most length - 1 characters (the rest of a longer token is the next one).
// A token that ends at the end of the file counts. False when the file ends before a token.
bool pnm_read_token(PnmStream* stream, char* text, size_t length) {
  pnm_skip_space(stream);
  size_t n = 0;
  while (n + 1 < length && stream->current != EOF && stream->current != '#' && !pnm_is_space(stream->current)) {
    text[n++] = static_cast<char>(stream->current);
    pnm_stream_advance(stream);
  }
  text[n] = '\0';
  return n > 0;
}

// Reads one character after white space and comments. False at the end of the file.
bool pnm_read_char(PnmStream* stream, char* text) {
  pnm_skip_space(stream);
  if (stream->current == EOF) return false;
  text[0] = static_cast<char>(stream->current);
  text[1] = '\0';
  pnm_stream_advance(stream);
  return true;
}

// The decimal number a token begins with, 0 when it does not begin with a digit; capped.
uint32_t pnm_number(const char* text) {
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint32_t>(*text - '0');
    if (value >= kPnmNumberCap) return kPnmNumberCap;
  }
  return value;
}

// A sample scaled from 0 .. maxval to 0 .. 255, cut towards zero.
inline uint8_t pnm_scale(uint32_t sample, int maxval) {
  if (maxval == 255) return static_cast<uint8_t>(sample);
  return static_cast<uint8_t>(uint64_t{sample} * 255 / static_cast<uint32_t>(maxval));
}

void pnm_load_ascii(PnmStream* stream, const PnmInfo* info, uint8_t* pixels, TraceStatus* status) {
  const uint32_t planes = info->planes == 0 ? 1 : info->planes;
  const size_t samples = static_cast<size_t>(info->width) * info->height * planes;
  char token[512];
  for (size_t i = 0; i < samples; ++i) {
    if (info->planes == 0) {
      if (!pnm_read_char(stream, token)) {
        trace_status_fatal(status, "pnm filter: premature end of file");
        return;
      }
      pixels[i] = token[0] == '0' ? 255 : 0;
      continue;
    }
    if (!pnm_read_token(stream, token, sizeof token)) {
      trace_status_fatal(status, "pnm filter: premature end of file");
      return;
    }
    const uint32_t sample = pnm_number(token);
    if (sample > static_cast<uint32_t>(info->maxval)) {
      trace_status_fatal(status, "pnm filter: sample above maxval");
      return;
    }
    pixels[i] = pnm_scale(sample, info->maxval);
  }
}

void pnm_load_raw(PnmStream* stream, const PnmInfo* info, uint8_t* pixels, TraceStatus* status) {
  const size_t row = static_cast<size_t>(info->width) * info->planes;
  for (uint32_t r = 0; r < info->height; ++r) {
    uint8_t* out = pixels + row * r;
    if (pnm_stream_read(stream, out, row) != row) {
      trace_status_fatal(status, "pnm filter: premature end of file\n");
      return;
    }
    if (info->maxval == 255) continue;
    for (size_t k = 0; k < row; ++k) {
      if (out[k] > info->maxval) {
        trace_status_fatal(status, "pnm filter: sample above maxval");
        return;
      }
      out[k] = pnm_scale(out[k], info->maxval);
    }
  }
}

void pnm_load_raw_bits(PnmStream* stream, const PnmInfo* info, uint8_t* pixels, TraceStatus* status) {
  const size_t row_bytes = (static_cast<size_t>(info->width) + 7) / 8;
  uint8_t* row = static_cast<uint8_t*>(std::malloc(row_bytes));
  if (row == nullptr) {
    trace_status_fatal(status, "pnm filter: not enough memory");
    return;
  }
  for (uint32_t r = 0; r < info->height; ++r) {
    if (pnm_stream_read(stream, row, row_bytes) != row_bytes) {
      trace_status_fatal(status, "pnm filter: error reading file");
      break;
    }
    uint8_t* out = pixels + static_cast<size_t>(info->width) * r;
    for (uint32_t c = 0; c < info->width; ++c) out[c] = (row[c / 8] >> (7 - c % 8)) & 1 ? 0 : 255;
  }
  std::free(row);
}

const PnmType pnm_types[] = {
    {'1', 0, 1, 1, pnm_load_ascii},   {'2', 1, 1, 255, pnm_load_ascii},    {'3', 3, 1, 255, pnm_load_ascii},
    {'4', 0, 0, 1, pnm_load_raw_bits}, {'5', 1, 0, 255, pnm_load_raw}, {'6', 3, 0, 255, pnm_load_raw},
    {0, 0, 0, 0, nullptr},
};

// The largest maxval of the ASCII types: the format's own limit of 16 bits per sample.
constexpr uint32_t kPnmAsciiMaxval = 65535;

// Reads the header into info; false after a fatal message.
bool pnm_read_header(PnmStream* stream, const char* path, PnmInfo* info, TraceStatus* status) {
  char token[512];
  if (!pnm_read_token(stream, token, sizeof token)) {
    trace_log_printf("pnm filter: premature end of file\n");
    trace_status_fatal(status, "pnm filter: premature end of file");
    return false;
  }
  if (token[0] != 'P' || token[1] == '\0' || token[2] != '\0') {
    trace_log_printf("pnm filter: %s is not a valid file\n", path);
    trace_status_fatal(status, "pnm filter: invalid file");
    return false;
  }
  const PnmType* type = pnm_types;
  while (type->digit != 0 && type->digit != token[1]) ++type;
  if (type->digit == 0) {
    trace_log_printf("pnm filter: file not in a supported format\n");
    trace_status_fatal(status, "pnm filter: file not in a supported format");
    return false;
  }
  info->planes = type->planes;
  info->ascii = type->ascii;
  info->maxval = type->maxval;
  info->loader = type->loader;

  struct Field {
    const char* message;
    uint32_t* value;
    uint32_t limit;  // largest accepted value; 0 is always refused
  };
  uint32_t width = 0, height = 0, maxval = static_cast<uint32_t>(type->maxval);
  const Field fields[] = {
      {"pnm filter: invalid xres while loading", &width, 65535},
      {"pnm filter: invalid yres while loading", &height, 65535},
      {"pnm filter: invalid maxval while loading", &maxval, type->ascii ? kPnmAsciiMaxval : 255},
  };
  const size_t count = type->planes > 0 ? 3 : 2;
  for (size_t i = 0; i < count; ++i) {
    if (!pnm_read_token(stream, token, sizeof token)) {
      trace_log_printf("pnm filter: premature end of file\n");
      trace_status_fatal(status, "pnm filter: premature end of file");
      return false;
    }
    *fields[i].value = pnm_number(token);
    if (*fields[i].value == 0 || *fields[i].value > fields[i].limit) {
      trace_log_printf("%s\n", fields[i].message);
      trace_status_fatal(status, fields[i].message);
      return false;
    }
  }
  info->width = width;
  info->height = height;
  info->maxval = static_cast<int>(maxval);
  return true;
}

// False when the rest of the file is too short to hold the pixel data of the header (reported
// with the loader's own message), so that no array is allocated that the file cannot fill.
bool pnm_file_can_fill(PnmStream* stream, const PnmInfo* info, TraceStatus* status) {
  const long long left = pnm_bytes_after_current(stream);
  if (left < 0) return true;
  const uint64_t pixels = uint64_t{info->width} * info->height;
  uint64_t needed;
  const char* message;
  if (info->ascii) {
    // One character per bit sample; a number and a blank per other sample, but for the last.
    needed = info->planes == 0 ? pixels : 2 * pixels * info->planes - 1;
    message = "pnm filter: premature end of file";
  } else if (info->planes == 0) {
    needed = (uint64_t{info->width} + 7) / 8 * info->height;
    message = "pnm filter: error reading file";
  } else {
    needed = pixels * info->planes;
    message = "pnm filter: premature end of file\n";
  }
  if (static_cast<uint64_t>(left) >= needed) return true;
  trace_log_printf("pnm filter: premature end of file\n");
  trace_status_fatal(status, message);
  return false;
}

// ---- TGA ---------------------------------------------------------------------------------------

struct TgaHeader {
  uint8_t id_length;
  uint8_t color_map_type;
  uint8_t image_type;
  uint16_t map_first;
  uint16_t map_length;
  uint8_t map_entry_bits;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  uint8_t descriptor;
};

// A forward-only byte source over the rest of the file, read in blocks.
struct TgaSource {
  FILE* file;
  uint8_t buffer[1 << 16];
  size_t filled;
  size_t position;
};

bool tga_next(TgaSource* source, uint8_t* byte) {
  if (source->position == source->filled) {
    source->filled = std::fread(source->buffer, 1, sizeof source->buffer, source->file);
    source->position = 0;
    if (source->filled == 0) return false;
  }
  *byte = source->buffer[source->position++];
  return true;
}

size_t tga_read_bytes(TgaSource* source, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (source->position == source->filled) {
      source->filled = std::fread(source->buffer, 1, sizeof source->buffer, source->file);
      source->position = 0;
      if (source->filled == 0) break;
    }
    size_t take = source->filled - source->position;
    if (take > n - done) take = n - done;
    std::memcpy(out + done, source->buffer + source->position, take);
    source->position += take;
    done += take;
  }
  return done;
}

// Plain pixels: returns the number of whole pixels delivered.
size_t tga_read_plain(uint8_t* pixels, unsigned bytes_per_pixel, size_t count, TgaSource* source) {
  return tga_read_bytes(source, pixels, count * bytes_per_pixel) / bytes_per_pixel;
}

// Run-length packets straight into the pixel array: a header byte, count = (header & 0x7F) + 1;
// bit 7 set: one pixel repeated count times, else count pixels. A packet that runs past the last
// pixel is cut there. Returns the number of pixels delivered.
size_t tga_read_rle(uint8_t* pixels, unsigned bytes_per_pixel, size_t count, TgaSource* source) {
  size_t done = 0;
  uint8_t header;
  while (done < count && tga_next(source, &header)) {
    size_t run = (header & 0x7Fu) + 1u;
    if (run > count - done) run = count - done;
    uint8_t* out = pixels + done * bytes_per_pixel;
    if (header & 0x80u) {
      if (tga_read_bytes(source, out, bytes_per_pixel) != bytes_per_pixel) break;
      for (size_t k = 1; k < run; ++k) std::memcpy(out + k * bytes_per_pixel, out, bytes_per_pixel);
      done += run;
    } else {
      const size_t got = tga_read_bytes(source, out, run * bytes_per_pixel) / bytes_per_pixel;
      done += got;
      if (got < run) break;
    }
    // The dropped rest of a cut raw packet is not read: the picture is complete.
  }
  return done;
}

bool tga_is_mapped(uint8_t type) { return type == 1 || type == 9; }
bool tga_is_true_colour(uint8_t type) { return type == 2 || type == 10; }
bool tga_is_grey(uint8_t type) { return type == 3 || type == 11; }

// Checks the channel layout of the header; false after a fatal message. Sets the bytes per
// stored pixel.
bool tga_check_header(const TgaHeader& h, unsigned* pixel_bytes, TraceStatus* status) {
  const int depth = h.depth;
  int alpha = h.descriptor & 0x0F;
  int colour = tga_is_true_colour(h.image_type) ? (depth / 3 < 8 ? depth / 3 : 8) * 3
                                                : (alpha < depth ? depth - alpha : depth);
  if (alpha + colour > depth) {
    trace_log_printf("TGA: %d bit image, %d bit alpha is greater than %d total bits per pixel\n", colour, alpha, depth);
    trace_status_warning(status, "TGA: alpha bit is too great");
    alpha = depth - colour;
    trace_log_printf("TGA: reducing to %d bit alpha\n", alpha);
    trace_status_warning(status, "TGA: alpha bit is reduced");
  } else if (alpha + colour < depth) {
    trace_log_printf("TGA: %d bit image, %d bit alpha is less than %d total bits per pixel\n", colour, alpha, depth);
    trace_status_warning(status, "TGA: alpha bit is too little");
    alpha = depth - colour;
    trace_log_printf("TGA: increasing to %d bit alpha\n", alpha);
    trace_status_warning(status, "TGA: alpha bit is increased");
  }
  if (tga_is_mapped(h.image_type)) {
    if (depth != 8) {
      trace_log_printf("TGA: index sizes other than 8 bits are unimplemented\n");
      trace_status_fatal(status, "TGA: index sizes other than 8 bits are unimplemented");
      return false;
    }
    const int entry = h.map_entry_bits;
    colour = (entry / 3 < 8 ? entry / 3 : 8) * 3;
    alpha = entry - colour;
  } else if (!tga_is_true_colour(h.image_type) && !tga_is_grey(h.image_type)) {
    trace_log_printf("TGA: unrecognized image type %d\n", h.image_type);
    trace_status_fatal(status, "TGA: unrecognized image type");
    return false;
  }
  if ((alpha != 0 && alpha != 8) || colour != (tga_is_grey(h.image_type) ? 8 : 24)) {
    trace_log_printf("TGA: channel sizes other than 8 bits are unimplemented\n");
    trace_status_fatal(status, "TGA: channel sizes other than 8 bits are unimplemented");
    return false;
  }
  if (tga_is_mapped(h.image_type) && h.color_map_type != 1) {
    trace_log_printf("TGA: indexed image has invalid color map type %d\n", h.color_map_type);
    trace_status_fatal(status, "TGA: indexed image has invalid color map type");
    return false;
  }
  if (!tga_is_mapped(h.image_type) && h.color_map_type != 0) {
    trace_log_printf("TGA: non-indexed image has invalid color map type %d\n", h.color_map_type);
    trace_status_fatal(status, "TGA: non-indexed image has invalid color map type");
    return false;
  }
  if (tga_is_mapped(h.image_type) && h.map_length == 0) {
    trace_log_printf("TGA: invalid color map length %d\n", h.map_length);
    trace_status_fatal(status, "TGA: invalid color map length");
    return false;
  }
  if (h.width == 0 || h.height == 0) {
    trace_status_fatal(status, "TGA: the image has no pixels");
    return false;
  }
  *pixel_bytes = tga_is_mapped(h.image_type) ? 1u : static_cast<unsigned>(colour + alpha + 7) / 8;
  return true;
}

// Reads the colour map into a table of the 256 colours an 8-bit index can name. Entries below
// the first index and past the end of the map stay black. False after a fatal message.
bool tga_read_color_map(TgaSource* source, const TgaHeader& h, uint8_t table[256][3], TraceStatus* status) {
  const unsigned entry_bytes = (h.map_entry_bits + 7u) / 8u;
  for (size_t k = 0; k < h.map_length; ++k) {
    uint8_t entry[4] = {};
    if (tga_read_bytes(source, entry, entry_bytes) != entry_bytes) {
      trace_log_printf("TGA: error reading colormap (ftell == %ld)\n", std::ftell(source->file));
      trace_status_fatal(status, "TGA: error reading colormap");
      return false;
    }
    // The index in size_t: first index plus length may pass 16 bits.
    const size_t index = size_t{h.map_first} + k;
    if (index < 256) {
      table[index][0] = entry[2];
      table[index][1] = entry[1];
      table[index][2] = entry[0];
    }
  }
  return true;
}

// Everything after the header and the ID field: the colour map, the pixels, their orientation
// and colours. Returns the bitmap (3 planes), empty after a failure before allocation.
TraceBitmap tga_read_image(FILE* file, const TgaHeader& h, TraceStatus* status) {
  TraceBitmap empty = bitmap_init(nullptr, 0, 0, 1);
  unsigned pixel_bytes = 0;
  if (!tga_check_header(h, &pixel_bytes, status)) return empty;
  TgaSource* source = static_cast<TgaSource*>(std::calloc(1, sizeof(TgaSource)));
  if (source == nullptr) {
    trace_status_fatal(status, "TGA: not enough memory");
    return empty;
  }
  source->file = file;
  uint8_t table[256][3] = {};
  if (tga_is_mapped(h.image_type) && !tga_read_color_map(source, h, table, status)) {
    std::free(source);
    return empty;
  }

  const bool rle = h.image_type >= 9;
  const size_t count = size_t{h.width} * h.height;
  // Nothing is allocated that the rest of the file could not fill: plain pixels take their bytes
  // each, a run-length packet of 1 + pixel bytes gives at most 128 pixels.
  const long long left = bytes_left(file);
  if (left >= 0) {
    const uint64_t have = static_cast<uint64_t>(left) + (source->filled - source->position);
    const uint64_t needed = rle ? (count + 127) / 128 * (1 + pixel_bytes) : uint64_t{count} * pixel_bytes;
    if (have < needed) {
      trace_log_printf("TGA: error reading (ftell == %ld)\n", std::ftell(file));
      trace_status_fatal(status, "TGA: eroor reading file");
      std::free(source);
      return empty;
    }
  }
  uint8_t* stored = static_cast<uint8_t*>(std::calloc(count, pixel_bytes));
  TraceBitmap bitmap = bitmap_init(nullptr, h.width, h.height, 3);
  if (stored == nullptr || bitmap.pixels == nullptr) {
    trace_status_fatal(status, "TGA: not enough memory");
    std::free(stored);
    bitmap_free_pixels(bitmap);
    std::free(source);
    return empty;
  }
  const size_t delivered = rle ? tga_read_rle(stored, pixel_bytes, count, source)
                               : tga_read_plain(stored, pixel_bytes, count, source);
  if (delivered < count) {
    trace_log_printf("TGA: error reading (ftell == %ld)\n", std::ftell(file));
    trace_status_warning(status, "TGA: eroor reading file");
  } else {
    uint8_t extra;
    if (tga_next(source, &extra)) {
      trace_log_printf("TGA: too much input data, ignoring extra...\n");
      trace_status_warning(status, "TGA: too much input data, ignoring extra datum");
    }
  }
  std::free(source);

  // Rows stored bottom-up (descriptor bit 5 clear) and pixels stored right to left (bit 4 set)
  // are turned around; grey is spread into red, green, blue; stored colours are blue, green, red.
  const bool bottom_up = (h.descriptor & 0x20) == 0;
  const bool right_to_left = (h.descriptor & 0x10) != 0;
  const bool mapped = tga_is_mapped(h.image_type), grey = tga_is_grey(h.image_type);
  for (unsigned r = 0; r < h.height; ++r) {
    const size_t source_row = bottom_up ? h.height - 1u - r : r;
    uint8_t* out = bitmap.pixels + size_t{r} * h.width * 3;
    for (unsigned c = 0; c < h.width; ++c, out += 3) {
      const size_t source_column = right_to_left ? h.width - 1u - c : c;
      const uint8_t* p = stored + (source_row * h.width + source_column) * pixel_bytes;
      if (mapped) {
        std::memcpy(out, table[p[0]], 3);
      } else if (grey) {
        out[0] = out[1] = out[2] = p[0];
      } else {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      }
    }
  }
  std::free(stored);
  return bitmap;
}

}  // namespace

TraceBitmap read_pnm(const char* path, ReaderOptions* /*options*/, TraceMessageFn message,
                     void* client_data) {
  TraceStatus status = trace_status_new(message, client_data);
  TraceBitmap empty = bitmap_init(nullptr, 0, 0, 0);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    trace_log_printf("pnm filter: can't open file\n");
    trace_status_fatal(&status, "pnm filter: can't open file");
    return empty;
  }
  PnmStream* stream = pnm_stream_new(file);
  PnmInfo info{};
  TraceBitmap bitmap = empty;
  if (stream == nullptr) {
    trace_status_fatal(&status, "pnm filter: not enough memory");
  } else if (pnm_read_header(stream, path, &info, &status)) {
    // The current character is the blank that ends the header; raw data begins right after it.
    if (pnm_file_can_fill(stream, &info, &status)) {
      bitmap = bitmap_init(nullptr, info.width, info.height, info.planes == 0 ? 1 : info.planes);
      if (bitmap.pixels == nullptr) {
        trace_status_fatal(&status, "pnm filter: not enough memory");
        bitmap = empty;
      } else {
        info.loader(stream, &info, bitmap.pixels, &status);
      }
    }
  }
  pnm_stream_free(stream);
  std::fclose(file);
  return bitmap;
}

TraceBitmap read_tga(const char* path, ReaderOptions* /*options*/, TraceMessageFn message,
                     void* client_data) {
  TraceStatus status = trace_status_new(message, client_data);
  TraceBitmap empty = bitmap_init(nullptr, 0, 0, 1);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    trace_log_printf("TGA: can't open \"%s\"\n", path);
    trace_status_fatal(&status, "Cannot open input tga file");
    return empty;
  }
  uint8_t footer[28];
  if (std::fseek(file, -28, SEEK_END) != 0 || std::fread(footer, 1, sizeof footer, file) != sizeof footer) {
    trace_log_printf("TGA: Cannot read footer from \"%s\"\n", path);
    trace_status_fatal(&status, "TGA: Cannot read footer");
    std::fclose(file);
    return empty;
  }
  uint8_t raw[18];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(raw, 1, sizeof raw, file) != sizeof raw) {
    trace_log_printf("TGA: Cannot read header from \"%s\"\n", path);
    trace_status_fatal(&status, "TGA: Cannot read header");
    std::fclose(file);
    return empty;
  }
  auto u16 = [&](int at) { return static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8)); };
  TgaHeader h;
  h.id_length = raw[0];
  h.color_map_type = raw[1];
  h.image_type = raw[2];
  h.map_first = u16(3);
  h.map_length = u16(5);
  h.map_entry_bits = raw[7];
  h.width = u16(12);
  h.height = u16(14);
  h.depth = raw[16];
  h.descriptor = raw[17];
  uint8_t id[255];
  if (std::fread(id, 1, h.id_length, file) != h.id_length) {
    trace_log_printf("TGA: Cannot skip ID field in \"%s\"\n", path);
    trace_status_fatal(&status, "TGA: Cannot skip ID field");
    std::fclose(file);
    return empty;
  }
  TraceBitmap bitmap = tga_read_image(file, h, &status);
  std::fclose(file);
  return bitmap;
}
