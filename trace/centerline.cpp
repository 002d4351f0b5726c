#include "trace/centerline.h"

#include <cstdlib>
#include <cstring>

#include "trace/util.h"

namespace {

constexpr int kRowStep[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int kColumnStep[8] = {0, -1, -1, -1, 0, 1, 1, 1};

inline StepDirection turn(StepDirection d, int by) {
  return static_cast<StepDirection>((static_cast<int>(d) + by) & 7);
}

inline uint8_t* mark_byte(const TraceBitmap* marks, uint32_t row, uint32_t column) {
  return marks->pixels + static_cast<size_t>(row) * marks->width + column;
}

// Colours compare as three bytes; fewer than three planes compare the grey byte.
inline const uint8_t* pixel_at(const TraceBitmap& bitmap, int64_t row, int64_t column) {
  return bitmap.pixels + (static_cast<size_t>(row) * bitmap.width + static_cast<size_t>(column)) *
                             bitmap.planes;
}

inline bool same_color(const TraceBitmap& bitmap, const uint8_t* a, const uint8_t* b) {
  if (bitmap.planes >= 3) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  return a[0] == b[0];
}

inline bool is_background(const TraceBitmap& bitmap, const uint8_t* p, Rgb background) {
  if (bitmap.planes >= 3) {
    return p[0] == background.red && p[1] == background.green && p[2] == background.blue;
  }
  return p[0] == background.red && p[0] == background.green && p[0] == background.blue;
}

inline bool inside(const TraceBitmap& bitmap, int64_t row, int64_t column) {
  return row >= 0 && row < bitmap.height && column >= 0 && column < bitmap.width;
}

inline GridPoint point_of(const TraceBitmap& bitmap, uint32_t row, uint32_t column) {
  return GridPoint{static_cast<uint16_t>(column),
                   static_cast<uint16_t>(static_cast<uint32_t>(bitmap.height) - 1 - row)};
}

// The second direction tried from a start pixel whose first path came out open, in order, by the
// first direction (E, SE, S, SW).
StepDirection const* second_directions(StepDirection first) {
  static const StepDirection after_e[3] = {StepS, StepSW, StepSE};
  static const StepDirection after_se[3] = {StepSW, StepE, StepS};
  static const StepDirection after_s[3] = {StepE, StepSE, StepSW};
  static const StepDirection after_sw[3] = {StepSE, StepE, StepS};
  switch (first) {
    case StepE: return after_e;
    case StepSE: return after_se;
    case StepS: return after_s;
    default: return after_sw;
  }
}

// The background's bytes repeated over eight pixels, as 64-bit words (one plane: one word, three
// planes: three). Valid only for one- and three-plane bitmaps whose background is representable.
struct BackgroundWords {
  uint64_t words[3];
  unsigned count;  // words per block of eight pixels; 0 when blocks cannot be compared
};

BackgroundWords background_words(const TraceBitmap& bitmap, Rgb background) {
  BackgroundWords run{{0, 0, 0}, 0};
  uint8_t bytes[24];
  if (bitmap.planes == 1) {
    if (background.red != background.green || background.green != background.blue) return run;
    std::memset(bytes, background.red, 8);
    run.count = 1;
  } else if (bitmap.planes == 3) {
    for (int k = 0; k < 24; k += 3) {
      bytes[k] = background.red;
      bytes[k + 1] = background.green;
      bytes[k + 2] = background.blue;
    }
    run.count = 3;
  } else {
    return run;
  }
  std::memcpy(run.words, bytes, run.count * sizeof(uint64_t));
  return run;
}

// The first column from `column` on that does not start a block of eight background pixels, or
// where a stop request was seen (the caller tests the flag again there).
uint32_t skip_background(const TraceBitmap& bitmap, const BackgroundWords& run, uint32_t row,
                         uint32_t column, const StopObject* stop) {
  if (run.count == 0) return column;
  const uint32_t width = bitmap.width;
  while (column + 8 <= width && !stop_requested(stop)) {
    uint64_t w[3];
    std::memcpy(w, pixel_at(bitmap, row, column), run.count * sizeof(uint64_t));
    for (unsigned k = 0; k < run.count; ++k) {
      if (w[k] != run.words[k]) return column;
    }
    column += 8;
  }
  return column;
}

// The marking bitmap; a large one is mapped (see huge_block_bytes), as paths touch it all over.
// *mapped is its size when mapped, else 0.
TraceBitmap new_marks(uint32_t width, uint32_t height, size_t* mapped) {
  const size_t size = static_cast<size_t>(width) * height;
  *mapped = 0;
  if (size >= huge_block_bytes) {
    if (void* map = map_huge_block(size)) {
      *mapped = size;
      return TraceBitmap{static_cast<uint16_t>(height), static_cast<uint16_t>(width),
                         static_cast<uint8_t*>(map), 1};
    }
  }
  return marking_bitmap_new(width, height);
}

void free_marks(TraceBitmap marks, size_t mapped) {
  if (mapped > 0) {
    unmap_huge_block(marks.pixels, mapped);
  } else {
    bitmap_free_pixels(marks);
  }
}

void log_path(const TracedOutline& path, uint32_t index) {
  if (trace_log == nullptr) return;
  trace_log_printf("#%u: (%sclockwise) ", index, "counter");
  for (uint32_t i = 0; i < path.count; ++i) trace_log_printf(" (%d,%d)", path.data[i].x, path.data[i].y);
  trace_log_printf("(%s)", path.open ? " open" : " closed");
  trace_log_printf(" [%u].\n", path.count);
}

}  // namespace

void set_step_mark(uint32_t row, uint32_t column, StepDirection direction, TraceBitmap* marks) {
  *mark_byte(marks, row, column) |= static_cast<uint8_t>(1u << direction);
}

bool step_mark_set(uint32_t row, uint32_t column, StepDirection direction,
                   const TraceBitmap* marks) {
  return (*mark_byte(marks, row, column) >> direction) & 1u;
}

bool step_is_open(uint32_t row, uint32_t column, StepDirection direction, TraceBitmap bitmap,
                  const TraceBitmap* marks) {
  if (step_mark_set(row, column, direction, marks)) return false;
  const int64_t to_row = static_cast<int64_t>(row) + kRowStep[direction];
  const int64_t to_column = static_cast<int64_t>(column) + kColumnStep[direction];
  if (!inside(bitmap, to_row, to_column)) return false;
  return same_color(bitmap, pixel_at(bitmap, row, column), pixel_at(bitmap, to_row, to_column));
}

unsigned same_color_neighbours(uint32_t row, uint32_t column, TraceBitmap bitmap) {
  const uint8_t* centre = pixel_at(bitmap, row, column);
  unsigned count = 0;
  for (int d = 0; d < 8; ++d) {
    const int64_t r = static_cast<int64_t>(row) + kRowStep[d];
    const int64_t c = static_cast<int64_t>(column) + kColumnStep[d];
    if (inside(bitmap, r, c) && same_color(bitmap, centre, pixel_at(bitmap, r, c))) ++count;
  }
  return count;
}

bool other_steps_marked(uint32_t row, uint32_t column, StepDirection direction,
                        const TraceBitmap* marks) {
  const uint8_t own = static_cast<uint8_t>((1u << direction) | (1u << turn(direction, 4)));
  return (*mark_byte(marks, row, column) & static_cast<uint8_t>(~own)) != 0;
}

void outline_join_reversed(TracedOutline* first, const TracedOutline* second) {
  if (first == nullptr || second == nullptr || second->count < 2) return;
  const size_t extra = static_cast<size_t>(second->count) - 1;
  const size_t total = static_cast<size_t>(first->count) + extra;
  if (total > UINT32_MAX) return;
  GridPoint* joined = static_cast<GridPoint*>(std::malloc(total * sizeof(GridPoint)));
  if (joined == nullptr) return;
  for (size_t i = 0; i < extra; ++i) joined[i] = second->data[second->count - 1 - i];
  if (first->count > 0) {
    std::memcpy(joined + extra, first->data, static_cast<size_t>(first->count) * sizeof(GridPoint));
  }
  std::free(first->data);
  first->data = joined;
  first->count = static_cast<uint32_t>(total);
  first->capacity = static_cast<uint32_t>(total);
}

bool next_unmarked_step(uint32_t* row, uint32_t* column, StepDirection* direction,
                        TraceBitmap bitmap, const TraceBitmap* marks) {
  // Straight on, the right-angle turns (counter-clockwise first), the half turns, the sharp turns.
  static const int order[7] = {0, 2, 6, 1, 7, 3, 5};
  for (int by : order) {
    const StepDirection d = turn(*direction, by);
    if (!step_is_open(*row, *column, d, bitmap, marks)) continue;
    const uint32_t from_row = *row;
    const uint32_t from_column = *column;
    *row = static_cast<uint32_t>(static_cast<int64_t>(from_row) + kRowStep[d]);
    *column = static_cast<uint32_t>(static_cast<int64_t>(from_column) + kColumnStep[d]);
    *direction = d;
    // Keep a path from running along pixels that other paths already cross.
    return !(other_steps_marked(from_row, from_column, d, marks) &&
             other_steps_marked(*row, *column, d, marks));
  }
  return false;
}

TracedOutline trace_one_centerline(TraceBitmap bitmap, StepDirection direction, uint32_t row,
                                   uint32_t column, TraceBitmap* marks) {
  TracedOutline path = outline_new();
  path.color = pixel_color(bitmap, row, column);
  path.open = 1;
  outline_append_point(&path, point_of(bitmap, row, column));
  const uint32_t start_row = row;
  const uint32_t start_column = column;
  const StepDirection first = direction;
  uint32_t r = row;
  uint32_t c = column;
  StepDirection d = direction;
  for (;;) {
    const uint32_t from_row = r;
    const uint32_t from_column = c;
    if (!next_unmarked_step(&r, &c, &d, bitmap, marks)) break;
    // The start pixel's own step stays open until the path is done, so that a loop can close.
    if (from_row != start_row || from_column != start_column) {
      set_step_mark(from_row, from_column, d, marks);
    }
    set_step_mark(r, c, turn(d, 4), marks);
    if (r == start_row && c == start_column) {
      path.open = 0;
      break;
    }
    outline_append_point(&path, point_of(bitmap, r, c));
  }
  set_step_mark(start_row, start_column, first, marks);
  return path;
}

TracedOutlineList trace_centerlines(TraceBitmap bitmap, Rgb background, TraceProgressFn progress,
                                    void* progress_data, TraceCancelFn cancel, void* cancel_data,
                                    TraceStatus* status, const StopObject* stop) {
  (void)status;  // the finder raises no message of its own
  TracedOutlineList list = outline_list_new();
  const uint32_t height = bitmap.height;
  const uint32_t width = bitmap.width;
  if (height == 0 || width == 0 || bitmap.pixels == nullptr || bitmap.planes == 0) return list;
  size_t marks_mapped = 0;
  TraceBitmap marks = new_marks(width, height, &marks_mapped);
  if (marks.pixels == nullptr) return list;
  const double scale = static_cast<double>(width) * height * 3.0;
  static const StepDirection starts[4] = {StepE, StepSE, StepS, StepSW};
  const BackgroundWords run = background_words(bitmap, background);

  bool stopped = false;
  for (uint32_t row = 0; row < height && !stopped; ++row) {
    if (stop_requested(stop)) break;
    uint32_t column = 0;
    while (column < width) {
      if (stop_requested(stop)) {
        stopped = true;
        break;
      }
      if (progress != nullptr) {
        progress(static_cast<float>((static_cast<double>(row) * width + column) / scale),
                 progress_data);
      }
      const uint8_t* pixel = pixel_at(bitmap, row, column);
      if (is_background(bitmap, pixel, background)) {
        ++column;
        // Without progress reports, whole blocks of background pass in one step; the stop flag
        // is still read before each block.
        if (progress == nullptr) column = skip_background(bitmap, run, row, column, stop);
        continue;
      }
      // Pixels in a crowd (more than four like neighbours) never start a path. The neighbours
      // are counted only once a first step is open: most pixels met have no open start step
      // left, as the paths through them were traced from pixels before them.
      unsigned crowd = 0;
      bool counted = false;
      StepDirection first = StepN;
      bool found = false;
      for (StepDirection d : starts) {
        if (!step_is_open(row, column, d, bitmap, &marks)) continue;
        if (!counted) {
          crowd = same_color_neighbours(row, column, bitmap);
          counted = true;
        }
        if (crowd > 4) break;
        const uint32_t next_row = static_cast<uint32_t>(static_cast<int64_t>(row) + kRowStep[d]);
        const uint32_t next_column =
            static_cast<uint32_t>(static_cast<int64_t>(column) + kColumnStep[d]);
        if (crowd > 2 && !step_is_open(next_row, next_column, d, bitmap, &marks)) continue;
        if (same_color_neighbours(next_row, next_column, bitmap) > 4) continue;
        if (other_steps_marked(row, column, d, &marks) &&
            other_steps_marked(next_row, next_column, d, &marks)) {
          continue;
        }
        first = d;
        found = true;
        break;
      }
      if (!found) {
        ++column;
        continue;
      }
      TracedOutline path = trace_one_centerline(bitmap, first, row, column, &marks);
      if (path.open) {
        const StepDirection* seconds = second_directions(first);
        bool joined = false;
        for (int k = 0; k < 3; ++k) {
          if (!step_is_open(row, column, seconds[k], bitmap, &marks)) continue;
          TracedOutline other = trace_one_centerline(bitmap, seconds[k], row, column, &marks);
          outline_join_reversed(&path, &other);
          outline_free_points(&other);
          joined = true;
          break;
        }
        if (!joined) ++column;
      }
      if (path.count > 1) {
        log_path(path, list.count);
        outline_list_append(&list, path);
      } else {
        outline_free_points(&path);
      }
      // Otherwise the same pixel is examined again: it may start further paths until its marks
      // are used up.
    }
  }

  if (cancel != nullptr && cancel(cancel_data) && list.count > 0) outline_list_free(&list);
  free_marks(marks, marks_mapped);
  flush_trace_log();
  return list;
}
