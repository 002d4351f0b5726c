// The arithmetic of the label control, apart from any window: the bands of its gradient
// background, how its text is laid out, and where its text goes when it is wrapped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace controls {

struct Rgb8 {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb8&) const = default;
};

struct GradientBand {
  int x_begin = 0, x_end = 0;  // columns x_begin .. x_end - 1
  Rgb8 colour;
  bool operator==(const GradientBand&) const = default;
};

// The bands that fill a gradient from `start` at the left edge to `end` at the right: at most
// `bands` of them (one per column when the area is narrower), each as wide as width / count, the
// last reaching the right edge. Colours step in 1/256 units, truncated toward zero.
std::vector<GradientBand> gradient_bands(int left, int right, Rgb8 start, Rgb8 end, int bands = 100);

enum class LabelAlign { Left, Centre, Right, LeftNoWordWrap };

struct TextFormat {
  enum Horizontal { Left, Centre, Right } horizontal = Left;
  bool word_break = false;   // wrap lines at spaces to the width
  bool vcentre = false;      // one line, centred vertically
  bool expand_tabs = false;  // tabs move to the next tab stop instead of showing as a glyph
};

// How the label lays out a text. Centre and Right wrap, LeftNoWordWrap does not, Left wraps.
// With centre_image the text is centred horizontally without wrapping, and a text holding no
// "\r\n" is also centred vertically as a single line.
TextFormat label_text_format(LabelAlign align, bool centre_image, const std::string& text);

// Breaks text into lines: at every "\n" (a "\r" before it dropped), and, with word_break, before a
// word that would run past width according to measure (a word wider than the width stays whole on
// its own line). Tabs become spaces up to the next multiple of eight characters when expand_tabs.
std::vector<std::string> layout_label_lines(const std::string& text, const TextFormat& format, int width,
                                            const std::function<int(const std::string&)>& measure);

}  // namespace controls
