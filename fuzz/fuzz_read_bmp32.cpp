// Feeds arbitrary bytes to the imaging layer's block reader of 32-bit bitmaps through a file, the
// way the black-and-white copy reads the flattened picture, then to its band reader and to the
// strip cutter, the way the strip conversion cuts a large picture.
#include "fuzz/fuzz_file.h"
#include "imaging/bmp_file.h"
#include "imaging/strips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_read_bmp32", ".bmp");
  static const std::string strip = fuzz_path("fuzz_read_bmp32_strip", ".bmp");
  if (!write_fuzz_file(path, data, size)) return 0;
  uint64_t row_bytes = 0;
  uint32_t height = 0;
  std::string error;
  const auto size_of = [&row_bytes, &height](uint32_t width, uint32_t h) {
    row_bytes = imaging::BmpRowBytes(width, 32);
    height = h;
    return true;
  };
  const auto touch = [&row_bytes](uint32_t, const uint8_t* bytes) {
    // Touch the whole row: a row shorter than its size shows up here.
    volatile uint8_t sum = 0;
    for (uint64_t i = 0; i < row_bytes; i += 61) sum = sum + bytes[i];
    sum = sum + bytes[row_bytes - 1];
    return true;
  };
  imaging::ReadBmp32(path, size_of, touch, &error);
  // A band from the middle and one past the end, as strips are read.
  imaging::ReadBmp32Rows(path, size_of, height / 3, height / 2 + 1, touch, &error);
  imaging::ReadBmp32Rows(path, size_of, height, 5, touch, &error);
  for (const bool black_and_white : {false, true}) {
    imaging::FlattenedStrips strips;
    if (!strips.Open(path, black_and_white, size % 2 == 1)) continue;
    const uint32_t rows = strips.height() / 2 + 1;
    strips.Cut(strips.height() - rows, rows, strip);
    strips.Cut(0, strips.height() + 1, strip);  // refused: more rows than the picture has
  }
  std::remove(strip.c_str());
  std::remove(path.c_str());
  return 0;
}
