// The arithmetic of the resizable dialog, apart from any window: the anchor of a control (what it
// does when each edge of the dialog's frame moves) and the new rectangle of a control after the
// client area changed size.
#pragma once

namespace controls {

// A rectangle by its edges, right and bottom exclusive.
struct EdgeRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const EdgeRect&) const = default;
};

// What a control does when an edge of the frame is dragged.
enum ResizeMode : unsigned {
  kResizeNone = 0,
  kResizeStretch = 1,      // its far edge moves with the frame
  kResizeMove = 2,         // it moves with the frame
  kResizeCentre = 3,       // it stays centred at a proportion of the client size
  kResizeScale = 4,        // it scales with the client size
  kResizeMoveAndGrow = 5,  // it moves and grows by set proportions of the change
};

// Flags of an anchor.
inline constexpr unsigned kAnchorExcludeFromErase = 1;
inline constexpr unsigned kAnchorRepaintOnMove = 2;

// Edge flags: which edges of the frame moved.
inline constexpr unsigned kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8;

struct ResizeAnchor {
  int id = 0;
  unsigned left_mode : 4 = 0;
  unsigned right_mode : 4 = 0;
  unsigned top_mode : 4 = 0;
  unsigned bottom_mode : 4 = 0;
  unsigned exclude_from_erase : 1 = 1;
  unsigned repaint_on_move : 1 = 0;
  EdgeRect rect;  // in client coordinates, as anchored or as last laid out
  double x_proportion = 1, x_second_proportion = 1;
  double y_proportion = 1, y_second_proportion = 1;
};

// An anchor for a control at `control` (client coordinates) in a client area of that size. Modes
// keep their low four bits; flags bit 0 is exclude-from-erase, bit 1 repaint-on-move. With a centre
// or scale mode the proportion of that direction becomes the control's centre over the client
// size (one half when the client size is 0).
ResizeAnchor make_anchor(int id, unsigned left_mode, unsigned right_mode, unsigned top_mode, unsigned bottom_mode,
                         unsigned flags, double x_proportion, double x_second_proportion, double y_proportion,
                         double y_second_proportion, EdgeRect control, int client_width, int client_height);

// The edge flags of a sizing edge code (1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom,
// 7 bottom-left, 8 bottom-right); 0 for any other code.
unsigned edge_flags_for_sizing_edge(int edge);

struct ClientSizes {
  int width = 0, height = 0;                    // now
  int previous_width = 0, previous_height = 0;  // at the last layout
  int initial_width = 0, initial_height = 0;    // when the dialog opened
};

struct AnchorLayout {
  EdgeRect rect;        // where the control goes
  bool keep = true;     // the anchor takes `rect` as its rectangle
  bool moved = false;   // `rect` differs from the comparison rectangle
  EdgeRect compare;     // the anchor's rectangle when keep, else the control's actual one
};

// The new rectangle of an anchored control. `actual` is where the control is now (client
// coordinates). A scale mode over an initial size of 0 leaves that direction as it is.
AnchorLayout layout_anchor(const ResizeAnchor& anchor, unsigned edge_flags, const ClientSizes& sizes,
                           const EdgeRect& actual);

}  // namespace controls
