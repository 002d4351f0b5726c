// The distance field and the threshold to black and white.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trace/distance.h"

namespace {

struct Grid {
  std::vector<uint8_t> pixels;
  TraceBitmap bitmap{};
};

// Rows of grey values in one plane.
Grid grey(const std::vector<std::vector<uint8_t>>& rows) {
  Grid g;
  for (auto& r : rows) g.pixels.insert(g.pixels.end(), r.begin(), r.end());
  g.bitmap = TraceBitmap{uint16_t(rows.size()), uint16_t(rows[0].size()), g.pixels.data(), 1};
  return g;
}

std::vector<std::vector<float>> distances(const DistanceField& f) {
  std::vector<std::vector<float>> out(f.height, std::vector<float>(f.width));
  for (uint32_t r = 0; r < f.height; ++r)
    for (uint32_t c = 0; c < f.width; ++c) out[r][c] = f.distance[r][c];
  return out;
}

using Rows = std::vector<std::vector<float>>;
constexpr float kFar = 1e10f;

struct FieldCase {
  const char* name;
  std::vector<std::vector<uint8_t>> pixels;
  uint8_t clamp;
  Rows expected;
};

class DistanceTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DistanceTable, GivesExpectedDistances) {
  const FieldCase& c = GetParam();
  Grid g = grey(c.pixels);
  DistanceField f = distance_field_new(g.bitmap, 255, c.clamp);
  ASSERT_EQ(f.height, c.pixels.size());
  ASSERT_EQ(f.width, c.pixels[0].size());
  const Rows got = distances(f);
  for (size_t r = 0; r < got.size(); ++r)
    for (size_t k = 0; k < got[r].size(); ++k)
      EXPECT_FLOAT_EQ(got[r][k], c.expected[r][k]) << "row " << r << " column " << k;
  distance_field_free(&f);
  EXPECT_EQ(f.distance, nullptr);
  EXPECT_EQ(f.weight, nullptr);
}

const float kD = 1.4142135381698608f;

INSTANTIATE_TEST_SUITE_P(
    Cases, DistanceTable,
    ::testing::Values(
        FieldCase{"white", {{255, 255}, {255, 255}}, 1, {{0, 0}, {0, 0}}},
        FieldCase{"black_clamped", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1,
                  {{1, 1, 1}, {1, 2, 1}, {1, 1, 1}}},
        FieldCase{"black_unclamped", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0,
                  {{kFar, kFar, kFar}, {kFar, kFar, kFar}, {kFar, kFar, kFar}}},
        FieldCase{"black_column", {{255, 0, 255}, {255, 0, 255}, {255, 0, 255}}, 1,
                  {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        FieldCase{"corner_block", {{255, 255, 255}, {255, 0, 0}, {255, 0, 0}}, 0,
                  {{0, 0, 0}, {0, 1, 1}, {0, 1, 2}}},
        // A diagonal step costs the square root of two times the weight. The forward pass
        // leaves the first row and column alone, the backward pass the last row and column.
        FieldCase{"diagonal", {{255, 0}, {0, 0}}, 0, {{0, kFar}, {kFar, kD}}},
        // One row or one column: neither pass has a row pair to work on, and nothing wraps
        // around; the clamp still reaches every pixel.
        FieldCase{"one_row", {{0, 255, 0, 0}}, 0, {{kFar, 0, kFar, kFar}}},
        FieldCase{"one_row_clamped", {{0, 255, 0, 0}}, 1, {{1, 0, 1, 1}}},
        FieldCase{"one_column", {{0}, {0}, {255}}, 0, {{kFar}, {kFar}, {0}}},
        FieldCase{"one_pixel", {{0}}, 1, {{1}}}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(DistanceField, WeightsAndGreyValues) {
  std::vector<uint8_t> rgb = {225, 225, 225, 255, 0, 0, 0, 0, 0};
  TraceBitmap bitmap{1, 3, rgb.data(), 3};
  EXPECT_EQ(distance_grey_value(bitmap, 0, 0), 225);
  EXPECT_EQ(distance_grey_value(bitmap, 0, 1), 77);  // 0.3 x 255 + 0.5
  DistanceField f = distance_field_new(bitmap, 255, 1);
  ASSERT_EQ(f.width, 3u);
  EXPECT_NEAR(f.weight[0][0], 0.1176f, 1e-4);
  EXPECT_FLOAT_EQ(f.weight[0][2], 1.0f);
  EXPECT_FLOAT_EQ(f.weight[0][0], 1.0f - 225.0f * 0.003921568393707275f);
  distance_field_free(&f);
}

TEST(DistanceField, EmptyBitmapGivesEmptyField) {
  TraceBitmap empty{0, 0, nullptr, 1};
  DistanceField f = distance_field_new(empty, 255, 1);
  EXPECT_EQ(f.height, 0u);
  EXPECT_EQ(f.distance, nullptr);
  distance_field_free(&f);
  distance_field_free(nullptr);
}

// The stroke value of a point is the largest distance in the 3 x 3 block around its pixel, the
// block cut at the field's edges, and 0 for a point whose own pixel is outside the field.
TEST(DistanceField, StrokeValueLooksOnlyInsideTheField) {
  Grid g = grey({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  DistanceField f = distance_field_new(g.bitmap, 255, 1);
  // Rows from the top: 1 1 1 1 / 1 2 2 1 / 1 2 2 1 / 1 1 1 1.
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 0, 3), 2.0f);   // top-left pixel's block
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 3, 0), 2.0f);   // bottom-right
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 1.9f, 1.9f), 2.0f);
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 4, 0), 0.0f);   // one column past the edge
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 0, 4), 0.0f);   // one row above the top
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, -1, 0), 0.0f);
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 1e30f, -1e30f), 0.0f);
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, NAN, 0), 0.0f);
  EXPECT_FLOAT_EQ(distance_field_block_max(&f, 0, 0), 2.0f);
  EXPECT_FLOAT_EQ(distance_field_block_max(&f, 4, 0), 0.0f);
  distance_field_free(&f);
  EXPECT_FLOAT_EQ(distance_field_stroke_value(&f, 0, 0), 0.0f);  // freed: empty
}

TEST(Binarize, ThresholdsOneAndThreePlanes) {
  std::vector<uint8_t> g = {226, 225, 0, 255};
  TraceBitmap one{1, 4, g.data(), 1};
  binarize(&one);
  EXPECT_EQ(g, (std::vector<uint8_t>{255, 0, 0, 255}));

  std::vector<uint8_t> rgb = {225, 225, 225, 200, 255, 255, 10, 10, 10};
  TraceBitmap three{1, 3, rgb.data(), 3};
  binarize(&three);
  EXPECT_EQ(three.planes, 1u);
  EXPECT_EQ(rgb[0], 255);  // 225.5 is above 225
  EXPECT_EQ(rgb[1], 255);  // 0.3 x 200 + 0.59 x 255 + 0.11 x 255 + 0.5 = 239
  EXPECT_EQ(rgb[2], 0);

  std::vector<uint8_t> two = {1, 2, 3, 4};
  TraceBitmap odd{1, 2, two.data(), 2};
  testing::internal::CaptureStderr();
  binarize(&odd);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: binarize: 2-plane images are not supported.\n");
  EXPECT_EQ(odd.planes, 2u);
  EXPECT_EQ(two, (std::vector<uint8_t>{1, 2, 3, 4}));
}

}  // namespace
