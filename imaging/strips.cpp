/*
 * Reads a flattened 32-bit BMP through the BMP row reader and writes chosen row ranges of it as
 * strip files. Open records the picture's size. For a black-and-white result it also settles one
 * threshold for the whole picture, either the one given or one from a grey-level histogram taken
 * in a full read. Cut then rereads only the strip's rows, composites any translucent row onto
 * white, and turns each row into 24-bit colour or packed 1-bit pixels before writing the strip in
 * one piece. Both report failures, including lack of memory, as a Status.
 */
#include "imaging/strips.h"

#include <cstring>
#include <new>
#include <vector>

#include "imaging/bmp_file.h"
#include "imaging/grey_levels.h"
#include "imaging/image.h"

namespace imaging {
namespace {

constexpr const char* kOutOfMemory = "not enough memory";

// The pixels of a stored row as opaque blue, green, red, opacity: `bytes` itself when the row is
// opaque throughout, else a copy composited onto white in `scratch`.
const uint8_t* OpaqueRow(const uint8_t* bytes, uint32_t width, std::vector<uint8_t>& scratch) {
  for (uint32_t x = 0; x < width; ++x) {
    if (bytes[4 * x + 3] == 255) continue;
    scratch.assign(bytes, bytes + static_cast<size_t>(width) * 4);
    CompositeOntoWhite(scratch.data(), width);
    return scratch.data();
  }
  return bytes;
}

// kFailed passes the reader's own message on unchanged and kOtherLayout gets a fixed reason. Any
// other end falls to the memory message.
std::string ReadFailure(BmpReadEnd end, const std::string& path, const std::string& error) {
  if (end == BmpReadEnd::kFailed) return error;
  if (end == BmpReadEnd::kOtherLayout)
    return "cannot read " + path + ": not an uncompressed 32-bit bitmap of the layout the conversion writes";
  return "cannot read " + path + ": " + kOutOfMemory;
}

}  // namespace

Status FlattenedStrips::Open(const std::string& path, bool black_and_white, bool negative,
                             std::optional<int> threshold) try {
  // State is reset first, so a failed Open leaves width 0, and Cut refuses to cut from that.
  path_ = path;
  width_ = height_ = 0;
  black_and_white_ = black_and_white;
  negative_ = negative;
  threshold_ = -1;
  Status sized;
  // The callback stores the header's dimensions even when they fail CheckImageSize. Its false
  // answer goes back to the reader, and `sized` keeps the reason for the message below.
  auto size = [this, &sized](uint32_t w, uint32_t h) {
    width_ = w;
    height_ = h;
    sized = CheckImageSize(w, h);
    return sized.ok;
  };
  std::string error;
  BmpReadEnd end;
  // Colour strips need no threshold, and a known threshold needs no histogram. The read therefore
  // asks for a count of zero rows, and its row callback accepts whatever it is handed.
  if (!black_and_white || threshold) {
    end = ReadBmp32Rows(path, size, 0, 0, [](uint32_t, const uint8_t*) { return true; }, &error);
    if (black_and_white) threshold_ = *threshold;
  } else {
    const GreyLevels grey_of(negative);
    // One count per grey level 0..255 over the whole picture. 64-bit counts do not wrap even when
    // every pixel of a large picture has the same level.
    uint64_t histogram[256] = {};
    std::vector<uint8_t> scratch;
    end = ReadBmp32(path, size,
                    [&](uint32_t, const uint8_t* bytes) {
                      // Translucent pixels are counted by their colour after compositing onto
                      // white, the same colours Cut later splits at this threshold.
                      const uint8_t* pixel = OpaqueRow(bytes, width_, scratch);
                      for (uint32_t x = 0; x < width_; ++x, pixel += 4) ++histogram[grey_of(pixel)];
                      return true;
                    },
                    &error);
    threshold_ = Image::ThresholdOf(histogram);
  }
  // The size check comes before the read's end, so a picture that is too large is reported with
  // CheckImageSize's reason rather than as a failed read.
  if (!sized) {
    width_ = height_ = 0;
    return Status::Error("cannot read " + path + ": " + sized.message);
  }
  if (end != BmpReadEnd::kDone) width_ = height_ = 0;
  if (end != BmpReadEnd::kDone) return Status::Error(ReadFailure(end, path, error));
  return Status::Ok();
} catch (const std::bad_alloc&) {
  return Status::Error("cannot read " + path + ": " + kOutOfMemory);
}

Status FlattenedStrips::Cut(uint32_t top, uint32_t rows, const std::string& strip_path) const try {
  // Testing `rows > height_ - top` cannot overflow, because `top < height_` is checked first. For
  // example, height 100, top 90, rows 20 is refused since 20 > 10. The message adds the two in 64
  // bits for the same reason.
  if (width_ == 0 || rows == 0 || top >= height_ || rows > height_ - top)
    return Status::Error("cannot cut rows " + std::to_string(top) + " to " + std::to_string(uint64_t{top} + rows) +
                         " from " + path_ + ": the picture has " + std::to_string(height_) + " rows");
  BmpLayout layout;
  layout.width = width_;
  layout.height = rows;
  layout.bits_per_pixel = black_and_white_ ? 1 : 24;
  if (black_and_white_) layout.palette = {{0, 0, 0}, {255, 255, 255}};
  // Each output row takes BmpRowBytes bytes for its width and depth, the stored length the writer
  // is fed below.
  const size_t out_row = static_cast<size_t>(BmpRowBytes(width_, layout.bits_per_pixel));
  // The strip's stored rows, bottom-up as in the file: 1 bit or 3 bytes a pixel.
  std::vector<uint8_t> strip(out_row * rows, 0);
  std::vector<uint8_t> levels(black_and_white_ ? width_ : 0), scratch;
  const GreyLevels grey_of(negative_);
  // `top` counts from the picture's top, but BMP rows are stored bottom-up. For example, height
  // 100, top 10 and rows 20 give first 70, so stored rows 70..89 hold picture rows 10..29.
  const uint32_t first = height_ - top - rows;  // the strip's bottom row, counted from the bottom
  std::string error;
  // The size test rejects a header whose size differs from Open's. The kAbandoned end below is
  // reported as a file that changed after Open.
  const BmpReadEnd end = ReadBmp32Rows(
      path_, [this](uint32_t w, uint32_t h) { return w == width_ && h == height_; }, first, rows,
      [&](uint32_t row, const uint8_t* bytes) {
        // The reader hands over absolute row numbers. Subtracting `first` puts each row at its
        // offset in the strip, which keeps the file's bottom-up order.
        uint8_t* out = strip.data() + static_cast<size_t>(row - first) * out_row;
        const uint8_t* pixel = OpaqueRow(bytes, width_, scratch);
        if (black_and_white_) {
          for (uint32_t x = 0; x < width_; ++x, pixel += 4) levels[x] = grey_of(pixel);
          PackBlackAndWhite(levels.data(), width_, threshold_, out);
        } else {
          // Copies blue, green and red and drops the opacity byte, giving 3 bytes per pixel.
          for (uint32_t x = 0; x < width_; ++x, pixel += 4, out += 3) std::memcpy(out, pixel, 3);
        }
        return true;
      },
      &error);
  if (end == BmpReadEnd::kAbandoned)
    return Status::Error("cannot read " + path_ + ": the file changed while it was cut into strips");
  if (end != BmpReadEnd::kDone) return Status::Error(ReadFailure(end, path_, error));
  // The buffered rows go to the writer in the order they were stored, so the strip keeps the
  // source file's row order.
  return WriteBmp(strip_path, layout, [&](uint32_t row, uint8_t* bytes) {
    std::memcpy(bytes, strip.data() + static_cast<size_t>(row) * out_row, out_row);
    return true;
  });
} catch (const std::bad_alloc&) {
  return Status::Error("cannot write " + strip_path + ": " + kOutOfMemory);
}

}  // namespace imaging
