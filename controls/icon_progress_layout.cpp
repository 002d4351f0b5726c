/*
 * Holds the pure arithmetic of the icon progress bar, with no window involved. layout_icon_row
 * fixes the count and the start positions once. visible_icons maps a position in the range to a
 * count of lit icons. icon_positions walks the row from the start, stepping by the spacing and
 * alternating the zigzag offset.
 */
#include "controls/icon_progress_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace controls {

IconRowLayout layout_icon_row(int client_width, int client_height, int icon_width, int icon_height,
                              int spacing, int zigzag) {
  IconRowLayout l;
  // A square client counts as vertical.
  l.vertical = client_width <= client_height;
  l.spacing = spacing < 1 ? 1 : spacing;
  l.zigzag = zigzag;
  if (l.vertical) {
    l.size_along = icon_height;
    l.size_across = icon_width;
    l.length_along = client_height;
    l.length_across = client_width;
  } else {
    l.size_along = icon_width;
    l.size_across = icon_height;
    l.length_along = client_width;
    l.length_across = client_height;
  }
  // The least n >= 1 with n * spacing + size_along >= length_along.
  const int64_t rest = static_cast<int64_t>(l.length_along) - l.size_along;
  // Example: length 200, icon 32, spacing 20 gives rest 168 and n = (168 + 19) / 20 = 9; 9 * 20 +
  // 32 = 212 reaches 200, while 8 icons would give only 192.
  int64_t n = rest <= 0 ? 1 : (rest + l.spacing - 1) / l.spacing;
  l.icon_count = static_cast<int>(std::clamp<int64_t>(n, 1, INT32_MAX));

  const int64_t row = static_cast<int64_t>(l.icon_count - 1) * l.spacing + l.size_along;
  // Continuing the example, a row of 192: horizontal start is (200 - 192) / 2 = 4; vertical start
  // is (192 + 200) / 2 - 32 = 164, the lowest icon, and the row climbs to 164 - 8 * 20 = 4.
  const int64_t start = l.vertical ? (row + l.length_along) / 2 - l.size_along : (l.length_along - row) / 2;
  l.start = static_cast<int>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
  // The zigzag is subtracted so that the plain and the shifted icons together are centred across.
  const int64_t cross = (static_cast<int64_t>(l.length_across) - l.size_across - zigzag) / 2;
  l.cross = static_cast<int>(std::clamp<int64_t>(cross, INT32_MIN, INT32_MAX));
  return l;
}

int clamp_position(int position, int minimum, int maximum) {
  return std::min(std::max(position, minimum), maximum);
}

int visible_icons(int position, int minimum, int maximum, int icon_count) {
  if (icon_count <= 0) return 0;
  // Without this case the top is never reached: range 0..100 with 10 icons gives per_icon 10.1,
  // and 100 / 10.1 = 9.9 truncates to 9.
  if (position == maximum) return icon_count;
  // The 64-bit difference keeps extreme int ranges from overflowing before the conversion to
  // float.
  const float span = static_cast<float>(static_cast<int64_t>(maximum) - minimum + 1);
  const float per_icon = span / static_cast<float>(icon_count);
  const float shown = static_cast<float>(static_cast<int64_t>(position) - minimum) / per_icon;
  // An empty or inverted range gives an infinite or negative quotient: none shown, or all.
  if (std::isnan(shown) || shown <= 0.0f) return 0;
  if (shown >= static_cast<float>(icon_count)) return icon_count;
  return static_cast<int>(shown);
}

std::vector<IconPoint> icon_positions(const IconRowLayout& l, int visible) {
  std::vector<IconPoint> out;
  const int n = std::clamp(visible, 0, l.icon_count);
  out.reserve(static_cast<size_t>(n));
  int64_t along = l.start;
  for (int i = 0; i < n; ++i) {
    // Odd-numbered icons are shifted across by zigzag.
    const int across = l.cross + (i % 2 ? l.zigzag : 0);
    const int a = static_cast<int>(std::clamp<int64_t>(along, INT32_MIN, INT32_MAX));
    out.push_back(l.vertical ? IconPoint{across, a} : IconPoint{a, across});
    // A vertical row steps upward, with y decreasing, from its lowest icon.
    along += l.vertical ? -l.spacing : l.spacing;
  }
  return out;
}

}  // namespace controls
