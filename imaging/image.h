// A picture held in memory, loaded from a file of any format the imaging layer reads, with the
// operations the conversion needs: size, cropping, inverting, the black-and-white copy, single
// pixels, scaling for the preview, and saving as BMP.
//
// Rows and pixel coordinates count from the top-left corner of the picture. Every operation
// reports failure through its result; none throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/status.h"

struct FIBITMAP;

namespace imaging {

// The largest picture held: one billion pixels, four gigabytes at four bytes per pixel, which
// still fits the 32-bit sizes of a BMP file. Pictures of the strip conversion's size (a few
// hundred million pixels) stay well below it.
inline constexpr uint64_t kMaxPixels = 1'000'000'000;

// Refuses a size of zero and one of more than kMaxPixels pixels, with a reason.
Status CheckImageSize(uint64_t width, uint64_t height);

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kWhite{255, 255, 255, 255};

// Pixels scaled for drawing on a white background: rows top-down, three bytes per pixel (red,
// green, blue), transparent parts already composited onto white.
struct ScaledPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
};

class Image {
 public:
  Image() = default;  // empty: no picture, size 0 x 0
  ~Image();
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Reads a BMP, JPEG, PNG, GIF (first frame), TIFF (first page) or ICO file, the format found
  // from the file's contents, else from its name. Replaces the picture held; after a failure the
  // image is empty. Pictures of 16 bits per channel come down to 8, and 16-bit pixels to 24.
  // A stop (StopRequested) ends the load at the next read or block of the data's checks: it then
  // fails with "stopped" as its reason.
  Status Load(const std::string& path);

  bool IsValid() const { return bitmap_ != nullptr; }
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  // Bits per pixel of the picture held: 1, 4 or 8 (palette), 24 or 32 (with opacity); 0 when
  // empty.
  unsigned GetBitsPerPixel() const;

  // Writes an uncompressed BMP of the picture's own pixel size (see bmp_file.h). The opacity of
  // a 32-bit picture is kept in the fourth byte of each pixel.
  Status Save(const std::string& path) const;

  // Copies columns left to right and rows top to bottom, both ends included, into the
  // destination (which may be this image). The rectangle is clipped to the picture, so a
  // right edge of the picture's width or more means "to the last column"; an empty or wholly
  // outside rectangle is refused.
  Status Crop(int64_t left, int64_t top, int64_t right, int64_t bottom, Image& destination) const;

  // The picture stretched or squeezed to width x height pixels with bilinear filtering, into the
  // destination (which may be this image). Palette pictures come out in 24 or 32 bits.
  Status Rescale(uint32_t width, uint32_t height, Image& destination) const;

  // Inverts every pixel's red, green and blue; opacity stays.
  Status Negative();

  // First step of the black-and-white copy: an 8-bit grey picture of the luminance
  // 0.299 R + 0.587 G + 0.114 B, transparent parts composited onto white first.
  Status ConvertWB();

  // Method 1, the only one: a 1-bit black-and-white picture made from the grey picture of
  // ConvertWB (which it applies first when the picture is not yet grey) by one threshold chosen
  // from the picture's own grey levels (Otsu's method: the level that best separates the
  // histogram into a dark and a light class). Pixels at or below it become black, the others
  // white. A picture of two grey levels keeps them apart, so a black-and-white picture comes out
  // as it went in; one of a single level becomes white when it is light, black when it is dark.
  // No pixel is scattered into dots, as an error-diffusing dither would do with grey edges.
  Status Dither(int method);
  // The threshold Dither uses for a histogram of grey levels: black is every level at or below it
  // (-1: none, all white).
  static int ThresholdOf(const uint64_t (&histogram)[256]);

  // The pixel at column x, row y from the top; nothing outside the picture.
  std::optional<Color> GetPixelColor(uint32_t x, uint32_t y) const;
  // Sets the pixel's colour (opacity too for 32-bit pictures); a palette picture takes its
  // nearest palette colour. False outside the picture.
  bool SetPixelColor(uint32_t x, uint32_t y, Color color);

  // The picture smoothly scaled to width x height pixels.
  Status DrawScaled(uint32_t width, uint32_t height, ScaledPixels& out) const;

  // Releases the picture; the image is empty afterwards.
  void Destroy();

  // The FreeImage bitmap held (null when empty), for the layer's own functions.
  FIBITMAP* bitmap() const { return bitmap_; }

 private:
  void Reset(FIBITMAP* bitmap);
  FIBITMAP* bitmap_ = nullptr;
};

// Loads any picture Image::Load reads and writes it as a 32-bit BMP (BI_RGB, 40-byte info header,
// rows bottom-up) of the same size, composited onto opaque white. On failure no file is left at
// the output path, and an earlier file there is left untouched.
Status FlattenOntoWhite(const std::string& input_path, const std::string& output_path);
// The same for a picture already loaded.
Status FlattenOntoWhite(const Image& image, const std::string& output_path);

// A picture's flattened bitmap and its black-and-white copy, both made from the picture in memory:
// the grey levels of the copy are counted while the flattened bitmap is written, so that the copy
// (or the threshold of the whole picture, for its strips) comes without reading that bitmap back
// and without an array of the whole picture's grey levels.
class FlattenedWithGreyLevels {
 public:
  // The picture must outlive this object. `negative` as for MakeBlackAndWhiteCopy.
  FlattenedWithGreyLevels(const Image& picture, bool negative) : picture_(picture), negative_(negative) {}

  // Writes the flattened bitmap at `path` as FlattenOntoWhite does, counting the grey levels of
  // its rows on the way. Each call counts afresh.
  Status Flatten(const std::string& path);
  // The threshold of the black-and-white copy of the whole picture; after Flatten succeeded.
  int Threshold() const;
  // Writes at `copy_path` what MakeBlackAndWhiteCopy makes of the flattened bitmap, byte for
  // byte; after Flatten succeeded, while the picture is still held.
  Status WriteCopy(const std::string& copy_path) const;

 private:
  const Image& picture_;
  bool negative_;
  bool counted_ = false;
  uint64_t histogram_[256] = {};
};

// Writes at `copy_path` the black-and-white copy of the bitmap at `flattened_path`: what Load,
// Negative (when `negative` is set), ConvertWB, Dither (1) and Save give, byte for byte. A 32-bit
// bitmap of the plain layout FlattenOntoWhite writes is read once, in large blocks, into a grey
// array and its histogram, and the copy's rows are written from that array: no colour picture is
// held and nothing is converted twice. A file of any other layout takes the steps one by one.
Status MakeBlackAndWhiteCopy(const std::string& flattened_path, const std::string& copy_path,
                             bool negative);

}  // namespace imaging
