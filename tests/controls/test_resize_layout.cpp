// The resizable dialog's layout arithmetic: every mode, the edges that pick it, and the sizes that
// used to divide by zero.
#include <gtest/gtest.h>

#include "controls/resize_layout.h"

namespace {

using controls::EdgeRect;

controls::ClientSizes Sizes(int w, int h, int pw, int ph, int iw, int ih) {
  controls::ClientSizes s;
  s.width = w;
  s.height = h;
  s.previous_width = pw;
  s.previous_height = ph;
  s.initial_width = iw;
  s.initial_height = ih;
  return s;
}

TEST(ResizeLayout, EachModeMovesTheControlAsItSays) {
  const EdgeRect control{10, 20, 60, 40};
  struct Case {
    const char* name;
    unsigned modes[4];  // left, right, top, bottom
    unsigned edges;
    EdgeRect expected;
  };
  // The client grows from 200 x 100 (initial and previous) to 300 x 150.
  const Case cases[] = {
      {"move, bottom-right drag", {2, 2, 2, 2}, controls::kEdgeRight | controls::kEdgeBottom, {110, 70, 160, 90}},
      {"stretch, bottom-right drag", {1, 1, 1, 1}, controls::kEdgeRight | controls::kEdgeBottom, {10, 20, 160, 90}},
      {"left edge picks the left mode", {2, 1, 0, 0}, controls::kEdgeLeft, {110, 20, 160, 40}},
      {"right edge picks the right mode", {2, 1, 0, 0}, controls::kEdgeRight, {10, 20, 160, 40}},
      {"no mode for the edge: nothing", {0, 0, 0, 0}, controls::kEdgeRight | controls::kEdgeBottom, {10, 20, 60, 40}},
      {"centre keeps its proportion", {3, 3, 3, 3}, controls::kEdgeRight | controls::kEdgeBottom, {27, 35, 77, 55}},
      {"scale", {4, 4, 4, 4}, controls::kEdgeRight | controls::kEdgeBottom, {15, 30, 90, 60}},
  };
  for (const Case& c : cases) {
    const auto a = controls::make_anchor(1, c.modes[0], c.modes[1], c.modes[2], c.modes[3], 1, -1, -1, -1, -1,
                                         control, 200, 100);
    const auto l = controls::layout_anchor(a, c.edges, Sizes(300, 150, 200, 100, 200, 100), control);
    EXPECT_EQ(l.rect, c.expected) << c.name;
  }
}

TEST(ResizeLayout, MoveAndGrowComputesFromTheInitialSize) {
  const EdgeRect control{10, 20, 60, 40};
  const auto a = controls::make_anchor(1, 5, 5, 5, 5, 0, 0.5, 0.25, 0, 1, control, 200, 100);
  const auto l = controls::layout_anchor(a, controls::kEdgeRight | controls::kEdgeBottom,
                                         Sizes(300, 150, 250, 120, 200, 100), control);
  EXPECT_EQ(l.rect, (EdgeRect{60, 20, 135, 90}));
  EXPECT_FALSE(l.keep);
}

TEST(ResizeLayout, GrowingAndShrinkingBackReturnsHome) {
  EdgeRect control{10, 20, 60, 40};
  auto a = controls::make_anchor(1, 2, 2, 2, 2, 1, -1, -1, -1, -1, control, 200, 100);
  auto grow = controls::layout_anchor(a, controls::kEdgeRight | controls::kEdgeBottom, Sizes(900, 700, 200, 100, 200, 100), control);
  a.rect = grow.rect;
  auto back = controls::layout_anchor(a, controls::kEdgeRight | controls::kEdgeBottom, Sizes(200, 100, 900, 700, 200, 100), grow.rect);
  EXPECT_EQ(back.rect, control);
}

TEST(ResizeLayout, ZeroClientSizesNeverDivide) {
  const EdgeRect control{10, 20, 60, 40};
  const auto centre = controls::make_anchor(1, 3, 3, 3, 3, 0, -1, -1, -1, -1, control, 0, 0);
  EXPECT_DOUBLE_EQ(centre.x_proportion, 0.5);
  EXPECT_DOUBLE_EQ(centre.y_proportion, 0.5);
  const auto scale = controls::make_anchor(1, 4, 4, 4, 4, 0, -1, -1, -1, -1, control, 200, 100);
  const auto l = controls::layout_anchor(scale, controls::kEdgeRight | controls::kEdgeBottom, Sizes(300, 150, 0, 0, 0, 0), control);
  EXPECT_EQ(l.rect, control);
}

TEST(ResizeLayout, SizingEdgesMapToEdgeFlags) {
  const unsigned expected[] = {0, 1, 4, 2, 3, 6, 8, 9, 12, 0};
  for (int edge = 0; edge <= 9; ++edge) EXPECT_EQ(controls::edge_flags_for_sizing_edge(edge), expected[edge]) << edge;
}

}  // namespace
