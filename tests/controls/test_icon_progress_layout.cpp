// The icon bar's arithmetic: how many icons a control holds, where the row starts and lies, which
// icons a position lights, and where each lit icon is drawn.
#include <gtest/gtest.h>

#include <climits>

#include "controls/icon_progress_layout.h"

using controls::IconPoint;
using controls::IconRowLayout;
using controls::clamp_position;
using controls::icon_positions;
using controls::layout_icon_row;
using controls::visible_icons;

namespace {

struct LayoutCase {
  const char* name;
  int width, height, icon_w, icon_h, spacing, zigzag;
  bool vertical;
  int count, start, cross;
};

const LayoutCase kLayouts[] = {
    // 13 * 20 + 32 = 292 >= 287 while 12 * 20 + 32 = 272 is not; (287 - 272) / 2 = 7.
    {"wide row of 13", 287, 24, 32, 32, 20, 0, false, 13, 7, -4},
    {"exact fit", 272, 32, 32, 32, 20, 0, false, 12, 10, 0},
    {"one past exact fit", 273, 32, 32, 32, 20, 0, false, 13, 0, 0},
    {"shorter than one icon", 20, 10, 32, 32, 20, 0, false, 1, -6, -11},
    {"zig-zag shifts the cross", 287, 40, 32, 32, 20, 4, false, 13, 7, 2},
    {"spacing 0 counts as 1", 40, 32, 32, 32, 0, 0, false, 8, 0, 0},
    {"negative spacing counts as 1", 40, 32, 32, 32, -5, 0, false, 8, 0, 0},
    // Vertical: the first icon is the lowest, start = (row + length) / 2 - icon.
    {"square is vertical", 32, 32, 32, 32, 20, 0, true, 1, 0, 0},
    {"tall column", 40, 200, 32, 24, 30, 0, true, 6, 163, 4},
    {"tall column odd rest", 40, 201, 32, 24, 30, 0, true, 6, 163, 4},
};

TEST(IconProgressLayout, CountStartAndCross) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const IconRowLayout l = layout_icon_row(c.width, c.height, c.icon_w, c.icon_h, c.spacing, c.zigzag);
    EXPECT_EQ(l.vertical, c.vertical);
    EXPECT_EQ(l.icon_count, c.count);
    EXPECT_EQ(l.start, c.start);
    EXPECT_EQ(l.cross, c.cross);
    EXPECT_GE(l.spacing, 1);
    // The count is the least that reaches the end of the control.
    const int along = c.vertical ? c.height : c.width;
    const int icon = c.vertical ? c.icon_h : c.icon_w;
    EXPECT_GE(static_cast<long long>(l.icon_count) * l.spacing + icon, along);
    if (l.icon_count > 1) {
      EXPECT_LT(static_cast<long long>(l.icon_count - 1) * l.spacing + icon, along);
    }
  }
}

TEST(IconProgressLayout, HugeControlDoesNotOverflow) {
  const IconRowLayout l = layout_icon_row(INT_MAX, 10, 32, 32, 1, 0);
  EXPECT_EQ(l.icon_count, INT_MAX - 32);
  EXPECT_FALSE(l.vertical);
}

struct VisibleCase {
  int position, minimum, maximum, count, expected;
};

const VisibleCase kVisible[] = {
    // Range 0..100 with 13 icons: each icon stands for 101 / 13 positions.
    {0, 0, 100, 13, 0},   {7, 0, 100, 13, 0},    {8, 0, 100, 13, 1},    {50, 0, 100, 13, 6},
    {99, 0, 100, 13, 12}, {100, 0, 100, 13, 13},
    // An offset range counts from its minimum.
    {-50, -50, 50, 13, 0}, {50, -50, 50, 13, 13}, {0, -50, 50, 13, 6},
    // A range of one position: all icons at the maximum.
    {5, 5, 5, 4, 4},
    // An empty range (minimum one above maximum) divides by zero: all icons, never a wild count.
    {3, 1, 0, 4, 4},      {0, 1, 0, 4, 4},       {-3, 1, 0, 4, 0},
    // Extreme ranges: differences beyond int are computed without overflow.
    {INT_MIN, INT_MIN, INT_MAX, 13, 0}, {INT_MAX, INT_MIN, INT_MAX, 13, 13},
    {0, INT_MIN, INT_MAX, 13, 6},
    // No icons at all.
    {50, 0, 100, 0, 0},
};

TEST(IconProgressLayout, VisibleIconsForPosition) {
  for (const VisibleCase& c : kVisible) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " in " << c.minimum << ".." << c.maximum
                                    << " with " << c.count << " icons");
    EXPECT_EQ(visible_icons(c.position, c.minimum, c.maximum, c.count), c.expected);
  }
}

TEST(IconProgressLayout, VisibleIconsNeverDecreaseWithPosition) {
  int last = 0;
  for (int p = 0; p <= 100; ++p) {
    const int v = visible_icons(p, 0, 100, 13);
    EXPECT_GE(v, last) << "position " << p;
    EXPECT_LE(v, 13);
    last = v;
  }
}

TEST(IconProgressLayout, Clamping) {
  struct Case {
    int position, minimum, maximum, expected;
  } cases[] = {
      {50, 0, 100, 50}, {150, 0, 100, 100}, {-3, 0, 100, 0},
      // An inverted range gives its maximum.
      {50, 100, 0, 0}, {-7, 100, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamp_position(c.position, c.minimum, c.maximum), c.expected)
        << c.position << " in " << c.minimum << ".." << c.maximum;
}

TEST(IconProgressLayout, HorizontalPositionsAndZigZag) {
  const IconRowLayout flat = layout_icon_row(287, 40, 32, 32, 20, 0);
  const std::vector<IconPoint> a = icon_positions(flat, 4);
  EXPECT_EQ(a, (std::vector<IconPoint>{{7, 4}, {27, 4}, {47, 4}, {67, 4}}));

  const IconRowLayout zig = layout_icon_row(287, 40, 32, 32, 20, 4);
  const std::vector<IconPoint> b = icon_positions(zig, 4);
  // Every second icon (the second, fourth, ...) lies 4 pixels further across.
  EXPECT_EQ(b, (std::vector<IconPoint>{{7, 2}, {27, 6}, {47, 2}, {67, 6}}));
}

TEST(IconProgressLayout, VerticalRowGrowsUpward) {
  const IconRowLayout l = layout_icon_row(40, 200, 32, 24, 30, 6);
  ASSERT_TRUE(l.vertical);
  const std::vector<IconPoint> p = icon_positions(l, 3);
  // cross = (40 - 32 - 6) / 2 = 1; odd icons shifted by the zig-zag to the right.
  EXPECT_EQ(p, (std::vector<IconPoint>{{1, 163}, {7, 133}, {1, 103}}));
}

TEST(IconProgressLayout, PositionsStayWithinTheRow) {
  const IconRowLayout l = layout_icon_row(287, 24, 32, 32, 20, 0);
  EXPECT_TRUE(icon_positions(l, 0).empty());
  EXPECT_TRUE(icon_positions(l, -5).empty());
  EXPECT_EQ(icon_positions(l, 1000).size(), static_cast<size_t>(l.icon_count));
  // The row is centred: the gap before the first icon and after the last differ by at most 1.
  const std::vector<IconPoint> all = icon_positions(l, l.icon_count);
  const int before = all.front().x;
  const int after = 287 - (all.back().x + 32);
  EXPECT_LE(std::abs(before - after), 1);
}

}  // namespace
