// The label's gradient bands, its text format by alignment, and how its text breaks into lines.
#include <gtest/gtest.h>

#include "controls/label_layout.h"

using controls::GradientBand;
using controls::LabelAlign;
using controls::Rgb8;
using controls::TextFormat;
using controls::gradient_bands;
using controls::label_text_format;
using controls::layout_label_lines;

namespace {

TEST(LabelGradient, NarrowerThanTheBandCountGivesOneBandPerColumn) {
  const std::vector<GradientBand> bands = gradient_bands(0, 10, {0, 0, 0}, {255, 0, 100});
  ASSERT_EQ(bands.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(bands[i].x_begin, i);
    EXPECT_EQ(bands[i].x_end, i + 1);
  }
  // Steps of 255 * 256 / 10 and 100 * 256 / 10: the end colour itself is never reached.
  EXPECT_EQ(bands[0].colour, (Rgb8{0, 0, 0}));
  EXPECT_EQ(bands[1].colour, (Rgb8{25, 0, 10}));
  EXPECT_EQ(bands[9].colour, (Rgb8{229, 0, 90}));
}

TEST(LabelGradient, WideAreaHasAHundredBandsTheLastTakingTheRest) {
  const std::vector<GradientBand> bands = gradient_bands(5, 255, {10, 20, 30}, {10, 20, 30});
  ASSERT_EQ(bands.size(), 100u);
  EXPECT_EQ(bands[0].x_begin, 5);
  EXPECT_EQ(bands[0].x_end, 7);
  EXPECT_EQ(bands[98].x_end, 5 + 99 * 2);
  EXPECT_EQ(bands[99].x_begin, 5 + 99 * 2);
  EXPECT_EQ(bands[99].x_end, 255);
  for (const GradientBand& b : bands) EXPECT_EQ(b.colour, (Rgb8{10, 20, 30}));
  // No gaps, no overlaps.
  for (size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i].x_begin, bands[i - 1].x_end);
}

TEST(LabelGradient, FallingComponentsTruncateTowardZero) {
  const std::vector<GradientBand> bands = gradient_bands(0, 3, {200, 0, 0}, {0, 0, 0});
  ASSERT_EQ(bands.size(), 3u);
  // Step -51200 / 3 = -17066: 51200, 34134, 17068 over 256.
  EXPECT_EQ(bands[0].colour.red, 200);
  EXPECT_EQ(bands[1].colour.red, 133);
  EXPECT_EQ(bands[2].colour.red, 66);
}

TEST(LabelGradient, DegenerateAreas) {
  const std::vector<GradientBand> one = gradient_bands(0, 1, {1, 2, 3}, {200, 200, 200});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (GradientBand{0, 1, {1, 2, 3}}));
  EXPECT_TRUE(gradient_bands(0, 0, {}, {}).empty());
  EXPECT_TRUE(gradient_bands(10, 5, {}, {}).empty());
  EXPECT_TRUE(gradient_bands(0, 10, {}, {}, 0).empty());
}

TEST(LabelTextFormat, ByAlignment) {
  struct Case {
    const char* name;
    LabelAlign align;
    bool centre_image;
    const char* text;
    TextFormat::Horizontal horizontal;
    bool word_break, vcentre, tabs;
  } const cases[] = {
      {"left wraps", LabelAlign::Left, false, "a b", TextFormat::Left, true, false, false},
      {"centre wraps", LabelAlign::Centre, false, "a b", TextFormat::Centre, true, false, false},
      {"right wraps", LabelAlign::Right, false, "a b", TextFormat::Right, true, false, false},
      {"no word wrap", LabelAlign::LeftNoWordWrap, false, "a b", TextFormat::Left, false, false, false},
      {"tabs expand", LabelAlign::Left, false, "a\tb", TextFormat::Left, true, false, true},
      {"centre image: one line centred", LabelAlign::Right, true, "a b", TextFormat::Centre, false, true, false},
      {"centre image with CR LF is not centred vertically", LabelAlign::Left, true, "a\r\nb", TextFormat::Centre,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextFormat f = label_text_format(c.align, c.centre_image, c.text);
    EXPECT_EQ(f.horizontal, c.horizontal);
    EXPECT_EQ(f.word_break, c.word_break);
    EXPECT_EQ(f.vcentre, c.vcentre);
    EXPECT_EQ(f.expand_tabs, c.tabs);
  }
}

TEST(LabelTextLines, BreaksAndWraps) {
  const auto chars = [](const std::string& s) { return static_cast<int>(s.size()); };
  TextFormat wrap;
  wrap.word_break = true;
  TextFormat plain;
  TextFormat tabs;
  tabs.expand_tabs = true;
  TextFormat single;
  single.vcentre = true;
  struct Case {
    const char* name;
    const char* text;
    TextFormat format;
    int width;
    std::vector<std::string> lines;
  } const cases[] = {
      {"fits", "one two", wrap, 7, {"one two"}},
      {"wraps before the word that runs over", "one two three", wrap, 7, {"one two", "three"}},
      {"a long word stays whole", "abcdefghij xy", wrap, 4, {"abcdefghij", "xy"}},
      {"no wrapping without word break", "one two three", plain, 3, {"one two three"}},
      {"line breaks, CR dropped", "a\r\nb\nc", plain, 10, {"a", "b", "c"}},
      {"tabs to multiples of eight", "ab\tc", tabs, 100, {"ab      c"}},
      {"a single line keeps no breaks", "a\nb", single, 100, {"ab"}},
      {"empty text is one empty line", "", wrap, 10, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layout_label_lines(c.text, c.format, c.width, chars), c.lines);
  }
}

}  // namespace
