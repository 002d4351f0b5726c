// Feeds arbitrary bytes to the imaging layer's block reader of 32-bit bitmaps through a file, the
// way the black-and-white copy reads the flattened picture.
#include "fuzz/fuzz_file.h"
#include "imaging/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_read_bmp32", ".bmp");
  if (!write_fuzz_file(path, data, size)) return 0;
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
