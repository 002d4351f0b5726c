// The geometry of the split push button, apart from any window: where its frames, caption, face,
// separator, drop-down part and arrow go for a given state, and which part a point falls on.
#pragma once

#include <vector>

namespace controls {

struct BtnRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const BtnRect&) const = default;
};

struct BtnPoint {
  int x = 0, y = 0;
  bool operator==(const BtnPoint&) const = default;
};

// Width of the drop-down part at the right end of the button.
inline constexpr int kDropPartWidth = 16;

struct CoolBtnState {
  bool pressed = false;    // held down as a plain push button
  bool menu_open = false;  // the drop-down menu is being shown
  bool disabled = false;
  bool focused = false;
  int face_width = 0;      // 0 x 0 without a face picture
  int face_height = 0;
};

struct CoolBtnLayout {
  BtnRect outer;              // the whole client area
  BtnRect inner;              // outer shrunk by 1
  bool raised_frame = false;  // a raised 3D frame on inner
  bool black_outer = false;   // a black frame on outer
  bool black_inner = false;   // a second black frame on inner (pressed look)
  bool focus_rect = false;    // a dotted focus rectangle on focus
  BtnRect focus;              // the text rectangle before the face is taken off
  BtnRect caption;            // where the caption is centred
  BtnPoint face;              // top-left corner of the face picture
  bool embossed_caption = false;  // disabled: a white copy 1 pixel lower right under the grey one
  int separator_x = 0;        // shadow line at x, highlight line at x + 1
  int separator_top = 0;
  int separator_bottom = 0;   // exclusive
  BtnRect drop_part;          // the drop-down part, kDropPartWidth wide
  BtnPoint arrow_centre;      // tip of the arrow
  bool sunken_drop_part = false;  // a sunken edge around the drop-down part
  BtnRect sunken;             // where that edge is drawn
};

// Lays the button out for a client area of width x height in the given state. Pressed moves
// caption, face, focus rectangle and arrow 1 pixel right and down and takes the 3D frame away.
CoolBtnLayout layout_cool_button(int width, int height, const CoolBtnState& state);

// One row of the arrow: pixels x_begin .. x_end - 1 at y.
struct ArrowRow {
  int y = 0, x_begin = 0, x_end = 0;
  bool operator==(const ArrowRow&) const = default;
};

// The downward arrow with its tip at centre: the tip pixel, then rows 3, 5 and 7 pixels wide
// above it. The first row is the tip.
std::vector<ArrowRow> drop_arrow_rows(BtnPoint centre);

enum class BtnPart { Outside, Body, DropPart };

// Which part of a button of width x height the client point falls on.
BtnPart hit_part(int width, int height, int x, int y);

// Whether a left click at the client point opens the drop-down menu: with menu items, a click
// anywhere on the button does; without, none does and the button is a plain push button.
bool click_opens_menu(bool has_menu_items, int width, int height, int x, int y);

}  // namespace controls
