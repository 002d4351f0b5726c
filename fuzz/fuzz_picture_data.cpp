// Feeds arbitrary bytes, through a file, to the imaging layer's checks of the data a picture
// declares (icons too), to its looks for a missing end marker (and the view a decoder is given)
// and for padding before a JPEG's end, to its own BMP readers (run-length coded, newer headers
// and bit-field masks) and its copy of an icon whose header counts only its colour rows. The
// first byte picks the format.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "imaging/bmp_decode.h"
#include "imaging/data_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using imaging::detail::PictureFormat;
  static const std::string path = fuzz_path("fuzz_picture_data", "");
  if (size < 1) return 0;
  const PictureFormat formats[] = {PictureFormat::Bmp, PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Gif,
                                   PictureFormat::Tiff, PictureFormat::Ico};
  const PictureFormat format = formats[data[0] % 6];
  if (!write_fuzz_file(path, data + 1, size - 1)) return 0;
  (void)imaging::detail::CheckDeclaredData(format, path);
  (void)imaging::detail::MissingTrailer(format, path);
  (void)imaging::detail::ViewForDecoder(format, path);
  // The look for padding before a JPEG's end marker, as the decoder's words would start it.
  if (format == PictureFormat::Jpeg) {
    (void)imaging::detail::JpegPaddingBeforeEnd(path, "JPEG: Corrupt JPEG data: 3 extraneous bytes before marker 0xd9");
    (void)imaging::detail::JpegPaddingBeforeEnd(path, "JPEG: Corrupt JPEG data: 300 extraneous bytes before marker 0xd9");
  }
  if (format == PictureFormat::Ico) (void)imaging::detail::IconCountingItsMask(path);
  if (format == PictureFormat::Bmp) {
    (void)imaging::detail::BmpPaletteColours(path);
    (void)imaging::detail::BmpHasNoOpacity(path);
  }
  const bool run_length = format == PictureFormat::Bmp && imaging::detail::IsRunLengthBmp(path);
  const bool newer_layout = format == PictureFormat::Bmp && !run_length && imaging::detail::IsNewerLayoutBmp(path);
  if (run_length || newer_layout) {
    // Small pictures only, so that the fuzzer explores instead of allocating; every row written
    // is touched in full.
    std::vector<uint8_t> pixels;
    size_t row_bytes = 0;
    imaging::detail::BmpSink sink;
    sink.allocate = [&](uint32_t width, uint32_t height, unsigned bits, const std::vector<imaging::BmpPaletteEntry>&) {
      if (static_cast<uint64_t>(width) * height > (uint64_t{1} << 22)) return false;
      row_bytes = static_cast<size_t>(width) * (bits / 8);
      pixels.assign(row_bytes * height, 0);
      return true;
    };
    sink.row = [&](uint32_t row) { return pixels.data() + static_cast<size_t>(row) * row_bytes; };
    (void)(run_length ? imaging::detail::ReadRunLengthBmp(path, sink) : imaging::detail::ReadNewerLayoutBmp(path, sink));
  }
  return 0;
}
