// The arithmetic of the icon progress bar, apart from any window: how many icons fit, where the
// row starts, which icons a position lights, and where each one is drawn.
#pragma once

#include <vector>

namespace controls {

struct IconRowLayout {
  bool vertical = false;  // a control not wider than high holds a vertical row
  int spacing = 1;        // from one icon's position to the next, never less than 1
  int zigzag = 0;         // extra offset across the row of every second icon
  int icon_count = 1;     // at least 1
  int size_along = 0;     // icon extent along the row
  int size_across = 0;    // icon extent across the row
  int length_along = 0;   // client extent along the row
  int length_across = 0;  // client extent across the row
  int start = 0;          // position along the row of the first icon
  int cross = 0;          // position across the row of the icons
};

struct IconPoint {
  int x;
  int y;
  bool operator==(const IconPoint&) const = default;
};

// Lays the row out once from the client size and the icon size. The row is vertical when the
// client is not wider than high; it is centred along the control, and a vertical row grows upward
// from its lowest icon. A spacing below 1 counts as 1.
IconRowLayout layout_icon_row(int client_width, int client_height, int icon_width, int icon_height,
                              int spacing, int zigzag);

// The position clamped into minimum..maximum; the maximum when the range is inverted.
int clamp_position(int position, int minimum, int maximum);

// How many icons a position lights: all at the maximum, otherwise
// (position - minimum) / ((maximum - minimum + 1) / icon_count) in single precision, truncated, and
// kept within 0..icon_count.
int visible_icons(int position, int minimum, int maximum, int icon_count);

// Where the first `visible` icons of the row are drawn (top-left corners, client coordinates).
std::vector<IconPoint> icon_positions(const IconRowLayout& layout, int visible);

}  // namespace controls
