// A stop asked for while a picture is read ends the read: the load fails, says it was stopped
// (not that the picture is damaged), and is not followed by a second pass over the data. The same
// picture loads whole without a stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/image.h"
#include "imaging/stop.h"

namespace imaging_test {
namespace {

using imaging::Color;

constexpr unsigned kWidth = 600, kHeight = 400;

Color Noise(unsigned x, unsigned y) {
  uint32_t h = x * 2654435761u ^ (y + 7) * 40503u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return Color{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16), 255};
}

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 24-bit BMP with the 124-byte info header, which the layer's own reader decodes.
void WriteNewerLayoutBmp(const std::string& path) {
  const uint32_t stride = (kWidth * 3 + 3) / 4 * 4, offset = 14 + 124;
  std::vector<uint8_t> b(offset + stride * kHeight, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put(b, 2, static_cast<uint32_t>(b.size()), 4);
  Put(b, 10, offset, 4);
  Put(b, 14, 124, 4);
  Put(b, 18, kWidth, 4);
  Put(b, 22, kHeight, 4);
  Put(b, 26, 1, 2);
  Put(b, 28, 24, 2);
  Put(b, 34, stride * kHeight, 4);
  Put(b, 70, 0x73524742, 4);  // colour space "sRGB"
  for (unsigned y = 0; y < kHeight; ++y)
    for (unsigned x = 0; x < kWidth; ++x) {
      const Color c = Noise(x, y);
      uint8_t* p = b.data() + offset + static_cast<size_t>(kHeight - 1 - y) * stride + 3 * x;
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Kind {
  const char* name;
  void (*write)(const std::string& path);
};

const Kind kKinds[] = {
    {"png", [](const std::string& p) { SaveAndFree(MakeBitmap(kWidth, kHeight, 24, Noise), FIF_PNG, p); }},
    {"jpg", [](const std::string& p) { SaveAndFree(MakeBitmap(kWidth, kHeight, 24, Noise), FIF_JPEG, p, JPEG_QUALITYGOOD); }},
    {"bmp", [](const std::string& p) { SaveAndFree(MakeBitmap(kWidth, kHeight, 24, Noise), FIF_BMP, p); }},
    {"gif",
     [](const std::string& p) {
       FIBITMAP* colour = MakeBitmap(kWidth, kHeight, 24, Noise);
       FIBITMAP* palette = FreeImage_ColorQuantize(colour, FIQ_WUQUANT);
       FreeImage_Unload(colour);
       SaveAndFree(palette, FIF_GIF, p);
     }},
    {"v5.bmp", WriteNewerLayoutBmp},
};

TEST(StopWhileLoading, EndsTheLoadAtTheNextLookAndSaysSo) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const std::string path = dir.file(std::string("noise.") + kind.name);
    kind.write(path);

    // The looks a whole load takes.
    int looks = 0;
    {
      const imaging::StopScope counting([&looks] { return ++looks < 0; });
      imaging::Image whole;
      const imaging::Status loaded = whole.Load(path);
      ASSERT_TRUE(loaded) << loaded.message;
      EXPECT_EQ(whole.GetWidth(), kWidth);
    }
    ASSERT_GT(looks, 4) << "the load hardly looks at the stop";

    // Stopped at its first look, half way and at its last: it fails as stopped.
    for (const int at : {1, looks / 2, looks}) {
      SCOPED_TRACE(at);
      int asked = 0;
      const imaging::StopScope stopping([&asked, at] { return ++asked >= at; });
      imaging::Image picture;
      const imaging::Status loaded = picture.Load(path);
      if (loaded) {
        // The last look may come after the last read: the picture is then whole.
        EXPECT_EQ(at, looks) << asked;
        EXPECT_EQ(picture.GetWidth(), kWidth);
        continue;
      }
      EXPECT_EQ(loaded.message, "cannot read " + path + ": stopped");
      EXPECT_FALSE(picture.IsValid());
    }
  }
}

}  // namespace
}  // namespace imaging_test
