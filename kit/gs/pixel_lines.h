// Lines one pixel wide set straight into 32-bit pixels, as the canvases over images in memory draw
// them: pixel (i, j) covers [i, i + 1) x [j, j + 1), a point lands in the pixel it falls in, and
// the pixels between two points are those of Bresenham's line between their pixels. A line that
// reaches out of the part of the image being drawn sets the pixels of that whole line that lie
// inside the part, so that a line's pixels do not depend on where the edges are: drawn into the
// image moved by whole pixels, or into a strip of it, a line sets the same pixels moved or cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/gs/canvas.h"

namespace kit::gs {

// width x height pixels, rows `stride` pixels apart from the top row down; lines are set only in
// `clip`, which lies inside the image.
struct PixelRows {
  std::uint32_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
  PixelRect clip;
  static PixelRows whole(std::uint32_t* data, int width, int height, int stride) {
    return {data, width, height, stride, {0, 0, width, height}};
  }
};

// Points as far as this from the image's corner (in pixels, either way) are followed exactly;
// a segment with a point further out is cut at the edges of the clip first, as the pixels of a
// line that long cannot be counted in 64 bits.
constexpr double kExactReach = 1 << 30;

// The line through n points (one point is a dot) in the pixel value `value`, clipped to the
// pixels. Points that are not numbers break the line; points that fall in the pixel the line
// already reached add nothing.
void draw_pixel_line(const PixelRows& px, const DevicePoint* points, std::size_t n, std::uint32_t value);

// Lines one after another as draw_pixel_line draws them, line i through the next sizes[i] points
// in the opaque pixel of colour rgbs[i] (0xRRGGBB).
void draw_pixel_lines(const PixelRows& px, const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                      std::size_t count);

// Moves every pixel of the image by (dx, dy) (clip or not); the pixels moved out are lost, those
// moved away from keep what they held.
void scroll_pixels(const PixelRows& px, int dx, int dy);

// Sets every pixel of the clip to `value`.
void fill_pixels(const PixelRows& px, std::uint32_t value);

}  // namespace kit::gs
