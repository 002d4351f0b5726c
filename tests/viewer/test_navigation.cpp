// The navigation maths on a kit view: pan by pixels, zoom into a dragged rectangle, the wheel zoom
// about the pointer and the adding up of small wheel deltas.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/navigation.h"

namespace {

kit::gs::View make_view() {
  kit::gs::View v;
  v.set_output_size(400, 300);
  v.set_field({50, 40}, 100, 80);
  return v;
}

TEST(Navigation, PanMovesTheDrawingByTheDrag) {
  kit::gs::View v = make_view();
  const kit::gs::DevicePoint before = v.to_device(10, 20);
  navigation::pan_by_pixels(v, 37, -12);
  const kit::gs::DevicePoint after = v.to_device(10, 20);
  EXPECT_NEAR(after.x - before.x, 37, 1e-9);
  EXPECT_NEAR(after.y - before.y, -12, 1e-9);
}

TEST(Navigation, ZoomToRectFillsTheViewOnTheTighterSide) {
  struct Case { int x0, y0, x1, y1; };
  // Wider than the view, taller than the view, and the same rectangles dragged the other way.
  for (const Case c : {Case{40, 100, 240, 150}, Case{240, 150, 40, 100}, Case{100, 20, 140, 220},
                       Case{140, 220, 100, 20}}) {
    kit::gs::View v = make_view();
    const kit::Point2 a = v.to_world({double(c.x0), double(c.y0)});
    const kit::Point2 b = v.to_world({double(c.x1), double(c.y1)});
    ASSERT_TRUE(navigation::zoom_to_rect(v, c.x0, c.y0, c.x1, c.y1));
    const kit::gs::DevicePoint da = v.to_device(a.x, a.y), db = v.to_device(b.x, b.y);
    const double w = std::abs(db.x - da.x), h = std::abs(db.y - da.y);
    const bool wide = w / v.width() >= h / v.height();
    if (wide) EXPECT_NEAR(w, v.width(), 2); else EXPECT_NEAR(h, v.height(), 2);
    EXPECT_NEAR((da.x + db.x) / 2, v.width() / 2.0, 1);
    EXPECT_NEAR((da.y + db.y) / 2, v.height() / 2.0, 1);
  }
}

TEST(Navigation, EmptyRectangleDoesNotZoom) {
  kit::gs::View v = make_view();
  EXPECT_FALSE(navigation::zoom_to_rect(v, 50, 50, 50, 90));
  EXPECT_FALSE(navigation::zoom_to_rect(v, 50, 50, 80, 50));
  EXPECT_DOUBLE_EQ(v.field_width(), 100);
}

TEST(Navigation, WheelNotchKeepsThePointUnderThePointer) {
  struct Case { int delta; double factor; };
  for (const Case c : {Case{120, navigation::kWheelForwardFactor}, Case{-120, navigation::kWheelBackwardFactor}}) {
    kit::gs::View v = make_view();
    navigation::WheelAccumulator acc;
    const kit::Point2 w = v.to_world({123, 77});
    const double s = v.scale();
    EXPECT_EQ(navigation::zoom_at_point(v, acc, 123, 77, c.delta), c.delta > 0 ? 1 : -1);
    const kit::gs::DevicePoint d = v.to_device(w.x, w.y);
    EXPECT_NEAR(d.x, 123, 1);
    EXPECT_NEAR(d.y, 77, 1);
    EXPECT_NEAR(v.scale() / s, c.factor, 1e-9);
  }
}

TEST(Navigation, SmallDeltasAddUpToOneStep) {
  kit::gs::View v = make_view();
  navigation::WheelAccumulator acc;
  const double s = v.scale();
  EXPECT_EQ(navigation::zoom_at_point(v, acc, 200, 150, 30), 0);
  EXPECT_EQ(navigation::zoom_at_point(v, acc, 200, 150, 60), 0);
  EXPECT_DOUBLE_EQ(v.scale(), s);
  EXPECT_EQ(navigation::zoom_at_point(v, acc, 200, 150, 40), 1);
  EXPECT_NEAR(v.scale() / s, navigation::kWheelForwardFactor, 1e-9);
  // The 10 left over count towards the next step backwards.
  EXPECT_EQ(acc.add(-130), -1);
}

TEST(Navigation, WheelOnTheEdgeDoesNothing) {
  kit::gs::View v = make_view();
  navigation::WheelAccumulator acc;
  EXPECT_EQ(navigation::zoom_at_point(v, acc, 0, 100, 120), 0);
  EXPECT_EQ(navigation::zoom_at_point(v, acc, 100, 0, 120), 0);
  EXPECT_EQ(navigation::zoom_at_point(v, acc, 400, 100, 120), 0);
  EXPECT_DOUBLE_EQ(v.field_width(), 100);
}

}  // namespace
