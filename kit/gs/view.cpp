#include "kit/gs/view.h"

#include <algorithm>
#include <cmath>

namespace kit::gs {

void View::set_output_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
}

void View::set_field(Point2 center, double field_width, double field_height) {
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) return;
  center_ = center;
  field_w_ = (field_width > 0 && std::isfinite(field_width)) ? field_width : 1;
  field_h_ = (field_height > 0 && std::isfinite(field_height)) ? field_height : 1;
}

double View::scale() const { return std::min(width_ / field_w_, height_ / field_h_); }

DevicePoint View::to_device(double x, double y) const {
  const double s = scale();
  return {(x - center_.x) * s + width_ / 2.0, height_ / 2.0 - (y - center_.y) * s};
}

Point2 View::to_world(DevicePoint p) const {
  const double s = scale();
  return {(p.x - width_ / 2.0) / s + center_.x, (height_ / 2.0 - p.y) / s + center_.y};
}

void View::zoom(double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  set_field(center_, field_w_ / factor, field_h_ / factor);
}

void View::pan(double dx, double dy) { set_field({center_.x + dx, center_.y + dy}, field_w_, field_h_); }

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
