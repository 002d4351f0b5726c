// A weighted chamfer distance from every pixel to the nearest pixel of a target grey value, used
// in centerline mode to give each centerline point a stroke width, and a black-and-white threshold.
#pragma once

#include <cstdint>

#include "trace/bitmap.h"

// Row 0 is the bitmap's top row. Both row tables and every row are heap blocks owned by the field.
// A field whose allocation failed is empty (height and width 0, null tables).
struct DistanceField {
  uint32_t height;
  uint32_t width;
  float** weight;    // 1 - grey / 255 per pixel: 0 for white, 1 for black
  float** distance;  // weighted distance to the nearest target pixel
};

// The grey value a pixel of the bitmap counts as: the rounded luminance of red, green, blue for
// three planes, the first byte otherwise.
uint8_t distance_grey_value(const TraceBitmap& bitmap, uint32_t row, uint32_t column);

// Builds the field of the bitmap for the target grey value. With clamp_borders set the image counts
// as surrounded by target pixels one step away.
DistanceField distance_field_new(TraceBitmap bitmap, uint8_t target, uint8_t clamp_borders);
// Frees every row and both tables; the record itself is the caller's and is left empty. Null is
// accepted.
void distance_field_free(DistanceField* field);

// The largest distance among the pixel in (row, column) and its eight neighbours that lie inside
// the field; 0 when the pixel itself lies outside the field.
float distance_field_block_max(const DistanceField* field, int64_t row, int64_t column);
// The distance value behind the stroke width of a centerline point at (x, y), y counted upwards
// from the bottom row: x and y are truncated toward zero and the 3 x 3 block around the pixel is
// searched (distance_field_block_max). 0 for a point outside the field.
float distance_field_stroke_value(const DistanceField* field, float x, float y);

// Thresholds the bitmap in place: grey values above 225 become 255, all others 0. A three-plane
// bitmap becomes a one-plane bitmap of those values. Other plane counts are left unchanged with a
// warning on the standard error stream.
void binarize(TraceBitmap* bitmap);
