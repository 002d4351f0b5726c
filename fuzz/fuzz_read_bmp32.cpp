// Feeds arbitrary bytes to the imaging layer's block reader of 32-bit bitmaps through a file, the
// way the black-and-white copy reads the flattened picture.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/bmp_file.h"

static std::string fuzz_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_read_bmp32_" + std::to_string(getpid()) + ".bmp";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  uint64_t row_bytes = 0;
  std::string error;
  imaging::ReadBmp32(
      path,
      [&row_bytes](uint32_t width, uint32_t) {
        row_bytes = imaging::BmpRowBytes(width, 32);
        return true;
      },
      [&row_bytes](uint32_t, const uint8_t* bytes) {
        // Touch the whole row: a row shorter than its size shows up here.
        volatile uint8_t sum = 0;
        for (uint64_t i = 0; i < row_bytes; i += 61) sum = sum + bytes[i];
        sum = sum + bytes[row_bytes - 1];
        return true;
      },
      &error);
  std::remove(path.c_str());
  return 0;
}
