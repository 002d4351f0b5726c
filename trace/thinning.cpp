#include "trace/thinning.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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

// A pixel's neighbours as the bits of one byte, in the order of the neighbourhood code without its
// centre: bit 7 north-west, 6 north, 5 north-east, 4 west, 3 east, 2 south-west, 1 south,
// 0 south-east. The neighbour opposite bit b is bit 7 - b.
enum : uint8_t {
  kNearNW = 1u << 7,
  kNearN = 1u << 6,
  kNearNE = 1u << 5,
  kNearW = 1u << 4,
  kNearE = 1u << 3,
  kNearSW = 1u << 2,
  kNearS = 1u << 1,
  kNearSE = 1u << 0,
};
// The neighbour that each sub-pass needs clear: north, south, west, east.
constexpr uint8_t kSideNear[4] = {kNearN, kNearS, kNearW, kNearE};

// The sub-passes whose side is clear for a pixel whose set neighbours are n, as bits 0 to 3.
constexpr uint8_t open_sides(uint8_t n) {
  uint8_t sides = 0;
  for (unsigned q = 0; q < 4; ++q) {
    if ((n & kSideNear[q]) == 0) sides = static_cast<uint8_t>(sides | (1u << q));
  }
  return sides;
}

inline uint16_t code_of_near(uint8_t near) {
  return static_cast<uint16_t>(((near & 0xF0u) << 1) | 020u | (near & 0x0Fu));
}

// Bit m of entry n is set when a set pixel whose set neighbours are n may be removed in sub-pass m.
std::array<uint8_t, 256> make_near_table() {
  const std::array<uint8_t, 512>& table = delete_table();
  std::array<uint8_t, 256> near_table{};
  for (unsigned n = 0; n < 256; ++n) {
    const uint16_t code = code_of_near(static_cast<uint8_t>(n));
    if (!table[code]) continue;
    for (unsigned m = 0; m < 4; ++m) {
      if ((n & kSideNear[m]) == 0) near_table[n] = static_cast<uint8_t>(near_table[n] | (1u << m));
    }
  }
  return near_table;
}

const std::array<uint8_t, 256>& near_table() {
  static const std::array<uint8_t, 256> table = make_near_table();
  return table;
}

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

// Zero-filled scratch bytes; large blocks are mapped (see huge_block_bytes).
class ZeroBytes {
 public:
  explicit ZeroBytes(size_t count) {
    if (count >= huge_block_bytes) {
      if (void* map = map_huge_block(count)) {
        bytes = static_cast<uint8_t*>(map);
        mapped_ = count;
        return;
      }
    }
    bytes = static_cast<uint8_t*>(std::calloc(count > 0 ? count : 1, 1));
  }
  ~ZeroBytes() {
    if (mapped_ > 0) {
      unmap_huge_block(bytes, mapped_);
    } else {
      std::free(bytes);
    }
  }
  ZeroBytes(const ZeroBytes&) = delete;
  ZeroBytes& operator=(const ZeroBytes&) = delete;

  uint8_t* bytes = nullptr;

 private:
  size_t mapped_ = 0;
};

// An allocator for the work lists that maps large blocks like ZeroBytes does.
template <typename T>
struct ScratchAllocator {
  using value_type = T;
  ScratchAllocator() = default;
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>&) {}  // NOLINT: converting like std::allocator

  T* allocate(size_t n) {
    const size_t size = n * sizeof(T);
    if (size >= huge_block_bytes) {
      void* map = map_huge_block(size);
      if (map == nullptr) throw std::bad_alloc();
      return static_cast<T*>(map);
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) >= huge_block_bytes) {
      unmap_huge_block(p, n * sizeof(T));
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  template <typename U>
  bool operator==(const ScratchAllocator<U>&) const { return true; }
};

template <typename T>
using ScratchList = std::vector<T, ScratchAllocator<T>>;

// Thins in place every pixel whose colour is not the background (or, when only_one is set, every
// pixel of the colour `only`). keep_borders applies the three-plane border rule. False when the
// working arrays cannot be had; the bitmap is then unchanged. A stop ends it between rows of the
// first scan and between sub-passes (and within the first pass's, every few thousand flag words).
template <unsigned Planes>
bool thin_colours(TraceBitmap* bitmap, uint32_t background, bool only_one, uint32_t only,
                  bool keep_borders, const char* log_name, const StopObject* stop = nullptr) {
  const size_t height = bitmap->height;
  const size_t width = bitmap->width;
  uint8_t* pixels = bitmap->pixels;
  if (height == 0 || width == 0 || pixels == nullptr) return true;
  if (only_one && only == background) return true;
  const size_t total = height * width;
  const std::array<uint8_t, 256>& removable = near_table();
  static constexpr std::array<uint8_t, 256> sides = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) table[n] = open_sides(static_cast<uint8_t>(n));
    return table;
  }();

  auto thinned = [&](uint32_t key) { return key != background && (!only_one || key == only); };

  // near[i] holds the neighbours of pixel i that are set and have its colour (0 outside the
  // image), so the neighbourhood codes come from one byte per pixel instead of nine pixel
  // reads. A removed pixel's byte is 0 and its bit is cleared in its neighbours. A set pixel
  // with no set neighbour can never be removed, so 0 can stand for both.
  ZeroBytes near_bytes(total);
  // Four flag bits per pixel: bit m says the pixel is in queue m. A pixel's decision depends only
  // on its 3 x 3 window, so once looked at in sub-pass m it needs looking at again only after a
  // set neighbour has gone, and only while the side that sub-pass needs clear is clear. The
  // border rule sets the flags of the sub-passes that may not touch a pixel for good.
  const size_t flag_bytes_count = (total + 1) / 2;
  ZeroBytes flag_bytes(flag_bytes_count);
  if (near_bytes.bytes == nullptr || flag_bytes.bytes == nullptr) return false;
  uint8_t* near = near_bytes.bytes;
  uint8_t* flag = flag_bytes.bytes;
  auto flags = [&](size_t i) { return (flag[i / 2] >> ((i & 1) * 4)) & 0xFu; };
  auto add_flags = [&](size_t i, unsigned bits) {
    flag[i / 2] = static_cast<uint8_t>(flag[i / 2] | (bits << ((i & 1) * 4)));
  };
  auto clear_flag = [&](size_t i, unsigned q) {
    flag[i / 2] = static_cast<uint8_t>(flag[i / 2] & ~(1u << (q + (i & 1) * 4)));
  };
  // Index steps to the neighbour of each bit; pixel counts fit 32 bits (65535 squared).
  const ptrdiff_t w = static_cast<ptrdiff_t>(width);
  const ptrdiff_t step[8] = {w + 1, w, w - 1, 1, -1, -w + 1, -w, -w - 1};

  // The sub-passes that the border rule keeps away from the pixel in (r, c), as flag bits.
  auto barred_of = [&](size_t r, size_t c) {
    unsigned barred = 0;
    if (keep_borders) {
      if (c == 0) barred |= 1u << 2;                            // west
      if (c + 1 == width && r + 1 != height) barred |= 1u << 3;  // east
      if (r + 1 == height) barred |= 1u << 1;                   // south
    }
    return barred;
  };

  // One scan of the image: each set pixel compares itself with its east and three lower
  // neighbours and sets the bits on both sides; its upper and west bits came from the pixels
  // before it, so its byte is complete once its own comparisons are done.
  bool any = false;
  const BackgroundRun run(background, Planes);
  for (size_t r = 0; r < height; ++r) {
    if (stop_requested(stop)) return true;
    const size_t row_start = r * width;
    const size_t row_end = row_start + width;
    const bool last_row = r + 1 == height;
    for (size_t i = row_start; i < row_end; ++i) {
      i = run.skip<Planes>(pixels, i, row_end);
      if (i >= row_end) break;
      const uint32_t key = pixel_key<Planes>(pixels, i);
      if (!thinned(key)) continue;
      any = true;
      const size_t c = i - row_start;
      uint8_t bits = near[i];
      if (c + 1 < width && pixel_key<Planes>(pixels, i + 1) == key) {
        bits |= kNearE;
        near[i + 1] |= kNearW;
      }
      if (!last_row) {
        const size_t below = i + width;
        if (c > 0 && pixel_key<Planes>(pixels, below - 1) == key) {
          bits |= kNearSW;
          near[below - 1] |= kNearNE;
        }
        if (pixel_key<Planes>(pixels, below) == key) {
          bits |= kNearS;
          near[below] |= kNearN;
        }
        if (c + 1 < width && pixel_key<Planes>(pixels, below + 1) == key) {
          bits |= kNearSE;
          near[below + 1] |= kNearNW;
        }
      }
      near[i] = bits;
      if (bits == 0) continue;
      const unsigned queued = barred_of(r, c) | open_sides(bits);
      if (queued != 0) add_flags(i, queued);
    }
  }
  if (!any) return true;

  trace_log_printf(" Thinning image.....\n ");
  // queue[m] lists the pixels whose flag m is set, but for the first pass: there the flags are
  // read straight from their array, so the first pass needs no lists of the whole image's
  // borders. The flags of the sub-passes that the border rule bars stay set for good and are
  // skipped when the flags are read.
  ScratchList<uint32_t> queue[4];
  ScratchList<uint32_t> doomed;
  ScratchList<uint8_t> doomed_near;
  ScratchList<uint32_t> work;
  for (int pass = 0;; ++pass) {
    size_t removed = 0;
    for (unsigned m = 0; m < 4; ++m) {
      if (stop_requested(stop)) return true;
      // Every decision of a sub-pass is taken on the bitmap as it was when the sub-pass began,
      // so the order of the pixels looked at does not matter.
      // Each pixel looked at is written to the end of doomed and kept there when it goes, without
      // a branch on the decision.
      size_t count = 0;
      auto decide = [&](size_t i) {
        clear_flag(i, m);
        if (count == doomed.size()) doomed.resize(2 * count + 1024);
        doomed[count] = static_cast<uint32_t>(i);
        count += (removable[near[i]] >> m) & 1u;
      };
      if (pass == 0) {
        queue[m].clear();  // its pixels all have flag m set
        // The pixels come in image order, so their row follows along.
        size_t row = 0;
        size_t row_start = 0;
        auto barred_at = [&](size_t i) {
          if (!keep_borders) return 0u;
          while (i >= row_start + width) {
            row_start += width;
            ++row;
          }
          return barred_of(row, i - row_start);
        };
        const uint64_t lanes = 0x1111111111111111ull << m;
        const size_t words = flag_bytes_count / 8;
        for (size_t k = 0; k < words; ++k) {
          if ((k & 0x3FFF) == 0 && stop_requested(stop)) return true;
          uint64_t word;
          std::memcpy(&word, flag + k * 8, 8);
          word &= lanes;
          while (word != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(word));
            word &= word - 1;
            const size_t i = k * 16 + bit / 4;
            if ((barred_at(i) >> m) & 1u) continue;
            decide(i);
          }
        }
        for (size_t i = words * 16; i < total; ++i) {
          if (((flags(i) >> m) & 1u) && !((barred_at(i) >> m) & 1u)) decide(i);
        }
      } else {
        work.swap(queue[m]);
        queue[m].clear();
        for (size_t k = 0; k < work.size(); ++k) {
          if ((k & 0xFFFF) == 0xFFFF && stop_requested(stop)) return true;
          decide(work[k]);
        }
        work.clear();
      }
      if (count == 0) continue;
      // Remove: the pixel takes the background and leaves its neighbours' bytes.
      doomed_near.resize(count);
      for (size_t k = 0; k < count; ++k) {
        // Stopped half way through a removal, the bitmap is thinned in part, as between passes.
        if ((k & 0xFFFF) == 0xFFFF && stop_requested(stop)) return true;
        const uint32_t i = doomed[k];
        const uint8_t bits = near[i];
        doomed_near[k] = bits;
        for (unsigned rest = bits; rest != 0; rest &= rest - 1) {
          const unsigned b = static_cast<unsigned>(__builtin_ctz(rest));
          uint8_t& other = near[static_cast<size_t>(static_cast<ptrdiff_t>(i) + step[b])];
          other = static_cast<uint8_t>(other & ~(1u << (7 - b)));
        }
        near[i] = 0;
        set_key<Planes>(pixels, i, background);
      }
      // Then queue the set neighbours, whose windows changed, for every sub-pass whose side is
      // clear. A side that is still set can only clear by a removal, which queues them then. A
      // neighbour whose byte is 0 was removed too, or has no set neighbour left and stays.
      for (size_t k = 0; k < count; ++k) {
        for (unsigned rest = doomed_near[k]; rest != 0; rest &= rest - 1) {
          const unsigned b = static_cast<unsigned>(__builtin_ctz(rest));
          const size_t j = static_cast<size_t>(static_cast<ptrdiff_t>(doomed[k]) + step[b]);
          const uint8_t other = near[j];
          const unsigned added = other == 0 ? 0u : sides[other] & ~flags(j);
          if (added == 0) continue;
          for (unsigned q = 0; q < 4; ++q) {
            if (added & (1u << q)) queue[q].push_back(static_cast<uint32_t>(j));
          }
          add_flags(j, added);
        }
      }
      removed += count;
    }
    trace_log_printf("%s: pass %d, %zu pixels deleted\n", log_name, pass, removed);
    if (removed == 0) break;
  }
  return true;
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

void thin_image(TraceBitmap* bitmap, const Rgb* background, TraceStatus* status, const StopObject* stop) {
  if (bitmap == nullptr) return;
  // Without a colour of its own the trace treats white as background, as the finder does.
  const Rgb bg = background != nullptr ? *background : kThinningDefaultBackground;
  bool done = true;
  if (bitmap->planes == 1) {
    done = thin_colours<1>(bitmap, thinning_grey_background(bg), false, 0, false, "thin1", stop);
  } else if (bitmap->planes == 3) {
    done = thin_colours<3>(bitmap, pack(bg), false, 0, true, "ThinImage", stop);
  } else {
    trace_log_printf("thin_image: %u-plane images are not supported", bitmap->planes);
    trace_status_fatal(status, "thin_image: wrong plane images are passed");
  }
  if (!done) trace_status_fatal(status, "thin_image: not enough memory");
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
