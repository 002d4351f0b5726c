// Feeds arbitrary bytes to the TGA reader through a file, as a caller of the input table does.
#include "fuzz/fuzz_bitmap.h"
#include "fuzz/fuzz_file.h"
#include "trace/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_path("fuzz_read_tga", ".tga");
  if (!write_fuzz_file(path, data, size)) return 0;
  TraceBitmap bitmap = read_tga(path.c_str(), nullptr, nullptr, nullptr);
  touch_bitmap_pixels(bitmap);
  bitmap_free_pixels(bitmap);
  return 0;
}
