// Feeds arbitrary bytes to the PNM reader through a file, as a caller of the input table does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trace/bitmap.h"

static std::string fuzz_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_read_pnm_" + std::to_string(getpid()) + ".pnm";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  TraceBitmap bitmap = read_pnm(path.c_str(), nullptr, nullptr, nullptr);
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
