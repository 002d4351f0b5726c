// A view of a drawing: the part of the drawing plane (its centre and the field, in drawing units)
// shown in an output rectangle of pixels. The whole field is always visible: it is fitted into the
// output rectangle, so the same field gives the same picture whatever the output's proportions.
#pragma once

#include <cstdint>

#include "kit/geometry.h"
#include "kit/gs/canvas.h"

namespace kit::gs {

class View {
 public:
  // The output rectangle in pixels; a zero or negative size is ignored (the old one stays).
  void set_output_size(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  Point2 center() const { return center_; }
  double field_width() const { return field_w_; }
  double field_height() const { return field_h_; }
  // Shows the field of that centre and size (a size that is not positive becomes 1).
  void set_field(Point2 center, double field_width, double field_height);

  // Pixels per drawing unit.
  double scale() const;
  DevicePoint to_device(double x, double y) const;
  Point2 to_world(DevicePoint p) const;

  // Magnifies the drawing by `factor` about the view's centre: a factor above 1 enlarges it, below 1
  // shrinks it. A factor that is not a positive finite number changes nothing.
  void zoom(double factor);
  // Moves the view's centre by (dx, dy) drawing units, so the drawing moves the other way.
  void pan(double dx, double dy);
  // Fits the extents, enlarged by `margin`, into the view; false (and no change) for empty extents.
  bool zoom_extents(const Extents& e, double margin);

  // Viewport border (shown around the views of a paper layout with several viewports).
  bool border_visible = false;
  std::uint32_t border_rgb = 0xFFFFFF;
  int border_width = 1;

 private:
  int width_ = 1, height_ = 1;
  Point2 center_{6, 4.5};
  double field_w_ = 12, field_h_ = 9;
};

}  // namespace kit::gs
