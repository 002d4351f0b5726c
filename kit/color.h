// Colours: by layer, by block, a colour index of the standard 256-entry palette, or a true colour.
#pragma once

#include <array>
#include <cstdint>

namespace kit {

class Color {
 public:
  enum class Method : std::uint8_t { ByLayer, ByBlock, Index, True };

  Color() = default;  // by layer
  static Color by_layer() { return Color(); }
  static Color by_block() {
    Color c;
    c.method_ = Method::ByBlock;
    return c;
  }
  static Color from_index(int index);  // 1..255; throws InvalidArgument otherwise
  static Color from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);

  Method method() const { return method_; }
  bool is_true_color() const { return method_ == Method::True; }
  // The colour index: 256 by layer, 0 by block, the index itself, or for a true colour the
  // index of the nearest palette colour.
  int index() const;
  // 0xRRGGBB: the true colour, or the palette colour of an index colour; 0 by layer/by block.
  std::uint32_t rgb() const;
  std::uint8_t red() const { return static_cast<std::uint8_t>(rgb() >> 16); }
  std::uint8_t green() const { return static_cast<std::uint8_t>(rgb() >> 8); }
  std::uint8_t blue() const { return static_cast<std::uint8_t>(rgb()); }

  // Same method and the same value.
  bool operator==(const Color& o) const {
    return method_ == o.method_ && index_ == o.index_ && rgb_ == o.rgb_;
  }

 private:
  Method method_ = Method::ByLayer;
  std::uint8_t index_ = 0;
  std::uint32_t rgb_ = 0;
};

// The standard palette: 0xRRGGBB of each colour index (entry 0, by block, is black).
const std::array<std::uint32_t, 256>& color_palette();
// The index 1..255 of the palette colour nearest to (r, g, b), the lowest index on a tie.
int nearest_color_index(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace kit
