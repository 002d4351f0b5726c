#include "trace/thinning.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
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
// clear), and a pixel's decision changes only when its window does. So the first sub-passes look
// at the border pixels found by one scan of the image, and later ones only at the neighbours of
// pixels removed since: the work is one scan plus a few looks per removed pixel, instead of every
// pixel once per colour per sub-pass.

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
// The side neighbour that each sub-pass needs clear: north, south, west, east.
constexpr int kSideRow[4] = {-1, 1, 0, 0};
constexpr int kSideColumn[4] = {0, 0, -1, 1};

// Skips runs of background pixels eight at a time: a block of eight pixels is compared as whole
// 64-bit words with the background's byte pattern.
class BackgroundRun {
 public:
  BackgroundRun(uint32_t background, unsigned planes) {
    uint8_t bytes[24];
    for (unsigned k = 0; k < 24; ++k) {
      if (planes == 1) {
        bytes[k] = static_cast<uint8_t>(background);
      } else {
        bytes[k] = static_cast<uint8_t>(background >> (8 * (2 - k % 3)));
      }
    }
    std::memcpy(words_, bytes, sizeof(words_));
  }

  // The first index from i on (below end) that is not a background pixel of a whole block, or an
  // index inside the last partial block; never beyond end.
  template <unsigned Planes>
  size_t skip(const uint8_t* pixels, size_t i, size_t end) const {
    while (i + 8 <= end) {
      uint64_t w[Planes];
      std::memcpy(w, pixels + i * Planes, sizeof(w));
      bool same = true;
      for (unsigned k = 0; k < Planes; ++k) same = same && w[k] == words_[k];
      if (!same) break;
      i += 8;
    }
    return i;
  }

 private:
  uint64_t words_[3];
};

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
  const uint16_t masks[4] = {kThinMaskNorth, kThinMaskSouth, kThinMaskWest, kThinMaskEast};

  auto thinned = [&](uint32_t key) { return key != background && (!only_one || key == only); };
  // True when the side neighbour (r, c) lies outside or has another colour than key.
  auto side_clear = [&](int64_t r, int64_t c, uint32_t key) {
    if (r < 0 || r >= height || c < 0 || c >= width) return true;
    return pixel_key<Planes>(pixels, static_cast<size_t>(r * width + c)) != key;
  };

  // queue[m] holds the pixels to look at in sub-pass m; bit m of pixel i's four flag bits says
  // pixel i is in it. A pixel's decision depends only on its 3 x 3 window, so once looked at in
  // sub-pass m it needs looking at again only after a pixel of its colour next to it has gone, and
  // only while the side that sub-pass needs clear is clear. Width x height is at most 65535
  // squared, which fits 32 bits.
  std::vector<uint8_t> flag_bytes((total + 1) / 2, 0);
  auto flags = [&](size_t i) { return (flag_bytes[i / 2] >> ((i & 1) * 4)) & 0xFu; };
  auto add_flag = [&](size_t i, unsigned q) {
    flag_bytes[i / 2] = static_cast<uint8_t>(flag_bytes[i / 2] | (1u << (q + (i & 1) * 4)));
  };
  auto clear_flag = [&](size_t i, unsigned q) {
    flag_bytes[i / 2] = static_cast<uint8_t>(flag_bytes[i / 2] & ~(1u << (q + (i & 1) * 4)));
  };
  std::vector<uint32_t> queue[4];
  const BackgroundRun run(background, Planes);
  for (int64_t r = 0; r < height; ++r) {
    const size_t row_start = static_cast<size_t>(r * width);
    const size_t row_end = row_start + static_cast<size_t>(width);
    for (size_t i = row_start; i < row_end; ++i) {
      i = run.skip<Planes>(pixels, i, row_end);
      if (i >= row_end) break;
      const uint32_t key = pixel_key<Planes>(pixels, i);
      if (!thinned(key)) continue;
      const int64_t c = static_cast<int64_t>(i - row_start);
      for (unsigned q = 0; q < 4; ++q) {
        if (side_clear(r + kSideRow[q], c + kSideColumn[q], key)) {
          add_flag(i, q);
          queue[q].push_back(static_cast<uint32_t>(i));
        }
      }
    }
  }
  if (queue[0].empty() && queue[1].empty() && queue[2].empty() && queue[3].empty()) return;

  trace_log_printf(" Thinning image.....\n ");
  std::vector<uint32_t> doomed;
  std::vector<uint32_t> doomed_keys;
  std::vector<uint32_t> work;
  for (int pass = 0;; ++pass) {
    size_t removed = 0;
    bool pending = false;
    for (int m = 0; m < 4; ++m) {
      const uint16_t mask = masks[m];
      work.swap(queue[m]);
      queue[m].clear();
      // Image order, so that the sub-pass reads the bitmap front to back.
      std::sort(work.begin(), work.end());
      doomed.clear();
      doomed_keys.clear();
      for (uint32_t i : work) {
        clear_flag(i, static_cast<unsigned>(m));
        const uint32_t key = pixel_key<Planes>(pixels, i);
        if (key == background) continue;  // removed in an earlier sub-pass
        const int64_t r = static_cast<int64_t>(i) / width;
        const int64_t c = static_cast<int64_t>(i) % width;
        if (keep_borders) {
          if (mask == kThinMaskWest && c == 0) continue;
          if (mask == kThinMaskEast && c == width - 1 && r != height - 1) continue;
          if (mask == kThinMaskSouth && r == height - 1) continue;
        }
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
      work.clear();
      if (doomed.empty()) continue;
      // Every decision of the sub-pass is taken; now remove, then queue the same-coloured
      // neighbours whose windows changed for every sub-pass.
      for (uint32_t i : doomed) set_key<Planes>(pixels, i, background);
      for (size_t k = 0; k < doomed.size(); ++k) {
        const int64_t r = static_cast<int64_t>(doomed[k]) / width;
        const int64_t c = static_cast<int64_t>(doomed[k]) % width;
        for (int n = 0; n < 8; ++n) {
          const int64_t nr = r + kRowStep[n];
          const int64_t nc = c + kColumnStep[n];
          if (nr < 0 || nr >= height || nc < 0 || nc >= width) continue;
          const size_t j = static_cast<size_t>(nr * width + nc);
          const unsigned have = flags(j);
          if (have == 0xF || pixel_key<Planes>(pixels, j) != doomed_keys[k]) continue;
          // Sub-pass q can remove the pixel only while its side q is clear. A side that is still
          // set can only clear by a removal, which queues the pixel again then.
          for (unsigned q = 0; q < 4; ++q) {
            if ((have & (1u << q)) ||
                !side_clear(nr + kSideRow[q], nc + kSideColumn[q], doomed_keys[k])) {
              continue;
            }
            add_flag(j, q);
            queue[q].push_back(static_cast<uint32_t>(j));
          }
        }
      }
      removed += doomed.size();
    }
    for (auto& q : queue) pending = pending || !q.empty();
    trace_log_printf("%s: pass %d, %zu pixels deleted\n", log_name, pass, removed);
    // A pass that removes nothing leaves every queue empty; with empty queues the next pass
    // would remove nothing either.
    if (removed == 0 || !pending) break;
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
