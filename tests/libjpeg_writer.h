// JPEGs written with libjpeg itself, for the kinds FreeImage does not write: CMYK (with the Adobe
// segment that marks its inks) and arithmetic-coded ones.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace test_jpeg {

struct Options {
  int quality = 90;
  bool arithmetic = false;
  bool progressive = false;
};

// A picture of `components` channels (3: RGB, 4: CMYK), each pixel's channels written by `pixel`.
inline std::vector<uint8_t> Encode(unsigned width, unsigned height, int components,
                                   const std::function<void(unsigned x, unsigned y, uint8_t* channels)>& pixel,
                                   const Options& options = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  info.arith_code = options.arithmetic ? TRUE : FALSE;
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * components);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) pixel(x, y, row.data() + static_cast<size_t>(x) * components);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

}  // namespace test_jpeg
