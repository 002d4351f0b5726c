// Checks that a picture file holds the data its header declares, made before any decoder asks for
// the pixel memory of the declared size, and the layer's own readers of the BMP files FreeImage
// does not read right: run-length coded ones, and those of the newer header and bit-field layouts.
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
#include <optional>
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

// True when a decoder's message says that the data ended before the picture was complete, or that
// it holds codes that cannot be there.
bool DecoderSaysDataEnded(std::string_view message);

// A part of a file, from its first byte up to `to`, which is not in it.
struct ByteRange {
  uint64_t from = 0;
  uint64_t to = 0;
};

// When the JPEG decoder's message says that bytes were left over before the end marker, and the
// bytes that stand before the end marker the decoder met (after the last scan's data) are zeros,
// as many as the message counts or a few more: where those zeros lie. They may be padding
// after whole data, or zeros written over the data's end that were partly decoded as blocks:
// a decode without them tells which (whole data then ends right before the marker). Nothing for
// any other message, or when other bytes than zeros were left over.
std::optional<ByteRange> JpegPaddingBeforeEnd(const std::string& path, std::string_view message);

// The bytes a picture whose data is whole lacks at its end, for its decoder to be given after the
// file's own: a PNG that ends right after a whole chunk that is not IEND lacks the IEND chunk; a
// JPEG without its end marker whose scans hold every coefficient of every component lacks the
// marker. Empty when nothing is missing, or when more than the end is (the decoder then finds the
// data cut short). A GIF that does not end with its trailer byte gets one: its first frame's
// codes are counted whole beforehand, and what follows that frame is not used.
std::vector<uint8_t> MissingTrailer(PictureFormat format, const std::string& path);

// What a decoder is given instead of the file as it stands: the file with its first bytes
// replaced by `head` and followed by `tail`.
struct DecoderView {
  std::vector<uint8_t> head;
  std::vector<uint8_t> tail;
  bool empty() const { return head.empty() && tail.empty(); }
};

// The view a picture is decoded through: the missing trailer (MissingTrailer) after the file;
// for a TIFF whose first page has no SamplesPerPixel field, or one sample a pixel in separate
// planes, that page's directory again after the file, with the field at its default (1) and the
// planes as one, and a header that points at it. (FreeImage's codec reads a missing field as
// 65535 samples: it decodes such a striped picture into other pixels than its own, and a tiled
// one not at all; it ends the process on a plane of samples of fewer than 8 bits.) Empty when
// the file is decoded as it stands.
DecoderView ViewForDecoder(PictureFormat format, const std::string& path);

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
// before anything is allocated.
Status ReadNewerLayoutBmp(const std::string& path, const BmpSink& sink);

}  // namespace detail
}  // namespace imaging
