// Feeds arbitrary bytes to the BMP reader through a file, as the application does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trace/bitmap.h"

static std::string fuzz_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_read_bmp_" + std::to_string(getpid()) + ".bmp";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path();
  // Keep single inputs small in memory so the fuzzer explores instead of allocating.
  bmp_max_pixel_bytes = size_t{16} << 20;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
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
