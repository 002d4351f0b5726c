// The raster the tracer works on, the input table that picks a reader by file suffix, and the
// BMP reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/options.h"
#include "trace/status.h"

// Rows stored from the top row of the image down, each row width x planes bytes with no filler;
// planes is 1 for grey and 3 for red, green, blue (0 for the PNM reader's empty result).
struct TraceBitmap {
  uint16_t height;
  uint16_t width;
  uint8_t* pixels;
  uint32_t planes;
};

// Bytes in a bitmap's pixel array, computed without overflow.
inline size_t bitmap_byte_count(const TraceBitmap& bitmap) {
  return static_cast<size_t>(bitmap.width) * bitmap.height * bitmap.planes;
}

// (path, reader options, message callback, client data) -> bitmap. On failure a reader reports
// through a status of its own and returns what it has (the empty bitmap when nothing was made).
using ImageReaderFn = TraceBitmap (*)(const char* path, ReaderOptions* options,
                                      TraceMessageFn message, void* client_data);

struct InputHandler {
  const char* suffix;
  const char* description;
  ImageReaderFn reader;
};

// 1 at start; read_bmp sets it to 1 just before decoding pixels and to 0 when they cannot be
// decoded. The strip conversion tests and resets it.
extern int bmp_read_ok;

// Largest pixel array (bytes) the BMP reader allocates; larger headers are refused as corrupt.
extern size_t bmp_max_pixel_bytes;

// A bitmap holding the given pixels, or a new zero-filled array when pixels is null (no array
// when width x height is 0). Width and height are cut to 16 bits.
TraceBitmap bitmap_init(uint8_t* pixels, unsigned width, unsigned height, unsigned planes);
TraceBitmap* bitmap_new(unsigned width, unsigned height, unsigned planes);
TraceBitmap* bitmap_copy(const TraceBitmap* bitmap);
void bitmap_free(TraceBitmap* bitmap);
void bitmap_free_pixels(TraceBitmap bitmap);
uint16_t bitmap_width(const TraceBitmap* bitmap);
uint16_t bitmap_height(const TraceBitmap* bitmap);
uint16_t bitmap_planes(const TraceBitmap* bitmap);
// A one-plane bitmap of zero bytes for the finders' marks.
TraceBitmap marking_bitmap_new(unsigned width, unsigned height);
// The pixel's colour; for fewer than three planes the grey byte stands for all three.
Rgb pixel_color(TraceBitmap bitmap, unsigned row, unsigned column);

// Calls the reader and returns its bitmap in a new record (pixels null after a failed read).
TraceBitmap* bitmap_read(ImageReaderFn reader, const char* path, ReaderOptions* options,
                         TraceMessageFn message, void* client_data);
ImageReaderFn input_reader_for_name(const char* name);
ImageReaderFn input_reader_for_suffix(const char* suffix);

// The input table, ended by a row of nulls.
extern const InputHandler input_table[];

struct InputFormat {
  const char* suffix;  // null ends the list
  const char* description;
};
InputFormat* input_format_list();
void input_format_list_free(InputFormat* list);
// "TGA, PBM, PNM, PGM, PPM or BMP": a new string.
char* input_format_summary();
int input_register_reader();

TraceBitmap read_bmp(const char* path, ReaderOptions* options, TraceMessageFn message,
                     void* client_data);
// read_bmp limited to the first band_height rows of the file's pixel data (the image's bottom
// rows); palette images expand only band_height - start_row rows through the palette.
TraceBitmap read_bmp_band(const char* path, ReaderOptions* options, TraceMessageFn message,
                          void* client_data, unsigned start_row, unsigned band_height);
TraceBitmap* bitmap_read_band(ImageReaderFn reader, const char* path, ReaderOptions* options,
                              TraceMessageFn message, void* client_data, unsigned start_row,
                              unsigned band_height);

// The PNM and TGA readers of the table.
TraceBitmap read_pnm(const char* path, ReaderOptions* options, TraceMessageFn message,
                     void* client_data);
TraceBitmap read_tga(const char* path, ReaderOptions* options, TraceMessageFn message,
                     void* client_data);
