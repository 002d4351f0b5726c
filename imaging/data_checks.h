// Checks that a picture file holds the data its header declares, made before any decoder asks for
// the pixel memory of the declared size, and the layer's own reader of run-length coded BMP files.
//
// A header is a few bytes; the pixels it declares can be gigabytes. A file whose data ends early
// (cut short in a download, or made to declare a huge size) is refused here as damaged, before
// the decode, the flattened bitmap and the tracing would cost memory and time in proportion to
// the declared size. Where a format can code any number of pixels in a few bytes (fax-coded TIFF,
// arithmetic-coded JPEG) only what is certain is checked, and the
// decoder's own complaints about an early end (DecoderSaysDataEnded) decide after the decode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bmp_file.h"
#include "imaging/status.h"

namespace imaging {

// What a picture whose data is cut short or missing is called.
inline constexpr const char* kDamagedPicture = "the picture is damaged or incomplete";

namespace detail {

enum class PictureFormat { Bmp, Jpeg, Png, Gif, Tiff, Ico };

// Ok unless the file at `path` (of that format, its declared size already found acceptable)
// cannot hold the pixel data its header declares: then an error with kDamagedPicture and why.
Status CheckDeclaredData(PictureFormat format, const std::string& path);

// True when a decoder's message says that the data ended before the picture was complete.
bool DecoderSaysDataEnded(std::string_view message);

// True when the file is a BMP whose pixels are run-length coded (RLE8 or RLE4).
bool IsRunLengthBmp(const std::string& path);

// A run-length coded BMP decoded into 8-bit palette indices. `allocate` is called once the
// header and the whole run-length stream are found sound, with the size and the palette; it
// returns false when it cannot hold the picture. `row` gives the bytes of a row, counted from the
// bottom, zero-filled beforehand. Pixels the stream skips (by "delta", "end of line", or "end of
// bitmap" on the last row) keep index 0. A stream that ends before it reaches its last row (the
// data runs out, or "end of bitmap" comes below the last row) is damaged.
struct RunLengthSink {
  std::function<bool(uint32_t width, uint32_t height, const std::vector<BmpPaletteEntry>& palette)> allocate;
  std::function<uint8_t*(uint32_t row_from_bottom)> row;
};
Status ReadRunLengthBmp(const std::string& path, const RunLengthSink& sink);

}  // namespace detail
}  // namespace imaging
