// What the fuzz targets of the tracer's readers do with a bitmap read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/bitmap.h"

// Touches the whole pixel array, if any: a size that disagrees with the allocation shows up here.
inline void touch_bitmap_pixels(const TraceBitmap& bitmap) {
  if (bitmap.pixels == nullptr) return;
  volatile uint8_t sum = 0;
  size_t bytes = bitmap_byte_count(bitmap);
  for (size_t i = 0; i < bytes; i += 97) sum = sum + bitmap.pixels[i];
  if (bytes > 0) sum = sum + bitmap.pixels[bytes - 1];
}
