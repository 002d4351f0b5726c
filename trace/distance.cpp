#include "trace/distance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "trace/util.h"

namespace {

constexpr float kUnreached = 1e10f;
constexpr float kInverse255 = 0.003921568393707275f;  // 1/255 in single precision
constexpr float kDiagonal = 1.4142135381698608f;      // sqrt(2) in single precision

// Frees the first `rows` rows of a table and the table itself.
void free_rows(float** table, uint32_t rows) {
  if (table == nullptr) return;
  for (uint32_t r = 0; r < rows; ++r) std::free(table[r]);
  std::free(table);
}

// Lowers *value to candidate when the candidate is strictly smaller.
inline void lower_to(float* value, float candidate) {
  if (candidate < *value) *value = candidate;
}

uint8_t luminance(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint8_t>(static_cast<int>(0.3 * red + 0.59 * green + 0.11 * blue + 0.5));
}

}  // namespace

uint8_t distance_grey_value(const TraceBitmap& bitmap, uint32_t row, uint32_t column) {
  const size_t index = (static_cast<size_t>(row) * bitmap.width + column) * bitmap.planes;
  const uint8_t* p = bitmap.pixels + index;
  if (bitmap.planes == 3) return luminance(p[0], p[1], p[2]);
  return p[0];
}

DistanceField distance_field_new(TraceBitmap bitmap, uint8_t target, uint8_t clamp_borders) {
  DistanceField field{0, 0, nullptr, nullptr};
  const uint32_t height = bitmap.height;
  const uint32_t width = bitmap.width;
  if (height == 0 || width == 0 || bitmap.pixels == nullptr || bitmap.planes == 0) return field;

  float** weight = static_cast<float**>(std::calloc(height, sizeof(float*)));
  float** distance = static_cast<float**>(std::calloc(height, sizeof(float*)));
  bool ok = weight != nullptr && distance != nullptr;
  for (uint32_t r = 0; ok && r < height; ++r) {
    distance[r] = static_cast<float*>(std::calloc(width, sizeof(float)));
    weight[r] = static_cast<float*>(std::malloc(static_cast<size_t>(width) * sizeof(float)));
    ok = distance[r] != nullptr && weight[r] != nullptr;
  }
  if (!ok) {
    // calloc'ed tables hold null for the rows never reached, so every row can be freed.
    free_rows(distance, distance == nullptr ? 0 : height);
    free_rows(weight, weight == nullptr ? 0 : height);
    return field;
  }

  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t c = 0; c < width; ++c) {
      const uint8_t grey = distance_grey_value(bitmap, r, c);
      distance[r][c] = grey == target ? 0.0f : kUnreached;
      const float scaled = static_cast<float>(grey) * kInverse255;  // rounded before subtracting
      weight[r][c] = 1.0f - scaled;
    }
  }

  if (clamp_borders) {
    for (uint32_t r = 0; r < height; ++r) {
      lower_to(&distance[r][0], weight[r][0]);
      lower_to(&distance[r][width - 1], weight[r][width - 1]);
    }
    for (uint32_t c = 0; c < width; ++c) {
      lower_to(&distance[0][c], weight[0][c]);
      lower_to(&distance[height - 1][c], weight[height - 1][c]);
    }
  }

  // Forward pass: the first row and column take no part.
  for (uint32_t r = 1; r < height; ++r) {
    const float* above = distance[r - 1];
    float* row = distance[r];
    for (uint32_t c = 1; c < width; ++c) {
      if (row[c] == 0.0f) continue;
      const float w = weight[r][c];
      lower_to(&row[c], w * kDiagonal + above[c - 1]);
      lower_to(&row[c], above[c] + w);
      lower_to(&row[c], row[c - 1] + w);
      if (c + 1 < width) lower_to(&row[c], w * kDiagonal + above[c + 1]);
    }
  }

  // Backward pass: the last row and column take no part. Signed counters, so that a field of one
  // row or one column runs no iteration instead of wrapping around.
  for (int64_t r = static_cast<int64_t>(height) - 2; r >= 0; --r) {
    const float* below = distance[r + 1];
    float* row = distance[r];
    for (int64_t c = static_cast<int64_t>(width) - 2; c >= 0; --c) {
      const float w = weight[r][c];
      lower_to(&row[c], w * kDiagonal + below[c + 1]);
      lower_to(&row[c], below[c] + w);
      lower_to(&row[c], row[c + 1] + w);
      if (c > 0) lower_to(&row[c], w * kDiagonal + below[c - 1]);
    }
  }

  field.height = height;
  field.width = width;
  field.weight = weight;
  field.distance = distance;
  return field;
}

void distance_field_free(DistanceField* field) {
  if (field == nullptr) return;
  free_rows(field->distance, field->height);
  free_rows(field->weight, field->height);
  field->distance = nullptr;
  field->weight = nullptr;
  field->height = 0;
  field->width = 0;
}

float distance_field_block_max(const DistanceField* field, int64_t row, int64_t column) {
  if (field == nullptr || field->distance == nullptr) return 0.0f;
  const int64_t height = field->height;
  const int64_t width = field->width;
  if (row < 0 || row >= height || column < 0 || column >= width) return 0.0f;
  float best = field->distance[row][column];
  for (int64_t r = row - 1; r <= row + 1; ++r) {
    if (r < 0 || r >= height) continue;
    for (int64_t c = column - 1; c <= column + 1; ++c) {
      if (c < 0 || c >= width) continue;
      if (field->distance[r][c] > best) best = field->distance[r][c];
    }
  }
  return best;
}

float distance_field_stroke_value(const DistanceField* field, float x, float y) {
  if (field == nullptr || !std::isfinite(x) || !std::isfinite(y)) return 0.0f;
  // Truncate toward zero, as a pixel position is a whole number here; far-out values are clamped
  // before the conversion so that it stays defined.
  const double limit = 4294967296.0;
  const double tx = std::trunc(std::fmax(-limit, std::fmin(limit, static_cast<double>(x))));
  const double ty = std::trunc(std::fmax(-limit, std::fmin(limit, static_cast<double>(y))));
  const int64_t column = static_cast<int64_t>(tx);
  const int64_t row = static_cast<int64_t>(field->height) - static_cast<int64_t>(ty) - 1;
  return distance_field_block_max(field, row, column);
}

void binarize(TraceBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->pixels == nullptr) return;
  const size_t count = static_cast<size_t>(bitmap->width) * bitmap->height;
  uint8_t* p = bitmap->pixels;
  if (bitmap->planes == 1) {
    for (size_t i = 0; i < count; ++i) p[i] = p[i] > 225 ? 255 : 0;
    return;
  }
  if (bitmap->planes == 3) {
    // Written front to back into the same array: byte i is written after bytes 3i..3i+2 are read.
    for (size_t i = 0; i < count; ++i) {
      const double grey = 0.3 * p[3 * i] + 0.59 * p[3 * i + 1] + 0.11 * p[3 * i + 2] + 0.5;
      p[i] = grey > 225 ? 255 : 0;
    }
    bitmap->planes = 1;
    return;
  }
  std::fputs("warning: ", stderr);
  std::fprintf(stderr, "binarize: %u-plane images are not supported", bitmap->planes);
  std::fputs(".\n", stderr);
  trace_log_printf("warning: ");
  trace_log_printf("binarize: %u-plane images are not supported", bitmap->planes);
}
