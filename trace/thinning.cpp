#include "trace/thinning.h"

#include <array>
#include <cstddef>
#include <vector>

#include "trace/util.h"

// Every colour is thinned on its own: in a pixel's neighbourhood code only pixels of that pixel's
// own colour count as set, and a removed pixel becomes background, which no colour counts as set.
// The decisions for one colour therefore never depend on any other colour, and all colours can be
// thinned side by side in one sweep with exactly the result of thinning them one after the other.
// A colour whose pass removes nothing is left as it is by every later pass, so running passes until
// no colour changes gives each colour the same number of effective passes as on its own.
//
// Only pixels with an unset side neighbour can ever be removed (each sub-pass needs one side
// clear), so each sub-pass looks only at a list of such border pixels; a removal adds the
// same-coloured side neighbours it exposes. The work is one scan of the image plus, per
// sub-pass, the current border, instead of every pixel once per colour per sub-pass.

namespace {

// Builds the delete table: a pixel may go when it is set, has at least two set neighbours, and
// those neighbours form a single group in which neighbours sharing a side or a corner are joined.
std::array<uint8_t, 512> make_delete_table() {
  // The eight neighbours in ring order (clockwise from north-west) with their code bits.
  constexpr int ring_bits[8] = {8, 7, 6, 3, 0, 1, 2, 5};  // NW N NE E SE S SW W
  std::array<uint8_t, 512> table{};
  for (int code = 0; code < 512; ++code) {
    if ((code & 020) == 0) continue;
    bool set[8];
    int count = 0;
    for (int i = 0; i < 8; ++i) {
      set[i] = (code >> ring_bits[i]) & 1;
      count += set[i];
    }
    if (count < 2) continue;
    // Union-find over the ring: ring neighbours always touch; two side neighbours two steps apart
    // (N-E, E-S, S-W, W-N) touch at the corner between them.
    int parent[8];
    for (int i = 0; i < 8; ++i) parent[i] = i;
    auto find = [&](int x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    auto join = [&](int a, int b) {
      if (set[a] && set[b]) parent[find(a)] = find(b);
    };
    for (int i = 0; i < 8; ++i) join(i, (i + 1) % 8);
    for (int i = 1; i < 8; i += 2) join(i, (i + 2) % 8);  // ring positions 1,3,5,7 are sides
    int groups = 0;
    for (int i = 0; i < 8; ++i) groups += set[i] && find(i) == i;
    table[code] = groups == 1 ? 1 : 0;
  }
  return table;
}

const std::array<uint8_t, 512>& delete_table() {
  static const std::array<uint8_t, 512> table = make_delete_table();
  return table;
}

// A pixel's colour as one number: the grey byte, or red, green, blue packed.
template <unsigned Planes>
inline uint32_t pixel_key(const uint8_t* pixels, size_t index) {
  if constexpr (Planes == 1) {
    return pixels[index];
  } else {
    const uint8_t* p = pixels + index * 3;
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  }
}

template <unsigned Planes>
inline void set_key(uint8_t* pixels, size_t index, uint32_t key) {
  if constexpr (Planes == 1) {
    pixels[index] = static_cast<uint8_t>(key);
  } else {
    uint8_t* p = pixels + index * 3;
    p[0] = static_cast<uint8_t>(key >> 16);
    p[1] = static_cast<uint8_t>(key >> 8);
    p[2] = static_cast<uint8_t>(key);
  }
}

constexpr int kRowStep[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kColumnStep[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kCodeBit[8] = {8, 7, 6, 5, 3, 2, 1, 0};

// Thins in place every pixel whose colour is not the background (or, when only_one is set, every
// pixel of the colour `only`). keep_borders applies the three-plane border rule.
template <unsigned Planes>
void thin_colours(TraceBitmap* bitmap, uint32_t background, bool only_one, uint32_t only,
                  bool keep_borders, const char* log_name) {
  const int64_t height = bitmap->height;
  const int64_t width = bitmap->width;
  uint8_t* pixels = bitmap->pixels;
  if (height == 0 || width == 0 || pixels == nullptr) return;
  if (only_one && only == background) return;
  const size_t total = static_cast<size_t>(height) * static_cast<size_t>(width);
  const std::array<uint8_t, 512>& table = delete_table();

  auto thinned = [&](uint32_t key) { return key != background && (!only_one || key == only); };
  // True when the side neighbour (r + dr, c + dc) lies outside or has another colour than key.
  auto side_clear = [&](int64_t r, int64_t c, uint32_t key) {
    if (r < 0 || r >= height || c < 0 || c >= width) return true;
    return pixel_key<Planes>(pixels, static_cast<size_t>(r * width + c)) != key;
  };

  std::vector<uint64_t> listed((total + 63) / 64, 0);
  auto mark_listed = [&](size_t i) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (listed[i / 64] & bit) return false;
    listed[i / 64] |= bit;
    return true;
  };

  // Width x height is at most 65535 squared, which fits 32 bits.
  std::vector<uint32_t> border;
  for (int64_t r = 0; r < height; ++r) {
    for (int64_t c = 0; c < width; ++c) {
      const size_t i = static_cast<size_t>(r * width + c);
      const uint32_t key = pixel_key<Planes>(pixels, i);
      if (!thinned(key)) continue;
      if (side_clear(r - 1, c, key) || side_clear(r + 1, c, key) || side_clear(r, c - 1, key) ||
          side_clear(r, c + 1, key)) {
        mark_listed(i);
        border.push_back(static_cast<uint32_t>(i));
      }
    }
  }
  if (border.empty()) return;

  trace_log_printf(" Thinning image.....\n ");
  const uint16_t masks[4] = {kThinMaskNorth, kThinMaskSouth, kThinMaskWest, kThinMaskEast};
  std::vector<uint32_t> doomed;
  std::vector<uint32_t> doomed_keys;
  for (int pass = 0;; ++pass) {
    size_t removed = 0;
    for (uint16_t mask : masks) {
      doomed.clear();
      doomed_keys.clear();
      for (uint32_t i : border) {
        const int64_t r = static_cast<int64_t>(i) / width;
        const int64_t c = static_cast<int64_t>(i) % width;
        if (keep_borders) {
          if (mask == kThinMaskWest && c == 0) continue;
          if (mask == kThinMaskEast && c == width - 1 && r != height - 1) continue;
          if (mask == kThinMaskSouth && r == height - 1) continue;
        }
        const uint32_t key = pixel_key<Planes>(pixels, i);
        uint16_t code = 020;
        for (int n = 0; n < 8; ++n) {
          const int64_t nr = r + kRowStep[n];
          const int64_t nc = c + kColumnStep[n];
          if (nr < 0 || nr >= height || nc < 0 || nc >= width) continue;
          if (pixel_key<Planes>(pixels, static_cast<size_t>(nr * width + nc)) == key) {
            code = static_cast<uint16_t>(code | (1u << kCodeBit[n]));
          }
        }
        if ((code & mask) == 0 && table[code]) {
          doomed.push_back(i);
          doomed_keys.push_back(key);
        }
      }
      if (doomed.empty()) continue;
      // Every decision of the sub-pass is taken; now remove, then list the side neighbours that
      // the removals expose.
      for (uint32_t i : doomed) set_key<Planes>(pixels, i, background);
      size_t kept = 0;
      for (uint32_t i : border) {
        if (pixel_key<Planes>(pixels, i) != background) border[kept++] = i;
      }
      border.resize(kept);
      for (size_t k = 0; k < doomed.size(); ++k) {
        const int64_t r = static_cast<int64_t>(doomed[k]) / width;
        const int64_t c = static_cast<int64_t>(doomed[k]) % width;
        const int64_t side_rows[4] = {r - 1, r + 1, r, r};
        const int64_t side_columns[4] = {c, c, c - 1, c + 1};
        for (int s = 0; s < 4; ++s) {
          const int64_t nr = side_rows[s];
          const int64_t nc = side_columns[s];
          if (nr < 0 || nr >= height || nc < 0 || nc >= width) continue;
          const size_t n = static_cast<size_t>(nr * width + nc);
          if (pixel_key<Planes>(pixels, n) == doomed_keys[k] && mark_listed(n)) {
            border.push_back(static_cast<uint32_t>(n));
          }
        }
      }
      removed += doomed.size();
    }
    trace_log_printf("%s: pass %d, %zu pixels deleted\n", log_name, pass, removed);
    if (removed == 0) break;
  }
}

uint8_t luminance(Rgb c) {
  return static_cast<uint8_t>(static_cast<int>(0.3 * c.red + 0.59 * c.green + 0.11 * c.blue + 0.5));
}

uint32_t pack(Rgb c) {
  return (static_cast<uint32_t>(c.red) << 16) | (static_cast<uint32_t>(c.green) << 8) | c.blue;
}

}  // namespace

bool thinning_deletable(uint16_t code) { return code < 512 && delete_table()[code] != 0; }

uint8_t thinning_grey_background(Rgb background) {
  if (background.red == background.green && background.green == background.blue) {
    return background.red;
  }
  return luminance(background);
}

void thin_image(TraceBitmap* bitmap, const Rgb* background, TraceStatus* status) {
  if (bitmap == nullptr) return;
  // Without a colour of its own the trace treats white as background, as the finder does.
  const Rgb bg = background != nullptr ? *background : kThinningDefaultBackground;
  if (bitmap->planes == 1) {
    thin_colours<1>(bitmap, thinning_grey_background(bg), false, 0, false, "thin1");
  } else if (bitmap->planes == 3) {
    thin_colours<3>(bitmap, pack(bg), false, 0, true, "ThinImage");
  } else {
    trace_log_printf("thin_image: %u-plane images are not supported", bitmap->planes);
    trace_status_fatal(status, "thin_image: wrong plane images are passed");
  }
}

void ThinImage(TraceBitmap* bitmap, Rgb color, Rgb background) {
  if (bitmap == nullptr || bitmap->planes != 3) return;
  trace_log_printf("Thinning colour (%x, %x, %x)\n", color.red, color.green, color.blue);
  thin_colours<3>(bitmap, pack(background), true, pack(color), true, "ThinImage");
}

void thin1(TraceBitmap* bitmap, uint8_t grey, uint8_t background_grey) {
  if (bitmap == nullptr || bitmap->planes != 1) return;
  trace_log_printf("Thinning colour %x\n", grey);
  thin_colours<1>(bitmap, background_grey, true, grey, false, "thin1");
}
