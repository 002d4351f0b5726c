/*
 * Builds, copies and frees the tracer's bitmaps, puts a reader's by-value result into a heap
 * record, and answers questions about the suffix table of image readers. Pixel arrays are
 * allocated only in bitmap_init: bitmap_new and marking_bitmap_new go through it, and bitmap_copy
 * takes a same-sized array from bitmap_new before copying bytes. bitmap_read and bitmap_read_band
 * share one shape: borrow or make reader options, call the reader, free only options they made,
 * and box the result. The table ends with a row of nulls, where every walk over it stops.
 */
#include "trace/bitmap.h"

#include <cstdlib>
#include <cstring>

#include "trace/util.h"

TraceBitmap bitmap_init(uint8_t* pixels, unsigned width, unsigned height, unsigned planes) {
  TraceBitmap bitmap;
  bitmap.width = static_cast<uint16_t>(width);
  bitmap.height = static_cast<uint16_t>(height);
  bitmap.planes = planes;
  bitmap.pixels = pixels;
  // The array is sized from the stored 16-bit fields, so it matches bitmap_byte_count even after
  // truncation; a zero count (any zero dimension or planes) leaves pixels null instead of
  // allocating.
  if (pixels == nullptr) {
    size_t count = bitmap_byte_count(bitmap);
    if (count > 0) bitmap.pixels = static_cast<uint8_t*>(std::calloc(count, 1));
  }
  return bitmap;
}

TraceBitmap* bitmap_new(unsigned width, unsigned height, unsigned planes) {
  TraceBitmap* bitmap = static_cast<TraceBitmap*>(std::malloc(sizeof(TraceBitmap)));
  if (bitmap != nullptr) *bitmap = bitmap_init(nullptr, width, height, planes);
  return bitmap;
}

TraceBitmap* bitmap_copy(const TraceBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  TraceBitmap* copy = bitmap_new(bitmap->width, bitmap->height, bitmap->planes);
  if (copy == nullptr) return nullptr;
  // Either array can be null (zero size, failed allocation or an empty read); the copy is then
  // returned with its zero-filled or null pixels.
  if (copy->pixels != nullptr && bitmap->pixels != nullptr) {
    std::memcpy(copy->pixels, bitmap->pixels, bitmap_byte_count(*bitmap));
  }
  return copy;
}

// Frees only the array; the caller's struct still holds the freed pointer and must not be read
// again.
void bitmap_free_pixels(TraceBitmap bitmap) { std::free(bitmap.pixels); }

void bitmap_free(TraceBitmap* bitmap) {
  if (bitmap == nullptr) return;
  std::free(bitmap->pixels);
  std::free(bitmap);
}

uint16_t bitmap_width(const TraceBitmap* bitmap) { return bitmap->width; }
uint16_t bitmap_height(const TraceBitmap* bitmap) { return bitmap->height; }
uint16_t bitmap_planes(const TraceBitmap* bitmap) { return static_cast<uint16_t>(bitmap->planes); }

TraceBitmap marking_bitmap_new(unsigned width, unsigned height) {
  return bitmap_init(nullptr, width, height, 1);
}

Rgb pixel_color(TraceBitmap bitmap, unsigned row, unsigned column) {
  // Row-major offset with no bounds check, so row < height and column < width are required; row 2,
  // column 3 of a 10-wide three-plane bitmap starts at (2*10+3)*3 = 69.
  size_t offset = (static_cast<size_t>(row) * bitmap.width + column) * bitmap.planes;
  const uint8_t* p = bitmap.pixels + offset;
  if (bitmap.planes >= 3) return Rgb{p[0], p[1], p[2]};
  return Rgb{p[0], p[0], p[0]};
}

// Takes ownership of the pixels: if the record cannot be allocated they are freed here, so a
// failed box leaks nothing and returns null.
static TraceBitmap* boxed(TraceBitmap bitmap) {
  TraceBitmap* record = static_cast<TraceBitmap*>(std::malloc(sizeof(TraceBitmap)));
  if (record == nullptr) {
    bitmap_free_pixels(bitmap);
    return nullptr;
  }
  *record = bitmap;
  return record;
}

TraceBitmap* bitmap_read(ImageReaderFn reader, const char* path, ReaderOptions* options,
                         TraceMessageFn message, void* client_data) {
  // own stays null when the caller passed options, so only options made here are freed after the
  // read.
  ReaderOptions* own = options == nullptr ? reader_options_new() : nullptr;
  TraceBitmap bitmap = reader(path, options != nullptr ? options : own, message, client_data);
  reader_options_free(own);
  return boxed(bitmap);
}

TraceBitmap* bitmap_read_band(ImageReaderFn /*reader*/, const char* path, ReaderOptions* options,
                              TraceMessageFn message, void* client_data, unsigned start_row,
                              unsigned band_height) {
  ReaderOptions* own = options == nullptr ? reader_options_new() : nullptr;
  TraceBitmap bitmap = read_bmp_band(path, options != nullptr ? options : own, message,
                                     client_data, start_row, band_height);
  reader_options_free(own);
  return boxed(bitmap);
}

const InputHandler input_table[] = {
    {"TGA", "Truevision Targa image", read_tga},
    {"PBM", "Portable bitmap format", read_pnm},
    {"PNM", "Portable anymap format", read_pnm},
    {"PGM", "Portable graymap format", read_pnm},
    {"PPM", "Portable pixmap format", read_pnm},
    {"BMP", "Microsoft Windows bitmap image", read_bmp},
    {nullptr, nullptr, nullptr},
};

ImageReaderFn input_reader_for_suffix(const char* suffix) {
  // Matching ignores case, so "bmp" finds read_bmp; PBM, PNM, PGM and PPM all map to read_pnm.
  if (suffix == nullptr || *suffix == '\0') return nullptr;
  for (const InputHandler* row = input_table; row->suffix != nullptr; ++row) {
    if (equal_ignoring_case(row->suffix, suffix)) return row->reader;
  }
  return nullptr;
}

ImageReaderFn input_reader_for_name(const char* name) {
  const char* suffix = file_suffix(name);
  // A name without a suffix becomes the empty suffix, which finds no reader.
  return input_reader_for_suffix(suffix != nullptr ? suffix : "");
}

InputFormat* input_format_list() {
  size_t rows = 0;
  while (input_table[rows].suffix != nullptr) ++rows;
  // One extra zeroed entry gives the list its null-suffix terminator.
  InputFormat* list = static_cast<InputFormat*>(std::calloc(rows + 1, sizeof(InputFormat)));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < rows; ++i) {
    list[i].suffix = input_table[i].suffix;
    list[i].description = input_table[i].description;
  }
  return list;
}

void input_format_list_free(InputFormat* list) { std::free(list); }

char* input_format_summary() {
  size_t rows = 0, length = 1;
  // Each suffix gets 4 extra bytes, room for the longer separator " or ", plus 1 for the final
  // null; six three-letter suffixes reserve 43 bytes for a 30-character text.
  for (; input_table[rows].suffix != nullptr; ++rows) length += std::strlen(input_table[rows].suffix) + 4;
  char* text = static_cast<char*>(std::malloc(length));
  if (text == nullptr) return nullptr;
  text[0] = '\0';
  for (size_t i = 0; i < rows; ++i) {
    // Only the last suffix is preceded by " or "; a single row yields just its suffix.
    if (i > 0) std::strcat(text, i + 1 == rows ? " or " : ", ");
    std::strcat(text, input_table[i].suffix);
  }
  return text;
}

int input_register_reader() { return 0; }
