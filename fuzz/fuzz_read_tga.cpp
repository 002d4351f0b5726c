// Feeds arbitrary bytes to the TGA reader through a file, as a caller of the input table does.
#include "fuzz/fuzz_file.h"
#include "trace/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_read_tga", ".tga");
  if (!write_fuzz_file(path, data, size)) return 0;
  TraceBitmap bitmap = read_tga(path.c_str(), nullptr, nullptr, nullptr);
  if (bitmap.pixels != nullptr) {
    // Touch the whole array: a size that disagrees with the allocation shows up here.
    volatile uint8_t sum = 0;
    size_t bytes = bitmap_byte_count(bitmap);
    for (size_t i = 0; i < bytes; i += 97) sum = sum + bitmap.pixels[i];
    if (bytes > 0) sum = sum + bitmap.pixels[bytes - 1];
  }
  bitmap_free_pixels(bitmap);
  return 0;
}
