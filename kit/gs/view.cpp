#include "kit/gs/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kit::gs {
namespace {

// Moves by whole pixels beyond this are taken into the centre, so that the grid's offsets stay
// far inside the range the grid is exact in.
constexpr long long kMaxShift = 1LL << 24;

}  // namespace

void View::set_output_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // The drawing point at the centre stays there, whatever the new scale.
  if (width != width_ || height != height_) set_field(center(), field_w_, field_h_);
  width_ = width;
  height_ = height;
}

Point2 View::center() const {
  if (shift_x_ == 0 && shift_y_ == 0) return center_;
  const double s = scale();
  return {center_.x - static_cast<double>(shift_x_) / s, center_.y + static_cast<double>(shift_y_) / s};
}

void View::set_field(Point2 center, double field_width, double field_height) {
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) return;
  center_ = center;
  shift_x_ = shift_y_ = 0;
  field_w_ = (field_width > 0 && std::isfinite(field_width)) ? field_width : 1;
  field_h_ = (field_height > 0 && std::isfinite(field_height)) ? field_height : 1;
}

double View::scale() const { return std::min(width_ / field_w_, height_ / field_h_); }

View::Map View::map() const {
  const double s = scale();
  return {s, -center_.x * s, width_ / 2.0 + static_cast<double>(shift_x_),
          -s, center_.y * s, height_ / 2.0 + static_cast<double>(shift_y_)};
}

DevicePoint View::to_device(double x, double y) const {
  const Map m = map();
  return {on_pixel_grid(m.sx * x + m.cx) + m.gx, on_pixel_grid(m.sy * y + m.cy) + m.gy};
}

Point2 View::to_world(DevicePoint p) const {
  const Map m = map();
  return {(p.x - m.gx - m.cx) / m.sx, (p.y - m.gy - m.cy) / m.sy};
}

void View::zoom(double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  set_field(center(), field_w_ / factor, field_h_ / factor);
}

void View::pan(double dx, double dy) {
  const Point2 c = center();
  set_field({c.x + dx, c.y + dy}, field_w_, field_h_);
}

void View::pan_pixels(int dx, int dy) {
  if (std::llabs(shift_x_ + dx) > kMaxShift || std::llabs(shift_y_ + dy) > kMaxShift) set_field(center(), field_w_, field_h_);
  shift_x_ += dx;
  shift_y_ += dy;
}

bool View::moved_from(const View& before, long long& dx, long long& dy) const {
  if (width_ != before.width_ || height_ != before.height_ || field_w_ != before.field_w_ || field_h_ != before.field_h_ ||
      center_.x != before.center_.x || center_.y != before.center_.y)
    return false;
  dx = shift_x_ - before.shift_x_;
  dy = shift_y_ - before.shift_y_;
  return true;
}

bool View::zoom_extents(const Extents& e, double margin) {
  if (e.empty()) return false;
  if (!(margin > 0)) margin = 1;
  double w = (e.max.x - e.min.x) * margin;
  double h = (e.max.y - e.min.y) * margin;
  // A drawing of one line (or one point) still gets a view: the missing size follows the other.
  if (!(w > 0) && !(h > 0)) w = h = 1;
  if (!(w > 0)) w = h * width_ / height_;
  if (!(h > 0)) h = w * height_ / width_;
  set_field({(e.min.x + e.max.x) / 2, (e.min.y + e.max.y) / 2}, w, h);
  return true;
}

}  // namespace kit::gs
