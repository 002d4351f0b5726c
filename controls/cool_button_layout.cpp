#include "controls/cool_button_layout.h"

namespace controls {
namespace {

BtnRect deflate(BtnRect r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

BtnRect offset(BtnRect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

CoolBtnLayout layout_cool_button(int width, int height, const CoolBtnState& s) {
  CoolBtnLayout l;
  const int p = s.pressed ? 1 : 0;
  const bool pushed_look = s.pressed && !s.menu_open;
  l.outer = {0, 0, width, height};
  l.inner = deflate(l.outer, 1);

  BtnRect text = deflate(l.inner, 4);
  if (!s.menu_open) text = offset(text, p, p);
  text.right -= kDropPartWidth;
  l.focus = text;

  l.raised_frame = !pushed_look;
  l.black_outer = !s.disabled;
  l.black_inner = !s.disabled && pushed_look;
  l.focus_rect = !s.menu_open && (s.focused || s.pressed);

  // The disabled face sits lower than the normal one, as the embossed copy needs the room.
  l.face = {6 + p, (s.disabled ? 6 : 3) + p};
  l.caption = text;
  l.caption.left += s.face_width + 2;
  l.embossed_caption = s.disabled;

  BtnRect a = deflate(l.inner, 2);
  a.right -= kDropPartWidth;
  l.separator_x = a.right;
  l.separator_top = a.top;
  l.separator_bottom = a.bottom;
  a.left = a.right;
  a.right += kDropPartWidth;
  l.drop_part = a;
  l.arrow_centre = {(a.left + a.right) / 2 + p, (a.top + a.bottom) / 2 + p};
  l.sunken_drop_part = s.menu_open && !s.disabled;
  l.sunken = deflate(a, -1);
  return l;
}

std::vector<ArrowRow> drop_arrow_rows(BtnPoint c) {
  return {
      {c.y, c.x, c.x + 1},
      {c.y - 1, c.x - 1, c.x + 2},
      {c.y - 2, c.x - 2, c.x + 3},
      {c.y - 3, c.x - 3, c.x + 4},
  };
}

BtnPart hit_part(int width, int height, int x, int y) {
  const BtnRect outer{0, 0, width, height};
  if (!outer.Contains(x, y)) return BtnPart::Outside;
  CoolBtnState idle;
  const CoolBtnLayout l = layout_cool_button(width, height, idle);
  // The drop-down part reaches from the separator to the right edge, all the way up and down.
  if (x >= l.separator_x) return BtnPart::DropPart;
  return BtnPart::Body;
}

bool click_opens_menu(bool has_menu_items, int width, int height, int x, int y) {
  return has_menu_items && hit_part(width, height, x, y) != BtnPart::Outside;
}

}  // namespace controls
