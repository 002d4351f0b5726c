// Where the image preview draws its picture: scaled to fit the box, aspect ratio kept, centred.
#pragma once

#include <cstdint>
#include <string_view>

namespace controls {

struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FitRect&) const = default;
};

// The rectangle inside a box_width x box_height box (origin 0, 0) that a picture of
// image_width x image_height fills. A picture wider than the box in proportion spans the full
// width with equal bands above and below (the picture takes an odd pixel left over); a taller one
// spans the full height with equal bands left and right. A picture never shrinks below one pixel
// across. Empty (all zero) when the box or the picture has no area.
FitRect fit_picture(uint32_t image_width, uint32_t image_height, int box_width, int box_height);

// Whether the preview leaves a path alone: one that holds ".ppm" anywhere, in any case.
bool preview_skips_path(std::string_view path);

}  // namespace controls
