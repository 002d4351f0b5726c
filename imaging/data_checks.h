// Checks that a picture file holds the data its header declares, made before any decoder asks for
// the pixel memory of the declared size.
//
// A header is a few bytes; the pixels it declares can be gigabytes. A file whose data ends early
// (cut short in a download, or made to declare a huge size) is refused here as damaged, before
// the decode, the flattened bitmap and the tracing would cost memory and time in proportion to
// the declared size. Where a format can code any number of pixels in a few bytes (fax-coded TIFF,
// arithmetic-coded JPEG) only what is certain is checked, and the
// decoder's own complaints about an early end (DecoderSaysDataEnded) decide after the decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/file_reads.h"
#include "imaging/status.h"

namespace imaging {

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

}  // namespace detail
}  // namespace imaging
