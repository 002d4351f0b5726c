// The arithmetic of the black-and-white copy, shared by the copy of a whole picture and by the
// strips of a large one, so that both give the same pixels. Internal to imaging/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

// Grey levels of stored BMP pixels (blue, green, red, opacity): the luminance
// 0.299 R + 0.587 G + 0.114 B in 256ths, each channel inverted first for a negative copy. White
// stays 255 and black 0.
class GreyLevels {
 public:
  explicit GreyLevels(bool negative) {
    for (unsigned v = 0; v < 256; ++v) {
      const unsigned level = negative ? 255 - v : v;
      red_[v] = 77 * level;
      green_[v] = 150 * level;
      blue_[v] = 29 * level;
    }
  }
  uint8_t operator()(const uint8_t* bgra) const {
    return static_cast<uint8_t>((red_[bgra[2]] + green_[bgra[1]] + blue_[bgra[0]] + 128) >> 8);
  }

 private:
  uint32_t red_[256], green_[256], blue_[256];
};

// One stored row of a 1-bit picture from grey levels: bit 1 (white) for every level above the
// threshold, eight pixels to a byte, the first in the high bit.
inline void PackBlackAndWhite(const uint8_t* levels, uint32_t width, int threshold, uint8_t* bytes) {
  for (uint32_t x = 0; x < width; x += 8) {
    unsigned byte = 0;
    const uint32_t stop = width - x < 8 ? width : x + 8;
    for (uint32_t k = x; k < stop; ++k) byte |= static_cast<unsigned>(levels[k] > threshold) << (7 - (k - x));
    bytes[x / 8] = static_cast<uint8_t>(byte);
  }
}

// Composites blue-green-red-opacity pixels onto opaque white, in place.
void CompositeOntoWhite(uint8_t* pixels, size_t count);

}  // namespace imaging
