#include "trace/quantize.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "trace/util.h"

namespace {

constexpr size_t kHistogramCells = size_t{kQuantizeCells} * kQuantizeCells * kQuantizeCells;

inline size_t cell_index(unsigned r, unsigned g, unsigned b) {
  return (static_cast<size_t>(r) << 14) | (static_cast<size_t>(g) << 7) | b;
}

// The histogram cell of a pixel's colour: 7 bits per channel; a grey value lies on the diagonal.
template <unsigned P>
inline size_t pixel_cell(const uint8_t* p) {
  if constexpr (P == 1) {
    return cell_index(p[0] >> 1, p[0] >> 1, p[0] >> 1);
  } else {
    return cell_index(p[0] >> 1, p[1] >> 1, p[2] >> 1);
  }
}

// A box of the median cut, in histogram cells, bounds inclusive.
struct Box {
  int min[3];
  int max[3];
  int64_t volume;
};

template <unsigned P>
void build_histogram(const TraceBitmap& bitmap, const uint8_t* background, uint32_t* histogram) {
  std::memset(histogram, 0, kHistogramCells * sizeof(uint32_t));
  const size_t count = static_cast<size_t>(bitmap.width) * bitmap.height;
  const uint8_t* p = bitmap.pixels;
  for (size_t i = 0; i < count; ++i, p += P) {
    if (background != nullptr) {
      if constexpr (P == 1) {
        if (p[0] == background[0]) continue;
      } else {
        if (p[0] == background[0] && p[1] == background[1] && p[2] == background[2]) continue;
      }
    }
    ++histogram[pixel_cell<P>(p)];
  }
}

// True when the plane `value` of `axis` holds a non-zero cell within the box's other two ranges.
bool plane_has_pixels(const uint32_t* histogram, const Box& box, int axis, int value) {
  const int a = axis == 0 ? 1 : 0;
  const int b = axis == 2 ? 1 : 2;
  for (int i = box.min[a]; i <= box.max[a]; ++i) {
    for (int j = box.min[b]; j <= box.max[b]; ++j) {
      int c[3];
      c[axis] = value;
      c[a] = i;
      c[b] = j;
      if (histogram[cell_index(c[0], c[1], c[2])] != 0) return true;
    }
  }
  return false;
}

// Shrinks the box to the cells that hold pixels, axis by axis (red, green, blue), each with the
// ranges already shrunk, then measures its volume. A box that holds no pixel at all (only when
// every pixel is background) keeps its bounds and gets the volume 0, so that it is never cut.
void update_box(const uint32_t* histogram, Box& box) {
  for (int axis = 0; axis < 3; ++axis) {
    if (box.max[axis] <= box.min[axis]) continue;
    int lo = box.min[axis];
    while (lo <= box.max[axis] && !plane_has_pixels(histogram, box, axis, lo)) ++lo;
    if (lo > box.max[axis]) {
      box.volume = 0;
      return;
    }
    box.min[axis] = lo;
    int hi = box.max[axis];
    while (hi > lo && !plane_has_pixels(histogram, box, axis, hi)) --hi;
    box.max[axis] = hi;
  }
  box.volume = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t extent = box.max[axis] - box.min[axis];
    box.volume += extent * extent;
  }
}

// The weighted mean of a box's cells in 8-bit units (a cell i stands for 2i + 1), rounded to
// nearest, and its pixel count. A box without pixels takes the centre of its cells.
void box_colour(const uint32_t* histogram, const Box& box, uint8_t colour[3], uint64_t* count) {
  uint64_t n = 0, sum[3] = {0, 0, 0};
  for (int r = box.min[0]; r <= box.max[0]; ++r) {
    for (int g = box.min[1]; g <= box.max[1]; ++g) {
      for (int b = box.min[2]; b <= box.max[2]; ++b) {
        const uint64_t c = histogram[cell_index(r, g, b)];
        if (c == 0) continue;
        n += c;
        sum[0] += c * (2 * r + 1);
        sum[1] += c * (2 * g + 1);
        sum[2] += c * (2 * b + 1);
      }
    }
  }
  *count = n;
  for (int axis = 0; axis < 3; ++axis) {
    colour[axis] = n == 0 ? static_cast<uint8_t>(box.min[axis] + box.max[axis] + 1)
                          : static_cast<uint8_t>((sum[axis] + n / 2) / n);
  }
}

// Cuts the histogram into at most palette->desired boxes and makes the palette colours.
bool median_cut(QuantizePalette* palette) {
  Box* boxes = static_cast<Box*>(std::calloc(static_cast<size_t>(palette->desired), sizeof(Box)));
  if (boxes == nullptr) return false;
  const uint32_t* histogram = palette->histogram;
  boxes[0] = Box{{0, 0, 0}, {127, 127, 127}, 0};
  update_box(histogram, boxes[0]);
  int count = 1;
  while (count < palette->desired) {
    int largest = 0;
    for (int i = 1; i < count; ++i)
      if (boxes[i].volume > boxes[largest].volume) largest = i;
    Box& old = boxes[largest];
    if (old.volume <= 0) break;
    Box& cut = boxes[count];
    cut = old;
    const int extent[3] = {old.max[0] - old.min[0], old.max[1] - old.min[1], old.max[2] - old.min[2]};
    int axis = extent[0] > extent[1] ? 0 : 1;
    if (extent[2] > extent[axis]) axis = 2;
    const int middle = (old.max[axis] + old.min[axis]) / 2;
    old.max[axis] = middle;
    cut.min[axis] = middle + 1;
    update_box(histogram, old);
    update_box(histogram, cut);
    ++count;
  }
  palette->actual = count;
  for (int i = 0; i < count; ++i) box_colour(histogram, boxes[i], palette->colours[i], &palette->counts[i]);
  std::free(boxes);
  return true;
}

// Fills the 16 x 16 x 16 block of the lookup cache holding the given cell with the index + 1 of
// the nearest palette colour of every cell, distances weighted red 2, green 3, blue 1. Only the
// colours that can be nearest to some cell of the block are tried, in palette order, and an
// earlier colour keeps a tie.
void fill_block(QuantizePalette* palette, size_t cell) {
  static constexpr int kWeight[3] = {2, 3, 1};
  const int first[3] = {int((cell >> 14) & 0x70), int((cell >> 7) & 0x70), int(cell & 0x70)};
  int lo[3], hi[3], centre[3];
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = 2 * first[axis] + 1;
    hi[axis] = lo[axis] + 30;
    centre[axis] = (lo[axis] + hi[axis]) / 2;
  }
  int nearest[kQuantizeMaxColours];
  int least_farthest = INT_MAX;
  for (int i = 0; i < palette->actual; ++i) {
    int near_sum = 0, far_sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const int v = palette->colours[i][axis], w = kWeight[axis];
      int d = 0;
      if (v < lo[axis]) d = w * (lo[axis] - v);
      if (v > hi[axis]) d = w * (v - hi[axis]);
      near_sum += d * d;
      const int f = v <= centre[axis] ? w * (hi[axis] - v) : w * (v - lo[axis]);
      far_sum += f * f;
    }
    nearest[i] = near_sum;
    if (far_sum < least_farthest) least_farthest = far_sum;
  }
  int best[16 * 16 * 16];
  uint32_t chosen[16 * 16 * 16] = {};
  for (int& b : best) b = INT_MAX;
  for (int i = 0; i < palette->actual; ++i) {
    if (nearest[i] > least_farthest) continue;
    int term[3][16];
    for (int axis = 0; axis < 3; ++axis) {
      for (int k = 0; k < 16; ++k) {
        const int d = kWeight[axis] * (lo[axis] + 2 * k - palette->colours[i][axis]);
        term[axis][k] = d * d;
      }
    }
    int* b = best;
    uint32_t* c = chosen;
    for (int r = 0; r < 16; ++r) {
      for (int g = 0; g < 16; ++g) {
        const int rg = term[0][r] + term[1][g];
        for (int k = 0; k < 16; ++k, ++b, ++c) {
          const int d = rg + term[2][k];
          if (d < *b) {
            *b = d;
            *c = static_cast<uint32_t>(i);
          }
        }
      }
    }
  }
  const uint32_t* c = chosen;
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int k = 0; k < 16; ++k) {
        palette->histogram[cell_index(first[0] + r, first[1] + g, first[2] + k)] = *c++ + 1;
      }
}

// The palette colour of a cell through the cache.
inline const uint8_t* lookup(QuantizePalette* palette, size_t cell) {
  if (palette->histogram[cell] == 0) fill_block(palette, cell);
  return palette->colours[palette->histogram[cell] - 1];
}

template <unsigned P>
void map_pixels(TraceBitmap& bitmap, QuantizePalette* palette, const uint8_t* background) {
  std::memset(palette->histogram, 0, kHistogramCells * sizeof(uint32_t));
  const uint8_t* background_colour = nullptr;
  if (background != nullptr) {
    background_colour = lookup(palette, pixel_cell<P>(background));
  }
  const size_t count = static_cast<size_t>(bitmap.width) * bitmap.height;
  uint8_t* p = bitmap.pixels;
  for (size_t i = 0; i < count; ++i, p += P) {
    const uint8_t* c = lookup(palette, pixel_cell<P>(p));
    if constexpr (P == 1) {
      p[0] = background_colour != nullptr && c[0] == background_colour[0] ? background[0] : c[0];
    } else {
      if (background_colour != nullptr && c[0] == background_colour[0] && c[1] == background_colour[1] &&
          c[2] == background_colour[2]) {
        c = background;
      }
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
}

}  // namespace

QuantizePalette* quantize_palette_new(int count) {
  QuantizePalette* palette = static_cast<QuantizePalette*>(std::calloc(1, sizeof(QuantizePalette)));
  if (palette == nullptr) return nullptr;
  palette->desired = count;
  palette->histogram = static_cast<uint32_t*>(std::calloc(kHistogramCells, sizeof(uint32_t)));
  if (palette->histogram == nullptr) {
    std::free(palette);
    return nullptr;
  }
  return palette;
}

void quantize_palette_free(QuantizePalette* palette) {
  if (palette == nullptr) return;
  std::free(palette->histogram);
  std::free(palette);
}

void quantize(TraceBitmap* bitmap, int count, const uint8_t* background, QuantizePalette** palette,
              TraceStatus* status) {
  if (bitmap == nullptr) return;
  if (bitmap->planes != 1 && bitmap->planes != 3) {
    trace_log_printf("quantize: %u-plane images are not supported", bitmap->planes);
    trace_status_fatal(status, "quantize: wrong plane images are passed");
    return;
  }
  QuantizePalette* used = palette != nullptr ? *palette : nullptr;
  if (used != nullptr) {
    if (used->actual < 1 || used->actual > kQuantizeMaxColours || used->histogram == nullptr) {
      trace_status_fatal(status, "quantize: the given palette holds no colours");
      return;
    }
  } else {
    // The palette holds 256 colours: a larger count would write past it.
    if (count < 1 || count > kQuantizeMaxColours) {
      trace_status_fatal(status, "quantize: the colour count must be from 1 to 256");
      return;
    }
    used = quantize_palette_new(count);
    if (used == nullptr) {
      trace_status_fatal(status, "quantize: not enough memory for the colour histogram");
      return;
    }
    // A palette kept for the caller is built without the background; a temporary one from every
    // pixel.
    const uint8_t* left_out = palette != nullptr ? background : nullptr;
    if (bitmap->planes == 3) {
      build_histogram<3>(*bitmap, left_out, used->histogram);
    } else {
      build_histogram<1>(*bitmap, left_out, used->histogram);
    }
    if (!median_cut(used)) {
      quantize_palette_free(used);
      trace_status_fatal(status, "quantize: not enough memory for the colour histogram");
      return;
    }
    if (palette != nullptr) *palette = used;
  }
  if (bitmap->pixels != nullptr) {
    if (bitmap->planes == 3) {
      map_pixels<3>(*bitmap, used, background);
    } else {
      map_pixels<1>(*bitmap, used, background);
    }
  }
  if (palette == nullptr) quantize_palette_free(used);
}
