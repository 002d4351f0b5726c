#include "controls/resize_layout.h"

namespace controls {

ResizeAnchor make_anchor(int id, unsigned left_mode, unsigned right_mode, unsigned top_mode, unsigned bottom_mode,
                         unsigned flags, double x_proportion, double x_second_proportion, double y_proportion,
                         double y_second_proportion, EdgeRect control, int client_width, int client_height) {
  ResizeAnchor a;
  a.id = id;
  a.left_mode = left_mode & 0xF;
  a.right_mode = right_mode & 0xF;
  a.top_mode = top_mode & 0xF;
  a.bottom_mode = bottom_mode & 0xF;
  a.exclude_from_erase = flags & 1;
  a.repaint_on_move = (flags >> 1) & 1;
  a.rect = control;
  a.x_proportion = x_proportion;
  a.x_second_proportion = x_second_proportion;
  a.y_proportion = y_proportion;
  a.y_second_proportion = y_second_proportion;
  auto centre_or_scale = [](unsigned m) { return m == kResizeCentre || m == kResizeScale; };
  if (centre_or_scale(a.left_mode) || centre_or_scale(a.right_mode))
    a.x_proportion = client_width > 0 ? (control.left + control.right) / 2 / static_cast<double>(client_width) : 0.5;
  if (centre_or_scale(a.top_mode) || centre_or_scale(a.bottom_mode))
    a.y_proportion = client_height > 0 ? (control.top + control.bottom) / 2 / static_cast<double>(client_height) : 0.5;
  return a;
}

unsigned edge_flags_for_sizing_edge(int edge) {
  switch (edge) {
    case 1: return kEdgeLeft;
    case 2: return kEdgeRight;
    case 3: return kEdgeTop;
    case 4: return kEdgeTop | kEdgeLeft;
    case 5: return kEdgeTop | kEdgeRight;
    case 6: return kEdgeBottom;
    case 7: return kEdgeBottom | kEdgeLeft;
    case 8: return kEdgeBottom | kEdgeRight;
    default: return 0;
  }
}

namespace {

// One direction of the layout: lo and hi are the control's near and far edges.
void layout_axis(unsigned mode, unsigned near_mode, unsigned far_mode, int& lo, int& hi, int actual_lo, int actual_hi,
                 int size, int change, int change_from_initial, int initial, double proportion,
                 double second_proportion, bool& keep) {
  switch (mode) {
    case kResizeNone:
      if (near_mode == kResizeScale || near_mode == kResizeMoveAndGrow || far_mode == kResizeScale ||
          far_mode == kResizeMoveAndGrow) {
        lo = actual_lo;
        hi = actual_hi;
        keep = false;
      }
      break;
    case kResizeStretch: hi += change; break;
    case kResizeMove:
      lo += change;
      hi += change;
      break;
    case kResizeCentre: {
      const int w = hi - lo;
      lo = static_cast<int>(size * proportion - w / 2.0);
      hi = lo + w;
      break;
    }
    case kResizeScale:
      if (initial > 0) {
        lo = static_cast<int>(static_cast<double>(lo) * size / initial);
        hi = static_cast<int>(static_cast<double>(hi) * size / initial);
      }
      keep = false;
      break;
    case kResizeMoveAndGrow: {
      const int w = hi - lo;
      hi = static_cast<int>(lo + change_from_initial * proportion + w + change_from_initial * second_proportion);
      lo += static_cast<int>(change_from_initial * proportion);
      keep = false;
      break;
    }
    default: break;
  }
}

}  // namespace

AnchorLayout layout_anchor(const ResizeAnchor& a, unsigned flags, const ClientSizes& s, const EdgeRect& actual) {
  AnchorLayout out;
  EdgeRect r = a.rect;
  bool keep = true;
  unsigned h = 0;
  if ((flags & kEdgeLeft) && a.left_mode) h = a.left_mode;
  else if ((flags & kEdgeRight) && a.right_mode) h = a.right_mode;
  unsigned v = 0;
  if ((flags & kEdgeTop) && a.top_mode) v = a.top_mode;
  else if ((flags & kEdgeBottom) && a.bottom_mode) v = a.bottom_mode;
  layout_axis(h, a.left_mode, a.right_mode, r.left, r.right, actual.left, actual.right, s.width,
              s.width - s.previous_width, s.width - s.initial_width, s.initial_width, a.x_proportion,
              a.x_second_proportion, keep);
  layout_axis(v, a.top_mode, a.bottom_mode, r.top, r.bottom, actual.top, actual.bottom, s.height,
              s.height - s.previous_height, s.height - s.initial_height, s.initial_height, a.y_proportion,
              a.y_second_proportion, keep);
  out.rect = r;
  out.keep = keep;
  out.compare = keep ? a.rect : actual;
  out.moved = !(r == out.compare);
  return out;
}

}  // namespace controls
