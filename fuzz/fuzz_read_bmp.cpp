// Feeds arbitrary bytes to the BMP reader through a file, as the application does.
#include "fuzz/fuzz_bitmap.h"
#include "fuzz/fuzz_file.h"
#include "trace/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_read_bmp", ".bmp");
  // Keep single inputs small in memory so the fuzzer explores instead of allocating.
  bmp_max_pixel_bytes = size_t{16} << 20;
  if (!write_fuzz_file(path, data, size)) return 0;
  TraceBitmap bitmap = read_bmp(path.c_str(), nullptr, nullptr, nullptr);
  touch_bitmap_pixels(bitmap);
  bitmap_free_pixels(bitmap);
  bmp_read_ok = 1;
  return 0;
}
