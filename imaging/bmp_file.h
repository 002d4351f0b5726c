// Writing uncompressed BMP files: a 14-byte file header, a 40-byte info header, the palette, then
// the rows bottom-up, each padded to 4 bytes. This is the layout the tracing engine's BMP reader
// expects (its reader does not follow the newer header variants).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/status.h"

namespace imaging {

struct BmpPaletteEntry {
  uint8_t blue, green, red;
};

struct BmpLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits_per_pixel = 32;          // 1, 4, 8, 24 or 32
  std::vector<BmpPaletteEntry> palette;  // 2^bits entries at most, only below 16 bits
};

// Bytes of one stored row: the pixels' bits rounded up to a multiple of 32.
uint64_t BmpRowBytes(uint32_t width, uint16_t bits_per_pixel);

// Fills the stored bytes of one row; rows are asked for bottom-up (0 is the image's bottom row).
// The buffer holds BmpRowBytes bytes, zeroed beforehand. Returning false abandons the file.
using BmpRowSource = std::function<bool(uint32_t row_from_bottom, uint8_t* bytes)>;

// Writes the file to a temporary name beside the path and renames it over the path once it is
// complete, so that a failure leaves neither a partial file nor a damaged earlier one. A path
// that is one of the program's own temporary files (kit/temp_registry.h) is written in place
// instead; after a failure its owner removes it.
Status WriteBmp(const std::string& path, const BmpLayout& layout, const BmpRowSource& rows);

// Takes the stored bytes of one row (blue, green, red, opacity per pixel), bottom-up. Returning
// false abandons the read.
using BmpRowSink = std::function<bool(uint32_t row_from_bottom, const uint8_t* bytes)>;

// How ReadBmp32 ended.
enum class BmpReadEnd {
  kDone,         // every row was handed over
  kOtherLayout,  // not the layout below: nothing was handed over
  kAbandoned,    // the sink returned false
  kFailed,       // the file could not be read, or it ends before its last row
};

// Reads a file of exactly the layout WriteBmp writes for 32 bits per pixel (40-byte info header,
// no palette, uncompressed, rows bottom-up), the rows in large blocks. `size` is told the width
// and height before any row comes; returning false from it abandons the read. On kFailed the
// reason is in `error`.
BmpReadEnd ReadBmp32(const std::string& path, const std::function<bool(uint32_t width, uint32_t height)>& size,
                     const BmpRowSink& rows, std::string* error);
// The same for the `count` rows from row `first` on (both counted from the bottom, clipped to the
// picture): only their bytes are read, so that a band of a large file costs only its own size.
BmpReadEnd ReadBmp32Rows(const std::string& path, const std::function<bool(uint32_t width, uint32_t height)>& size,
                         uint32_t first, uint32_t count, const BmpRowSink& rows, std::string* error);

}  // namespace imaging
