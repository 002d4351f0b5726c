// Stretching and squeezing a picture to another size.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "imaging/image.h"

namespace imaging_test {
namespace {

using imaging::Color;
using imaging::Image;

TEST(Rescale, StretchesAndSqueezesKeepingUniformAreas) {
  TempDir dir;
  const std::string path = dir.file("halves.png");
  // Left half red, right half blue, 40 x 10.
  SaveAndFree(MakeBitmap(40, 10, 24, [](unsigned x, unsigned) {
                return x < 20 ? Color{255, 0, 0, 255} : Color{0, 0, 255, 255};
              }),
              FIF_PNG, path);
  for (auto [w, h] : {std::pair{39u, 10u}, std::pair{80u, 5u}, std::pair{40u, 10u}, std::pair{7u, 3u}}) {
    Image image;
    ASSERT_TRUE(image.Load(path));
    Image scaled;
    imaging::Status s = image.Rescale(w, h, scaled);
    ASSERT_TRUE(s) << s.message;
    EXPECT_EQ(scaled.GetWidth(), w);
    EXPECT_EQ(scaled.GetHeight(), h);
    EXPECT_EQ(image.GetWidth(), 40u);  // the source stays
    // Away from the middle the halves keep their colours.
    for (uint32_t y = 0; y < h; ++y) {
      EXPECT_EQ(*scaled.GetPixelColor(0, y), (Color{255, 0, 0, 255}));
      EXPECT_EQ(*scaled.GetPixelColor(w - 1, y), (Color{0, 0, 255, 255}));
    }
    // Into itself.
    ASSERT_TRUE(image.Rescale(w, h, image));
    EXPECT_EQ(image.GetWidth(), w);
  }
}

TEST(Rescale, RefusesEmptySizesAndEmptyPictures) {
  Image empty;
  Image out;
  EXPECT_FALSE(empty.Rescale(4, 4, out));
  TempDir dir;
  const std::string path = dir.file("dot.png");
  SaveAndFree(MakeBitmap(2, 2, 24, [](unsigned, unsigned) { return Color{1, 2, 3, 255}; }), FIF_PNG, path);
  Image image;
  ASSERT_TRUE(image.Load(path));
  EXPECT_FALSE(image.Rescale(0, 4, out));
  EXPECT_FALSE(image.Rescale(4, 0, out));
  EXPECT_FALSE(out.IsValid());
}

}  // namespace
}  // namespace imaging_test
