// Horizontal strips of a flattened bitmap (the 32-bit BMP FlattenOntoWhite writes), each saved as
// a BMP file for the tracer. Every strip is read straight from the file in blocks of its own rows:
// no picture of the whole is held, and no pixel goes through the imaging library one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/status.h"

namespace imaging {

class FlattenedStrips {
 public:
  // Takes the flattened bitmap at `path` (its size from its header). With `black_and_white`, the
  // strips are those of the black-and-white copy that MakeBlackAndWhiteCopy makes of the whole
  // picture (negated first when `negative`), every strip cut at the threshold of the whole
  // picture: `threshold` when it is known already (FlattenedWithGreyLevels counted it while the
  // bitmap was written), else the file is read once here for the histogram of its grey levels.
  Status Open(const std::string& path, bool black_and_white, bool negative,
              std::optional<int> threshold = std::nullopt);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // Writes the `rows` rows from row `top` on (counted from the top of the picture) at
  // `strip_path`: a 1-bit BMP of the black-and-white copy's rows, else a 24-bit BMP of the
  // colours. The strip file is replaced only by a complete one.
  Status Cut(uint32_t top, uint32_t rows, const std::string& strip_path) const;

 private:
  std::string path_;
  uint32_t width_ = 0, height_ = 0;
  bool black_and_white_ = false, negative_ = false;
  int threshold_ = -1;
};

}  // namespace imaging
