// Vector arithmetic, angles and grid point conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "trace/vectors.h"

namespace {

struct VecMessages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<VecMessages*>(data)->list.emplace_back(text, type);
  }
};

TEST(VectorArithmetic, AnglesBetweenVectors) {
  struct Case {
    Vector3f a, b;
    float degrees;
  };
  const Case cases[] = {
      {{0, 0, 0}, {3, -2, 0}, 90.0f},   // a zero vector gives a right angle
      {{0, 0, 0}, {0, 0, 0}, 90.0f},
      {{1, 0, 0}, {2, 0, 0}, 0.0f},
      {{1, 0, 0}, {-1, 0, 0}, 180.0f},
      {{1, 0, 0}, {0, 5, 0}, 90.0f},
      {{1, 1, 0}, {1, 0, 0}, 45.0f},
      {{-1, 0, 0}, {0, -1, 0}, 90.0f},
  };
  for (const Case& c : cases) {
    TraceStatus status = trace_status_new(nullptr, nullptr);
    EXPECT_NEAR(vector_angle(c.a, c.b, &status), c.degrees, 1e-4f);
    EXPECT_FALSE(trace_status_has_fatal(&status));
  }
}

TEST(VectorArithmetic, ArcCosineDomain) {
  struct Case {
    float value;
    float degrees;
    bool fatal;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {1.000005f, 0.0f, false},  // rounding just outside the domain is brought back
      {-1.000005f, 180.0f, false},
      {1.0001f, 0.0f, true},
      {-1.5f, 0.0f, true},
      {nan, 0.0f, true},
      {0.0f, 90.0f, false},
      {0.5f, 60.0f, false},
  };
  for (const Case& c : cases) {
    VecMessages messages;
    TraceStatus status = trace_status_new(VecMessages::callback, &messages);
    float result = acos_degrees(c.value, &status);
    EXPECT_NEAR(result, c.degrees, 1e-4f) << c.value;
    EXPECT_EQ(trace_status_has_fatal(&status), c.fatal) << c.value;
    if (c.fatal) {
      ASSERT_EQ(messages.list.size(), 1u);
      EXPECT_EQ(messages.list[0].first, std::strerror(EDOM));
      EXPECT_EQ(messages.list[0].second, 1);
    }
  }
}

TEST(VectorArithmetic, NearlyEqualTolerance) {
  EXPECT_TRUE(nearly_equal(0.1f, 0.100009f));
  EXPECT_FALSE(nearly_equal(0.1f, 0.10002f));
  EXPECT_TRUE(nearly_equal(5.0f, 5.0f));
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(nearly_equal(inf, inf));
  EXPECT_FALSE(nearly_equal(std::numeric_limits<float>::quiet_NaN(), 0.0f));
}

TEST(VectorArithmetic, NormaliseMagnitudeDistance) {
  Vector3f n = vector_normalise({3, 4, 0});
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);
  EXPECT_FLOAT_EQ(n.z, 0.0f);
  Vector3f zero = vector_normalise({0, 0, 0});
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_FLOAT_EQ(vector_magnitude({1, 2, 2}), 3.0f);
  EXPECT_FLOAT_EQ(point_distance({1, 1, 1}, {4, 5, 1}), 5.0f);
  EXPECT_FLOAT_EQ(point_distance({0, 0, 0}, {0, 0, -2}), 2.0f) << "z counts";
  EXPECT_FLOAT_EQ(vector_dot({1, 2, 3}, {4, -5, 6}), 12.0f);
  Vector3f s = vector_subtract(vector_add({1, 2, 3}, {1, 1, 1}), vector_scale({1, 1, 1}, 2));
  EXPECT_EQ(s.x, 0.0f);
  EXPECT_EQ(s.y, 1.0f);
  EXPECT_EQ(s.z, 2.0f);
  Vector3f a = vector_abs({-1, 2, -3});
  EXPECT_EQ(a.x + a.y + a.z, 6.0f);
}

TEST(VectorArithmetic, GridPointConversions) {
  struct Case {
    Vector3f v;
    uint16_t x, y;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{3.0f, 7.0f, 5.0f}, 3, 7},
      {{2.5f, 2.4f, 0}, 3, 2},  // halves away from zero
      {{3.5f, 0.49f, 0}, 4, 0},
      {{65535.4f, 1.6f, 0}, 65535, 2},
      {{-2.5f, 0, 0}, uint16_t(-3), 0},  // low 16 bits
      {{nan, 1e30f, 0}, 0, 0},           // no integer holds these
  };
  for (const Case& c : cases) {
    GridPoint g = real_to_grid_point(c.v);
    EXPECT_EQ(g.x, c.x) << c.v.x;
    EXPECT_EQ(g.y, c.y) << c.v.y;
  }
  Vector3f d = grid_point_difference({2, 5}, {4, 1});
  EXPECT_EQ(d.x, -2.0f);
  EXPECT_EQ(d.y, 4.0f);
  EXPECT_EQ(d.z, 0.0f);
  Vector3f big = grid_point_difference({0, 65535}, {65535, 0});
  EXPECT_EQ(big.x, -65535.0f);
  EXPECT_EQ(big.y, 65535.0f);
  Vector3f v = grid_point_to_vector({9, 4});
  EXPECT_EQ(v.x, 9.0f);
  EXPECT_EQ(v.y, 4.0f);
  GridPoint o = grid_point_offset({10, 10}, -0.5f, 2.5f);
  EXPECT_EQ(o.x, 10);  // 9.5 rounds to 10
  EXPECT_EQ(o.y, 13);
  EXPECT_TRUE(grid_point_equal(grid_point_add({65535, 1}, {1, 1}), GridPoint{0, 2}));
  EXPECT_TRUE(grid_point_equal(grid_point_subtract({0, 5}, {1, 2}), GridPoint{65535, 3}));
  EXPECT_TRUE(grid_point_equal(grid_point_scale({3, 40000}, 2), GridPoint{6, 14464}));
  Vector3f r = grid_point_scale_real({3, 4}, 0.5f);
  EXPECT_EQ(r.x, 1.5f);
  EXPECT_EQ(r.y, 2.0f);
}

}  // namespace
