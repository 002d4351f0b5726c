/*
 * Compares the picture's aspect ratio with the box's to choose which side spans fully, then
 * centres the other side. Separately, it searches a path for ".ppm" without regard to case.
 */
#include "controls/image_fit.h"

#include <algorithm>
#include <cctype>

namespace controls {

FitRect fit_picture(uint32_t image_width, uint32_t image_height, int box_width, int box_height) {
  if (image_width == 0 || image_height == 0 || box_width <= 0 || box_height <= 0) return {};
  const double q = static_cast<double>(image_width) / static_cast<double>(image_height);
  const double b = static_cast<double>(box_width) / static_cast<double>(box_height);
  // Example: a 400x200 picture (q = 2) in a 100x101 box (b below 1): h = 50 and d = (101 - 50) / 2
  // = 25, giving {0, 25, 100, 51}, so the picture takes the odd pixel.
  if (b < q) {
    // Full width; the height follows, truncated, and at least one pixel.
    const int h = std::clamp(static_cast<int>(box_width / q), 1, box_height);
    const int d = (box_height - h) / 2;
    return {0, d, box_width, box_height - 2 * d};
  }
  // Equal ratios come here too, and then w equals the box width.
  const int w = std::clamp(static_cast<int>(box_height * q), 1, box_width);
  const int d = (box_width - w) / 2;
  return {d, 0, box_width - 2 * d, box_height};
}

bool preview_skips_path(std::string_view path) {
  static constexpr std::string_view kPpm = ".ppm";
  if (path.size() < kPpm.size()) return false;
  for (size_t i = 0; i + kPpm.size() <= path.size(); ++i) {
    size_t k = 0;
    while (k < kPpm.size() && std::tolower(static_cast<unsigned char>(path[i + k])) == kPpm[k]) ++k;
    if (k == kPpm.size()) return true;
  }
  return false;
}

}  // namespace controls
