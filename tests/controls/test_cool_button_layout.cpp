// The split button's geometry: frames, caption and face positions, drop-down part and arrow for
// each state, and which part of the button a point falls on.
#include <gtest/gtest.h>

#include "controls/cool_button_layout.h"

using controls::ArrowRow;
using controls::BtnPart;
using controls::BtnPoint;
using controls::BtnRect;
using controls::CoolBtnLayout;
using controls::CoolBtnState;
using controls::click_opens_menu;
using controls::drop_arrow_rows;
using controls::hit_part;
using controls::layout_cool_button;

namespace {

// A button of the main dialog's size in pixels (52 x 16 dialog units at 8-point).
constexpr int kW = 78;
constexpr int kH = 26;

struct StateCase {
  const char* name;
  CoolBtnState state;
  bool raised, black_outer, black_inner, focus_rect, sunken, embossed;
  BtnRect caption;
  BtnPoint face;
  BtnPoint arrow;
};

// inner = (1,1,77,25); text = (5,5,73,21) - 16 on the right; drop part from 75 - 16 = 59 to 75.
const StateCase kStates[] = {
    {"idle, no face", {}, true, true, false, false, false, false, {7, 5, 57, 21}, {6, 3}, {67, 13}},
    {"idle with face", {.face_width = 14, .face_height = 16}, true, true, false, false, false, false,
     {21, 5, 57, 21}, {6, 3}, {67, 13}},
    {"focused", {.focused = true}, true, true, false, true, false, false, {7, 5, 57, 21}, {6, 3}, {67, 13}},
    {"pressed moves by one, no 3D frame, two black frames",
     {.pressed = true, .face_width = 14, .face_height = 16}, false, true, true, true, false, false,
     {22, 6, 58, 22}, {7, 4}, {68, 14}},
    {"menu open: raised, sunken drop part, no focus", {.menu_open = true, .focused = true}, true, true, false,
     false, true, false, {7, 5, 57, 21}, {6, 3}, {67, 13}},
    {"disabled: no black frame, face lower, embossed caption",
     {.disabled = true, .face_width = 14, .face_height = 16}, true, false, false, false, false, true,
     {21, 5, 57, 21}, {6, 6}, {67, 13}},
    {"disabled with menu open has no sunken edge", {.menu_open = true, .disabled = true}, true, false, false,
     false, false, true, {7, 5, 57, 21}, {6, 6}, {67, 13}},
};

TEST(CoolButtonLayout, PartsForEachState) {
  for (const StateCase& c : kStates) {
    SCOPED_TRACE(c.name);
    const CoolBtnLayout l = layout_cool_button(kW, kH, c.state);
    EXPECT_EQ(l.outer, (BtnRect{0, 0, kW, kH}));
    EXPECT_EQ(l.inner, (BtnRect{1, 1, kW - 1, kH - 1}));
    EXPECT_EQ(l.raised_frame, c.raised);
    EXPECT_EQ(l.black_outer, c.black_outer);
    EXPECT_EQ(l.black_inner, c.black_inner);
    EXPECT_EQ(l.focus_rect, c.focus_rect);
    EXPECT_EQ(l.sunken_drop_part, c.sunken);
    EXPECT_EQ(l.embossed_caption, c.embossed);
    EXPECT_EQ(l.caption, c.caption);
    EXPECT_EQ(l.face, c.face);
    EXPECT_EQ(l.arrow_centre, c.arrow);
    // The drop-down part stays put whatever the state; it is 16 wide and right of the separator.
    EXPECT_EQ(l.drop_part, (BtnRect{59, 3, 75, 23}));
    EXPECT_EQ(l.separator_x, 59);
    EXPECT_EQ(l.sunken, (BtnRect{58, 2, 76, 24}));
  }
}

TEST(CoolButtonLayout, ArrowIsADownwardTriangleWithItsTipAtTheCentre) {
  const std::vector<ArrowRow> rows = drop_arrow_rows({67, 13});
  const std::vector<ArrowRow> expected = {
      {13, 67, 68}, {12, 66, 69}, {11, 65, 70}, {10, 64, 71}};
  EXPECT_EQ(rows, expected);
}

TEST(CoolButtonLayout, HitParts) {
  struct Case {
    int x, y;
    BtnPart part;
  } const cases[] = {
      {0, 0, BtnPart::Body},        {30, 12, BtnPart::Body},     {58, 12, BtnPart::Body},
      {59, 12, BtnPart::DropPart},  {77, 25, BtnPart::DropPart}, {70, 0, BtnPart::DropPart},
      {78, 12, BtnPart::Outside},   {30, 26, BtnPart::Outside},  {-1, 12, BtnPart::Outside},
      {30, -1, BtnPart::Outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(hit_part(kW, kH, c.x, c.y), c.part);
  }
}

TEST(CoolButtonLayout, WithMenuItemsEveryPointOnTheButtonOpensTheMenu) {
  EXPECT_TRUE(click_opens_menu(true, kW, kH, 10, 10));   // caption
  EXPECT_TRUE(click_opens_menu(true, kW, kH, 67, 13));   // arrow
  EXPECT_FALSE(click_opens_menu(true, kW, kH, 90, 10));  // off the button
  EXPECT_FALSE(click_opens_menu(false, kW, kH, 10, 10));
  EXPECT_FALSE(click_opens_menu(false, kW, kH, 67, 13));
}

TEST(CoolButtonLayout, TinyButtonKeepsItsDropPartInsideTheCaptionRectangleLogic) {
  // A button narrower than its margins still yields a layout without a crash; the caption
  // rectangle is simply empty.
  const CoolBtnLayout l = layout_cool_button(10, 6, {});
  EXPECT_LE(l.caption.Width(), 0);
  EXPECT_EQ(l.drop_part.Width(), controls::kDropPartWidth);
  EXPECT_EQ(hit_part(0, 0, 0, 0), BtnPart::Outside);
}

}  // namespace
