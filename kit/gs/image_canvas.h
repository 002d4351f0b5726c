// A canvas over an image in memory (a Cairo image surface, 32 bits per pixel): lines one pixel wide
// are set straight into the pixels (clipped, Bresenham), fills go through Cairo without
// anti-aliasing, so every pixel is either drawn or not. Tests read its pixels back; the benchmark
// measures the device with it.
#pragma once

#include <cstdint>
#include <string>

#include "kit/gs/canvas.h"
#include "kit/gs/pixel_lines.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kit::gs {

class ImageCanvas : public Canvas {
 public:
  // An image of width x height pixels (each at least 1, at most 32767), black. Throws kit::Error
  // (InvalidArgument) for other sizes.
  ImageCanvas(int width, int height);
  ~ImageCanvas() override;
  ImageCanvas(const ImageCanvas&) = delete;
  ImageCanvas& operator=(const ImageCanvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // 0xRRGGBB of a pixel; 0 outside the image.
  std::uint32_t pixel(int x, int y) const;
  // Pixels of that colour.
  long count(std::uint32_t rgb) const;
  // Writes the image as PNG; false when it cannot be written.
  bool write_png(const std::string& path) const;

  void clear(std::uint32_t rgb) override;
  void polyline(const DevicePoint* points, std::size_t n, std::uint32_t rgb) override;
  void polylines(const DevicePoint* points, const std::size_t* sizes, std::size_t count, std::uint32_t rgb) override;
  void coloured_polylines(const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                          std::size_t count) override;
  void fill(const DevicePoint* points, const std::size_t* loop_sizes, std::size_t loops,
            std::uint32_t rgb) override;
  bool scroll(int dx, int dy) override;
  void set_clip(const PixelRect* r) override;

  // Fills reach this far beyond the image (in pixels) before they are cut, so that Cairo gets
  // coordinates its fixed-point numbers hold and a fill's pixels do not depend on where the
  // image's edges lie for any area of a reasonable size.
  static constexpr double kFillMargin = 1 << 21;

 private:
  PixelRows pixels() const { return {data_, width_, height_, stride_, clip_}; }
  void flush() const;

  int width_, height_;
  int stride_;  // in pixels
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::uint32_t* data_ = nullptr;
  mutable bool cairo_dirty_ = false;  // Cairo drew since the pixels were last read or set
  PixelRect clip_;
};

}  // namespace kit::gs
