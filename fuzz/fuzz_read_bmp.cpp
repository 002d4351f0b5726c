// Feeds arbitrary bytes to the BMP reader through a file, as the application does.
#include "fuzz/fuzz_file.h"
#include "trace/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_read_bmp", ".bmp");
  // Keep single inputs small in memory so the fuzzer explores instead of allocating.
  bmp_max_pixel_bytes = size_t{16} << 20;
  if (!write_fuzz_file(path, data, size)) return 0;
  TraceBitmap bitmap = read_bmp(path.c_str(), nullptr, nullptr, nullptr);
  if (bitmap.pixels != nullptr) {
    // Touch the whole array: a size that disagrees with the allocation shows up here.
    volatile uint8_t sum = 0;
    size_t bytes = bitmap_byte_count(bitmap);
    for (size_t i = 0; i < bytes; i += 97) sum = sum + bitmap.pixels[i];
    if (bytes > 0) sum = sum + bitmap.pixels[bytes - 1];
  }
  bitmap_free_pixels(bitmap);
  bmp_read_ok = 1;
  return 0;
}
