// Thinning: reduces every stroke of a bitmap to a line one pixel wide, colour by colour, so that
// the centerline finder can follow it. Each pixel that thinning removes takes the background
// colour. A table-driven parallel algorithm of four sub-passes (north, south, west, east) per
// pass, repeated until a pass removes nothing.
#pragma once

#include <cstdint>

#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/status.h"
#include "trace/stop.h"

// The background used when none is given: white, the same as the centerline finder's.
constexpr Rgb kThinningDefaultBackground{255, 255, 255};

// The grey value standing for a background colour in a one-plane bitmap: the red value when red,
// green and blue are equal, else the rounded luminance.
uint8_t thinning_grey_background(Rgb background);

// The 3 x 3 neighbourhood code of a pixel: bit 8 north-west, 7 north, 6 north-east, 5 west,
// 4 the pixel, 3 east, 2 south-west, 1 south, 0 south-east.
enum : uint16_t {
  kThinMaskNorth = 0200,
  kThinMaskSouth = 0002,
  kThinMaskWest = 0040,
  kThinMaskEast = 0010,
};
// 1 for a code whose centre may be removed: the pixel is set, at least two neighbours are set and
// the set neighbours form one group (joined through shared sides or corners).
bool thinning_deletable(uint16_t code);

// Thins every colour other than the background of a one- or three-plane bitmap in place. A null
// background means white. Other plane counts are the fatal
// "thin_image: wrong plane images are passed" and leave the bitmap unchanged. A stop asked for
// through `stop` ends the thinning between rows and sub-passes, with the bitmap thinned in part.
void thin_image(TraceBitmap* bitmap, const Rgb* background, TraceStatus* status, const StopObject* stop = nullptr);
// Thins one colour of a three-plane bitmap; removed pixels take the background colour. Column 0,
// the last column (but for its last row) and the last row keep their pixels in the sub-passes
// that face them.
void ThinImage(TraceBitmap* bitmap, Rgb color, Rgb background = kThinningDefaultBackground);
// Thins one grey value of a one-plane bitmap; removed pixels take the grey background.
void thin1(TraceBitmap* bitmap, uint8_t grey, uint8_t background_grey = 255);
