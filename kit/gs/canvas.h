// The surface the graphics device draws on. The device works out every position in device pixels
// (x to the right, y downwards, (0, 0) the top-left corner of the output) and every colour as
// 0xRRGGBB; a canvas only puts pixels down. The viewer's canvas draws on a window's device context,
// the image canvas into an image in memory (tests, benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::gs {

struct DevicePoint {
  double x = 0, y = 0;
};

// The pixels x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Fills the whole output with one colour.
  virtual void clear(std::uint32_t rgb) = 0;
  // A line one pixel wide through n points (n >= 2); one point is a dot.
  virtual void polyline(const DevicePoint* points, std::size_t n, std::uint32_t rgb) = 0;
  // Many lines of one colour in one call, in order: line i runs through the next sizes[i] points
  // of `points` (a size of 1 is a dot). Draws what that many polyline calls draw; a canvas whose
  // every call has a cost of its own does them at once.
  virtual void polylines(const DevicePoint* points, const std::size_t* sizes, std::size_t count, std::uint32_t rgb) {
    for (std::size_t i = 0; i < count; points += sizes[i], ++i) polyline(points, sizes[i], rgb);
  }
  // Many lines in one call, each in its own colour: line i runs through the next sizes[i] points
  // in rgbs[i]. Draws what the polylines calls of its runs of one colour draw, in order.
  virtual void coloured_polylines(const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                                  std::size_t count) {
    for (std::size_t i = 0; i < count;) {
      std::size_t j = i, n = 0;
      for (; j < count && rgbs[j] == rgbs[i]; ++j) n += sizes[j];
      polylines(points, sizes + i, j - i, rgbs[i]);
      points += n;
      i = j;
    }
  }
  // Fills the area that the loops enclose (even-odd rule); loop i has loop_sizes[i] points, the
  // loops' points follow one another in `points`.
  virtual void fill(const DevicePoint* points, const std::size_t* loop_sizes, std::size_t loops,
                    std::uint32_t rgb) = 0;

  // Moves what the canvas shows by whole pixels, dx to the right and dy downwards: what moves out
  // is lost, the pixels moved away from are left to be drawn. False, and nothing moved, on a
  // canvas that cannot. A canvas that can also draws inside a clip (below).
  virtual bool scroll(int dx, int dy) {
    (void)dx, (void)dy;
    return false;
  }
  // From now on clear, lines and fills touch only the pixels of r (inside the output), each pixel
  // there as it would be drawn without the clip; with no argument, the whole output again.
  virtual void set_clip(const PixelRect* r) { (void)r; }
};

}  // namespace kit::gs
