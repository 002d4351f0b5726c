// Lines one pixel wide set straight into 32-bit pixels, as the canvases over images in memory draw
// them: pixel (i, j) covers [i, i + 1) x [j, j + 1), a point lands in the pixel it falls in, and
// the pixels between two points are those of Bresenham's line between their pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/gs/canvas.h"

namespace kit::gs {

// width x height pixels, rows `stride` pixels apart from the top row down.
struct PixelRows {
  std::uint32_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
};

// The line through n points (one point is a dot) in the pixel value `value`, clipped to the
// pixels. Points that are not numbers break the line; points that fall in the pixel the line
// already reached add nothing.
void draw_pixel_line(const PixelRows& px, const DevicePoint* points, std::size_t n, std::uint32_t value);

// Lines one after another as draw_pixel_line draws them, line i through the next sizes[i] points
// in the opaque pixel of colour rgbs[i] (0xRRGGBB).
void draw_pixel_lines(const PixelRows& px, const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                      std::size_t count);

}  // namespace kit::gs
