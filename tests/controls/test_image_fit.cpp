// The preview's fitted rectangle for wide, tall, tiny and empty pictures, and the paths it skips.
#include <gtest/gtest.h>

#include "controls/image_fit.h"

using controls::FitRect;
using controls::fit_picture;
using controls::preview_skips_path;

namespace {

TEST(ImageFit, Rectangles) {
  struct Case {
    const char* name;
    uint32_t image_w, image_h;
    int box_w, box_h;
    FitRect expected;
  } const cases[] = {
      {"wide: full width, bands above and below", 200, 100, 100, 100, {0, 25, 100, 50}},
      {"wide with odd free height: the picture takes the pixel", 200, 100, 100, 101, {0, 25, 100, 51}},
      {"tall: full height, bands left and right", 100, 200, 100, 100, {25, 0, 50, 100}},
      {"tall with odd free width", 100, 200, 101, 100, {25, 0, 51, 100}},
      {"same ratio fills the box", 50, 50, 100, 100, {0, 0, 100, 100}},
      {"landscape photo in the main dialog's preview", 640, 480, 139, 178, {0, 37, 139, 104}},
      {"portrait photo in the main dialog's preview", 480, 640, 139, 178, {3, 0, 133, 178}},
      {"a single pixel is scaled up", 1, 1, 139, 178, {0, 19, 139, 140}},
      {"a hair-thin wide picture keeps a visible line", 10000, 1, 100, 100, {0, 49, 100, 2}},
      {"a hair-thin tall picture keeps a visible line", 1, 10000, 100, 100, {49, 0, 2, 100}},
      {"a hair-thin tall picture in an odd box", 1, 10000, 101, 100, {50, 0, 1, 100}},
      {"largest sizes do not overflow", 4000000000u, 1, 139, 178, {0, 88, 139, 2}},
      {"empty picture", 0, 0, 139, 178, {}},
      {"picture without height", 10, 0, 139, 178, {}},
      {"box without width", 10, 10, 0, 178, {}},
      {"box without height", 10, 10, 139, 0, {}},
      {"negative box", 10, 10, -5, -5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FitRect r = fit_picture(c.image_w, c.image_h, c.box_w, c.box_h);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
    if (r.width > 0) {
      // Centred and inside the box.
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
      EXPECT_EQ(r.x * 2 + r.width, c.box_w);
      EXPECT_EQ(r.y * 2 + r.height, c.box_h);
    }
  }
}

TEST(ImageFit, PathsThePreviewSkips) {
  struct Case {
    const char* path;
    bool skipped;
  } const cases[] = {
      {"/home/u/pics/scan.ppm", true},
      {"C:\\Pics\\Photo.PPM", true},
      {"/data/x.PpM", true},
      {"/home/u/old.ppm.d/scan.png", true},  // also in a folder name
      {"/home/u/pics/scan.png", false},
      {"/home/u/pics/scan.pgm", false},
      {"/home/u/ppm/scan.bmp", false},       // no dot before it
      {"scan.pp", false},
      {".pp", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(preview_skips_path(c.path), c.skipped);
  }
}

}  // namespace
