// The imaging layer's own decoders of the BMP files FreeImage's codec does not read right:
// run-length coded ones, and those of the newer header and bit-field layouts. The headers they
// read are also what the checks of the declared data (data_checks.h) look at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imaging/bmp_file.h"
#include "imaging/status.h"

namespace imaging {
namespace detail {

inline constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

struct BmpInfo {
  uint32_t file_size = 0;  // as the file header gives it (0: not given)
  uint32_t data_offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;  // rows, whichever way they are stored
  bool top_down = false;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t info_size = 0;
  uint32_t colors_used = 0;
  // Red, green, blue and opacity masks where the file gives them (0 otherwise): at file offset 54,
  // inside a header of 52 bytes or more, else right after a 40-byte one for the bit-field
  // compressions.
  uint32_t masks[4] = {};
  bool has_masks = false;
};

// The headers of a BMP file; false when they are cut short or describe no bitmap.
bool ReadBmpInfo(std::FILE* file, BmpInfo& info);

// Where the headers end: the file header, the info header and the bit-field masks that follow a
// 40-byte one. The palette comes next.
uint64_t BmpHeadersEnd(const BmpInfo& info);

// Whether an icon's bitmap gives in its header's `height` the rows of its colour picture alone,
// where the format counts the rows of its mask too: the height is the one its directory entry
// lists (`listed`, 256 for 0), and the entry's `bytes` hold that many colour rows of
// `colour_row` bytes after the header and palette (`before_rows` bytes).
bool IconCountsOnlyColourRows(uint64_t height, unsigned listed, uint64_t before_rows, uint64_t colour_row, uint64_t bytes);

// When the first picture of the icon file at `path` is such a bitmap: the bytes of an icon file
// of that picture alone, its height counted as the format counts it, and its mask that of the
// entry when the entry holds it whole, else one of no transparent pixel. Empty otherwise.
std::vector<uint8_t> IconCountingItsMask(const std::string& path);

// The colours of a palette BMP's palette (its colours-used count, or all its pixel size allows);
// 0 for a picture of more than 8 bits, or no BMP.
uint32_t BmpPaletteColours(const std::string& path);

// True when the file is a BMP whose header knows no opacity: the 12-byte OS/2 one, whose
// 32-bit pixels' fourth bytes are filler.
bool BmpHasNoOpacity(const std::string& path);

// True when the file is a BMP whose pixels are run-length coded (RLE8 or RLE4).
bool IsRunLengthBmp(const std::string& path);

// Where the layer's own BMP readers put a picture. `allocate` is called once the headers (and,
// for run-length data, the whole stream) are found sound, with the size, the bits per pixel of
// the rows it will be handed (8: palette indices, 24: blue, green, red, 32: blue, green, red,
// opacity) and the palette (8 bits only); it returns false when it cannot hold the picture.
// `row` gives the bytes of a row, counted from the bottom, zero-filled beforehand.
struct BmpSink {
  std::function<bool(uint32_t width, uint32_t height, unsigned bits, const std::vector<BmpPaletteEntry>& palette)>
      allocate;
  std::function<uint8_t*(uint32_t row_from_bottom)> row;
};

// A run-length coded BMP decoded into 8-bit palette indices. Pixels the stream skips (by
// "delta", "end of line", or "end of bitmap" on the last row) keep index 0. A stream that ends
// before it reaches its last row (the data runs out, or "end of bitmap" comes below the last
// row) is damaged.
Status ReadRunLengthBmp(const std::string& path, const BmpSink& sink);

// True when the file is an uncompressed BMP of a layout FreeImage's codec does not read (its
// run-length coded ones of these headers go to ReadRunLengthBmp): an info
// header of the newer kinds (52, 56, 108 or 124 bytes: BITMAPV2, V3, V4, V5), or pixels laid out
// by bit-field masks (BI_BITFIELDS, BI_ALPHABITFIELDS) behind one of these or a 40-byte header.
bool IsNewerLayoutBmp(const std::string& path);

// Such a BMP decoded: palette pictures (1, 4, 8 bits) into 8-bit indices, the others into 24-bit
// pixels, or 32-bit ones when an opacity mask is given or the pixels are of 32 bits without
// masks (their fourth byte, as in the plain layout). A channel of n bits is scaled to 8 as
// value x 255 / (2^n - 1), rounded down; rows may be stored top-down (a negative height). The
// declared size is checked against the pictures the layer holds and against the file's size
// before anything is allocated. A stop (StopRequested) ends the decode between rows.
Status ReadNewerLayoutBmp(const std::string& path, const BmpSink& sink);

}  // namespace detail
}  // namespace imaging
