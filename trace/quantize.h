// Colour quantisation: reduces a bitmap to at most a given number of colours before tracing, by
// median cut over a histogram of the colours at 7 bits per channel. Each box of the cut gives one
// palette colour (its weighted mean) and every pixel takes the nearest palette colour. A
// background colour takes no part in building the palette and comes back exactly.
#pragma once

#include <cstdint>

#include "trace/bitmap.h"
#include "trace/status.h"

// Largest number of colours a palette holds.
constexpr int kQuantizeMaxColours = 256;
// Cells of the histogram per axis: 7 bits per channel.
constexpr unsigned kQuantizeCells = 128;

struct QuantizePalette {
  int desired;                    // the colour count asked for
  int actual;                     // colours made, at most desired
  uint8_t colours[256][3];        // red, green, blue
  uint64_t counts[256];           // histogram pixels in each colour's box
  // 128 x 128 x 128 pixel counts indexed [red / 2][green / 2][blue / 2]; while mapping, the
  // palette index + 1 of each cell (0 not yet known). A count never exceeds the pixels of a
  // bitmap, 65535 x 65535, which 32 bits hold.
  uint32_t* histogram;
};

// A palette for the given count with its histogram allocated; null when memory runs out.
QuantizePalette* quantize_palette_new(int count);
void quantize_palette_free(QuantizePalette* palette);

// Quantises a one- or three-plane bitmap in place to at most `count` colours. `background` is 3
// bytes or null. With a palette pointer that points to a palette, that palette is used unchanged;
// one that points to null receives a palette built without the background, which the caller
// frees; without a pointer a temporary palette is built from every pixel.
// Fatal messages: "quantize: wrong plane images are passed" for other plane counts, "quantize:
// the colour count must be from 1 to 256" when a palette must be built for another count.
void quantize(TraceBitmap* bitmap, int count, const uint8_t* background, QuantizePalette** palette,
              TraceStatus* status);
