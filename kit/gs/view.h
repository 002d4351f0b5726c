// A view of a drawing: the part of the drawing plane (its centre and the field, in drawing units)
// shown in an output rectangle of pixels. The whole field is always visible: it is fitted into the
// output rectangle, so the same field gives the same picture whatever the output's proportions.
//
// Positions on the output are worked out on a grid of 1/65536 pixel, and moves by whole pixels
// (pan_pixels) are kept apart from the centre, so that after such a move every point of the
// drawing lies exactly that many pixels from where it was: the picture before the move, moved,
// is the picture after it.
#pragma once

#include <cstdint>

#include "kit/geometry.h"
#include "kit/gs/canvas.h"

namespace kit::gs {

// v on the grid of 1/65536 (to the nearest; exactly, for |v| below 2^35). A point on the grid
// plus a whole number of pixels is again on the grid, without rounding.
inline double on_pixel_grid(double v) {
  constexpr double kRound = 1.5 * 68719476736.0;  // 1.5 x 2^36: adding it leaves 16 bits below the point
  return (v + kRound) - kRound;
}

class View {
 public:
  // The output rectangle in pixels; a zero or negative size is ignored (the old one stays).
  void set_output_size(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // The drawing point at the output's centre.
  Point2 center() const;
  double field_width() const { return field_w_; }
  double field_height() const { return field_h_; }
  // Shows the field of that centre and size (a size that is not positive becomes 1).
  void set_field(Point2 center, double field_width, double field_height);

  // Pixels per drawing unit.
  double scale() const;
  // The output position of a drawing point, on the grid, as the graphics device draws it.
  DevicePoint to_device(double x, double y) const;
  Point2 to_world(DevicePoint p) const;

  // Magnifies the drawing by `factor` about the view's centre: a factor above 1 enlarges it, below 1
  // shrinks it. A factor that is not a positive finite number changes nothing.
  void zoom(double factor);
  // Moves the view's centre by (dx, dy) drawing units, so the drawing moves the other way.
  void pan(double dx, double dy);
  // Moves the drawing on the output by whole pixels, dx to the right and dy downwards.
  void pan_pixels(int dx, int dy);
  // Fits the extents, enlarged by `margin`, into the view; false (and no change) for empty extents.
  bool zoom_extents(const Extents& e, double margin);

  // The drawing's map to output positions: x' = on_pixel_grid(sx x + cx) + gx and
  // y' = on_pixel_grid(sy y + cy) + gy, where a move by whole pixels changes gx and gy alone.
  struct Map {
    double sx, cx, gx, sy, cy, gy;
  };
  Map map() const;
  // True when this view shows what `before` showed moved by whole pixels, (dx, dy) of them (none
  // when they are equal): the same output size, field and centre but for moves by pan_pixels.
  bool moved_from(const View& before, long long& dx, long long& dy) const;

  // Viewport border (shown around the views of a paper layout with several viewports).
  bool border_visible = false;
  std::uint32_t border_rgb = 0xFFFFFF;
  int border_width = 1;

 private:
  int width_ = 1, height_ = 1;
  // The centre before the moves by whole pixels, and those moves.
  Point2 center_{6, 4.5};
  long long shift_x_ = 0, shift_y_ = 0;
  double field_w_ = 12, field_h_ = 9;
};

}  // namespace kit::gs
