#include "viewer/navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace navigation {

void pan_by_pixels(kit::gs::View& view, int dx, int dy) {
  // By whole pixels, so that the picture can be moved rather than drawn again.
  view.pan_pixels(dx, dy);
}

bool zoom_to_rect(kit::gs::View& view, int x0, int y0, int x1, int y1) {
  const int left = std::min(x0, x1), right = std::max(x0, x1);
  const int top = std::min(y0, y1), bottom = std::max(y0, y1);
  if (right == left || bottom == top) return false;
  const kit::Point2 c = view.to_world({(left + right) / 2.0, (top + bottom) / 2.0});
  const double rw = static_cast<double>(view.width()) / (right - left);
  const double rh = static_cast<double>(view.height()) / (bottom - top);
  view.set_field(c, view.field_width(), view.field_height());
  view.zoom(std::min(rw, rh));
  return true;
}

void device_to_world(const kit::gs::View& view, int x, int y, CQZGePoint& out) {
  const kit::Point2 w = view.to_world({double(x), double(y)});
  out.Set(w.x, w.y, 0);
}

void world_to_device(const kit::gs::View& view, const CQZGePoint& p, int& x, int& y) {
  const kit::gs::DevicePoint d = view.to_device(p.x, p.y);
  x = static_cast<int>(std::lround(d.x));
  y = static_cast<int>(std::lround(d.y));
}

void zoom_about(kit::gs::View& view, double factor, double cx, double cy) {
  // The drawing point under the pointer, brought back under it after the zoom.
  const kit::Point2 p = view.to_world({cx, cy});
  const CQZGePoint w(p.x, p.y);
  view.zoom(factor);
  const kit::gs::DevicePoint d = view.to_device(w.x, w.y);
  const double s = view.scale();
  if (!(s > 0)) return;
  view.pan((d.x - cx) / s, (cy - d.y) / s);
}

int WheelAccumulator::add(int delta) {
  rest_ += delta;
  const int steps = rest_ / kWheelStep;
  rest_ -= steps * kWheelStep;
  return steps;
}

int zoom_at_point(kit::gs::View& view, WheelAccumulator& acc, int cx, int cy, int delta) {
  if (!(cx > 0 && cx < view.width() && cy > 0 && cy < view.height())) return 0;
  const int steps = acc.add(delta);
  const double factor = steps > 0 ? kWheelForwardFactor : kWheelBackwardFactor;
  for (int i = 0; i < std::abs(steps); ++i) zoom_about(view, factor, cx, cy);
  return steps;
}

}  // namespace navigation
