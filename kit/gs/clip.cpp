#include "kit/gs/clip.h"

namespace kit::gs {

bool clip_segment(double& x0, double& y0, double& x1, double& y1, double x_lo, double y_lo, double x_hi, double y_hi) {
  auto code = [&](double x, double y) {
    int c = 0;
    if (x < x_lo) c |= 1;
    else if (x > x_hi) c |= 2;
    if (y < y_lo) c |= 4;
    else if (y > y_hi) c |= 8;
    return c;
  };
  int c0 = code(x0, y0), c1 = code(x1, y1);
  for (int guard = 0; guard < 8; ++guard) {
    if (!(c0 | c1)) return true;
    if (c0 & c1) return false;
    const int c = c0 ? c0 : c1;
    double x = 0, y = 0;
    if (c & 8) {
      x = x0 + (x1 - x0) * (y_hi - y0) / (y1 - y0);
      y = y_hi;
    } else if (c & 4) {
      x = x0 + (x1 - x0) * (y_lo - y0) / (y1 - y0);
      y = y_lo;
    } else if (c & 2) {
      y = y0 + (y1 - y0) * (x_hi - x0) / (x1 - x0);
      x = x_hi;
    } else {
      y = y0 + (y1 - y0) * (x_lo - x0) / (x1 - x0);
      x = x_lo;
    }
    if (c == c0) {
      x0 = x, y0 = y, c0 = code(x0, y0);
    } else {
      x1 = x, y1 = y, c1 = code(x1, y1);
    }
  }
  return !(c0 | c1);
}

}  // namespace kit::gs
