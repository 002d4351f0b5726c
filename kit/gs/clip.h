// Clipping a segment to a box, for canvases that must not hand far-away coordinates on.
#pragma once

namespace kit::gs {

// Cohen-Sutherland clipping of the segment to [x_lo, x_hi] x [y_lo, y_hi] in place; false when
// nothing of it is left.
bool clip_segment(double& x0, double& y0, double& x1, double& y1, double x_lo, double y_lo, double x_hi,
                  double y_hi);

}  // namespace kit::gs
